/*
 * Runs a PulseAudio server and a recorder as child processes, each with a temporary folder of its
 * own. The server's constructor waits until its socket accepts a connection and only then sets
 * PULSE_SERVER for this process; the recorder inherits that variable, so the server has to be up
 * before a recording is made. Failures throw nothing but leave a text in m_problem. The
 * destructors end and reap the children before removing their folders.
 */
#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
// A real connection is tried, since a socket file can exist before anything listens on it. The
// copy stops one byte short of the zeroed sun_path, which keeps it terminated.
bool Answers(const std::string& socketPath)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}
} // namespace

PrivateSoundServer::PrivateSoundServer()
{
    char pattern[] = "/tmp/reelwarden-sound-XXXXXX";
    if (!mkdtemp(pattern)) {
        m_problem = "no temporary folder";
        return;
    }
    m_dir = pattern;
    m_socket = m_dir + "/native";
    const std::string socketArg = "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket;
    const std::string logArg = "--log-target=file:" + m_dir + "/log";
    // Its own runtime and configuration folders: no pid file, cookie or
    // configuration of a server the user runs is touched.
    std::vector<std::string> environment;
    // The three variables are dropped before being added anew: with two entries of one name, which
    // one counts would depend on the reader.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
            entry.rfind("HOME=", 0) != 0)
            environment.push_back(entry);
    }
    for (const char* name : {"XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "HOME="})
        environment.push_back(name + m_dir);
    // Without daemonizing, the spawned process is the server itself, so m_pid stays the right one
    // to wait for and signal. The sink's name and rate must match the device and kRate used by
    // SinkRecording.
    const std::vector<std::string> arguments = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
        "--load=module-null-sink sink_name=test_sink rate=48000", "--load=" + socketArg, logArg};
    // These arrays only point into the strings above, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        m_pid = -1;
        m_problem = "the pulseaudio program is not installed";
        return;
    }
    // A loaded machine may take a while to start it.
    for (int i = 0; i < 6000 && !Answers(m_socket); ++i) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. Once it is reaped its pid may be reused, so m_pid
        // is cleared to keep the destructor from signalling a stranger. 6000 rounds of 10 ms make
        // about a minute.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_problem = "the pulseaudio program did not start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // m_pid stays set here, so the destructor still ends a server that runs without answering.
    if (!Answers(m_socket)) {
        m_problem = "the sound server does not answer";
        return;
    }
    setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
}

PrivateSoundServer::~PrivateSoundServer()
{
    unsetenv("PULSE_SERVER");
    if (m_pid > 0) {
        // The wait comes before the folder is removed, as the server keeps its socket and log in
        // there.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

namespace {
// A missing file counts as empty, so the wait below can begin before the recorder has written
// anything.
off_t SizeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}
} // namespace

SinkRecording::SinkRecording()
{
    char pattern[] = "/tmp/reelwarden-sink-XXXXXX";
    if (!mkdtemp(pattern)) {
        m_problem = "no temporary folder";
        return;
    }
    m_dir = pattern;
    m_file = m_dir + "/sink.raw";
    const std::vector<std::string> arguments = {"parecord", "--device=test_sink.monitor", "--raw",
                                                "--format=s16le", "--rate=" + std::to_string(kRate),
                                                "--channels=1", "--latency-msec=20"};
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The raw samples come on standard output, which goes straight to the file; messages are kept
    // out of the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_pid, "parecord", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        m_problem = "the parecord program is not installed";
        return;
    }
    // The monitor gives silence from the start: bytes in the file mean the
    // recording runs.
    for (int i = 0; i < 6000 && SizeOf(m_file) == 0; ++i) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_problem = "parecord ended at once";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The recorder is left running in this case; Stop() or the destructor ends it.
    if (SizeOf(m_file) == 0)
        m_problem = "parecord records nothing";
}

SinkRecording::~SinkRecording()
{
    Stop();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

// Waiting for the exit means that nothing is added to the file afterwards. Clearing m_pid makes a
// second call, such as the destructor's, do nothing.
void SinkRecording::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGINT);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// The size is taken first, so what is appended during the read waits for the next call. gcount()
// then trims to what was read, and an odd byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> SinkRecording::Samples() const
{
    std::vector<int16_t> samples(static_cast<size_t>(SizeOf(m_file)) / 2);
    std::ifstream f(m_file, std::ios::binary);
    f.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<size_t>(f.gcount()) / 2);
    return samples;
}
