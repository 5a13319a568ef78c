#pragma once
// Reads a codec header's bits (a parameter set, a slice header), most
// significant first, with the Exp-Golomb codes H.264 and HEVC write. The
// bytes come with their emulation prevention bytes already taken out.
// Reading past the end gives 0 and marks the reader overrun.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CZMBitReader {
public:
    explicit CZMBitReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    bool Overrun() const { return m_overrun; }

    uint32_t U(int count)
    {
        uint32_t v = 0;
        for (int k = 0; k < count; ++k) {
            if (m_at >= m_bytes.size() * 8) {
                m_overrun = true;
                return 0;
            }
            v = v << 1 | ((m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1);
            ++m_at;
        }
        return v;
    }
    uint32_t Ue()
    {
        int zeros = 0;
        while (U(1) == 0 && !m_overrun && zeros < 32)
            ++zeros;
        if (m_overrun || zeros >= 32) {
            m_overrun = true;
            return 0;
        }
        return (uint32_t(1) << zeros) - 1 + U(zeros);
    }
    int32_t Se()
    {
        const uint32_t v = Ue();
        return v & 1 ? static_cast<int32_t>((v + 1) / 2) : -static_cast<int32_t>(v / 2);
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
    bool m_overrun = false;
};
