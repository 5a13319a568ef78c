#pragma once
// The output file of a conversion opened by path. The file is created only
// when Create is called (or something is written), so an open that fails
// on its input leaves no empty file behind; and a file it created is removed
// again when the last reference goes unless Keep was called, so an open that
// fails after something was written leaves nothing either.

#include "base/izmstream.h"

#include <string>

class CZMOutputFile : public CZMObject<IZMStream> {
public:
    static CZMOutputFile* NewInstance(const char* path);

    // Creates (truncates) the file; 1 when it is there.
    uint32_t Create();
    // The open succeeded: the file stays whatever happens to it later.
    void Keep() { m_keep = true; }

    uint32_t Read(uint8_t* buffer, uint32_t size) override;
    uint32_t Write(const uint8_t* data, uint32_t size) override;
    uint32_t Seek(uint64_t position) override;
    uint64_t GetLength() override;
    uint64_t GetPos() override;
    uint32_t CanSeek() override;
    uint32_t Reset() override;

protected:
    CZMOutputFile() = default;
    ~CZMOutputFile() override;

private:
    std::string m_path;
    IZMStream* m_file = nullptr;
    bool m_created = false; // the path named no file before Create
    bool m_keep = false;
};

// True when both paths name one existing file.
bool ZMSameFile(const char* a, const char* b);
