#pragma once
// The bytes [from, to) of another stream, read as a stream of their own
// that starts at 0: one file of several joined byte after byte, opened by a
// reader that must not see the others. It reads at its own position and
// puts the shared stream's position back, so a reader of the whole stream
// reads on where it stood.

#include "base/izmstream.h"

class CZMStreamWindow : public CZMObject<IZMStream> {
public:
    // Takes a reference on `whole`; the window ends at its end where `to`
    // lies beyond it.
    CZMStreamWindow(IZMStream* whole, uint64_t from, uint64_t to);

    uint32_t Read(uint8_t* buffer, uint32_t size) override;
    uint32_t Write(const uint8_t*, uint32_t) override { return 0; }
    uint32_t Seek(uint64_t position) override;
    uint64_t GetLength() override { return m_to - m_from; }
    uint64_t GetPos() override { return m_pos; }
    uint32_t CanSeek() override { return m_whole->CanSeek(); }
    uint32_t Reset() override { return Seek(0); }
    uint32_t ReadFailed() override { return m_readFailed; }
    IZMStream* OpenAnother() override;

protected:
    ~CZMStreamWindow() override;

private:
    IZMStream* m_whole;
    uint64_t m_from;
    uint64_t m_to;
    uint64_t m_pos = 0;
    uint32_t m_readFailed = 0;
};
