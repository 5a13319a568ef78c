#pragma once
#include "zmrecorderbase.h"

// Records the caller's frames on a worker thread: a write puts the frame in
// a one-frame slot of its stream, wakes the worker and returns; the worker
// takes it out at once (the slot is free again before the frame is
// filtered) and filters, previews, encodes and writes it. A write never
// waits for the worker's reply, only for the slot, and that for a bounded time.
class CZMRecorder : public CZMRecorderBase {
public:
    static IZMRecorder* NewInstance(uint32_t flags);

    uint32_t Open(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                  ZMAudioSettings* audioCfg) override;
    uint32_t Close() override;
    uint32_t Start() override;
    uint32_t Pause() override;
    uint32_t Stop() override;
    uint64_t GetRecordTime() override;
    uint32_t ShowVideoFrame() override;

    // How long a write waits for the worker to take the stream's previous
    // frame before it refuses the new one.
    static constexpr uint64_t kSlotWaitLimit = 10000000;

    friend struct CZMRecorderThunks;

protected:
    explicit CZMRecorder(uint32_t flags);
    ~CZMRecorder() override;

private:
    // One stream's hand-over from the writer to the worker.
    struct Slot {
        ZMFramePtr frame;   // filled by a write, emptied by the worker
        ZMFramePtr work;    // what the worker took, valid until its next take
        IZMEvent* free = nullptr; // set: the slot is empty
    };

    IZMThread* PreviewThread() const override { return m_worker; }
    uint32_t ThreadLoop();
    uint32_t InitCommand();
    uint32_t UninitCommand();
    uint32_t PauseCommand(bool pause);
    bool Take(Slot& slot);
    void Handle(bool video, bool encode);
    uint32_t Write(bool video, void* frame) override;
    bool WaitFree(Slot& slot);
    uint32_t PrepareRun(bool pausing);
    void SetRecordTime(uint64_t t);

    IZMEvent* m_event = nullptr;
    IZMThread* m_worker = nullptr;

    Slot m_video, m_audio;
    bool m_pausing = false; // the caller's view: Pause came, Start not yet
    bool m_paused = false;  // the worker's: frames are previewed, not encoded
    uint64_t m_recordTime = 0; // under the time mutex
};
