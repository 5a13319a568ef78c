#pragma once
// A PulseAudio server of the test's own, with one null sink that plays in
// real time, reached through ALSA's "pulse" device. Desktops play through
// such a server; the test talks to this one only (its own socket, its own
// runtime folder), never to the user's.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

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

// What the server's sink plays, recorded from its monitor by `parecord` while
// this lives: mono, 16 bit, at the sink's 48 kHz. Samples() reads what was
// recorded so far and may be called while it records.
class SinkRecording {
public:
    static constexpr int kRate = 48000;

    SinkRecording();
    ~SinkRecording();
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    // Empty once samples arrive; else why not (given a minute at most).
    const std::string& Problem() const { return m_problem; }
    std::vector<int16_t> Samples() const;
    // Ends the recording; Samples() then holds all of it.
    void Stop();

private:
    std::string m_dir;
    std::string m_file;
    std::string m_problem;
    pid_t m_pid = -1;
};
