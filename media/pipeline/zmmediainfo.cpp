/*
 * Answers questions about one source and takes single pictures from it. Open() finds a
 * demultiplexer and builds the decoders the flags ask for; the getters then ask these parts, and
 * give 0 or null where a part is absent. Choosing another stream clears the kept texts and
 * rebuilds what hung on the old choice. A picture takes the longest path: seek, decode, draw
 * subtitles, filter to BGRA at the wanted size, copy into a buffer the caller gives back. The
 * queries and settings share one mutex.
 */
#include "zmmediainfo.h"

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "base/izmframeconfig.h"
#include "base/izmsync.h"
#include "blend/izmsubtitleblender.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmsubtitledecoder.h"
#include "decode/izmvideodecoder.h"
#include "decode/zmcodecthreads.h"
#include "demux/izmdemuxer.h"
#include "filter/izmvideofilter.h"
#include "zmpipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

IZMMediaInfo* CZMMediaInfo::NewInstance(uint32_t flags)
{
    return new (std::nothrow) CZMMediaInfo(flags);
}

IZMMediaInfo* CZMBase::NewMediaInfo(uint32_t flags)
{
    return CZMMediaInfo::NewInstance(flags);
}

// The reader has no effects, whatever its flags say.
CZMMediaInfo::CZMMediaInfo(uint32_t flags) : CZMPipelineBase(flags, 0) {}

CZMMediaInfo::~CZMMediaInfo()
{
    Close();
}

// The first answer under a key wins: a later text is ignored until m_texts is cleared, so a method
// that changes a stream has to clear it. A missing text is remembered too, as nullopt, and stays
// null. Map nodes do not move when others are added, so earlier pointers survive new keys.
const char* CZMMediaInfo::Keep(const std::string& key, const char* text)
{
    auto it = m_texts.find(key);
    if (it == m_texts.end())
        it = m_texts.emplace(key, text ? std::optional<std::string>(text) : std::nullopt).first;
    return it->second ? it->second->c_str() : nullptr;
}

void CZMMediaInfo::BuildVideoDecoder()
{
    // The old decoder goes before the tests, so a choice without a picture stream ends with a null
    // pointer, which the getters read as no video.
    ZMDrop(m_videoDecoder);
    if ((m_flags & ZM_PIPE_VIDEO) && m_demuxer && m_demuxer->HasVideo() == 1)
        // A picture at a time decodes from the key frame before it, often
        // dozens of pictures: frame threads pay for themselves there and
        // cost a few milliseconds at a key frame.
        m_videoDecoder = CZMBase::NewVideoDecoder(m_demuxer->GetVideoCodec(), ZMThreading::Throughput);
}

// Sound is not decoded in this class: the decoder is there only to be asked for its name, format
// and rates.
void CZMMediaInfo::BuildAudioDecoder()
{
    ZMDrop(m_audioDecoder);
    if ((m_flags & ZM_PIPE_AUDIO) && m_demuxer && m_demuxer->HasAudio() == 1)
        m_audioDecoder = CZMBase::NewAudioDecoder(m_demuxer->GetAudioCodec());
}

uint32_t CZMMediaInfo::Open(IZMStream* stream)
{
    CZMAutoLock lock(m_mutex);
    // Close() takes m_mutex again, so the mutex must be recursive. It runs before the null test:
    // Open(nullptr) closes the former source and returns 0.
    Close();
    if (!stream)
        return 0;
    if (m_flags & ZM_PIPE_IMAGE)
        m_demuxer = CZMBase::NewImageDemuxer(stream);
    if (!m_demuxer)
        m_demuxer = CZMBase::NewDemuxer(stream);
    if (!m_demuxer)
        return 0;
    BuildVideoDecoder();
    BuildAudioDecoder();
    // This is 1 even if neither decoder could be built; HasVideo() and HasAudio() tell that.
    return 1;
}

