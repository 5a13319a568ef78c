/*
 * Adds caption user data to the compressed pictures of a clip while copying its video stream,
 * without encoding anything again. WriteWithUserData holds all video packets in memory first,
 * because a picture's rank in showing order is known only once the presentation times are sorted.
 * It then goes through them in file order and hands each, with the blocks of its rank, to
 * WithBlocks. H.264 gets SEI units ahead of the data, other codecs start-coded blocks at a place
 * FindCode looks up. Ga94UserData stands apart and builds the content of one block.
 */
#include "caption_clip.h"

#include "base/ffmpeg_ptr.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace subtest {

namespace {

using Bytes = std::string;

// 00 00 03 wherever the payload would otherwise hold a start code.
Bytes Escape(const Bytes& payload)
{
    Bytes out;
    int zeros = 0;
    for (char ch : payload) {
        const uint8_t b = static_cast<uint8_t>(ch);
        if (zeros >= 2 && b <= 3) {
            out += '\x03';
            // The inserted 03 breaks the run, so counting restarts with ch itself: 00 00 00 00
            // becomes 00 00 03 00 00.
            zeros = 0;
        }
        out += ch;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// An SEI unit (header byte included) of registered user data under the
// ATSC provider code.
Bytes SeiUnit(const Bytes& block)
{
    const Bytes payload = Bytes("\xB5\x00\x31", 3) + block;
    Bytes sei("\x06\x04", 2);
    size_t size = payload.size();
    // The size is a run of FF bytes plus a last byte below 255: 300 gives FF 2D, and 255 gives FF
    // 00.
    for (; size >= 255; size -= 255)
        sei += '\xFF';
    sei += static_cast<char>(size);
    // Type and size are escaped along with the payload; the closing 0x80 is above 3 and never
    // needs it.
    return Bytes(1, '\x06') + Escape(sei.substr(1) + payload) + '\x80';
}

// Where the first start code 00 00 01 xx with xx in [lo, hi] begins.
size_t FindCode(const Bytes& d, uint8_t lo, uint8_t hi)
{
    for (size_t i = 0; i + 3 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && static_cast<uint8_t>(d[i + 3]) >= lo &&
            static_cast<uint8_t>(d[i + 3]) <= hi)
            return i;
    return Bytes::npos;
}

Bytes WithBlocks(AVCodecID codec, int lengthSize, const Bytes& data, const std::vector<Bytes>& blocks)
{
    if (blocks.empty())
        return data;
    Bytes units;
    if (codec == AV_CODEC_ID_H264) {
        for (const Bytes& b : blocks) {
            const Bytes unit = SeiUnit(b);
            if (lengthSize == 0) {
                units += Bytes("\x00\x00\x00\x01", 4) + unit;
            } else {
                // Length prefix, high byte first: a 300-byte unit with lengthSize 4 starts 00 00
                // 01 2C.
                for (int k = lengthSize - 1; k >= 0; --k)
                    units += static_cast<char>((unit.size() >> (8 * k)) & 0xFF);
                units += unit;
            }
        }
        // Before the pictures' own units: the SEI comes before the slices.
        return units + data;
    }
    // Blocks go in unescaped here, so none may contain 00 00 01.
    for (const Bytes& b : blocks)
        units += Bytes("\x00\x00\x01\xB2", 4) + b;
    size_t at = Bytes::npos;
    if (codec == AV_CODEC_ID_MPEG2VIDEO) {
        at = FindCode(data, 0x01, 0xAF); // the first slice
    } else {
        at = FindCode(data, 0xB6, 0xB6); // the picture (VOP)
        // User data is read after a group header: one is put in where the
        // picture has none.
        if (at != Bytes::npos && FindCode(data.substr(0, at), 0xB3, 0xB3) == Bytes::npos)
            units = Bytes("\x00\x00\x01\xB3\x00\x10\x27", 7) + units;
    }
    // A packet without a slice or VOP stays as it was, and its blocks are left out.
    if (at == Bytes::npos)
        return data;
    return data.substr(0, at) + units + data.substr(at);
}

} // namespace

std::string Ga94UserData(const std::vector<FieldPair>& pairs)
{
    Bytes out = Bytes("GA94\x03", 5);
    // The count shares its byte with flag 0x40, so two pairs give 0x42; more than 31 would run
    // into the bits above the count.
    out += static_cast<char>(0x40 | static_cast<int>(pairs.size()));
    out += '\xFF';
    for (const FieldPair& p : pairs) {
        out += static_cast<char>(0xFC | p.field);
        out += static_cast<char>(p.a);
        out += static_cast<char>(p.b);
    }
    return out + '\xFF';
}

bool WriteWithUserData(const std::string& in, const std::string& out, const char* format,
                       const PictureUserData& blocks, int64_t presentationLead)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, in.c_str(), nullptr, nullptr) < 0)
        return false;
    ZMInputFormatPtr input(ic);
    if (avformat_find_stream_info(ic, nullptr) < 0)
        return false;
    const int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0)
        return false;
    const AVStream* ist = ic->streams[vi];
    std::vector<ZMPacketPtr> packets;
    std::vector<int64_t> times;
    for (;;) {
        ZMPacketPtr pkt = ZMMakePacket();
        if (!pkt || av_read_frame(ic, pkt.get()) < 0)
            break;
        if (pkt->stream_index != vi)
            continue;
        if (pkt->pts == AV_NOPTS_VALUE)
            return false; // the order of showing is read from these
        times.push_back(pkt->pts);
        packets.push_back(std::move(pkt));
    }
    std::sort(times.begin(), times.end());
    std::map<int64_t, size_t> shown;
    // Packets stored with times 0, 3, 1, 2 get ranks 0, 3, 1, 2, so the second one takes
    // blocks[3]. For equal times emplace keeps the first rank.
    for (size_t k = 0; k < times.size(); ++k)
        shown.emplace(times[k], k);

    const AVCodecParameters* par = ist->codecpar;
    int lengthSize = 0;
    // A first byte of 1 marks an avcC record, whose units carry lengths instead of start codes;
    // the low two bits of byte 4 hold the length size minus one.
    if (par->codec_id == AV_CODEC_ID_H264 && par->extradata_size > 4 && par->extradata[0] == 1)
        lengthSize = (par->extradata[4] & 3) + 1;

    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, format, out.c_str()) < 0)
        return false;
    ZMOutputFormatPtr output(oc);
    AVStream* ost = avformat_new_stream(oc, nullptr);
    if (!ost || avcodec_parameters_copy(ost->codecpar, par) < 0)
        return false;
    // Zero lets the muxer pick a tag that suits its container.
    ost->codecpar->codec_tag = 0;
    ost->time_base = ist->time_base;
    if (avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    bool ok = avformat_write_header(oc, nullptr) >= 0;
    for (size_t i = 0; ok && i < packets.size(); ++i) {
        AVPacket* pkt = packets[i].get();
        const size_t k = shown[pkt->pts];
        const Bytes data(reinterpret_cast<const char*>(pkt->data), static_cast<size_t>(pkt->size));
        std::vector<Bytes> none;
        const Bytes rewritten = WithBlocks(par->codec_id, lengthSize, data, k < blocks.size() ? blocks[k] : none);
        ZMPacketPtr o = ZMMakePacket();
        ok = o && av_new_packet(o.get(), static_cast<int>(rewritten.size())) == 0;
        if (!ok)
            break;
        std::memcpy(o->data, rewritten.data(), rewritten.size());
        // Only the presentation time gets the lead: 100000 microseconds add 9000 ticks in a
        // 1/90000 time base.
        o->pts = pkt->pts + av_rescale_q(presentationLead, AVRational{1, 1000000}, ist->time_base);
        o->dts = pkt->dts;
        o->duration = pkt->duration;
        o->flags = pkt->flags;
        o->stream_index = 0;
        // Writing the header may have changed the time base asked for above, so times are
        // converted to the one now in ost.
        av_packet_rescale_ts(o.get(), ist->time_base, ost->time_base);
        ok = av_interleaved_write_frame(oc, o.get()) >= 0;
    }
    // The trailer may only follow a header that was written, and ok is false if that failed.
    if (ok)
        ok = av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    return ok;
}

} // namespace subtest
