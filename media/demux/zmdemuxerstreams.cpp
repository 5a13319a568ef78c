// The demultiplexer's streams: which program and which video, sound and
// subtitle stream it hands out, their parameters, and their metadata.
#include "zmdemuxer.h"

#include "demux/zmcontainername.h"
#include "demux/zmdvbtext.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Codecs used for still pictures. IsKind asks this only about a stream that carries attached
// picture data, so a Motion JPEG video without such data still counts as video.
bool IsCoverArtCodec(AVCodecID id)
{
    return id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_BMP ||
           id == AV_CODEC_ID_TIFF || id == AV_CODEC_ID_GIF;
}

// Clockwise display rotation of a stream in whole degrees (0..359), from its
// display matrix, else from a "rotate" tag.
uint32_t StreamRotation(const AVStream* st)
{
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    long degrees = 0;
    // The matrix is nine 32-bit values. Side data shorter than 36 bytes is passed over, and the
    // tag is tried instead.
    if (matrix && size >= 9 * sizeof(int32_t)) {
        const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        // A singular matrix gives NaN, which lround can't turn into a meaningful number. The
        // stream then counts as upright, and the tag is not consulted.
        if (std::isnan(ccw))
            return 0;
        degrees = std::lround(-ccw);
    } else if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "rotate", nullptr, 0)) {
        degrees = std::atol(e->value);
    }
    // The remainder keeps the sign of the left side, hence the correction after it: -90 stays -90
    // and becomes 270, while 450 becomes 90.
    degrees %= 360;
    if (degrees < 0)
        degrees += 360;
    return static_cast<uint32_t>(degrees);
}

} // namespace

// Mode 1 takes the rotation from the file, 2 to 4 force a quarter, half or three-quarter turn, and
// 5 to 8 mirror with a turn of 0, 90, 180 or 270 degrees. Other modes leave the picture as stored.
// A null stream gives a default info.
VideoStreamInfo CZMDemuxer::MakeVideoStreamInfo(const AVStream* st, uint32_t rotationMode)
{
    VideoStreamInfo info;
    if (!st)
        return info;
    const AVRational r = st->r_frame_rate;
    const AVRational a = st->avg_frame_rate;
    const bool rValid = r.num != 0 && r.den != 0;
    const bool aValid = a.num != 0 && a.den != 0;
    AVRational rate{0, 0};
    // With both rates valid, a base of 90000/1 and an average of 25/1 give 25/1, while a base of
    // 25/1 and an average of 12/1 keep 25/1.
    if (rValid && aValid) {
        // The real base rate: a file with a pause, or joined from pieces, has
        // an average far below it, and an encoder counting at the average puts
        // several pictures on one tick. Only a base rate that is a fine clock
        // rather than a picture rate (above 210 while the average is under 70)
        // gives way to the average.
        rate = av_q2d(r) > 210 && av_q2d(a) > 0 && av_q2d(a) < 70 ? a : r;
    } else if (rValid) {
        rate = r;
    } else if (aValid) {
        rate = a;
    }
    info.frameRateNum = rate.num;
    info.frameRateDen = rate.den;
    if (st->sample_aspect_ratio.num != 0 && st->sample_aspect_ratio.den != 0) {
        info.aspectNum = st->sample_aspect_ratio.num;
        info.aspectDen = st->sample_aspect_ratio.den;
    }
    uint32_t degrees = 0;
    uint32_t mirror = 0;
    switch (rotationMode) {
    case 1: degrees = StreamRotation(st); break;
    case 2: degrees = 90; break;
    case 3: degrees = 180; break;
    case 4: degrees = 270; break;
    case 5: mirror = 1; break;
    case 6: mirror = 1; degrees = 90; break;
    case 7: mirror = 1; degrees = 180; break;
    case 8: mirror = 1; degrees = 270; break;
    default: break;
    }
    CZMBase::SetDegree(&info.rotation, degrees);
    CZMBase::SetMirror(&info.rotation, mirror);
    return info;
}

// Decides what counts as a usable stream for counting, selecting and timing. An index out of range
// is simply not of the kind, so -1 may be passed. Video and sound also need a decoder in the
// linked FFmpeg, so streams it can't decode are never numbered.
bool CZMDemuxer::IsKind(int streamIndex, Kind kind) const
{
    const AVFormatContext* fmt = m_format.get();
    if (!fmt || streamIndex < 0 || static_cast<unsigned>(streamIndex) >= fmt->nb_streams)
        return false;
    const AVStream* st = fmt->streams[streamIndex];
    const AVCodecParameters* par = st->codecpar;
    switch (kind) {
    case kVideo:
        if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->width <= 0 || par->height <= 0 ||
            !avcodec_find_decoder(par->codec_id))
            return false;
        // A cover picture is not the video.
        return !(st->attached_pic.size > 0 && IsCoverArtCodec(par->codec_id));
    case kAudio:
        return par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->ch_layout.nb_channels > 0 &&
               avcodec_find_decoder(par->codec_id);
    // EIA-608 captions count even when FFmpeg has no decoder for them.
    case kSubtl:
        return par->codec_type == AVMEDIA_TYPE_SUBTITLE &&
               (par->codec_id == AV_CODEC_ID_EIA_608 || avcodec_find_decoder(par->codec_id));
    }
    return false;
}

