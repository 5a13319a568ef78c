// The exported functions, defined from the one list in vantrel_functions.h.
// The wrapper rules are the VX_ macros below and the helpers they use.

#include "base/zmexport.h"
#include "vantrel.h"

#include "base/izmeffect.h"
#include "base/izmframeconfig.h"
#include "base/izmstream.h"
#include "codecconfig/izmcodecconfig.h"
#include "pipeline/izmconverter.h"
#include "pipeline/izmmediainfo.h"
#include "pipeline/izmmerger.h"
#include "pipeline/izmplayer.h"
#include "pipeline/izmrecorder.h"
#include "stream/zmoutputfile.h"

namespace {

// A file stream made from a path for one call; the component keeps its own reference.
class PathStream {
public:
    // A null path gives a null stream without trying any file, so callers test the object once for
    // both "no path" and "could not open". Callers here pass mode 0 for files to be read;
    // CZMOutputFile passes 1 for the file it writes.
    PathStream(const char* path, uint32_t mode) : m_stream(path ? CZMBase::NewFile(path, mode) : nullptr) {}
    ~PathStream()
    {
        if (m_stream)
            m_stream->Release();
    }
    // A copy would hold the same pointer and release the same reference a second time.
    PathStream(const PathStream&) = delete;
    PathStream& operator=(const PathStream&) = delete;
    IZMStream* get() const { return m_stream; }
    explicit operator bool() const { return m_stream != nullptr; }

private:
    IZMStream* m_stream;
};

// The handle is a stream settings object, not the stream itself. Null comes back both for a null
// handle and for a handle that holds no stream, so callers need one test. The pointer is borrowed:
// nothing in this file releases it.
IZMStream* StreamOf(void* handle)
{
    return handle ? static_cast<IZMStreamConfig*>(handle)->GetStream() : nullptr;
}

// A settings handle split into its three blocks; a null handle gives three nulls.
struct ConfigBlocks {
    // The cast from void* is unchecked, so the handle must really be an IZMCodecConfig. For a null
    // handle the body is skipped and the member initializers below leave all three blocks null.
    explicit ConfigBlocks(void* handle)
    {
        if (auto* c = static_cast<IZMCodecConfig*>(handle)) {
            video = c->GetVideoConfig();
            audio = c->GetAudioConfig();
            stream = c->GetStreamConfig();
        }
    }
    ZMVideoSettings* video = nullptr;
    ZMAudioSettings* audio = nullptr;
    ZMStreamSelection* stream = nullptr;
};

// The FFmpeg frame inside a frame handle; null for a null handle.
void* FrameOf(void* handle)
{
    return handle ? static_cast<IZMFrameConfig*>(handle)->GetFrameConfig() : nullptr;
}

// T must be the interface the handle was made as: a void* carries no type, so a wrong T would call
// through the wrong table.
template <class T>
void ReleaseHandle(void* h)
{
    if (h)
        static_cast<T*>(h)->Release();
}

// Each pipeline's Open with the settings blocks it takes; `in` is the
// converter's input and unused by the others.
uint32_t OpenPipeline(IZMConverter* p, IZMStream* in, IZMStream* out, const char* format, const ConfigBlocks& b)
{
    return p->Open(in, out, format, b.video, b.audio, b.stream);
}

// The unnamed input parameter keeps the three overloads alike, so OpenToPath and OpenToStream can
// call OpenPipeline for any pipeline and let the type of the first argument choose.
uint32_t OpenPipeline(IZMMerger* p, IZMStream*, IZMStream* out, const char* format, const ConfigBlocks& b)
{
    return p->Open(out, format, b.video, b.audio, b.stream);
}

// Only the video and audio settings apply to a recording.
uint32_t OpenPipeline(IZMRecorder* p, IZMStream*, IZMStream* out, const char* format, const ConfigBlocks& b)
{
    return p->Open(out, format, b.video, b.audio);
}

// Opens a pipeline on an output file named by path. The file is created only
// once the pipeline opened, and a failed open leaves none behind (one made on
// the way goes with the last reference).
template <class Pipeline>
uint32_t OpenToPath(void* h, IZMStream* in, const char* outPath, const char* format, void* config)
{
    if (!h)
        return 0;
    // NewInstance checks the kind of path and remembers it, but touches no file yet. It also
    // refuses a null or empty path, which is why Recorder_Open passes its path on unchecked.
    CZMRef<CZMOutputFile> out(CZMOutputFile::NewInstance(outPath));
    if (!out)
        return 0;
    auto* pipeline = static_cast<Pipeline*>(h);
    // The temporary ConfigBlocks lives until the whole call has returned. If the pipeline writes
    // while opening, CZMOutputFile::Write creates the file at that moment.
    if (OpenPipeline(pipeline, in, out.get(), format, ConfigBlocks(config)) != 1)
        return 0;
    // Answers 1 at once when the open already made the file. When creation fails the pipeline is
    // open by now, so it is closed before returning, or it would stay open on an output that
    // cannot be written.
    if (out->Create() != 1) {
        pipeline->Close();
        return 0;
    }
    // Comes last so that no failing return above has passed it: a file made on the way is then
    // unlinked by the destructor, while one that was there before the call stays.
    out->Keep();
    return 1;
}

// Opens a pipeline on the caller's output stream, whose lifetime is the caller's.
template <class Pipeline>
uint32_t OpenToStream(void* h, IZMStream* in, void* outStream, const char* format, void* config)
{
    // Only the handle and the output are checked here. The input may be null, as it is for the
    // merger and the recorder; Converter_OpenStream checks its own before calling.
    IZMStream* out = StreamOf(outStream);
    if (!h || !out)
        return 0;
    return OpenPipeline(static_cast<Pipeline*>(h), in, out, format, ConfigBlocks(config));
}

uint32_t AddMergerTask(void* h, IZMStream* in, uint64_t time, uint64_t length, void* config)
{
    if (!h || !in)
        return 0;
    const ConfigBlocks b(config);
    return static_cast<IZMMerger*>(h)->AddTask(in, time, length, b.video, b.audio, b.stream);
}

} // namespace

