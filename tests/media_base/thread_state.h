#pragma once
// Whether another thread of this process is blocked in a wait, read from the
// state the kernel shows for it, so a test can wait for a thread to be
// inside a call instead of guessing how long it takes to get there.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace basetest {

inline pid_t ThisThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

inline bool Asleep(pid_t tid)
{
    FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r");
    if (!f)
        return false;
    char buf[512] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(buf, ')');
    return n > 0 && close && close[1] == ' ' && close[2] == 'S';
}

// Until `ready` holds and thread `tid` sleeps; false after a minute.
template <typename Ready>
bool WaitAsleep(const Ready& ready, const std::atomic<pid_t>& tid)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(ready() && Asleep(tid))) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace basetest