// The order of this list is the numbering that SetKindIndex and m_soundOrdinal use. With a valid
// program it is the program's own order, which need not be ascending; otherwise it is all streams
// of the file.
std::vector<int> CZMDemuxer::CurrentStreams() const
{
    std::vector<int> out;
    const AVFormatContext* fmt = m_format.get();
    if (!fmt)
        return out;
    if (m_program >= 0 && static_cast<unsigned>(m_program) < fmt->nb_programs) {
        const AVProgram* p = fmt->programs[m_program];
        for (unsigned k = 0; k < p->nb_stream_indexes; ++k) {
            // Entries beyond the stream table are dropped here, so callers can index fmt->streams
            // with the results unchecked.
            if (p->stream_index[k] < fmt->nb_streams)
                out.push_back(static_cast<int>(p->stream_index[k]));
        }
    } else {
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

uint32_t CZMDemuxer::CountKind(Kind kind) const
{
    uint32_t n = 0;
    for (int i : CurrentStreams()) {
        if (IsKind(i, kind))
            ++n;
    }
    return n;
}

// Replaces the choice for one kind and rebuilds its parameters from nothing. The index must be -1
// (none) or a valid stream, since it is used below without a range check.
void CZMDemuxer::Choose(Kind kind, int streamIndex)
{
    m_index[kind] = streamIndex;
    m_params[kind] = ZMStreamParams();
    if (kind == kAudio) {
        m_standIns.Clear();
        // The ordinal is the number of usable sound streams before the chosen one: with video 0,
        // sound 1 and sound 2, choosing stream 2 gives 1. It stays -1 when nothing is chosen or
        // the stream is not among the current ones.
        m_soundOrdinal = -1;
        int seen = 0;
        for (int i : CurrentStreams()) {
            if (i == streamIndex) {
                m_soundOrdinal = seen;
                break;
            }
            seen += IsKind(i, kAudio) ? 1 : 0;
        }
    }
    if (streamIndex < 0 || !m_format)
        return;
    const AVStream* st = m_format->streams[streamIndex];
    m_params[kind].FromStream(st);
    m_params[kind].timesRestart = TimesMayJump() == 1;
    if (kind == kVideo)
        m_params[kind].videoInfo = MakeVideoStreamInfo(st, CZMBase::GetVideoFilterFlag(2));
    if (kind == kAudio)
        FindStandInSound();
}

// Gives the subtitle parameters the size of the chosen video. It must run after Choose, which
// replaces the parameters and with them any size set earlier. Without both a video and a subtitle
// nothing changes.
void CZMDemuxer::UpdateSubtlSourceSize()
{
    if (m_index[kVideo] < 0 || m_index[kSubtl] < 0)
        return;
    AVCodecParameters* video = m_params[kVideo].codecpar.get();
    AVCodecParameters* subtl = m_params[kSubtl].codecpar.get();
    if (!video || !subtl)
        return;
    subtl->width = video->width;
    subtl->height = video->height;
}

// The returned text belongs to the stream's dictionary and must not be freed. An unchosen kind has
// index -1 and so gives null. With flags 0 the whole key must match, ignoring case.
const char* CZMDemuxer::StreamMeta(int streamIndex, const char* key) const
{
    if (!m_format || !key || streamIndex < 0 || static_cast<unsigned>(streamIndex) >= m_format->nb_streams)
        return nullptr;
    const AVDictionaryEntry* e = av_dict_get(m_format->streams[streamIndex]->metadata, key, nullptr, 0);
    return e ? e->value : nullptr;
}

const char* CZMDemuxer::GetVideoMetaData(const char* key)
{
    // m_index is read after the wait because the walk can change which streams are chosen;
    // SettleWalk compares them before and after for that reason.
    AwaitWalk();
    return StreamMeta(m_index[kVideo], key);
}

const char* CZMDemuxer::GetAudioMetaData(const char* key)
{
    AwaitWalk();
    return StreamMeta(m_index[kAudio], key);
}

const char* CZMDemuxer::GetSubtlMetaData(const char* key)
{
    AwaitWalk();
    return StreamMeta(m_index[kSubtl], key);
}

// The first hit wins, from the chosen program to the container to the chosen sound stream, where
// formats such as Ogg keep their tags. The format is used unchecked, so the file must be open.
const char* CZMDemuxer::FindMetaData(const char* key)
{
    const AVFormatContext* fmt = m_format.get();
    if (m_program >= 0 && static_cast<unsigned>(m_program) < fmt->nb_programs) {
        if (const AVDictionaryEntry* e = av_dict_get(fmt->programs[m_program]->metadata, key, nullptr, 0))
            return e->value;
    }
    if (const AVDictionaryEntry* e = av_dict_get(fmt->metadata, key, nullptr, 0))
        return e->value;
    return GetAudioMetaData(key);
}

const char* CZMDemuxer::GetStreamMetaData(const char* key)
{
    AwaitWalk();
    if (!IsOpen() || !key)
        return nullptr;
    // This answer is not text but the address of the packet's data pointer, so the caller has to
    // cast it back and dereference it to reach the picture. All streams are searched, not just
    // those of the program.
    if (std::strcmp(key, "cover_image") == 0) {
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            AVStream* st = m_format->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                return reinterpret_cast<const char*>(&st->attached_pic.data);
        }
        return nullptr;
    }
    // ID3v2.3 and v2.2 frame names stand in for the year and the date.
    const char* names[3] = {key, nullptr, nullptr};
    if (std::strcmp(key, "year") == 0) {
        names[1] = "TYER";
        names[2] = "TYE";
    } else if (std::strcmp(key, "date") == 0) {
        names[1] = "TDAT";
        names[2] = "TDA";
    }
    // Each name is looked up in every place before the next is tried, so a "year" tag on the sound
    // stream beats a TYER tag on the container.
    for (const char* name : names) {
        if (!name)
            break;
        if (const char* v = FindMetaData(name))
            return v;
    }
    return nullptr;
}

uint32_t CZMDemuxer::HasVideo()
{
    return m_index[kVideo] >= 0 ? 1 : 0;
}

uint32_t CZMDemuxer::HasAudio()
{
    return m_index[kAudio] >= 0 ? 1 : 0;
}

uint32_t CZMDemuxer::HasSubtl()
{
    return m_index[kSubtl] >= 0 ? 1 : 0;
}

const char* CZMDemuxer::GetProgrName()
{
    AwaitWalk();
    if (!IsOpen() || m_program < 0 || !ZMFormatIs(m_format.get(), "mpegts") ||
        static_cast<unsigned>(m_program) >= m_format->nb_programs)
        return nullptr;
    const AVDictionary* meta = m_format->programs[m_program]->metadata;
    const AVDictionaryEntry* e = av_dict_get(meta, "service_name", nullptr, 0);
    if (!e)
        e = av_dict_get(meta, "service_provider", nullptr, 0);
    if (!e || !e->value)
        return nullptr;
    // The cleaned name is kept in a member so the returned pointer outlives this call. The next
    // successful call overwrites it, so a caller that needs the name longer must copy it.
    m_programName = ZMCleanDvbName(e->value);
    return m_programName.c_str();
}

uint32_t CZMDemuxer::GetProgrCount()
{
    AwaitWalk();
    if (!IsOpen())
        return 0;
    // A file without programs counts as one program holding all its streams.
    return m_format->nb_programs == 0 ? 1 : m_format->nb_programs;
}

uint32_t CZMDemuxer::GetVideoCount()
{
    AwaitWalk();
    return IsOpen() ? CountKind(kVideo) : 0;
}

uint32_t CZMDemuxer::GetAudioCount()
{
    AwaitWalk();
    return IsOpen() ? CountKind(kAudio) : 0;
}

uint32_t CZMDemuxer::GetSubtlCount()
{
    AwaitWalk();
    return IsOpen() ? CountKind(kSubtl) : 0;
}

// Here n is the position among the current streams of this kind, not a stream index. When there is
// no such stream the result is 0 and the present choice stays.
uint32_t CZMDemuxer::SetKindIndex(Kind kind, uint32_t n)
{
    if (!IsOpen())
        return 0;
    // Values with the top bit set, such as -1 passed as unsigned, switch the kind off.
    if (static_cast<int32_t>(n) < 0) {
        Choose(kind, -1);
        return 1;
    }
    uint32_t seen = 0;
    int target = -1;
    for (int i : CurrentStreams()) {
        if (!IsKind(i, kind))
            continue;
        // With video 0, sound 1, subtitle 2 and sound 3, asking for sound 1 passes stream 1 and
        // stops at stream 3.
        if (seen++ == n) {
            target = i;
            break;
        }
    }
    if (target < 0)
        return 0;
    if (target == m_index[kind])
        return 1;
    Choose(kind, target);
    // A new video brings a new size and a new subtitle starts without the video's, so both need
    // the copy. Sound does not affect it.
    if (kind != kAudio)
        UpdateSubtlSourceSize();
    return 1;
}

uint32_t CZMDemuxer::SetVideoIndex(uint32_t n)
{
    AwaitWalk();
    return SetKindIndex(kVideo, n);
}

uint32_t CZMDemuxer::SetAudioIndex(uint32_t n)
{
    AwaitWalk();
    return SetKindIndex(kAudio, n);
}

uint32_t CZMDemuxer::SetSubtlIndex(uint32_t n)
{
    AwaitWalk();
    return SetKindIndex(kSubtl, n);
}
