#pragma once
#include "izmmerger.h"

#include <mutex>

class CZMConverter;
class CZMOutputFile;

// Joins input segments into one output. The conversion itself is the
// converter's, run in its task mode (zmmerger.cpp defines those members):
// one output and one set of encoders, the inputs one after another on the
// same worker, each task's times moved to where the previous one ended.
class CZMMerger : public CZMObject<IZMMerger> {
public:
    static IZMMerger* NewInstance(uint32_t flags);

    IZMVideoEffect* GetVideoEffect() override;
    IZMAudioEffect* GetAudioEffect() override;
    uint32_t Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg, ZMAudioSettings* audioCfg,
                  ZMStreamSelection* streamCfg) override;
    uint32_t OpenFile(const char* outPath, const char* formatName, ZMVideoSettings* videoCfg,
                      ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) override;
    uint32_t Close() override;
    uint32_t Start() override;
    uint32_t Pause() override;
    uint32_t Stop() override;
    uint64_t GetDuration() override;
    uint64_t GetConvertTime() override;
    uint64_t GetTotalTime() override;
    uint32_t IsCompleted() override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t AddTask(IZMStream* in, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                     ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) override;
    uint32_t AddFileTask(const char* path, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                         ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) override;
    uint32_t SetVideoView(void* view) override;
    uint32_t SetVideoMaxShowRate(uint32_t fps) override;
    uint32_t ShowVideoFrame() override;
    uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) override;

protected:
    explicit CZMMerger(CZMConverter* core) : m_core(core) {}
    ~CZMMerger() override;

private:
    // The answer to Stop or Close once the output file opened by path is in
    // place, or gone.
    uint32_t EndOutput(uint32_t stopped);
    CZMRef<CZMOutputFile> Output();

    CZMConverter* m_core;
    std::mutex m_outputLock;       // m_output, which callers on any thread reach
    CZMRef<CZMOutputFile> m_output; // opened by path: written beside it
};
