/*
 * Feeds a block of bytes to the subtitle and caption code and returns counts of what came out, so
 * callers can tell how far an input got. A subtitle file is served from memory through read, seek
 * and length callbacks, and its packets pass from demuxer to decoder to blender. Caption input
 * spends its first byte on a mode; the rest goes either straight to the EIA-608 state machine or,
 * cut into packets and sometimes wrapped in a picture or SEI, to a caption decoder. Both paths
 * share one limit constant, which keeps the work per input bounded.
 */
#include "overlay_exercise.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "base/zmstreamparams.h"
#include "blend/izmsubtitleblender.h"
#include "closedcaption/cc.h"
#include "decode/izmsubtitledecoder.h"
#include "demux/izmdemuxer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace overlaytest {
namespace {

// Read cursor over the caller's bytes, which it does not own. pos never exceeds size, because
// ReadSource clamps and SeekSource rejects larger positions.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

uint32_t ReadSource(void* user, uint8_t* buf, uint32_t size)
{
    Source* s = static_cast<Source*>(user);
    // The subtraction is unsigned, so it relies on pos <= size. At the end it gives 0, which is
    // returned as a read of no bytes.
    const size_t n = std::min<size_t>(size, s->size - s->pos);
    if (n)
        std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return static_cast<uint32_t>(n);
}

uint32_t SeekSource(void* user, uint64_t position)
{
    Source* s = static_cast<Source*>(user);
    // A position equal to size is accepted, and the next read then returns 0. A refused seek
    // leaves pos unchanged.
    if (position > s->size)
        return 0;
    s->pos = static_cast<size_t>(position);
    return 1;
}

uint64_t SourceLength(void* user)
{
    return static_cast<Source*>(user)->size;
}

constexpr size_t kMaxPackets = 300;

ZMFramePtr SmallPicture(int64_t time)
{
    ZMFramePtr f = ZMMakeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 64;
    f->height = 48;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    // Fills black: luma 16 over 48 rows, chroma 128 over 24 rows, since YUV420P halves the chroma
    // height. Using linesize rather than width covers the row padding too.
    for (int p = 0; p < 3; ++p)
        std::memset(f->data[p], p ? 128 : 16, static_cast<size_t>(f->linesize[p]) * (p ? 24 : 48));
    f->pts = f->best_effort_timestamp = time;
    return f;
}

} // namespace

SubtitleResult ExerciseSubtitleFile(const uint8_t* data, size_t size)
{
    SubtitleResult r;
    // The callbacks keep a pointer to src, so it is declared before config and demuxer and thus
    // destroyed after them.
    Source src{data, size, 0};
    CZMRef<IZMStreamConfig> config(CZMBase::NewStreamConfig());
    if (!config)
        return r;
    config->SetReadHandle(ReadSource, &src);
    config->SetSeekHandle(SeekSource, &src);
    config->SetGetLengthHandle(SourceLength, &src);
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewSubtitleDemuxer(config->GetStream()));
    if (!demuxer)
        return r;
    r.opened = true;
    (void)demuxer->GetName();
    (void)demuxer->GetDuration();
    // Decoder and blender may each be null. Packets are still read and counted then, but without a
    // decoder subtitles stays 0.
    CZMRef<IZMSubtitleDecoder> decoder(CZMBase::NewSubtitleDecoder(demuxer->GetSubtlCodec()));
    CZMRef<IZMSubtitleBlender> blender(CZMBase::NewSubtitleBlender(demuxer->GetSubtlCodec()));
    ZMFramePtr picture = SmallPicture(0);
    for (int pass = 0; pass < 2; ++pass) {
        // The limit is cumulative: 300 after the first pass, 600 after the second. If the first
        // pass runs dry at 10 packets, the second may read up to 590.
        while (r.packets < kMaxPackets * (pass + 1)) {
            void* pkt = demuxer->GetSubtlPacket();
            if (!pkt)
                break;
            ++r.packets;
            if (decoder) {
                if (void* sub = decoder->Decode(pkt)) {
                    ++r.subtitles;
                    // The time is read first, so sub is not touched after AddSubtitle has been
                    // given it.
                    const int64_t t = static_cast<const AVSubtitle*>(sub)->pts;
                    // Every subtitle is added when there is a blender, but only the 1st, 5th, 9th
                    // and so on are blended, onto the same picture each time.
                    if (blender && blender->AddSubtitle(sub) == 1 && picture && (r.subtitles % 4) == 1) {
                        picture->pts = picture->best_effort_timestamp = t;
                        (void)blender->Blend(picture.get());
                    }
                }
            }
            CZMBase::FreePacket(pkt);
        }
        // Seek into the middle, then start again from a reopened file.
        if (pass == 0) {
            demuxer->Seek(demuxer->GetDuration() / 2);
            if (decoder)
                decoder->Reset();
            if (blender)
                blender->Reset();
        }
    }
    demuxer->Reopen();
    if (void* pkt = demuxer->GetPacket())
        CZMBase::FreePacket(pkt);
    return r;
}

