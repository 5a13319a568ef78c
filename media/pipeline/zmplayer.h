#pragma once
#include "izmplayer.h"
#include "zmdecodestage.h"
#include "zmheldframe.h"
#include "zmoverlayfeed.h"
#include "zmpipeline.h"
#include "zmpipelinebase.h"

#include <atomic>

class CZMLineKnowledge;

// Where one stream of the media stands in the playback loop.
enum class ZMStreamStatus : uint8_t {
    Absent,    // not played: no such stream, or its chain could not be built
    Reading,   // packets still come from the file (or the backlog)
    Draining,  // no more packets: the decoder and filters hand out what they hold
    Finishing, // sound only: every frame is with the renderer, which still plays
    Ended,     // nothing more to show or play
};

// One played stream: its status and the frame waiting to be shown or played,
// held by the stream itself: a command may replace the stage that made it
// (an overlay changed while its picture waits) before the frame is used.
struct ZMPlayStream {
    ZMStreamStatus status = ZMStreamStatus::Absent;
    ZMHeldFrame frame;

    bool Present() const { return status != ZMStreamStatus::Absent; }
    bool Over() const { return status == ZMStreamStatus::Absent || status == ZMStreamStatus::Ended; }
    // Wants a new frame from its decoder or filters.
    bool Wants() const
    {
        return !frame && (status == ZMStreamStatus::Reading || status == ZMStreamStatus::Draining);
    }
};

// Plays one media source: reads, decodes, processes and hands pictures and
// sound to the renderers on a worker thread, pictures paced against the
// sound that has been played (without sound, a wall clock scaled by the speed).
//
// Threads: public operations run on the caller's thread under m_mutex.
// Whatever the loop reads is changed only on the worker (commands sent with
// RunCommand run there between two loop turns) or while the worker is parked.
// A call from the worker's own thread (a frame callback calling back) runs
// inline without the mutex, since the caller holding it may be waiting for
// this very worker.
class CZMPlayer : public CZMObject<IZMPlayer2>, protected CZMPipelineBase {
public:
    static IZMPlayer2* NewInstance(uint32_t flags);
    // From a callback inside a loop turn, the reference goes after the turn.
    int32_t Release() override;