// vantrel.h has already read the same list with declaring macros and undefined them, so it must be
// included before these definitions. This form has no handle to check and just returns the
// expression.
#define VX_FREE(ret, name, params, call)                                                                     \
    VANTREL_API ret name params { return call; }
#define VX_RELEASE(name, iface)                                                                              \
    VANTREL_API void name(void* h) { ReleaseHandle<iface>(h); }
// The call text is pasted after the arrow, so a list entry must name its handle parameter h. The 0
// also serves as the null pointer for functions that return one.
#define VX_CALL(ret, name, iface, params, names, call)                                                       \
    VANTREL_API ret name params                                                                           \
    {                                                                                                        \
        if (!h)                                                                                              \
            return 0;                                                                                        \
        return static_cast<iface*>(h)->call;                                                                 \
    }
// The handle is tested first, so a null one opens no file. The list entry must name its parameter
// path and reach the stream with s.get(), as PathStream does not convert to a pointer. s is
// released after the call returns.
#define VX_PATH(ret, name, iface, params, names, call)                                                       \
    VANTREL_API ret name params                                                                           \
    {                                                                                                        \
        if (!h)                                                                                              \
            return 0;                                                                                        \
        PathStream s(path, 0);                                                                               \
        if (!s)                                                                                              \
            return 0;                                                                                        \
        return static_cast<iface*>(h)->call;                                                                 \
    }
// A null path is allowed and reaches the component as a null stream. A path that is given but does
// not open returns 0 before the component is called, so what it held is untouched.
#define VX_PATH_OPT(ret, name, iface, params, names, call)                                                   \
    VANTREL_API ret name params                                                                           \
    {                                                                                                        \
        if (!h)                                                                                              \
            return 0;                                                                                        \
        PathStream s(path, 0);                                                                               \
        if (path && !s)                                                                                      \
            return 0;                                                                                        \
        return static_cast<iface*>(h)->call;                                                                 \
    }
// Here s is a plain borrowed pointer, not a PathStream, and the list entry must name its parameter
// stream. StreamOf accepts null, so it may run before the handle test.
#define VX_STREAM(ret, name, iface, params, names, call)                                                     \
    VANTREL_API ret name params                                                                           \
    {                                                                                                        \
        IZMStream* s = StreamOf(stream);                                                                     \
        if (!h || !s)                                                                                        \
            return 0;                                                                                        \
        return static_cast<iface*>(h)->call;                                                                 \
    }
