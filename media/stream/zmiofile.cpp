/*
 * Reads or writes a file straight through a descriptor with no buffer of its own, so the kernel's
 * file offset is the stream's position. Open stores the descriptor and, for a reader, the length.
 * Reset opens the stored path again, while OpenAnother goes through the descriptor.
 */
#include "zmiofile.h"

#include "zmfilekind.h"
#include "zmopenanother.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IZMStream* CZMIOFile::NewInstance(const char* path, uint32_t mode)
{
    return ZMNewOpened<CZMIOFile>(path, mode);
}

CZMIOFile::~CZMIOFile()
{
    Close();
}

uint32_t CZMIOFile::Open(const char* path, uint32_t mode)
{
    if (!path)
        return 0;
    std::string copy(path); // path may be our own m_path (Reset)
    // The old file is closed before the new open is tried, so a failure leaves the stream closed.
    Close();
    // A kind of file whose open or reads could wait (a pipe, a terminal) is
    // refused first (stream/zmfilekind.h).
    const int fd = ZMOpenFileOfAllowedKind(copy.c_str(), mode);
    if (fd < 0)
        return 0;
    m_fd = fd;
    if (mode != 1) {
        // Measuring moves the offset to the end; it is put back so that reading starts at byte 0.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
        m_length = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    m_path = std::move(copy);
    m_mode = mode;
    return 1;
}

uint32_t CZMIOFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Closed is -1 because 0 is a valid descriptor.
    m_fd = -1;
    m_path.clear();
    m_length = 0;
    m_mode = 0;
    return 1;
}

// -1 from the system is an error and delivers nothing.
uint32_t CZMIOFile::Read(uint8_t* buffer, uint32_t size)
{
    if (m_fd < 0 || !buffer)
        return 0;
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    // End of file returns 0 just as an error does; m_readFailed tells them apart.
    m_readFailed = n < 0 ? 1 : 0;
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

uint32_t CZMIOFile::Write(const uint8_t* data, uint32_t size)
{
    if (m_fd < 0 || !data)
        return 0;
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // The count so far is returned: 60 of 100 bytes taken before an error gives 60.
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t CZMIOFile::Seek(uint64_t position)
{
    // With a length of 10, position 10 is accepted and 11 refused.
    if (m_fd < 0 || position > GetLength())
        return 0;
    return ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) >= 0 ? 1 : 0;
}

uint64_t CZMIOFile::GetLength()
{
    if (m_fd < 0)
        return 0;
    if (m_mode == 1) {
        struct stat st;
        // fstat leaves the offset alone, so asking for the length does not disturb writing.
        return ::fstat(m_fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    return m_length;
}

uint64_t CZMIOFile::GetPos()
{
    if (m_fd < 0)
        return 0;
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    return pos > 0 ? static_cast<uint64_t>(pos) : 0;
}

uint32_t CZMIOFile::CanSeek()
{
    return m_fd >= 0 ? 1 : 0;
}

uint32_t CZMIOFile::Reset()
{
    if (m_fd < 0)
        return 0;
    return Open(m_path.c_str(), m_mode);
}

IZMStream* CZMIOFile::OpenAnother()
{
    return ZMOpenAnother(m_fd, m_mode, &NewInstance);
}