namespace {

// The packet for a carrier mode: the bytes as they are (modes 0..3), or as
// the body of DVD, ReplayTV or SCTE 20 user data in an MPEG-2 picture whose
// type the body's first byte picks, or of a DirecTV SEI before an H.264 slice.
std::string WrapCaptionBody(uint8_t mode, const uint8_t* body, size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(body), size);
    if (mode < 5)
        return raw;
    if (mode == 8) {
        // The payload is the n body bytes plus 5: four header bytes and the length byte. At n =
        // 240 that is 245, below the 0xFF that would call for a further SEI size byte.
        const size_t n = std::min<size_t>(size, 240); // one size byte for the SEI payload
        std::string sei("\x00\x00\x01\x06\x04", 5);
        sei += static_cast<char>(n + 5);
        sei += std::string("\xB5\x00\x2F\x03", 4) + static_cast<char>(n) + raw.substr(0, n) + "\x80";
        return sei + std::string("\x00\x00\x01\x01\xA0\x11\x22\x33", 8);
    }
    // The literals pass explicit lengths because some hold zero bytes, which would otherwise end
    // the string early. The clamp in the ReplayTV form keeps substr from throwing when the body is
    // shorter than two bytes.
    std::string userData;
    if (mode == 5)
        userData = std::string("\x43\x43\x01\xF8", 4) + raw;
    else if (mode == 6) // ReplayTV: the second marker two bytes into the body
        userData = std::string("\xBB\x02", 2) + raw.substr(0, 2) + std::string("\xCC\x02", 2) +
                   raw.substr(std::min<size_t>(size, 2));
    else
        userData = std::string("\x03\x01", 2) + raw;
    // Gives 1 to 3 (I, P or B), with 3 for an empty body. A first byte of 4 gives 2, stored as
    // 0x10 because the type sits in bits 3 to 5 of that header byte.
    const int type = size ? 1 + body[0] % 3 : 3;
    std::string picture("\x00\x00\x01\x00\x00", 5);
    picture += static_cast<char>(type << 3);
    picture += std::string("\xFF\xF8\x00\x00\x01\xB2", 6) + userData;
    return picture + std::string("\x00\x00\x01\x01\x12\x34", 6);
}

} // namespace