// A null stream handle and one without a stream both reach the component as null; only a null h is
// refused.
#define VX_STREAM_OPT(ret, name, iface, params, names, call)                                                 \
    VANTREL_API ret name params                                                                           \
    {                                                                                                        \
        IZMStream* s = StreamOf(stream);                                                                     \
        if (!h)                                                                                              \
            return 0;                                                                                        \
        return static_cast<iface*>(h)->call;                                                                 \
    }
// Expands to nothing, as these functions are written out below. Their parameters must match the
// list exactly: otherwise C++ takes the definition as a new overload without C linkage, and the
// declared name stays undefined until linking.
#define VX_SPECIAL(ret, name, params, names)
#include "vantrel_functions.h"

// The input is opened and the converter built before the output file is
// created, and the output path may not name the input.
VANTREL_API uint32_t Converter_Open(void* h, const char* path, const char* outPath, const char* format,
                                       void* config)
{
    if (!h || !outPath)
        return 0;
    PathStream in(path, 0);
    // A null input path is caught here through the empty PathStream. ZMSameFile compares device
    // and inode, so a link or another spelling of the input is caught too: "a.mp4" and "./a.mp4"
    // count as one file. An output that does not exist yet compares as different and passes.
    if (!in || ZMSameFile(path, outPath))
        return 0;
    return OpenToPath<IZMConverter>(h, in.get(), outPath, format, config);
}

VANTREL_API uint32_t Converter_OpenStream(void* h, void* stream, void* outStream, const char* format,
                                             void* config)
{
    // OpenToStream does not look at the input, so it is tested here; h and outStream are left to
    // it.
    IZMStream* in = StreamOf(stream);
    if (!in)
        return 0;
    return OpenToStream<IZMConverter>(h, in, outStream, format, config);
}

// The merger keeps the file it writes beside the path (see IZMMerger::OpenFile).
VANTREL_API uint32_t Merger_Open(void* h, const char* outPath, const char* format, void* config)
{
    if (!h)
        return 0;
    const ConfigBlocks b(config);
    // The path goes to the merger itself instead of through OpenToPath, so no CZMOutputFile is
    // made here.
    return static_cast<IZMMerger*>(h)->OpenFile(outPath, format, b.video, b.audio, b.stream);
}

VANTREL_API uint32_t Merger_OpenStream(void* h, void* outStream, const char* format, void* config)
{
    if (!h)
        return 0;
    IZMMerger* merger = static_cast<IZMMerger*>(h);
    // A merger given no output stream is still closed, as an open always closes first.
    if (!StreamOf(outStream)) {
        // OpenToStream would return 0 for a missing stream without reaching the merger and leave
        // an earlier run open. The converter and the recorder have no such step: in this case they
        // are left as they were.
        merger->Close();
        return 0;
    }
    return OpenToStream<IZMMerger>(h, nullptr, outStream, format, config);
}

VANTREL_API uint32_t Merger_AddTask(void* h, const char* path, uint64_t time, uint64_t length, void* config)
{
    if (!h)
        return 0;
    const ConfigBlocks b(config);
    // The merger gets the path, not an opened stream, unlike Merger_AddStreamTask, which hands
    // over a stream the caller already has.
    return static_cast<IZMMerger*>(h)->AddFileTask(path, time, length, b.video, b.audio, b.stream);
}

VANTREL_API uint32_t Merger_AddStreamTask(void* h, void* stream, uint64_t time, uint64_t length, void* config)
{
    // A null stream handle, or one without a stream, becomes a null input that AddMergerTask
    // refuses before the merger is called.
    return AddMergerTask(h, StreamOf(stream), time, length, config);
}

VANTREL_API uint32_t Recorder_Open(void* h, const char* outPath, const char* format, void* config)
{
    // A recording has no input, so null is passed and no same-file test is needed; OpenToPath
    // checks h and the path.
    return OpenToPath<IZMRecorder>(h, nullptr, outPath, format, config);
}

VANTREL_API uint32_t Recorder_OpenStream(void* h, void* outStream, const char* format, void* config)
{
    return OpenToStream<IZMRecorder>(h, nullptr, outStream, format, config);
}
