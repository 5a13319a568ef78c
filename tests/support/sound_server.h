#pragma once
// A PulseAudio server of the test's own, with one null sink that plays in
// real time, reached through ALSA's "pulse" device. Desktops play through
// such a server; the test talks to this one only (its own socket, its own
// runtime folder), never to the user's.

#include <string>
#include <sys/types.h>

class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Empty when the server runs and answers; else why not.
    const std::string& Problem() const { return m_problem; }

private:
    std::string m_dir;
    std::string m_socket;
    std::string m_problem;
    pid_t m_pid = -1;
};
