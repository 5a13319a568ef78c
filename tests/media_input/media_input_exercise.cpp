/*
 * Drives a block of bytes through the image demultiplexer and then the container demultiplexer,
 * decoding what they deliver and counting packets and frames. Both read the same in-memory stream,
 * whose three callbacks share one Source and its read position. Packets flow from ReadSome to
 * DecodePacket and are freed there, while Drain collects the frames a decoder still holds. The
 * container part goes on to seek, switch streams and reopen, and fixed limits keep the work per
 * input bounded.
 */
#include "media_input_exercise.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "base/zmstreamparams.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"

#include <algorithm>
#include <cstring>

namespace mediatest {
namespace {

// Borrows the caller's bytes. pos must not exceed size, or the subtraction in ReadSource would
// wrap around; the read clamp and the check in SeekSource keep it so.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

uint32_t ReadSource(void* user, uint8_t* buf, uint32_t size)
{
    Source* s = static_cast<Source*>(user);
    // Near the end the read is short: with size 100 and pos 90, a request for 64 bytes returns 10,
    // and the next one returns 0.
    const size_t n = std::min<size_t>(size, s->size - s->pos);
    if (n)
        std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return static_cast<uint32_t>(n);
}

uint32_t SeekSource(void* user, uint64_t position)
{
    Source* s = static_cast<Source*>(user);
    // A position equal to the size is allowed and simply makes the next read return 0.
    if (position > s->size)
        return 0;
    s->pos = static_cast<size_t>(position);
    return 1;
}

uint64_t SourceLength(void* user)
{
    return static_cast<Source*>(user)->size;
}

constexpr size_t kMaxPackets = 400;
constexpr size_t kMaxFramesPerPacket = 64;

template <class Decoder>
size_t DecodePacket(Decoder* decoder, void* pkt)
{
    if (!decoder)
        return 0;
    size_t n = 0;
    // The packet goes in once, and null then asks for further frames from it. At the limit of 64,
    // a frame already fetched is dropped uncounted.
    for (void* f = decoder->Decode(pkt); f && n < kMaxFramesPerPacket; f = decoder->Decode(nullptr)) {
        // Touch what a renderer would read.
        const AVFrame* frame = static_cast<const AVFrame*>(f);
        // The volatile read keeps the compiler from removing an access whose result is unused.
        if (frame->data[0] && frame->linesize[0] > 0 && frame->height > 0)
            (void)*static_cast<volatile const uint8_t*>(frame->data[0]);
        ++n;
    }
    return n;
}

template <class Decoder>
size_t Drain(Decoder* decoder)
{
    size_t n = 0;
    while (decoder && n < kMaxFramesPerPacket && decoder->Flush())
        ++n;
    return n;
}

// Either decoder may be null; its packets are then counted and freed without being decoded.
void ReadSome(IZMDemuxer* demuxer, IZMVideoDecoder* video, IZMAudioDecoder* audio, size_t limit,
              ExerciseResult* r)
{
    for (size_t i = 0; i < limit; ++i) {
        void* pkt = demuxer->GetPacket();
        if (!pkt)
            break;
        ++r->packets;
        if (demuxer->IsVideoPacket(pkt))
            r->frames += DecodePacket(video, pkt);
        else if (demuxer->IsAudioPacket(pkt))
            r->frames += DecodePacket(audio, pkt);
        CZMBase::FreePacket(pkt);
    }
}

} // namespace

ExerciseResult ExerciseInput(const uint8_t* data, size_t size)
{
    ExerciseResult r;
    // Declared before the stream configuration and the demultiplexers, so it is destroyed after
    // them and the callbacks' pointer stays valid.
    Source src{data, size, 0};
    CZMRef<IZMStreamConfig> config(CZMBase::NewStreamConfig());
    if (!config)
        return r;
    config->SetReadHandle(ReadSource, &src);
    config->SetSeekHandle(SeekSource, &src);
    config->SetGetLengthHandle(SourceLength, &src);
    IZMStream* stream = config->GetStream();

    if (CZMRef<IZMDemuxer> image{CZMBase::NewImageDemuxer(stream)}) {
        r.image = true;
        CZMRef<IZMVideoDecoder> decoder(CZMBase::NewVideoDecoder(image->GetVideoCodec()));
        if (void* pkt = image->GetVideoPacket()) {
            ++r.packets;
            r.frames += DecodePacket(decoder.get(), pkt);
            r.frames += Drain(decoder.get());
            CZMBase::FreePacket(pkt);
        }
        // Opened again, the picture is handed out once more.
        if (image->Reopen() == 1) {
            if (void* pkt = image->GetPacket()) {
                ++r.packets;
                CZMBase::FreePacket(pkt);
            }
        }
    }

    // Tried even if the image demultiplexer accepted the input, so both flags can end up set.
    CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream));
    if (!demuxer)
        return r;
    r.container = true;
    (void)demuxer->GetName();
    (void)demuxer->GetProgrName();
    (void)demuxer->GetStreamMetaData("title");
    (void)demuxer->GetStreamMetaData("year");
    (void)demuxer->GetStreamMetaData("cover_image");
    (void)demuxer->GetVideoCount();
    (void)demuxer->GetAudioCount();
    (void)demuxer->GetSubtlCount();
    CZMRef<IZMVideoDecoder> video(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
    CZMRef<IZMAudioDecoder> audio(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
    if (video) {
        (void)video->GetName();
        (void)video->GetAspectRatioX();
        (void)video->GetWidth();
    }
    if (audio)
        (void)audio->GetName();
    ReadSome(demuxer.get(), video.get(), audio.get(), kMaxPackets, &r);
    r.frames += Drain(video.get()) + Drain(audio.get());

    const uint64_t duration = demuxer->GetDuration();
    if (demuxer->Seek(duration / 2) == 1) {
        // Both decoders were drained to the end above, so they are reset before they get packets
        // from the new position.
        if (video) {
            video->Reset();
            video->SendLateTime(300000); // skipping non-reference pictures
        }
        if (audio)
            audio->Reset();
        ReadSome(demuxer.get(), video.get(), audio.get(), kMaxPackets / 4, &r);
    }
    // The decoders were built for the streams chosen earlier, so after the switch packets are only
    // read.
    if (demuxer->GetProgrCount() > 1 && demuxer->SetProgrIndex(1) == 1)
        ReadSome(demuxer.get(), nullptr, nullptr, kMaxPackets / 4, &r);
    if (demuxer->SetSubtlIndex(0) == 1 && demuxer->Seek(0) == 1) {
        for (size_t i = 0; i < 8; ++i) {
            void* pkt = demuxer->GetSubtlPacket();
            if (!pkt)
                break;
            ++r.packets;
            CZMBase::FreePacket(pkt);
        }
    }
    // The results are ignored because a second stream may not exist; reopening must cope either
    // way.
    demuxer->SetVideoIndex(1);
    demuxer->SetAudioIndex(1);
    if (demuxer->Reopen() == 1)
        ReadSome(demuxer.get(), nullptr, nullptr, kMaxPackets / 4, &r);
    return r;
}

} // namespace mediatest
