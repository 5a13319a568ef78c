#include "zmheaderscan.h"

#include "base/izmstream.h"
#include "demux/zmformatinput.h"
#include "demux/zmsteadyreading.h"
#include "demux/zmtspestime.h"
#include "demux/zmtspmt.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr int kTsPacket = 188;
constexpr uint8_t kSync = 0x47;
// Sync bytes in a row that tell where packets start and how far apart:
// 188 (plain), 192 (a time code before each) or 204 (check bytes after).
constexpr int kStrides[] = {188, 192, 204};
constexpr int kSyncsInARow = 8;
constexpr size_t kChunk = size_t(1) << 20;
// Bytes looked at for the first run of sync bytes.
constexpr size_t kFindBytes = 204 * (kSyncsInARow + 1);
constexpr int kPatPid = 0;
constexpr uint8_t kPatTable = 0x00;
constexpr uint8_t kPmtTable = 0x02;
// libavformat unwraps 33-bit times around the first one it reads; a time
// this far from the file's start is not read here as it reads it.
constexpr int64_t kFurthestTime = (int64_t(1) << 32) * 1000000 / 90000;
// A time before the file's start by more than this: the same.
constexpr int64_t kEarliestTime = -1000000;

enum class Turn { kOn, kLeaveOff };

// The program tables (PAT, every PMT it names) as first read: a table
// that changes may move or change the mapped streams, which only the full
// reading follows.
class Tables {
public:
    bool IsTable(int pid) const { return pid == kPatPid || m_pmtPids.count(pid) != 0; }

    // The section starting in this packet's payload.
    Turn Read(int pid, const uint8_t* payload, int size)
    {
        const int pointer = payload[0];
        const int at = 1 + pointer;
        if (at + 3 > size)
            return Turn::kLeaveOff;
        const uint8_t* s = payload + at;
        if (s[0] != (pid == kPatPid ? kPatTable : kPmtTable))
            return Turn::kOn;
        const int total = 3 + (((s[1] & 0x0f) << 8) | s[2]);
        if (total < 12 || at + total > size)
            return Turn::kLeaveOff; // a section over more packets: not looked into
        uint32_t crc = 0;
        std::memcpy(&crc, s + total - 4, 4);
        const auto seen = m_crc.find(pid);
        if (seen != m_crc.end())
            return seen->second == crc ? Turn::kOn : Turn::kLeaveOff;
        m_crc.emplace(pid, crc);
        if (pid == kPatPid) {
            for (int e = 8; e + 4 <= total - 4; e += 4) {
                const int program = (s[e] << 8) | s[e + 1];
                if (program != 0)
                    m_pmtPids.insert(((s[e + 2] & 0x1f) << 8) | s[e + 3]);
            }
        }
        return Turn::kOn;
    }

private:
    std::set<int> m_pmtPids;
    std::map<int, uint32_t> m_crc;
};

class TsHeaders {
public:
    TsHeaders(ZMMappedStream stream, int64_t origin, ZMScanWatch* watch)
        : m_stream(stream), m_origin(origin), m_watch(watch)
    {
    }

    // One TS packet (188 bytes from its sync byte).
    Turn Packet(const uint8_t* p)
    {
        if (p[0] != kSync)
            return Turn::kLeaveOff;
        const int pid = ((p[1] & 0x1f) << 8) | p[2];
        const int role = Role(pid);
        const bool table = role < 0 && m_tables.IsTable(pid);
        if (role < 0 && !table)
            return Turn::kOn;
        // A damaged or scrambled packet: libavformat's own handling decides.
        if ((p[1] & 0x80) || (p[3] & 0xc0))
            return Turn::kLeaveOff;
        if (!(p[1] & 0x40))
            return Turn::kOn; // no start of a PES or section here
        const int control = (p[3] >> 4) & 3;
        int at = 4;
        if (control & 2)
            at += 1 + p[4];
        if (!(control & 1) || at >= kTsPacket)
            return Turn::kOn;
        if (table)
            return m_tables.Read(pid, p + at, kTsPacket - at);
        return Pes(role, p + at, kTsPacket - at);
    }

private:
    // 0: the pictures (or the sound mapped alone), 1: the sound beside them,
    // -1: neither.
    int Role(int pid) const
    {
        if (pid == m_stream.id)
            return m_stream.type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
        if (m_stream.withSound && m_stream.type != AVMEDIA_TYPE_AUDIO && pid == m_stream.soundId)
            return 1;
        return -1;
    }