    IZMVideoEffect* GetVideoEffect() override;
    IZMAudioEffect* GetAudioEffect() override;
    uint32_t Open(IZMStream* stream) override;
    uint32_t Close() override;
    uint32_t Play() override;
    uint32_t Pause() override;
    uint32_t Stop() override;
    uint32_t CanSeek() override;
    uint32_t Seek(uint64_t time) override;
    uint32_t FastSeek(uint64_t time) override;
    uint32_t FrameStep(int32_t count) override;
    uint32_t ChangeSpeed(uint32_t percent) override;
    uint64_t GetDuration() override;
    uint64_t GetPlayTime() override;
    uint32_t IsCompleted() override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t GetVideoWidth() override;
    uint32_t GetVideoHeight() override;
    uint32_t GetVideoAspectRatioX() override;
    uint32_t GetVideoAspectRatioY() override;
    uint32_t GetAudioSampleRate() override;
    uint32_t GetAudioChannels() override;
    uint8_t* CaptureVideoImage(uint32_t width, uint32_t height) override;
    uint32_t FreeVideoImage(uint8_t* buffer) override;
    uint32_t SetVideoDeinterlace(uint32_t on) override;
    uint32_t SetVideoBrightness(uint32_t percent) override;
    uint32_t SetAudioVolume(uint32_t percent) override;
    uint32_t SetAudioDelay(int64_t us) override;
    uint32_t SetVideoView(void* view) override;
    uint32_t SetVideoMaxShowRate(uint32_t fps) override;
    uint32_t ShowVideoFrame() override;
    uint32_t SetVideoFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetAudioFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t GetProgrCount() override;
    uint32_t GetVideoCount() override;
    uint32_t GetAudioCount() override;
    uint32_t GetSubtlCount() override;
    uint32_t SetProgrIndex(uint32_t index) override;
    uint32_t SetVideoIndex(uint32_t index) override;
    uint32_t SetAudioIndex(uint32_t index) override;
    uint32_t SetSubtlIndex(uint32_t index) override;
    uint32_t SetSubtlStream(IZMStream* stream) override;
    uint32_t EnableClosedCaption(uint32_t on) override;
    uint32_t SetSubtlAlpha(uint32_t alpha) override;
    uint32_t SetSubtlScale(uint32_t x, uint32_t y) override;
    uint32_t SetSubtlDelay(int64_t us) override;
    uint32_t SetSubtlTextFont(const char* name) override;
    uint32_t SetSubtlTextFontFile(const char* path) override;
    uint32_t SetSubtlTextSize(uint32_t size) override;
    uint32_t SetSubtlTextBold(uint32_t on) override;
    uint32_t SetSubtlTextItalic(uint32_t on) override;
    uint32_t SetSubtlTextUnderline(uint32_t on) override;
    uint32_t SetSubtlTextStrikeout(uint32_t on) override;
    uint32_t SetSubtlTextColor(uint32_t argb) override;
    uint32_t SetSubtlTextShadowColor(uint32_t argb) override;
    uint32_t SetSubtlTextOutlineColor(uint32_t argb) override;
    uint32_t SetSubtlTextShadowOffset(double offset) override;
    uint32_t SetSubtlTextOutlineSize(double size) override;
    uint32_t SetWatermarkText(const char* text) override;
    uint32_t SetWatermarkImage(IZMStream* stream) override;
    uint32_t SetWatermarkCImage(IZMStream* stream) override;
    uint32_t SetWatermarkTextAlpha(uint32_t alpha) override;
    uint32_t SetWatermarkTextScale(uint32_t x, uint32_t y) override;
    uint32_t SetWatermarkTextFont(const char* name) override;
    uint32_t SetWatermarkTextFontFile(const char* path) override;
    uint32_t SetWatermarkTextSize(uint32_t size) override;
    uint32_t SetWatermarkTextBold(uint32_t on) override;
    uint32_t SetWatermarkTextItalic(uint32_t on) override;
    uint32_t SetWatermarkTextUnderline(uint32_t on) override;
    uint32_t SetWatermarkTextStrikeout(uint32_t on) override;
    uint32_t SetWatermarkTextColor(uint32_t argb) override;
    uint32_t SetWatermarkTextShadowColor(uint32_t argb) override;
    uint32_t SetWatermarkTextOutlineColor(uint32_t argb) override;
    uint32_t SetWatermarkTextShadowOffset(double offset) override;
    uint32_t SetWatermarkTextOutlineSize(double size) override;
    uint32_t SetWatermarkImageAlpha(uint32_t alpha) override;
    uint32_t SetWatermarkImageScale(uint32_t x, uint32_t y) override;
    uint32_t SetWatermarkTextPosition(double x, double y) override;
    uint32_t SetWatermarkImagePosition(double x, double y) override;
    uint32_t SetWatermarkTextLayerTopmost(uint32_t on) override;
    uint32_t SetWatermarkBorderScale(uint32_t scale) override;
    uint32_t EnableWatermarkTextBorder(uint32_t on) override;
    uint32_t EnableWatermarkImageBorder(uint32_t on) override;
    double GetWatermarkTextWidth() override;
    double GetWatermarkTextHeight() override;
    double GetWatermarkImageWidth() override;
    double GetWatermarkImageHeight() override;

    uint32_t OpenEx(IZMStream* stream, uint32_t width, uint32_t height, uint32_t sampleRate,
                    uint32_t channels) override;
    uint32_t SetOrignalVideoView(void* view) override;
    uint32_t SetOrignalVideoMaxShowRate(uint32_t fps) override;
    uint32_t SetOrignalVideoFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetOrignalAudioFrameHandle(ZMFrameCallback fn, void* user) override;
    uint32_t SetVideoAspectRatio(uint32_t x, uint32_t y) override;
    uint32_t SetVideoFrameRate(uint32_t num, uint32_t den) override;
    uint32_t SetVideoRotate(uint32_t degrees) override;
    uint32_t SetVideoMirror(uint32_t mirror) override;
    uint32_t SetVideoCrop(double x, double y, double w, double h) override;
    uint32_t SetVideoPadAndColor(uint32_t mode, uint32_t rgb) override;
    uint32_t SetVideoCropBorderScale(uint32_t scale) override;
    uint32_t EnableVideoCropBorder(uint32_t on) override;

