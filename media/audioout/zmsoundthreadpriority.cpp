#include "audioout/zmsoundthreadpriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

const char* const kZMSoundThreadName = "vantrel-sound";

namespace {
// A low real-time priority: above every ordinary thread, below the sound
// server's own and the kernel's.
constexpr int kRealTimePriority = 5;
// The best nice value tried first; a system that allows less gets the best
// it allows.
constexpr int kBestNice = -11;
} // namespace

ZMSoundThreadPriority ZMRaiseSoundThreadPriority()
{
    pthread_setname_np(pthread_self(), kZMSoundThreadName);
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    const int low = sched_get_priority_min(SCHED_RR);
    const int high = sched_get_priority_max(SCHED_RR);
    if (param.sched_priority < low)
        param.sched_priority = low;
    if (param.sched_priority > high)
        param.sched_priority = high;
    // Threads started from this one inherit it: the sound server's client
    // library starts one that carries every write to the server.
    if (sched_setscheduler(0, SCHED_RR, &param) == 0)
        return ZMSoundThreadPriority::kRealTime;
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return ZMSoundThreadPriority::kUnchanged;
    for (int nice = kBestNice; nice < current; ++nice)
        if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            return ZMSoundThreadPriority::kNice;
    return ZMSoundThreadPriority::kUnchanged;
}