uint32_t CZMMediaInfo::Close()
{
    CZMAutoLock lock(m_mutex);
    // What was built from the demultiplexer's codec data goes before the demultiplexer itself.
    m_overlays.ReleaseSubtitles();
    ZMDrop(m_videoDecoder);
    ZMDrop(m_audioDecoder);
    ZMDrop(m_demuxer);
    m_texts.clear();
    return 1;
}

// Expands to two statements, so it has to be the whole body of a method. The expression is
// evaluated before the lock is released.
#define ZM_LOCKED(expr)                                                                                      \
    CZMAutoLock lock(m_mutex);                                                                               \
    return expr

uint32_t CZMMediaInfo::CanSeek() { ZM_LOCKED(m_demuxer ? m_demuxer->CanSeek() : 0); }
// The length is the line's, mapped at open.
uint64_t CZMMediaInfo::GetDuration()
{
    CZMAutoLock lock(m_mutex);
    return m_demuxer ? m_demuxer->GetDuration() : 0;
}
// This rests on the decoder, not on the file: a source with pictures still gives 0 when
// ZM_PIPE_VIDEO is unset or no decoder could be made.
uint32_t CZMMediaInfo::HasVideo() { ZM_LOCKED(m_videoDecoder ? 1u : 0u); }
uint32_t CZMMediaInfo::HasAudio() { ZM_LOCKED(m_audioDecoder ? 1u : 0u); }
uint32_t CZMMediaInfo::HasSubtl() { ZM_LOCKED(m_overlays.SubtitleDecoder() ? 1u : 0u); }

const char* CZMMediaInfo::GetMetaData(const char* key)
{
    CZMAutoLock lock(m_mutex);
    if (!m_demuxer || !key)
        return nullptr;
    // The cover picture's answer is no text but the address of its (data,
    // size) pair inside the open input: it is handed on as it is.
    if (std::strcmp(key, "cover_image") == 0)
        return m_demuxer->GetStreamMetaData(key);
    return Keep(std::string("s:") + key, m_demuxer->GetStreamMetaData(key));
}

const char* CZMMediaInfo::GetFormatName() { ZM_LOCKED(m_demuxer ? Keep("format", m_demuxer->GetName()) : nullptr); }
const char* CZMMediaInfo::GetVideoName() { ZM_LOCKED(m_videoDecoder ? Keep("v:name", m_videoDecoder->GetName()) : nullptr); }
const char* CZMMediaInfo::GetAudioName() { ZM_LOCKED(m_audioDecoder ? Keep("a:name", m_audioDecoder->GetName()) : nullptr); }
const char* CZMMediaInfo::GetSubtlName()
{
    CZMAutoLock lock(m_mutex);
    IZMSubtitleDecoder* d = m_overlays.SubtitleDecoder();
    return d ? Keep("s:name", d->GetName()) : nullptr;
}

const char* CZMMediaInfo::GetVideoTitle()
{
    // m_demuxer needs no test here: a video decoder is built only from one, and Close() drops the
    // decoder first.
    ZM_LOCKED(m_videoDecoder ? Keep("v:title", m_demuxer->GetVideoMetaData("title")) : nullptr);
}
const char* CZMMediaInfo::GetAudioTitle()
{
    ZM_LOCKED(m_audioDecoder ? Keep("a:title", m_demuxer->GetAudioMetaData("title")) : nullptr);
}
const char* CZMMediaInfo::GetSubtlTitle()
{
    ZM_LOCKED(m_overlays.SubtitleDecoder() && m_demuxer ? Keep("s:title", m_demuxer->GetSubtlMetaData("title")) : nullptr);
}
const char* CZMMediaInfo::GetVideoLanguage()
{
    ZM_LOCKED(m_videoDecoder ? Keep("v:language", m_demuxer->GetVideoMetaData("language")) : nullptr);
}
const char* CZMMediaInfo::GetAudioLanguage()
{
    ZM_LOCKED(m_audioDecoder ? Keep("a:language", m_demuxer->GetAudioMetaData("language")) : nullptr);
}
const char* CZMMediaInfo::GetSubtlLanguage()
{
    ZM_LOCKED(m_overlays.SubtitleDecoder() && m_demuxer ? Keep("s:language", m_demuxer->GetSubtlMetaData("language")) : nullptr);
}