    // Read-ahead bounds of the stream that waits for the other one; past
    // them the backlog of that kind is let go with a warning.
    static constexpr uint64_t kVideoBacklogBytes = 0x4000000;
    static constexpr uint64_t kAudioBacklogBytes = 0x1000000;
    // Without sound, a picture this far from the wall clock is a jump in the
    // file's times: the clock restarts at it instead of waiting or racing.
    static constexpr int64_t kClockJumpAhead = 5000000;
    static constexpr int64_t kClockJumpBehind = -1000000;
    // A picture this much earlier than the one shown before it starts the file's times anew.
    static constexpr uint64_t kClockStepBack = 100000;
    // Longest single wait of the loop, so a jump in times never parks it.
    static constexpr uint64_t kMaxWait = 100000;

    friend struct CZMPlayerThunks;

protected:
    explicit CZMPlayer(uint32_t flags);
    ~CZMPlayer() override;

private:
    class Lock;

    // --- worker loop: one unit of work per turn ---
    uint32_t ThreadLoop();
    uint32_t InitCommand();
    uint32_t UninitCommand();
    bool PlayStep();   // sound: hand the waiting frame to the renderer
    bool ShowStep();   // picture: show it when due, else note how long to wait
    bool DecodeStep(); // frames the decoders and filters still hold
    bool ReadStep();   // one packet from the backlog or the file
    uint32_t PaceStep(); // nothing to do now: wait
    // What the demultiplexer knows of the line; null where times never jump.
    CZMLineKnowledge* KnownLine() const;
    // Takes the open's walk where it still runs (on this thread: the worker,
    // or none runs); where the file is not the one steady piece read
    // meanwhile, the sound a later piece brings gets its chain and a seek
    // lands again, on the line.
    void SettleOpenWalk();
    // The same from a caller's thread, on the worker between its turns.
    void AwaitOpenWalk();
    uint32_t EndOfMedia();
    bool Finished() const;
    void FinishSound();
    void ShowPicture();
    void EndStep();
    bool TakeNextFrame(bool video);
    void RoutePacket(void* pkt);
    void DecodeVideoPacket(void* pkt);
    void DecodeAudioPacket(void* pkt);
    void CompleteSeek(uint64_t pictureTime);

    // --- processing chain ---
    void* ProcessVideoFrame(void* frame);
    void* ProcessAudioFrame(void* frame);
    void* GetVideoChangedFrame();

    // --- clocks ---
    uint64_t ClockNow();
    // The source's picture period (µs; 0 when not known).
    uint64_t PicturePeriod() const;
    bool SoundIsClock() const;
    void AnchorClock(uint64_t mediaTime);

    // --- set-up ---
    uint32_t OpenWith(IZMStream* stream, uint32_t width, uint32_t height, uint32_t rate, uint32_t channels);
    uint32_t InitVideo(uint32_t width, uint32_t height);
    uint32_t InitAudio(uint32_t sampleRate, uint32_t channels);
    void ReleaseVideoChain();
    void ReleaseAudioChain();
    void ReleaseAll(bool keepDemuxer);
    void ResetMembers();
    uint32_t ResetDemuxer();
    uint32_t PauseWorker();
    uint32_t AllocOrignalVideoRenderer();
    uint32_t MakeWorker();

    // --- commands (run on the worker, or here when there is none) ---
    bool OnWorker() const;
    template <class Fn>
    uint32_t RunCommand(Fn&& fn);
    uint32_t WorkerRunning() const;
    void DropPictureIfParked();
    uint32_t SeekCommand(uint64_t time, uint32_t fast);
    // The part of a seek that reads: seeks the file to m_seekTarget on the
    // line (past its end: to its end).
    uint32_t LandSeek();
    uint32_t SeekOnWorker(uint64_t time, uint32_t fast); // Seek and FastSeek
    uint32_t StepCommand(int32_t count);
    uint32_t SpeedCommand(uint32_t percent);
    uint32_t TimeCommand(uint64_t* out);
    uint32_t ShowCommand();
    uint32_t CaptureCommand(uint8_t** out, uint32_t width, uint32_t height);
    uint32_t VideoIndexCommand(uint32_t index);
    uint32_t AudioIndexCommand(uint32_t index);
    void ClearSubtitleSource();
    uint32_t InitSubtl();
    uint32_t InitCC();
    IZMWatermarkBlender* OrigWatermark();
    template <class Fn>
    uint32_t SubtitleStyle(bool text, Fn&& fn);
    template <class Fn>
    uint32_t WatermarkSetting(Fn&& fn);
    double WatermarkSize(bool text, bool width);
    IZMVideoFilter* PictureFilter() const;
    IZMAudioFilter* SoundFilter() const;
    template <class Fn>
    uint32_t PictureSetting(Fn&& fn, bool redisplay);

