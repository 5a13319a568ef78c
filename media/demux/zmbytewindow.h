#pragma once
// Bytes of a stream at positions that mostly move forward, read a large block
// at a time (not a read per header): for the walks over a file's headers.

#include "base/izmstream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CZMByteWindow {
public:
    static constexpr size_t kBlock = size_t(1) << 20;

    // `block`: how much each read takes; a walk that hops over most bytes
    // (headers far apart) reads little with a small one.
    explicit CZMByteWindow(IZMStream* input, size_t block = kBlock) : m_input(input), m_buffer(block) {}

    // `n` (at most kBlock) bytes at `pos`, a smaller block growing to hold
    // them; null where the stream ends sooner.
    const uint8_t* At(int64_t pos, size_t n)
    {
        if (pos >= m_base && static_cast<size_t>(pos - m_base) + n <= m_filled)
            return m_buffer.data() + (pos - m_base);
        if (n > m_buffer.size() && n <= kBlock)
            m_buffer.resize(n);
        if (m_input->Seek(static_cast<uint64_t>(pos)) != 1) {
            m_failed = true;
            return nullptr;
        }
        m_base = pos;
        m_filled = 0;
        while (m_filled < n) {
            const uint32_t got =
                m_input->Read(m_buffer.data() + m_filled, static_cast<uint32_t>(m_buffer.size() - m_filled));
            if (got == 0 || got > m_buffer.size() - m_filled) {
                m_failed = m_input->ReadFailed() != 0;
                return nullptr;
            }
            m_filled += got;
        }
        return m_buffer.data() + (pos - m_base);
    }
    // How many bytes from `pos` on are held now (0 where it lies outside).
    size_t Held(int64_t pos) const
    {
        return pos >= m_base && static_cast<size_t>(pos - m_base) < m_filled ? m_filled - size_t(pos - m_base) : 0;
    }
    // The stream failed (not merely ended).
    bool Failed() const { return m_failed; }

private:
    IZMStream* m_input;
    std::vector<uint8_t> m_buffer;
    int64_t m_base = 0;
    size_t m_filled = 0;
    bool m_failed = false;
};
