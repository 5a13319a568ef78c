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


// FLV: a tag's header carries its type, length and decoding time (ms); a
// video tag's first bytes its codec and presentation offset.
constexpr int kFlvFileHeader = 9;
constexpr int kFlvTagHeader = 11;
constexpr int kFlvTagSizeField = 4;
// The first bytes of a tag's data looked at: codec, packet type, offset.
constexpr int kFlvDataLooked = 5;
constexpr int kFlvAudio = 8;
constexpr int kFlvVideo = 9;
constexpr int kFlvScript = 18;
constexpr int kFlvAac = 10;
constexpr int kFlvInfoFrame = 5;
// Codecs whose tags carry a packet type (and, for video, a presentation offset).
bool FlvVideoHasType(int codec)
{
    return codec == 7 || codec == 12 || codec == 9; // H.264, HEVC, MPEG-4 part 2
}
uint32_t Rb24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t Rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | Rb24(p + 1);
}

// Bytes of a stream at any position, read a chunk at a time.
class Window {
public:
    explicit Window(IZMStream* input) : m_input(input), m_buffer(kChunk) {}

    // `n` bytes at `pos`; null where the stream ends sooner.
    const uint8_t* At(int64_t pos, size_t n)
    {
        if (pos >= m_base && static_cast<size_t>(pos - m_base) + n <= m_filled)
            return m_buffer.data() + (pos - m_base);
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
        return m_buffer.data();
    }
    bool Failed() const { return m_failed; }

private:
    IZMStream* m_input;
    std::vector<uint8_t> m_buffer;
    int64_t m_base = 0;
    size_t m_filled = 0;
    bool m_failed = false;
};

ZMHeaderReading ReadFlv(IZMStream* input, ZMMappedStream stream, int64_t origin, ZMScanWatch* watch)
{
    Window window(input);
    const uint8_t* file = window.At(0, kFlvFileHeader);
    if (!file || std::memcmp(file, "FLV", 3) != 0)
        return ZMHeaderReading::kLeftOff;
    int64_t pos = int64_t(Rb32(file + 5)) + kFlvTagSizeField;
    const bool mapsVideo = stream.type == AVMEDIA_TYPE_VIDEO;
    const bool mapsSound = stream.type == AVMEDIA_TYPE_AUDIO || (mapsVideo && stream.withSound);
    // A codec that changes may be another stream to libavformat.
    int videoCodec = -1;
    int soundFormat = -1;
    // A tag may repeat the time of the picture before (an H.264 end of
    // sequence does): not read as a join here.
    CZMSteadyReading steady;
    for (;;) {
        // Looked at every tag: a closing owner waits for no more than the
        // read the reading is in.
        if (watch->stop.load(std::memory_order_relaxed))
            return ZMHeaderReading::kStopped;
        const uint8_t* tag = window.At(pos, kFlvTagHeader);
        if (!tag)
            return window.Failed() ? ZMHeaderReading::kLeftOff : ZMHeaderReading::kSteadyWhole;
        // Another file's header (a joined piece), a tag of a kind or stream
        // libavformat reads its own way: the full reading decides.
        const int type = tag[0];
        if (type != kFlvAudio && type != kFlvVideo && type != kFlvScript)
            return ZMHeaderReading::kLeftOff;
        if (tag[8] != 0 || tag[9] != 0 || tag[10] != 0)
            return ZMHeaderReading::kLeftOff;
        const int64_t size = Rb24(tag + 1);
        const int64_t ms = int64_t(Rb24(tag + 4)) | (int64_t(tag[7]) << 24);
        const int64_t next = pos + kFlvTagHeader + size + kFlvTagSizeField;
        int role = -1;
        if (type == kFlvVideo && mapsVideo && size > 0)
            role = 0;
        else if (type == kFlvAudio && mapsSound && size > 0)
            role = 1;
        // The data's first bytes before the size behind the tag: the window
        // then moves forward only, and no byte is read twice.
        uint8_t data[kFlvDataLooked] = {};
        if (role >= 0) {
            const size_t looked = size_t(std::min<int64_t>(size, kFlvDataLooked));
            const uint8_t* at = window.At(pos + kFlvTagHeader, looked);
            if (!at)
                return ZMHeaderReading::kLeftOff;
            std::memcpy(data, at, looked);
        }
        const uint8_t* sizeField = window.At(next - kFlvTagSizeField, kFlvTagSizeField);
        if (!sizeField)
            return window.Failed() ? ZMHeaderReading::kLeftOff : ZMHeaderReading::kSteadyWhole;
        if (Rb32(sizeField) != uint32_t(kFlvTagHeader + size))
            return ZMHeaderReading::kLeftOff;
        if (role >= 0) {
            bool timed = true;
            if (type == kFlvVideo) {
                const int codec = data[0] & 0x0f;
                if (videoCodec >= 0 && codec != videoCodec)
                    return ZMHeaderReading::kLeftOff;
                videoCodec = codec;
                if ((data[0] >> 4) == kFlvInfoFrame)
                    timed = false; // passed over by libavformat
                else if (FlvVideoHasType(codec)) {
                    if (size < kFlvDataLooked)
                        return ZMHeaderReading::kLeftOff;
                    // Its codec's header: taken by libavformat, no packet.
                    if (data[1] == 0)
                        timed = false;
                    // A negative presentation offset makes libavformat
                    // distrust decoding times from there on.
                    else if (data[2] & 0x80)
                        return ZMHeaderReading::kLeftOff;
                }
            } else {
                const int format = data[0] >> 4;
                if (soundFormat >= 0 && format != soundFormat)
                    return ZMHeaderReading::kLeftOff;
                soundFormat = format;
                if (format == kFlvAac) {
                    if (size < 2)
                        return ZMHeaderReading::kLeftOff;
                    timed = data[1] != 0;
                }
            }
            if (timed) {
                const int64_t t = ZMToMicroseconds(ms, AVRational{1, 1000}) - origin;
                if (t < kEarliestTime || t > kFurthestTime)
                    return ZMHeaderReading::kLeftOff;
                if (steady.Read(role, t))
                    watch->Reached(steady.To());
                if (steady.Jumped())
                    return ZMHeaderReading::kLeftOff;
            }
        }
        pos = next;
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
    if (std::strcmp(format->name, "flv") == 0)
        return ReadFlv(input, stream, origin, watch);
    return ZMHeaderReading::kLeftOff;
}
