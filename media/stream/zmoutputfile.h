#pragma once
// The output file of a pipeline opened by path.
//
// In place (a conversion, a recording): the file is made by Create when the
// path names nothing yet, and a file already there is only checked by Create
// and emptied by the first write, so an open that never runs leaves the old
// file as it was. A file made here is removed again with the last reference
// unless Keep was called and something was written: neither a failed open
// nor an open that never ran leaves a file behind.
//
// Beside the path (a merge, whose output may be one of its own inputs): the
// bytes go to a hidden file in the same folder, and End puts it in place of
// the path once the writer is done with a whole output; until then the file
// at the path is untouched and may be read as an input. Its name is
// ".<name>.merging-<process id>-<serial>"; Create removes those of processes
// that are gone (a merge killed in the middle).

#include "base/izmstream.h"

#include <string>

class CZMOutputFile : public CZMObject<IZMStream> {
public:
    static CZMOutputFile* NewInstance(const char* path, bool beside = false);

    // 1 when the output can be written: in place, the file is there (made
    // when missing, not emptied when present); beside, its folder takes files.
    uint32_t Create();
    // The open succeeded: a file written in place stays whatever happens later.
    void Keep() { m_keep = true; }
    // The writer is done. Beside the path: a whole output replaces the file
    // at the path, anything else is removed. 1 when the output is at the path.
    uint32_t End(bool whole);
    bool Ended() const { return m_ended; }
    // The file the bytes go to; empty before the first write.
    const std::string& WritingPath() const { return m_writing; }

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
    // Opens the file the bytes go to (emptying one in place); 1 when open.
    uint32_t OpenForWriting();
    uint32_t OpenBeside();

    std::string m_path;
    std::string m_writing;
    IZMStream* m_file = nullptr;
    bool m_beside = false;
    bool m_created = false; // the file written was made here
    bool m_written = false; // something was written
    bool m_keep = false;
    bool m_ended = false;
};

// True when both paths name one existing file.
bool ZMSameFile(const char* a, const char* b);
