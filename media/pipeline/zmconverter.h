#pragma once
#include "izmconverter.h"
#include "zmdecodestage.h"
#include "zmencodestage.h"
#include "zmencodingchain.h"
#include "zmpipeline.h"
#include "zmoutputclock.h"
#include "zmpipelinebase.h"
#include "zmsoundheadcut.h"
#include "count/zmcountshortfall.h"
#include "count/zminputcount.h"
#include "base/izmstream.h"

extern "C" {
#include <atomic>
#include <libavutil/rational.h>
}

#include <memory>
#include <mutex>
#include <vector>


// Converts one input into one output container on a worker thread, as fast
// as the components allow. See IZMConverter::Stop for how a failed output
// is reported.
class CZMConverter : public CZMObject<IZMConverter>, protected CZMPipelineBase {
public:
    static IZMConverter* NewInstance(uint32_t flags);

    IZMVideoEffect* GetVideoEffect() override;
    IZMAudioEffect* GetAudioEffect() override;
    uint32_t Open(IZMStream* in, IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                  ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg) override;
    uint32_t Close() override;
    uint32_t Start() override;
    uint32_t Pause() override;
    uint32_t Stop() override;
    uint64_t GetDuration() override;
    uint64_t GetConvertTime() override;
    uint32_t IsCompleted() override;
    uint32_t InputEndedEarly() override;
    uint32_t InputReadFailed() override;
    uint32_t GetLostPictures(uint64_t* times, uint32_t count) override;
    uint64_t GetLostSound() override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t SetSplitTime(uint64_t start, uint64_t length) override;
    uint32_t SetVideoView(void* view) override;
    uint32_t SetVideoMaxShowRate(uint32_t fps) override;
    uint32_t ShowVideoFrame() override;
    uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) override;

    // Bounds on the packets kept of the stream that is not being consumed.
    static constexpr uint64_t kVideoBacklogBytes = 0x4000000;
    static constexpr uint64_t kAudioBacklogBytes = 0x1000000;
    // Frames waiting for each encoder's thread: enough to keep decoding and
    // encoding apart, few enough that memory stays near ffmpeg's.
    static constexpr size_t kVideoStageFrames = 4;
    static constexpr size_t kAudioStageFrames = 16;

    friend struct CZMConverterThunks;

protected:
    explicit CZMConverter(uint32_t flags);
    ~CZMConverter() override;