    Turn Pes(int role, const uint8_t* q, int size)
    {
        if (size < 9 || q[0] != 0 || q[1] != 0 || q[2] != 1 || ZMPesCarriesNoTimes(q[3]))
            return Turn::kLeaveOff;
        // A PES without a time takes one libavformat works out: not followed here.
        const int flags = q[7] & 0xc0;
        if (flags != 0x80 && flags != 0xc0)
            return Turn::kLeaveOff;
        const int need = 9 + (flags == 0xc0 ? 10 : 5);
        if (size < need || q[8] + 9 < need)
            return Turn::kLeaveOff;
        const int64_t ticks = ZMTsPesTicks(q + (flags == 0xc0 ? 14 : 9));
        const int64_t t = ZMToMicroseconds(ticks, AVRational{1, 90000}) - m_origin;
        if (t < kEarliestTime || t > kFurthestTime)
            return Turn::kLeaveOff;
        if (m_steady.Read(role, t))
            m_watch->Reached(m_steady.To());
        return m_steady.Jumped() ? Turn::kLeaveOff : Turn::kOn;
    }

    ZMMappedStream m_stream;
    int64_t m_origin;
    ZMScanWatch* m_watch;
    Tables m_tables;
    CZMSteadyReading m_steady{true};
};

// Where the packets start and how far apart their sync bytes are; false
// when the bytes show no such run.
bool FindPackets(const uint8_t* p, size_t size, int* stride, size_t* first)
{
    for (const int s : kStrides) {
        for (size_t f = 0; f < static_cast<size_t>(s); ++f) {
            if (f + static_cast<size_t>(s) * kSyncsInARow > size)
                break;
            int k = 0;
            while (k < kSyncsInARow && p[f + static_cast<size_t>(s) * k] == kSync)
                ++k;
            if (k == kSyncsInARow) {
                *stride = s;
                *first = f;
                return true;
            }
        }
    }
    return false;
}

ZMHeaderReading ReadTs(IZMStream* input, ZMMappedStream stream, int64_t origin, ZMScanWatch* watch)
{
    if (input->Seek(0) != 1)
        return ZMHeaderReading::kLeftOff;
    std::vector<uint8_t> buffer(kChunk);
    size_t filled = 0;
    size_t at = 0;
    int stride = 0;
    bool ended = false;
    TsHeaders headers(stream, origin, watch);
    for (;;) {
        if (watch->stop.load(std::memory_order_relaxed))
            return ZMHeaderReading::kStopped;
        // Keep what is left of the last chunk, then read on: what one read
        // gives is looked at before the next, so a slow source tells early.
        std::memmove(buffer.data(), buffer.data() + at, filled - at);
        filled -= at;
        at = 0;
        const uint32_t got = input->Read(buffer.data() + filled, static_cast<uint32_t>(buffer.size() - filled));
        if (got == 0 || got > buffer.size() - filled)
            ended = true;
        else
            filled += got;
        if (ended && input->ReadFailed())
            return ZMHeaderReading::kLeftOff;
        // Sync bytes in a row are looked for once enough has come.
        if (stride == 0 && !ended && filled < kFindBytes)
            continue;
        if (stride == 0 && !FindPackets(buffer.data(), filled, &stride, &at))
            return ZMHeaderReading::kLeftOff;
        // A packet's trailing bytes (a stride over 188) are waited for,
        // except at the end of the file.
        const size_t step = static_cast<size_t>(stride);
        for (; at + step <= filled || (ended && at + kTsPacket <= filled); at += step) {
            const uint8_t* p = buffer.data() + at;
            if (headers.Packet(p) == Turn::kLeaveOff)
                return ZMHeaderReading::kLeftOff;
        }
        if (ended)
            return ZMHeaderReading::kSteadyWhole;
    }
}

} // namespace

ZMHeaderReading ZMReadSteadyHeaders(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream,
                                    int64_t origin, ZMScanWatch* watch)
{
    if (!input || !format || !watch)
        return ZMHeaderReading::kLeftOff;
    if (std::strcmp(format->name, "mpegts") == 0)
        return ReadTs(input, stream, origin, watch);
    return ZMHeaderReading::kLeftOff;
}