uint32_t CZMMediaInfo::GetVideoFormat() { ZM_LOCKED(m_videoDecoder ? m_videoDecoder->GetCodecID() : 0); }
uint32_t CZMMediaInfo::GetAudioFormat() { ZM_LOCKED(m_audioDecoder ? m_audioDecoder->GetCodecID() : 0); }
uint32_t CZMMediaInfo::GetSubtlFormat()
{
    CZMAutoLock lock(m_mutex);
    IZMSubtitleDecoder* d = m_overlays.SubtitleDecoder();
    return d ? d->GetCodecID() : 0;
}
uint32_t CZMMediaInfo::GetVideoWidth() { ZM_LOCKED(m_videoDecoder ? m_videoDecoder->GetWidth() : 0); }
uint32_t CZMMediaInfo::GetVideoHeight() { ZM_LOCKED(m_videoDecoder ? m_videoDecoder->GetHeight() : 0); }
uint32_t CZMMediaInfo::GetVideoBitRate()
{
    // A rate of 5000000000 is reported as 4294967295; the cast alone would wrap it to 705032704.
    ZM_LOCKED(m_videoDecoder ? static_cast<uint32_t>(std::min<uint64_t>(m_videoDecoder->GetBitRate(), 0xFFFFFFFFu)) : 0);
}
uint32_t CZMMediaInfo::GetVideoFrameRate() { ZM_LOCKED(m_videoDecoder ? m_videoDecoder->GetFrameRate() : 0); }
uint32_t CZMMediaInfo::GetVideoFrameRateScale() { ZM_LOCKED(m_videoDecoder ? m_videoDecoder->GetFrameRateScale() : 0); }
uint32_t CZMMediaInfo::GetVideoAspectRatioX() { ZM_LOCKED(m_videoDecoder ? m_videoDecoder->GetAspectRatioX() : 0); }
uint32_t CZMMediaInfo::GetVideoAspectRatioY() { ZM_LOCKED(m_videoDecoder ? m_videoDecoder->GetAspectRatioY() : 0); }

uint32_t CZMMediaInfo::GetVideoRotate()
{
    CZMAutoLock lock(m_mutex);
    if (!m_videoDecoder)
        return 0;
    // A rotate tag wins over the display matrix, and atoi reads text that is no number as 0.
    if (const char* rotate = m_demuxer->GetVideoMetaData("rotate"))
        return static_cast<uint32_t>(std::atoi(rotate));
    // Today's FFmpeg keeps the rotation in the display matrix, not in a tag:
    // the demultiplexer has read it into the stream's rotation word.
    const ZMStreamParams* params = m_demuxer->GetVideoCodec();
    return params ? CZMBase::GetDegree(params->videoInfo.rotation) : 0;
}