size_t ExerciseCaptions(const uint8_t* data, size_t size)
{
    // One mode byte and at least one payload byte are needed; the H.264 branch below reads data[0]
    // without checking again.
    if (size < 2)
        return 0;
    const uint8_t mode = data[0] % 9;
    ++data;
    --size;
    if (mode == 4) {
        // Raw byte pairs into the state machine, both channels.
        eia608_t e;
        Eia608Init(&e);
        size_t changes = 0;
        // The low bit of a pair's first byte also picks channel 1 or 2. An odd last byte is
        // dropped.
        for (size_t i = 0; i + 1 < size; i += 2)
            changes += static_cast<size_t>(Eia608Parse(&e, 1 + (data[i] & 1), data + i));
        for (bool html : {false, true}) {
            char* text = Eia608Text(&e, html);
            std::free(text);
        }
        Eia608Exit(&e);
        return changes;
    }
    // Modes 5..8 wrap each packet's bytes as the body of one user-data form.
    static const AVCodecID kCodecs[9] = {AV_CODEC_ID_EIA_608,     AV_CODEC_ID_H264,        AV_CODEC_ID_MPEG2VIDEO,
                                         AV_CODEC_ID_MPEG4,       AV_CODEC_ID_NONE,        AV_CODEC_ID_MPEG2VIDEO,
                                         AV_CODEC_ID_MPEG2VIDEO,  AV_CODEC_ID_MPEG2VIDEO,  AV_CODEC_ID_H264};
    ZMStreamParams params;
    if (!params.IsValid())
        return 0;
    params.codecpar->codec_type = mode == 0 ? AVMEDIA_TYPE_SUBTITLE : AVMEDIA_TYPE_VIDEO;
    params.codecpar->codec_id = kCodecs[mode];
    // H.264 alternates between start codes and length prefixes by the first byte.
    if (mode == 1 && (data[0] & 1)) {
        params.codecpar->extradata = static_cast<uint8_t*>(av_mallocz(8 + AV_INPUT_BUFFER_PADDING_SIZE));
        if (params.codecpar->extradata) {
            // A minimal avcC header: version 1, with the NAL length size minus one in the low two
            // bits of byte 4. A first byte of 7 gives 0xFF, meaning 4-byte lengths.
            params.codecpar->extradata_size = 7;
            params.codecpar->extradata[0] = 1;
            params.codecpar->extradata[4] = static_cast<uint8_t>(0xFC | (data[0] >> 1));
        }
    }
    CZMRef<IZMSubtitleDecoder> decoder(CZMBase::NewClosedCaptionDecoder(&params));
    if (!decoder)
        return 0;
    size_t records = 0;
    size_t pos = 0;
    int64_t time = 0;
    // Packets cut at 0xFF 0xFE markers, or every 512 bytes.
    while (pos < size && records < kMaxPackets) {
        size_t end = pos;
        // Stops at the marker, at 512 bytes or at the end of input. Two markers in a row give an
        // empty packet, which is still sent.
        while (end < size && end - pos < 512 && !(end + 1 < size && data[end] == 0xFF && data[end + 1] == 0xFE))
            ++end;
        const std::string bytes = WrapCaptionBody(mode, data + pos, end - pos);
        ZMPacketPtr pkt = ZMMakePacket();
        if (!pkt || av_new_packet(pkt.get(), static_cast<int>(bytes.size())) < 0)
            break;
        if (!bytes.empty())
            std::memcpy(pkt->data, bytes.data(), bytes.size());
        // Times as streams give them: alike, presented later than decoded,
        // without decoding times, or without presentation times.
        pkt->pts = pkt->dts = time;
        switch (end % 4) {
        case 1: pkt->pts += 80000; break;
        case 2: pkt->dts = AV_NOPTS_VALUE; break;
        case 3: pkt->pts = AV_NOPTS_VALUE; break;
        default: break;
        }
        time += 40000;
        // The packet is passed once; null calls then fetch further records until none is left.
        for (void* sub = decoder->Decode(pkt.get()); sub; sub = decoder->Decode(nullptr))
            ++records;
        // Polling depends on where the packet was cut, so the input also varies how TakeDue
        // interleaves with Decode.
        if (end % 3 == 0) {
            while (decoder->TakeDue(static_cast<uint64_t>(time - 80000)))
                ++records;
        }
        // Steps over the two marker bytes, and guarantees progress even after an empty packet.
        pos = end + 2;
    }
    // Collects what the decoder still holds after the last packet, before Reset.
    while (decoder->Flush())
        ++records;
    decoder->Reset();
    return records;
}

} // namespace overlaytest
