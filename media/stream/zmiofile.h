#pragma once
#include "base/izmstream.h"

#include <string>

// A file through a POSIX descriptor, 64-bit offsets. Mode 1 writes (the file
// is created or truncated), any other mode reads.
// Only paths of the kinds stream/zmfilekind.h allows are opened.
class CZMIOFile : public CZMObject<IZMStream> {
public:
    static IZMStream* NewInstance(const char* path, uint32_t mode);

    uint32_t Open(const char* path, uint32_t mode);
    uint32_t Close();

    uint32_t Read(uint8_t* buffer, uint32_t size) override;
    uint32_t Write(const uint8_t* data, uint32_t size) override;
    uint32_t Seek(uint64_t position) override;
    uint64_t GetLength() override;
    uint64_t GetPos() override;
    uint32_t CanSeek() override;
    uint32_t Reset() override;
    uint32_t ReadFailed() override { return m_readFailed; }
    IZMStream* OpenAnother() override;

protected:
    ~CZMIOFile() override;

private:
    int m_fd = -1;
    uint64_t m_length = 0;
    std::string m_path;
    uint32_t m_readFailed = 0;
    uint32_t m_mode = 0;
};