uint32_t CZMMediaInfo::GetAudioSampleRate() { ZM_LOCKED(m_audioDecoder ? m_audioDecoder->GetSampleRate() : 0); }
uint32_t CZMMediaInfo::GetAudioChannels() { ZM_LOCKED(m_audioDecoder ? m_audioDecoder->GetChannels() : 0); }
uint32_t CZMMediaInfo::GetAudioBitRate()
{
    ZM_LOCKED(m_audioDecoder ? static_cast<uint32_t>(std::min<uint64_t>(m_audioDecoder->GetBitRate(), 0xFFFFFFFFu)) : 0);
}
uint32_t CZMMediaInfo::GetAudioBitDepth() { ZM_LOCKED(m_audioDecoder ? m_audioDecoder->GetBitsPerSample() : 0); }
const char* CZMMediaInfo::GetProgrName() { ZM_LOCKED(m_demuxer ? Keep("p:name", m_demuxer->GetProgrName()) : nullptr); }
uint32_t CZMMediaInfo::GetProgrCount() { ZM_LOCKED(m_demuxer ? m_demuxer->GetProgrCount() : 0); }
uint32_t CZMMediaInfo::GetVideoCount()
{
    // Counts the source's streams whether or not a decoder opened, so it can be above 0 while
    // HasVideo() is 0.
    ZM_LOCKED(m_demuxer && (m_flags & ZM_PIPE_VIDEO) ? m_demuxer->GetVideoCount() : 0);
}
uint32_t CZMMediaInfo::GetAudioCount()
{
    ZM_LOCKED(m_demuxer && (m_flags & ZM_PIPE_AUDIO) ? m_demuxer->GetAudioCount() : 0);
}
uint32_t CZMMediaInfo::GetSubtlCount()
{
    ZM_LOCKED(m_demuxer && (m_flags & ZM_PIPE_SUBTITLE) ? m_demuxer->GetSubtlCount() : 0);
}

// The next picture the decode stage gives: what the decoder still holds,
// else from the next video packet, else (at the end of the input) what a
// flush gives; null when there is none.
void* CZMMediaInfo::NextPicture()
{
    // The decoder may still hold pictures from earlier packets, and these come out before more
    // input is read.
    if (void* p = m_decode.Decode(m_videoDecoder, nullptr))
        return p;
    for (;;) {
        void* pkt = m_demuxer->GetPacket();
        if (!pkt)
            return m_decode.Flush(m_videoDecoder);
        if (m_demuxer->IsVideoPacket(pkt) != 1) {
            // Subtitle packets met on the way are decoded at once, so they are there for Blend()
            // when the picture comes.
            if (m_demuxer->IsSubtlPacket(pkt) == 1)
                m_overlays.DecodeSubtitle(pkt);
            CZMBase::FreePacket(pkt);
            continue;
        }
        void* p = m_decode.Decode(m_videoDecoder, pkt);
        // Captions travel inside the video packets, so the same packet is read a second time
        // before it is freed.
        if (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions)
            m_overlays.DecodeSubtitle(pkt);
        CZMBase::FreePacket(pkt);
        if (p)
            return p;
    }
}

uint8_t* CZMMediaInfo::GetVideoImage(uint64_t time, uint32_t flag, uint32_t width, uint32_t height)
{
    CZMAutoLock lock(m_mutex);
    if (!m_videoDecoder)
        return nullptr;
    // The decoder and the subtitles still hold data from the old position, which has to go before
    // packets from the new one arrive. An input that cannot seek is read on from where the last
    // call stopped.
    if (m_demuxer->CanSeek() == 1) {
        m_demuxer->Seek(time);
        m_videoDecoder->Reset();
        m_overlays.ResetSubtitles();
        m_overlays.SeekSubtitleFile(time);
    }
    // In a file whose times jump the seek goes by the line the file plays on
    // and lands in one of its pieces: the pictures are placed on that line.
    m_decode.StartLine(m_demuxer);
    // A picture never exceeds the largest side, whatever was asked or decoded.
    width = std::min(width ? width : m_videoDecoder->GetWidth(), ZM_MAX_IMAGE_SIDE);
    // Each side is chosen and capped by itself: with 0 for the height alone, the filter is asked
    // for the given width and the decoder's own height.
    height = std::min(height ? height : m_videoDecoder->GetHeight(), ZM_MAX_IMAGE_SIDE);

    CZMRef<IZMFrameConfig> record(CZMBase::NewFrameConfig());
    CZMRef<IZMVideoFilter> filter(CZMBase::NewVideoFilter());
    if (!record || !filter)
        return nullptr;
    filter->SetFormat(AV_PIX_FMT_BGRA);
    filter->SetSize(width, height);

    // The picture for the time is the one a seek there shows (flag 1: the
    // first decoded).
    m_decode.StopPick();
    // With flag 1 no pick runs, and the loop takes the first picture decoded after the seek, which
    // may lie before the time.
    if (flag != 1)
        m_decode.StartPick(time, m_videoDecoder, m_demuxer->GetDuration());
    uint8_t* result = nullptr;
    while (void* p = NextPicture()) {
        // Subtitles are drawn on the decoded picture before the filter sizes it, so they are
        // scaled along with it.
        p = m_overlays.Blend(p);
        record->SetFrameConfig(p);
        void* q = filter->ProcessFrame(p);
        // The filter may take a picture without giving one back; the next is tried, and if the
        // input ends first the result stays null.
        if (!q)
            continue;
        // The image is made from the record, so it has to describe the filtered picture and no
        // longer the decoded one.
        record->SetFrameConfig(q);
        CZMBase::AllocImage(&result, record.get());
        break;
    }
    // The filter is declared after the record and so is released first; the record must not be
    // left pointing at a frame that came from it.
    record->SetFrameConfig(nullptr);
    m_decode.StopPick(); // the pictures it still holds are not wanted
    return result;
}

