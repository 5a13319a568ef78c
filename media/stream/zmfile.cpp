/*
 * Reads or writes a file through a buffered FILE, which takes over the descriptor from
 * ZMOpenFileOfAllowedKind. Reads, writes and seeks return 0 until Open has put a stream in place.
 * A reader's length is measured once at open, a writer's on each request, and Seek is bounded by
 * it.
 */
#include "zmfile.h"

#include "zmfilekind.h"
#include "zmopenanother.h"

#include <unistd.h>

IZMStream* CZMFile::NewInstance(const char* path, uint32_t mode)
{
    return ZMNewOpened<CZMFile>(path, mode);
}

CZMFile::~CZMFile()
{
    Close();
}

uint32_t CZMFile::Open(const char* path, uint32_t mode)
{
    if (!path)
        return 0;
    std::string copy(path); // path may be our own m_path (Reset)
    // Close empties m_path, and a failed open after it leaves the stream closed.
    Close();
    // A kind of file whose open or reads could wait (a pipe, a terminal) is
    // refused first (stream/zmfilekind.h).
    const int fd = ZMOpenFileOfAllowedKind(copy.c_str(), mode);
    if (fd < 0)
        return 0;
    // fdopen does not truncate, even with "wb+"; O_TRUNC has already emptied the file.
    FILE* f = fdopen(fd, mode == 1 ? "wb+" : "rb");
    // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose does it.
    if (!f) {
        ::close(fd);
        return 0;
    }
    m_file = f;
    if (mode != 1) {
        fseeko(f, 0, SEEK_END);
        const off_t end = ftello(f);
        fseeko(f, 0, SEEK_SET);
        m_length = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    m_path = std::move(copy);
    m_mode = mode;
    return 1;
}

uint32_t CZMFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_path.clear();
    m_length = 0;
    m_mode = 0;
    return 1;
}

uint32_t CZMFile::Read(uint8_t* buffer, uint32_t size)
{
    if (!m_file || !buffer)
        return 0;
    const size_t got = std::fread(buffer, 1, size, m_file);
    m_readFailed = got == 0 && std::ferror(m_file) ? 1 : 0;
    // This clears the end-of-file mark too, so a later read asks the file again.
    std::clearerr(m_file);
    return static_cast<uint32_t>(got);
}

uint32_t CZMFile::Write(const uint8_t* data, uint32_t size)
{
    if (!m_file || !data)
        return 0;
    return static_cast<uint32_t>(std::fwrite(data, 1, size, m_file));
}

uint32_t CZMFile::Seek(uint64_t position)
{
    if (!m_file || position > GetLength())
        return 0;
    return fseeko(m_file, static_cast<off_t>(position), SEEK_SET) == 0 ? 1 : 0;
}

uint64_t CZMFile::GetLength()
{
    if (!m_file)
        return 0;
    if (m_mode == 1) {
        const off_t pos = ftello(m_file);
        // Seeking flushes buffered writes, so the end found here includes them; pos is then
        // restored.
        fseeko(m_file, 0, SEEK_END);
        const off_t end = ftello(m_file);
        fseeko(m_file, pos, SEEK_SET);
        return end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    return m_length;
}

uint64_t CZMFile::GetPos()
{
    if (!m_file)
        return 0;
    const off_t pos = ftello(m_file);
    return pos > 0 ? static_cast<uint64_t>(pos) : 0;
}

uint32_t CZMFile::CanSeek()
{
    return m_file ? 1 : 0;
}

uint32_t CZMFile::Reset()
{
    if (!m_file)
        return 0;
    // Mode 1 truncates again, so resetting a writer empties its file.
    return Open(m_path.c_str(), m_mode);
}

IZMStream* CZMFile::OpenAnother()
{
    return ZMOpenAnother(m_file ? ::fileno(m_file) : -1, m_mode, &NewInstance);
}
