#include "zmoutputfile.h"

#include "stream/zmfilekind.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hidden name a merge writes beside `name` starts with this, then
// "<process id>-<serial>".
std::string BesidePrefix(const std::string& name)
{
    return "." + name + ".merging-";
}

// The process id in a hidden name's "<pid>-<serial>" tail; 0 for any other tail.
pid_t WriterOf(const char* tail)
{
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(tail, &end, 10);
    if (end == tail || *end != '-' || errno != 0 || pid <= 0 || pid != static_cast<pid_t>(pid))
        return 0;
    const char* serial = end + 1;
    if (!*serial || std::strspn(serial, "0123456789") != std::strlen(serial))
        return 0;
    return static_cast<pid_t>(pid);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// A merge killed in the middle cannot remove its hidden file: the next one
// at the same path removes those whose process is gone. A process that is
// alive, or that we may not signal (so it exists), keeps its file.
void RemoveLeftovers(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string prefix = BesidePrefix(NameOf(path));
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return;
    while (const dirent* e = readdir(dir.get())) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const pid_t writer = WriterOf(e->d_name + prefix.size());
        if (writer == 0 || kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirfd(dir.get()), e->d_name, 0);
    }
}

} // namespace

CZMOutputFile* CZMOutputFile::NewInstance(const char* path, bool beside)
{
    // A folder, a pipe or a disk is refused before any work is done for it.
    if (!path || !*path || !ZMPathKindAllowed(path, 1))
        return nullptr;
    auto* f = new (std::nothrow) CZMOutputFile();
    if (!f)
        return nullptr;
    f->m_path = path;
    f->m_beside = beside;
    // What is replaced is the file a link leads to, not the link.
    char resolved[PATH_MAX];
    if (beside && realpath(path, resolved))
        f->m_path = resolved;
    return f;
}

CZMOutputFile::~CZMOutputFile()
{
    if (m_file)
        m_file->Release();
    if (m_writing.empty())
        return;
    if (m_beside) {
        // Never ended: the writer did not get to a whole output.
        if (!m_ended)
            unlink(m_writing.c_str());
        return;
    }
    // A file that was already there is not ours to remove.
    if (m_created && (!m_keep || !m_written))
        unlink(m_writing.c_str());
}

uint32_t CZMOutputFile::Create()
{
    if (m_file)
        return 1;
    if (m_beside) {
        const std::string folder = FolderOf(m_path);
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            return 0;
        RemoveLeftovers(m_path);
        return 1;
    }
    struct stat st {};
    if (stat(m_path.c_str(), &st) == 0)
        return access(m_path.c_str(), W_OK) == 0 ? 1 : 0;
    return OpenForWriting();
}

uint32_t CZMOutputFile::OpenForWriting()
{
    if (m_file)
        return 1;
    if (m_ended)
        return 0;
    if (m_beside)
        return OpenBeside();
    struct stat st {};
    const bool existed = lstat(m_path.c_str(), &st) == 0;
    m_file = CZMBase::NewFile(m_path.c_str(), 1);
    if (!m_file)
        return 0;
    m_created = !existed;
    m_writing = m_path;
    return 1;
}

// A hidden file of a name no one else holds, in the folder of the path, so
// that putting it in place is a rename on one disk.
uint32_t CZMOutputFile::OpenBeside()
{
    static std::atomic<unsigned> serial{0};
    const size_t slash = m_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + BesidePrefix(NameOf(m_path)) + std::to_string(getpid()) + "-" +
                                      std::to_string(serial.fetch_add(1));
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return 0;
        }
        close(fd);
        m_file = CZMBase::NewFile(candidate.c_str(), 1);
        if (!m_file) {
            unlink(candidate.c_str());
            return 0;
        }
        m_created = true;
        m_writing = candidate;
        return 1;
    }
    return 0;
}

uint32_t CZMOutputFile::End(bool whole)
{
    if (!m_beside)
        return whole ? 1 : 0;
    if (m_ended)
        return 0;
    m_ended = true;
    if (m_writing.empty())
        return 0;
    if (whole && rename(m_writing.c_str(), m_path.c_str()) == 0)
        return 1;
    unlink(m_writing.c_str());
    return 0;
}

uint32_t CZMOutputFile::Read(uint8_t* buffer, uint32_t size)
{
    return m_file ? m_file->Read(buffer, size) : 0;
}

uint32_t CZMOutputFile::Write(const uint8_t* data, uint32_t size)
{
    if (OpenForWriting() != 1)
        return 0;
    const uint32_t n = m_file->Write(data, size);
    if (n > 0)
        m_written = true;
    return n;
}

uint32_t CZMOutputFile::Seek(uint64_t position)
{
    return OpenForWriting() == 1 ? m_file->Seek(position) : 0;
}

uint64_t CZMOutputFile::GetLength()
{
    return m_file ? m_file->GetLength() : 0;
}

uint64_t CZMOutputFile::GetPos()
{
    return m_file ? m_file->GetPos() : 0;
}

// A file made by path is a regular file: its writer may come back to patch it.
uint32_t CZMOutputFile::CanSeek()
{
    return m_file ? m_file->CanSeek() : 1;
}

uint32_t CZMOutputFile::Reset()
{
    return m_file ? m_file->Reset() : 1;
}

bool ZMSameFile(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