uint32_t CZMMediaInfo::FreeVideoImage(uint8_t* buffer)
{
    CZMAutoLock lock(m_mutex);
    return CZMBase::FreeImage(buffer);
}

uint32_t CZMMediaInfo::SetProgrIndex(uint32_t index)
{
    CZMAutoLock lock(m_mutex);
    if (!m_demuxer || m_demuxer->SetProgrIndex(index) != 1)
        return 0;
    // Nothing is touched until the demultiplexer has accepted the index, so a refused one leaves
    // subtitles, texts and decoders as they were.
    m_overlays.ReleaseSubtitles();
    m_texts.clear();
    BuildVideoDecoder();
    BuildAudioDecoder();
    return 1;
}

uint32_t CZMMediaInfo::SetVideoIndex(uint32_t index)
{
    CZMAutoLock lock(m_mutex);
    if (!(m_flags & ZM_PIPE_VIDEO) || !m_demuxer || m_demuxer->SetVideoIndex(index) != 1)
        return 0;
    // Captions are read from the picture stream and end with it; a subtitle track or file does not
    // depend on it and stays open.
    if (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions)
        m_overlays.ReleaseSubtitles();
    m_texts.clear();
    BuildVideoDecoder();
    return 1;
}

uint32_t CZMMediaInfo::SetAudioIndex(uint32_t index)
{
    CZMAutoLock lock(m_mutex);
    if (!(m_flags & ZM_PIPE_AUDIO) || !m_demuxer || m_demuxer->SetAudioIndex(index) != 1)
        return 0;
    // The whole map is emptied, so pointers to the video's texts end here too, though only the
    // sound changed.
    m_texts.clear();
    BuildAudioDecoder();
    return 1;
}

uint32_t CZMMediaInfo::SetSubtlIndex(uint32_t index)
{
    CZMAutoLock lock(m_mutex);
    if (!(m_flags & ZM_PIPE_SUBTITLE) || !m_demuxer || m_demuxer->SetSubtlIndex(index) != 1)
        return 0;
    m_overlays.ReleaseSubtitles();
    m_texts.clear();
    if (m_demuxer->HasSubtl() == 1)
        m_overlays.OpenSubtitleTrack(m_demuxer->GetSubtlCodec());
    // The index was accepted; whether a subtitle decoder opened is told by HasSubtl().
    return 1;
}

uint32_t CZMMediaInfo::SetSubtlStream(IZMStream* stream)
{
    CZMAutoLock lock(m_mutex);
    if (!(m_flags & ZM_PIPE_SUBTITLE_FILE) || !m_demuxer || m_demuxer->SetSubtlIndex(static_cast<uint32_t>(-1)) != 1)
        return 0;
    m_overlays.ReleaseSubtitles();
    m_texts.clear();
    // By now the former subtitles are gone, so a file that fails to open leaves none at all.
    return m_overlays.OpenSubtitleFile(stream) ? 1 : 0;
}

