#pragma once
#include "base/izmstream.h"

#include <cstdio>
#include <string>

// A file through a C standard stream; the fallback when the descriptor
// stream cannot open. Mode 1 writes ("wb+"), any other mode reads ("rb").
// Only paths of the kinds stream/zmfilekind.h allows are opened.
class CZMFile : public CZMObject<IZMStream> {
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
    ~CZMFile() override;

private:
    FILE* m_file = nullptr;
    uint64_t m_length = 0;
    std::string m_path;
    uint32_t m_readFailed = 0;
    uint32_t m_mode = 0;
};