    // m_flags, m_mutex and the effects (CZMPipelineBase) are fixed after
    // construction.

    // Caller (under m_mutex) creates and releases; the worker only uses.
    IZMThread* m_worker = nullptr;
    IZMEvent* m_stepEvent = nullptr; // set by the worker when a step ends
    IZMDemuxer* m_demuxer = nullptr;
    // Worker while it runs (or a command it runs), else the caller under m_mutex.
    CZMOverlayFeed m_overlays; // the processed pictures' watermark and subtitles (or captions)
    IZMWatermarkBlender* m_origWatermark = nullptr; // the unprocessed view's crop marking
    // Worker while it runs (or a command it runs), else the caller under m_mutex.
    IZMVideoDecoder* m_videoDecoder = nullptr;
    IZMAudioDecoder* m_audioDecoder = nullptr;
    IZMVideoRenderer* m_videoRenderer = nullptr;
    IZMAudioRenderer* m_audioRenderer = nullptr;
    IZMVideoRenderer* m_origRenderer = nullptr;
    IZMVideoFilter* m_origFilter = nullptr;
    IZMVideoFilter* m_videoFilter = nullptr;
    IZMAudioFilter* m_audioFilter = nullptr;
    IZMVideoFilter* m_effectVideoFilter = nullptr;
    IZMAudioFilter* m_effectAudioFilter = nullptr;
    CZMPacketBacklog m_backlog;
    // The source's times carried on across its jumps (a file joined from
    // pieces restarts them): every decoded frame goes onto this line before
    // the filters, so the sound clock, the renderers and the pictures all
    // see one time that only runs forward.
    // The pick there chooses the picture an exact seek shows.
    CZMDecodeStage m_decode;

    // The chains that were built: the caller under m_mutex, or a re-selection
    // command on the worker while its caller waits. Public guards read these.
    uint32_t m_hasVideo = 0, m_hasAudio = 0;
    // Worker while it runs, else the caller under m_mutex.
    ZMPlayStream m_video, m_audio;
    ZMHeldFrame m_origPicture; // the unprocessed view's picture waiting with the current one
    bool m_pictureShown = false;
    bool m_skipToTarget = false; // the decoder skips unreferenced pictures before a seek target
    bool m_threadsChosen = false; // the decoder's threads were chosen at the seek's first picture packet
    bool m_stepScan = false;     // a backward step collects the pictures before its position // the waiting picture was shown by a step that ended
    bool m_inputEnded = false;
    uint64_t m_lastShown = ZM_NOTIME; // time of the last picture shown
    uint32_t m_endReached = 0;
    uint32_t m_seekPending = 0;
    // The demuxer's walk over every packet still runs: it reads the file as
    // one steady piece meanwhile, and nothing read is shown or played, nor
    // the line or the length told, before SettleOpenWalk.
    std::atomic<bool> m_walkPending{false};
    uint64_t m_seekAsked = 0; // the last seek's time as asked, before any bound
    uint32_t m_fastSeek = 0;
    uint64_t m_seekTarget = 0;
    uint64_t m_soundFrom = 0; // after an exact seek, sound before this is dropped; 0 none
    // The worker sets it anew when it meets pieces the opening missed.
    std::atomic<uint64_t> m_duration{0};
    uint64_t m_clockAnchor = 0;
    uint64_t m_pauseTime = 0;
    uint64_t m_lastAudioTime = 0;
    // The least position GetPlayTime may report: what it reported last, or
    // an exact seek's target. A sound server's clock may step back a little;
    // the position between two seeks does not.
    uint64_t m_positionFloor = 0;
    uint64_t m_nextWait = 0; // the wait the pace step asks for, set by the other steps
    int32_t m_stepCount = 0;
    uint32_t m_speed = 100;
    uint32_t m_audioRate = 0; // sample rate the sound chain produces at speed 100
    uint32_t m_reqWidth = 0, m_reqHeight = 0, m_reqRate = 0, m_reqChannels = 0;
    uint32_t m_epoch = 0; // bumped by every command that replaces the frames in flight
    bool m_inStep = false; // the worker is inside a loop turn or command
    int32_t m_releasesInStep = 0; // references dropped by callbacks during the turn

    // Any thread: tells a frame step waiting on another thread that Close wants in.
    std::atomic<bool> m_abortWait{false};
};