uint32_t CZMMediaInfo::EnableClosedCaption(uint32_t on)
{
    CZMAutoLock lock(m_mutex);
    if (!(m_flags & ZM_PIPE_CLOSED_CAPTION) || !m_demuxer ||
        m_demuxer->SetSubtlIndex(static_cast<uint32_t>(-1)) != 1)
        return 0;
    // Captions already in the wanted state are left alone, with their decoder and the kept texts.
    if (on == (m_overlays.Source() == CZMOverlayFeed::kClosedCaptions ? 1u : 0u))
        return 1;
    m_overlays.ReleaseSubtitles();
    m_texts.clear();
    if (on != 1)
        return 1;
    // Captions are read from MPEG-2, MPEG-4 and H.264 pictures only.
    return m_demuxer->HasVideo() == 1 && m_overlays.OpenCaptions(m_demuxer->GetVideoCodec()) ? 1 : 0;
}

// Passes a setting to the blender in use. With none open the answer is 0 and the value is not kept
// here, so a subtitle source has to be opened before it is styled.
#define ZM_STYLE(any, call)                                                                                  \
    CZMAutoLock lock(m_mutex);                                                                               \
    IZMSubtitleBlender* b = any ? m_overlays.SubtitleBlender() : m_overlays.TextBlender();                   \
    return b ? b->call : 0

uint32_t CZMMediaInfo::SetSubtlAlpha(uint32_t v) { ZM_STYLE(true, SetAlpha(v)); }
uint32_t CZMMediaInfo::SetSubtlScale(uint32_t x, uint32_t y) { ZM_STYLE(true, SetScale(x, y)); }
uint32_t CZMMediaInfo::SetSubtlDelay(int64_t us) { ZM_STYLE(true, SetDelay(us)); }
// From here on the settings go to TextBlender() alone, so they can return 0 while the three above
// succeed on the same subtitles.
uint32_t CZMMediaInfo::SetSubtlTextFont(const char* name) { ZM_STYLE(false, SetTextFont(name)); }
uint32_t CZMMediaInfo::SetSubtlTextFontFile(const char* path) { ZM_STYLE(false, SetTextFontFile(path)); }
uint32_t CZMMediaInfo::SetSubtlTextSize(uint32_t v) { ZM_STYLE(false, SetTextSize(v)); }
uint32_t CZMMediaInfo::SetSubtlTextBold(uint32_t v) { ZM_STYLE(false, SetTextBold(v)); }
uint32_t CZMMediaInfo::SetSubtlTextItalic(uint32_t v) { ZM_STYLE(false, SetTextItalic(v)); }
uint32_t CZMMediaInfo::SetSubtlTextUnderline(uint32_t v) { ZM_STYLE(false, SetTextUnderline(v)); }
uint32_t CZMMediaInfo::SetSubtlTextStrikeout(uint32_t v) { ZM_STYLE(false, SetTextStrikeout(v)); }
uint32_t CZMMediaInfo::SetSubtlTextColor(uint32_t v) { ZM_STYLE(false, SetTextColor(v)); }
uint32_t CZMMediaInfo::SetSubtlTextShadowColor(uint32_t v) { ZM_STYLE(false, SetTextShadowColor(v)); }
uint32_t CZMMediaInfo::SetSubtlTextOutlineColor(uint32_t v) { ZM_STYLE(false, SetTextOutlineColor(v)); }
uint32_t CZMMediaInfo::SetSubtlTextShadowOffset(double v) { ZM_STYLE(false, SetTextShadowOffset(v)); }
uint32_t CZMMediaInfo::SetSubtlTextOutlineSize(double v) { ZM_STYLE(false, SetTextOutlineSize(v)); }
