#include "zmoutputfile.h"

#include "stream/zmfilekind.h"

#include <new>
#include <sys/stat.h>
#include <unistd.h>

CZMOutputFile* CZMOutputFile::NewInstance(const char* path)
{
    // A folder, a pipe or a disk is refused before any work is done for it.
    if (!path || !*path || !ZMPathKindAllowed(path, 1))
        return nullptr;
    auto* f = new (std::nothrow) CZMOutputFile();
    if (f)
        f->m_path = path;
    return f;
}

CZMOutputFile::~CZMOutputFile()
{
    if (m_file)
        m_file->Release();
    // A file that was already there is not ours to remove.
    if (m_file && m_created && !m_keep)
        unlink(m_path.c_str());
}

uint32_t CZMOutputFile::Create()
{
    if (!m_file) {
        struct stat st {};
        const bool existed = lstat(m_path.c_str(), &st) == 0;
        m_file = CZMBase::NewFile(m_path.c_str(), 1);
        m_created = m_file && !existed;
    }
    return m_file ? 1 : 0;
}

uint32_t CZMOutputFile::Read(uint8_t* buffer, uint32_t size)
{
    return m_file ? m_file->Read(buffer, size) : 0;
}

uint32_t CZMOutputFile::Write(const uint8_t* data, uint32_t size)
{
    return Create() == 1 ? m_file->Write(data, size) : 0;
}

uint32_t CZMOutputFile::Seek(uint64_t position)
{
    return Create() == 1 ? m_file->Seek(position) : 0;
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
