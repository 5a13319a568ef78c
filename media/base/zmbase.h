#pragma once
// The engine's object model: the root interface, the shared reference-count
// body, the construct-then-Open helper, and CZMBase, the static factory and
// service class every component goes through.
//
// Deliberately free of FFmpeg headers: the thread library compiles the
// synchronisation classes against this header without FFmpeg.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <new>

// The "no time" value of packets and frames (FFmpeg's AV_NOPTS_VALUE as u64).
constexpr uint64_t ZM_NOTIME = 0x8000000000000000ULL;

// Root of every engine interface. The slot order (destructor pair, AddRef,
// Release) is the same for every interface; operations follow.
class IZMBase {
public:
    virtual ~IZMBase() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
};

// The one pair of reference-count bodies. Counts are atomic so that a
// component may be referenced from a worker and its owner alike; the count
// is 1 when the object is made, and the object deletes itself at 0.
template <class Interface>
class CZMObject : public Interface {
public:
    int32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override
    {
        const int32_t n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    CZMObject() = default;
    ~CZMObject() override = default;
    CZMObject(const CZMObject&) = delete;
    CZMObject& operator=(const CZMObject&) = delete;

private:
    std::atomic<int32_t> m_refs{1};
};

// Construct, Open with the arguments, and on any result but 1 release the
// object again: how every class with an Open declines work it cannot do.
template <class T, class... Args>
T* ZMNewOpened(Args&&... args)
{
    T* obj = new (std::nothrow) T();
    if (!obj)
        return nullptr;
    if (obj->Open(static_cast<Args&&>(args)...) != 1) {
        obj->Release();
        return nullptr;
    }
    return obj;
}

// Holds one reference to an engine object and releases it on scope exit.
template <class T>
class CZMRef {
public:
    CZMRef() = default;
    explicit CZMRef(T* adopted) : m_p(adopted) {}
    CZMRef(const CZMRef& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    CZMRef(CZMRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    CZMRef& operator=(CZMRef o) noexcept { T* t = m_p; m_p = o.m_p; o.m_p = t; return *this; }
    ~CZMRef() { if (m_p) m_p->Release(); }

    // Takes a new reference on an object the caller keeps.
    static CZMRef Share(T* p) { if (p) p->AddRef(); return CZMRef(p); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* detach() { T* p = m_p; m_p = nullptr; return p; }
    void reset(T* adopted = nullptr) { CZMRef tmp(adopted); *this = static_cast<CZMRef&&>(tmp); }

private:
    T* m_p = nullptr;
};

// Releases a held reference, if any, and forgets it.
template <class T>
void ZMDrop(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Interfaces of the engine (each declared in the header of its kind).
enum class ZMThreading;
class IZMMutex;
class IZMEvent;
class IZMThread;
class IZMQueue;
class IZMStream;
class IZMStreamConfig;
class IZMFrameConfig;
class IZMCodecConfig;
class IZMVideoEffect;
class IZMAudioEffect;
class IZMDemuxer;
class IZMMuxer;
class IZMVideoDecoder;
class IZMAudioDecoder;
class IZMSubtitleDecoder;
class IZMVideoEncoder;
class IZMAudioEncoder;
class IZMVideoFilter;
class IZMAudioFilter;
class IZMVideoRenderer;
class IZMAudioRenderer;
class IZMFontEnumerator;
class IZMSubtitleBlender;
class IZMSubtitleBlender2;
class IZMWatermarkBlender;
class IZMMediaInfo;
class IZMPlayer2;
class IZMConverter;
class IZMMerger;
class IZMRecorder;

struct ZMStreamParams;
struct ZMVideoSettings;
struct ZMAudioSettings;
struct AVCodecContext;
struct AVCodec;
struct AVOutputFormat;

typedef uint32_t (*ZMThreadFn)(void* user);

// Static factories and services. Each factory is defined beside the class it
// makes (media/<kind>/); the services live in media/services/.
class CZMBase {
public:
    CZMBase() = delete;

    // --- factories (the caller owns the one reference returned) ---
    static IZMMutex* NewMutex();
    static IZMEvent* NewEvent(uint32_t autoReset);
    static IZMThread* NewThread(ZMThreadFn loop, ZMThreadFn init, ZMThreadFn exit, void* user,
                                uint32_t priority);
    static IZMQueue* NewQueue();
    static IZMStream* NewFile(const char* path, uint32_t mode);
    static IZMStreamConfig* NewStreamConfig();
    static IZMFrameConfig* NewFrameConfig();
    static IZMCodecConfig* NewCodecConfig();
    static IZMMuxer* NewMuxer(IZMStream* stream, const char* format);
    static IZMDemuxer* NewDemuxer(IZMStream* stream);
    // The same, but a large TS's walk over every packet may go on after the
    // open (IZMDemuxer::WalkPending).
    static IZMDemuxer* NewDemuxerSettlingLater(IZMStream* stream);
    static IZMMuxer* NewImageMuxer(IZMStream* stream, const char* format);
    static IZMDemuxer* NewImageDemuxer(IZMStream* stream);
    static IZMDemuxer* NewSubtitleDemuxer(IZMStream* stream);
    static IZMVideoFilter* NewVideoFilter();
    static IZMAudioFilter* NewAudioFilter();
    static IZMVideoEffect* NewVideoEffect();
    static IZMAudioEffect* NewAudioEffect();
    // Decoders and blenders are made from the parameters a demultiplexer hands out.
    // A video decoder for single pictures and playback keeps its latency;
    // whole-file work asks for ZMThreading::Throughput (decode/zmcodecthreads.h).
    static IZMVideoDecoder* NewVideoDecoder(const ZMStreamParams* params);
    static IZMVideoDecoder* NewVideoDecoder(const ZMStreamParams* params, ZMThreading threading);
    static IZMAudioDecoder* NewAudioDecoder(const ZMStreamParams* params);
    static IZMSubtitleDecoder* NewSubtitleDecoder(const ZMStreamParams* params);
    static IZMSubtitleDecoder* NewClosedCaptionDecoder(const ZMStreamParams* params);
    static IZMSubtitleBlender* NewSubtitleBlender(const ZMStreamParams* params);
    static IZMSubtitleBlender2* NewSubtitleBlender2(const ZMStreamParams* params);
    static IZMWatermarkBlender* NewWatermarkBlender(const ZMStreamParams* params);
    static IZMWatermarkBlender* NewWatermarkBlender(uint32_t width, uint32_t height);
    // Encoders are made from the settings context of GetVideoEncCodec/GetAudioEncCodec.
    static IZMVideoEncoder* NewVideoEncoder(AVCodecContext* settings);
    static IZMAudioEncoder* NewAudioEncoder(AVCodecContext* settings);
    static IZMVideoRenderer* NewVideoRenderer(uint32_t format, uint32_t width, uint32_t height);
    static IZMAudioRenderer* NewAudioRenderer(uint32_t format, uint32_t sampleRate, uint32_t channels);
    static IZMFontEnumerator* NewFontEnumerator();
    static IZMMediaInfo* NewMediaInfo(uint32_t flags);
    static IZMPlayer2* NewPlayer(uint32_t flags);
    static IZMConverter* NewConverter(uint32_t flags);
    static IZMRecorder* NewRecorder(uint32_t flags);
    static IZMRecorder* NewSRecorder(uint32_t flags);
    static IZMMerger* NewMerger(uint32_t flags);

    // --- clock (the replaceable engine clock, base/zmclock.h) ---
    static uint64_t MDate();
    static void Sleep(uint64_t us);

    // --- packets and frames (void* = AVPacket* / AVFrame*, times in microseconds) ---
    static uint32_t FreePacket(void* pkt);
    static uint64_t GetPacketPTS(void* pkt);
    static uint64_t GetPacketDTS(void* pkt);
    static uint32_t SetPacketPTS(void* pkt, uint64_t t);
    static uint32_t SetPacketDTS(void* pkt, uint64_t t);
    static uint64_t GetFrameTime(void* frame);
    static uint32_t SetFrameTime(void* frame, uint64_t t);

    // --- rotation word: low 30 bits degrees, top 2 bits mirror ---
    static uint32_t GetMirror(uint32_t word);
    static uint32_t GetDegree(uint32_t word);
    static uint32_t SetMirror(uint32_t* word, uint32_t mirror);
    static uint32_t SetDegree(uint32_t* word, uint32_t degree);
    static uint32_t GetFrameMirror(void* frame);
    static uint32_t GetFrameDegree(void* frame);
    static uint32_t SetFrameMirror(void* frame, uint32_t mirror);
    static uint32_t SetFrameDegree(void* frame, uint32_t degree);

    // --- logging ---
    static uint32_t EnablePrintLog(uint32_t on);
    static uint32_t RegisterAVLog(uint32_t on);
    static uint32_t RegisterAVLock(uint32_t on);
    static void DebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void DebugVLog(int level, const char* fmt, va_list args);

    // --- process-wide defaults read by filters, decoders and demultiplexers ---
    static uint32_t GetVideoFilterFlag(uint32_t kind);
    static uint32_t SetVideoFilterFlag(uint32_t kind, uint32_t value);
    static uint32_t GetAudioFilterFlag(uint32_t kind);
    static uint32_t SetAudioFilterFlag(uint32_t kind, uint32_t value);
    static uint32_t SetVideoRendererFormats(const uint32_t* list, uint32_t n);
    static uint32_t SetAudioRendererFormats(const uint32_t* list, uint32_t n);
    static uint32_t SetVideoRendererInstances(const uint32_t* list, uint32_t n);
    static uint32_t SetAudioRendererInstances(const uint32_t* list, uint32_t n);

    // --- pictures: a complete BMP file in memory, freed with FreeImage ---
    static uint32_t AllocImage(uint8_t** out, IZMFrameConfig* frame);
    static uint32_t FreeImage(uint8_t* buf);

    // --- the shared font enumerator (each call returns a new reference) ---
    static IZMFontEnumerator* GetGlobalFontEnumerator();
    static uint32_t FreeGlobalFontEnumerator();

    // --- encoder selection ---
    static const AVCodec* FindEncoder(uint32_t id);
    static AVCodecContext* GetVideoEncCodec(IZMVideoDecoder* source, const AVOutputFormat* format,
                                            const ZMVideoSettings* config);
    static AVCodecContext* GetAudioEncCodec(IZMAudioDecoder* source, const AVOutputFormat* format,
                                            const ZMAudioSettings* config);
    static uint32_t FreeEncCodec(AVCodecContext* context);
};
