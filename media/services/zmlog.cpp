/*
 * Turns FFmpeg and engine log calls into prefixed text on standard output. RegisterAVLog hooks
 * ZMLogCallback into FFmpeg, while DebugLog and DebugVLog call it directly and need no
 * registration. The callback checks the print switch and the thread's quiet count, then has
 * ZMFormatLogLine build the line. Printing starts switched off, so nothing shows before
 * EnablePrintLog.
 */
#include "zmlog.h"

#include "base/ffmpeg_ptr.h"
#include "base/zmbase.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::atomic<uint32_t> g_print{0};
std::mutex g_registerMutex;
int32_t g_logRegistrations = 0;
int32_t g_lockRegistrations = 0;
// Quiet scopes open on this thread.
thread_local int t_quiet = 0;

const char* EngineItemName(void*)
{
    return "vvvv";
}
AVClass MakeEngineClass()
{
    AVClass c{};
    c.class_name = "vvvv";
    c.item_name = EngineItemName;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}
const AVClass g_engineClass = MakeEngineClass();
// FFmpeg contexts are structs whose first member points to an AVClass. The address of this pointer
// can therefore pass as a context, which gives DebugVLog lines their name.
const AVClass* const g_engineContext = &g_engineClass;
} // namespace

const char* ZMLogLevelName(int level)
{
    switch (level) {
    case AV_LOG_PANIC: return "PANIC";
    case AV_LOG_FATAL: return "FATAL";
    case AV_LOG_ERROR: return "ERROR";
    case AV_LOG_WARNING: return "WARNING";
    case AV_LOG_INFO: return "INFO";
    case AV_LOG_VERBOSE: return "VERBOSE";
    case AV_LOG_DEBUG: return "DEBUG";
    case AV_LOG_QUIET: return "QUIET";
    default: return "UNKNOWN";
    }
}

bool ZMFormatLogLine(char* out, size_t size, void* context, int level, const char* fmt, va_list args)
{
    if (!out || size == 0)
        return false;
    const char* name = "null";
    if (context) {
        const AVClass* cls = *static_cast<const AVClass* const*>(context);
        if (cls && cls->item_name)
            name = cls->item_name(context);
        if (!name)
            name = "null";
    }
    if (!fmt)
        fmt = "";
    // Tests the format string, not the finished message.
    if (level == AV_LOG_DEBUG && std::strcmp(name, "mpeg") == 0 && std::strncmp(fmt, "first_dts", 9) == 0)
        return false;
    const int head = std::snprintf(out, size, "[%s] %s: ", name, ZMLogLevelName(level));
    if (head < 0)
        return false;
    // snprintf returns the length it wanted, which may exceed the buffer; the message is then left
    // out. The prefix "[null] DEBUG: " takes 14 bytes, so its message starts at out + 14.
    if (static_cast<size_t>(head) < size - 1) {
        va_list copy;
        // vsnprintf uses up the list it is given; the copy keeps the caller's args usable.
        va_copy(copy, args);
        std::vsnprintf(out + head, size - static_cast<size_t>(head), fmt, copy);
        va_end(copy);
    }
    return true;
}

void ZMLogCallback(void* context, int level, const char* fmt, va_list args)
{
    if (!g_print.load(std::memory_order_relaxed) || t_quiet > 0)
        return;
    // One buffer per thread: lines logged at once from two threads stay whole.
    thread_local char line[ZM_LOG_LINE_SIZE];
    // Printed through %s because the finished line may itself contain percent signs.
    if (ZMFormatLogLine(line, sizeof line, context, level, fmt, args))
        std::printf("%s", line);
}

ZMQuietLog::ZMQuietLog()
{
    // A count, so scopes can nest. It is per thread, so a scope must end on the thread that opened
    // it.
    ++t_quiet;
}

ZMQuietLog::~ZMQuietLog()
{
    --t_quiet;
}

uint32_t CZMBase::EnablePrintLog(uint32_t on)
{
    g_print.store(on, std::memory_order_relaxed);
    return 1;
}

uint32_t CZMBase::RegisterAVLog(uint32_t on)
{
    std::lock_guard<std::mutex> lock(g_registerMutex);
    if (on == 1) {
        // Only the step from 0 to 1 installs the callback, so two registrations need two removals.
        // The lock keeps count and callback in step.
        if (g_logRegistrations++ == 0)
            av_log_set_callback(ZMLogCallback);
    } else {
        // A null callback silences FFmpeg; it does not bring back its default printing.
        if (g_logRegistrations-- == 1)
            av_log_set_callback(nullptr);
    }
    return 1;
}

// FFmpeg no longer has a lock manager (its libraries lock for themselves);
// registrations are still counted so that callers pair them as before.
uint32_t CZMBase::RegisterAVLock(uint32_t on)
{
    std::lock_guard<std::mutex> lock(g_registerMutex);
    if (on == 1)
        ++g_lockRegistrations;
    else
        --g_lockRegistrations;
    return 1;
}

void CZMBase::DebugLog(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    ZMLogCallback(nullptr, AV_LOG_DEBUG, fmt, args);
    va_end(args);
}

void CZMBase::DebugVLog(int level, const char* fmt, va_list args)
{
    ZMLogCallback(const_cast<const AVClass**>(&g_engineContext), level, fmt, args);
}
