#pragma once
// Running other programs from the player benches (ffmpeg, the engine's own
// driver, paplay): an argument vector, never a shell.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace benchprograms {

// Starts a program. Its standard output goes to the file `out` and its
// standard error to `err` where given (created or emptied), else to the
// bench's own. Returns its pid, or -1 when it could not start.
inline pid_t Start(const std::vector<std::string>& args, const std::string& out = {}, const std::string& err = {})
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits for a started program: its exit status, -1 where it did not start
// or did not exit by itself.
inline int Finish(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end; true when it exited with 0.
inline bool Run(const std::vector<std::string>& args, const std::string& out = {}, const std::string& err = {})
{
    return Finish(Start(args, out, err)) == 0;
}

// Wall milliseconds of one whole run, its output dropped; -1 when it failed.
inline double TimeRun(const std::vector<std::string>& args)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (!Run(args, "/dev/null", "/dev/null"))
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace benchprograms
