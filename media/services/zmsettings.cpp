// Process-wide defaults: filter flags and renderer lists, and the renderer
// choice they drive.
#include "zmrendererchoice.h"

#include "base/ffmpeg_ptr.h"
#include "base/zmbase.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
// Closes each stored list, so this value cannot serve as a format or an id: ReadList stops at it.
constexpr uint32_t kEnd = 0xFFFFFFFFu;

// Frame-rate, resize, rotation mode, deinterlace, 1080-line.
std::atomic<uint32_t> g_videoFlags[5] = {{0}, {0}, {1}, {1}, {1}};
std::atomic<uint32_t> g_audioFlag{0};

struct RendererLists {
    std::mutex mutex;
    std::vector<uint32_t> videoFormats, audioFormats, videoInstances, audioInstances;
};
RendererLists& Lists()
{
    // Built on the first call, so it is ready even when a static initialiser elsewhere changes a
    // setting.
    static RendererLists lists;
    return lists;
}

uint32_t StoreList(std::vector<uint32_t>& target, const uint32_t* list, uint32_t n)
{
    std::lock_guard<std::mutex> lock(Lists().mutex);
    target.clear();
    // A zero count or a null list leaves the setting empty, which brings back the built-in choice.
    if (n != 0 && list) {
        target.assign(list, list + n);
        target.push_back(kEnd);
    }
    return 1;
}

// The entries before the end mark; empty when no list is set.
std::vector<uint32_t> ReadList(const std::vector<uint32_t>& source)
{
    // Copies under the lock, so callers can walk the result while another thread replaces the
    // list.
    std::lock_guard<std::mutex> lock(Lists().mutex);
    std::vector<uint32_t> out;
    for (uint32_t v : source) {
        if (v == kEnd)
            break;
        out.push_back(v);
    }
    return out;
}

bool Has(const std::vector<uint32_t>& v, uint32_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The asked format first, then every other listed format in order, for each
// renderer kind in turn.
std::vector<ZMRendererAttempt> Expand(const std::vector<ZMRendererKind>& kinds, uint32_t format,
                                      const std::vector<uint32_t>& formats)
{
    std::vector<ZMRendererAttempt> out;
    for (ZMRendererKind kind : kinds) {
        // Kinds queue then callback, format S16 and list FLT, S16, U8 give S16, FLT, U8 on the
        // queue, then the same three on the callback. Skipping the equal entry keeps S16 from
        // being tried twice per kind.
        out.push_back({kind, format});
        for (uint32_t f : formats)
            if (f != format)
                out.push_back({kind, f});
    }
    return out;
}
} // namespace

uint32_t CZMBase::GetVideoFilterFlag(uint32_t kind)
{
    // An unknown kind reads as 0, just like a flag that is off; the setter does tell them apart by
    // returning 0.
    return kind < 5 ? g_videoFlags[kind].load() : 0;
}

uint32_t CZMBase::SetVideoFilterFlag(uint32_t kind, uint32_t value)
{
    if (kind >= 5)
        return 0;
    g_videoFlags[kind] = value;
    return 1;
}

uint32_t CZMBase::GetAudioFilterFlag(uint32_t kind)
{
    return kind == 0 ? g_audioFlag.load() : 0;
}

uint32_t CZMBase::SetAudioFilterFlag(uint32_t kind, uint32_t value)
{
    if (kind != 0)
        return 0;
    g_audioFlag = value;
    return 1;
}

uint32_t CZMBase::SetVideoRendererFormats(const uint32_t* list, uint32_t n)
{
    return StoreList(Lists().videoFormats, list, n);
}

uint32_t CZMBase::SetAudioRendererFormats(const uint32_t* list, uint32_t n)
{
    return StoreList(Lists().audioFormats, list, n);
}

uint32_t CZMBase::SetVideoRendererInstances(const uint32_t* list, uint32_t n)
{
    return StoreList(Lists().videoInstances, list, n);
}

uint32_t CZMBase::SetAudioRendererInstances(const uint32_t* list, uint32_t n)
{
    return StoreList(Lists().audioInstances, list, n);
}

std::vector<ZMRendererAttempt> ZMVideoRendererAttempts(uint32_t format)
{
    std::vector<uint32_t> formats = ReadList(Lists().videoFormats);
    if (formats.empty()) {
        // Without a list the callback renderer delivers BGRA, whatever was asked.
        format = AV_PIX_FMT_BGRA;
        formats = {AV_PIX_FMT_BGRA};
    } else if (!Has(formats, format)) {
        // An asked format outside the list is replaced by the first entry and not tried at all.
        format = formats.front();
    }
    const std::vector<uint32_t> ids = ReadList(Lists().videoInstances);
    std::vector<ZMRendererKind> kinds;
    if (ids.empty()) {
        kinds.push_back(ZM_RENDERER_CALLBACK);
    } else {
        // Ids 0 and 1 both mean the callback renderer and others are dropped. If no id is left,
        // the attempts are empty and the factory returns null.
        for (uint32_t id : ids)
            if (id == 0 || id == 1)
                kinds.push_back(ZM_RENDERER_CALLBACK);
    }
    return Expand(kinds, format, formats);
}

std::vector<ZMRendererAttempt> ZMAudioRendererAttempts(uint32_t format)
{
    std::vector<uint32_t> formats = ReadList(Lists().audioFormats);
    if (formats.empty()) {
        // Planar formats are turned into their packed form, so FLTP is tried as FLT. A value
        // FFmpeg does not know gives NONE and stays as asked, with the defaults below behind it.
        const AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format));
        if (packed != AV_SAMPLE_FMT_NONE)
            format = static_cast<uint32_t>(packed);
        // Fallbacks in order of preference; asking for S16P gives S16, FLT, U8.
        formats = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_U8};
    } else if (!Has(formats, format)) {
        format = formats.front();
    }
    const std::vector<uint32_t> ids = ReadList(Lists().audioInstances);
    std::vector<ZMRendererKind> kinds;
    if (ids.empty()) {
        // Without a list only the system output is tried; the callback renderer has to be listed
        // by its id, 0.
        kinds.push_back(ZM_RENDERER_QUEUE);
    } else {
        // The caller's order is kept: ids 1, 0 try the queue in all formats before the callback
        // gets its first try. Unknown ids are skipped.
        for (uint32_t id : ids) {
            if (id == 0)
                kinds.push_back(ZM_RENDERER_CALLBACK);
            else if (id == 1)
                kinds.push_back(ZM_RENDERER_QUEUE);
        }
    }
    return Expand(kinds, format, formats);
}