private:
    // Worker side.
    uint32_t ThreadLoop();
    uint32_t InitCommand();
    uint32_t UninitCommand();
    uint32_t VideoAudioLoop();
    uint32_t SingleLoop(bool video);
    uint32_t ShowCommand();

    // Steps shared by the loops.
    bool BeforeSplit(uint64_t t) const { return m_splitStart != 0 && (t == ZM_NOTIME || t < m_splitStart); }
    bool AfterSplit(uint64_t t) const { return m_splitEnd != 0 && t != ZM_NOTIME && t > m_splitEnd; }
    uint64_t Relative(uint64_t t) const { return t == ZM_NOTIME || t < m_splitStart ? 0 : t - m_splitStart; }
    void EncodeVideo(void* frame);
    void ShowLastTicks();
    void EncodeAudio(void* frame);
    void PadAudioTo(uint64_t rel);
    void PadVideoTo(uint64_t rel);
    // Packet writers of the encoder threads: one at a time into the multiplexer.
    bool WriteVideo(void* pkt);
    bool WriteAudio(void* pkt);
    // A picture reached the output in this run.
    bool VideoWritten();
    // Waits until the stream's encoder thread has encoded what it was given,
    // then writes what the encoder still holds.
    void FinishEncoder(bool video);
    // A packet could not be written, here or on an encoder thread.
    bool WriteFailed();
    void* NextVideoFrame(bool decodeNull);
    void* NextAudioFrame(bool decodeNull);
    void Progress(uint64_t rel);
    uint32_t ResetMuxerDemuxer();
    void* ReadPacket();
    // A run over the input starts at the split start (0: its start).
    void StartAtSplit();
    uint32_t PrepareRun();
    // Forgets what Stop last told about the input's faults.
    void ClearToldLoss();
    // The count of what the input holds, taken beside the conversion
    // (zmconverteranswer.cpp), and what of it did not reach the output. The
    // open keeps the input and what the output takes; the count starts with
    // the first run, once it is known that the run is compared with it.
    void PrepareCount(IZMStream* in, const ZMVideoSettings* videoCfg, const ZMAudioSettings* audioCfg);
    void StartCount();
    ZMShortfall CountShortfall();
    void ClearRun();
    // soundPlace: which of the input's sound streams is read (their order).
    uint32_t OpenInput(IZMStream* in, const ZMStreamSelection* streamCfg, IZMDemuxer** demuxer,
                       IZMVideoDecoder** videoDecoder, IZMAudioDecoder** audioDecoder, int* soundPlace = nullptr) const;
    uint32_t AskedVideoCodec(const ZMVideoSettings* videoCfg) const;
    uint32_t AskedAudioCodec(const ZMAudioSettings* audioCfg) const;
    // The subtitle source of the input (the task's, when merging) and the
    // styles of the subtitles and the watermark from its settings.
    void SelectSubtitles(const ZMStreamSelection* streamCfg, const ZMVideoSettings* videoCfg);
    // Holes in the input's sound become silence where the output would close them up.
    void KeepSoundHoles(const ZMAudioSettings* audioCfg);

    // Merging (CZMMerger, zmmerger.cpp): the output is opened once and the
    // inputs follow one another as tasks on the same worker, each on the
    // output time line where the previous one ended.
    friend class CZMMerger;
    uint32_t OpenMerge(IZMStream* out, const char* formatName, ZMVideoSettings* videoCfg,
                       ZMAudioSettings* audioCfg);
    uint32_t AddTask(IZMStream* in, uint64_t start, uint64_t length, ZMVideoSettings* videoCfg,
                     ZMAudioSettings* audioCfg, ZMStreamSelection* streamCfg);
    uint32_t MergeStep();
    void DropTask();
    uint32_t EndTask();
    bool TaskFinished();
    void SetTaskFinished(bool finished);
    uint32_t TaskCompleted();
    uint64_t GetTotalTime();
    uint32_t ShowMergedFrame();

    uint32_t m_hasVideo = 0;
    uint32_t m_hasAudio = 0;
    IZMEvent* m_event = nullptr;
    IZMThread* m_worker = nullptr;

    bool m_padSoundEnd = false; // the settings pad sound that ends early to the pictures' end
    // An output whose sound starts with its first picture's tick (AVI, SWF):
    // what its encoder decodes late (µs), cut off the head of the sound with
    // how far the first picture is shown early, at the run's first sound.
    bool m_soundFromFirstTick = false;
    int64_t m_unmarkedSoundDelay = 0;
    bool m_soundHeadChosen = false;
    CZMSoundHeadCut m_soundHeadCut;
    uint32_t m_subtitlesOn = 0;
    uint32_t m_captionsOn = 0;
    // Per stream: no more frames will come from the input (its end, or the
    // end of the split range), and its encoder has been drained.
    bool m_videoInEnd = false, m_audioInEnd = false;
    bool m_videoEnded = false, m_audioEnded = false;
    // The worker sets it anew when it meets pieces the opening missed.
    std::atomic<uint64_t> m_duration{0};
    uint64_t m_progress = 0;  // reported output time, under the time mutex
    uint64_t m_audioTime = 0; // output time the audio has reached (interleaving)
    CZMDecodeStage m_decode;              // frames onto the line; the picture a split starts with
    CZMOutputClock m_outClock;            // where the pictures go on the output
    uint64_t m_splitStart = 0;
    uint64_t m_splitEnd = 0;
    void* m_pendingVideo = nullptr;
    void* m_pendingAudio = nullptr;
    bool m_inputEnded = false;

    // Outcome of the current run (header to trailer).
    bool m_runStarted = false;
    bool m_headerOk = false;
    bool m_writeFailed = false;
    bool m_reachedEnd = false;
    bool m_headerFailed = false; // the first header failed: no run until the next Open
    uint32_t m_runAnswer = 0;    // Stop's answer for the last run since the Open (0: none)
    bool m_inputEndedEarly = false; // Stop's last answer: a whole output of a cut input
    bool m_inputReadFailed = false; // Stop's last answer: the input failed while being read
    uint64_t m_lostTold = 0;              // Stop's last answer: pictures lost out of time order
    std::vector<uint64_t> m_lostTimesTold; // ... and the first of their input times
    uint64_t m_lostSoundTold = 0;          // Stop's last answer: sound of the input missing (µs)
    CZMRef<IZMStream> m_countSource;             // the input, until its count starts
    std::unique_ptr<CZMInputCount> m_inputCount; // what the input holds, counted apart
    int m_soundPlace = 0;                        // the sound stream read, by its place among them
    bool m_countPictures = false, m_countSound = false; // which kinds the output takes

    IZMDemuxer* m_demuxer = nullptr;
    IZMVideoDecoder* m_videoDecoder = nullptr;
    IZMAudioDecoder* m_audioDecoder = nullptr;
    CZMPacketBacklog m_backlog; // worker while it runs, else the caller under m_mutex
    CZMEncodingChain m_chain;
    CZMPreview m_preview;
    std::mutex m_writeLock; // the multiplexer, between the two encoder threads
    bool m_videoWritten = false; // under m_writeLock
    CZMEncodeStage m_videoStage;
    CZMEncodeStage m_audioStage;

    // Merging only.
    bool m_merging = false;
    bool m_taskFinished = false; // the current task is over (or none yet); time mutex
    bool m_newTask = false;      // its start seek is still to come
    bool m_inputFailed = false;  // a finished task's input failed while being read, or was cut
    bool m_inputSourceFailed = false; // of those, one whose source failed while being read
    uint64_t m_timeOffset = 0;   // output time where the current task begins
    uint32_t m_rate = 0, m_scale = 0; // output frame rate rate/scale (one frame between tasks)
    uint32_t m_rateFlag = 0;
    bool m_rateGiven = false;
};
