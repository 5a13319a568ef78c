/*
 * Presents a byte range of a shared stream to libavformat as if it were a complete file, and hands
 * out the packets found in it one at a time. OpenRange builds the chain of range, I/O context and
 * format context; Open or OpenWhole then picks the streams, and Keep has the others discarded.
 * libavformat calls back into ReadRange and SeekRange, which count from the range's start, while
 * packets leave with positions in the whole file. ReadNext fills the one-packet look-ahead that
 * Peek shows and Take gives away; the two start methods scan with it, then empty it and seek.
 */
#include "zmpiecereader.h"

#include "base/izmstream.h"
#include "demux/zmformatinput.h"
#include "demux/zmstreamio.h"
#include "services/zmlog.h"

#include <algorithm>
#include <cstdio>
#include <vector>

CZMPieceReader::~CZMPieceReader() = default;

int CZMPieceReader::ReadRange(void* opaque, uint8_t* buf, int size)
{
    Range* r = static_cast<Range*>(opaque);
    if (!r || !buf || size < 0)
        return -1;
    // What is left bounds the read, so no byte of the next piece reaches the demuxer.
    const int64_t left = r->to - r->from - r->pos;
    if (left <= 0)
        return AVERROR_EOF;
    const uint64_t resume = r->input->GetPos();
    if (r->input->Seek(static_cast<uint64_t>(r->from + r->pos)) != 1)
        return AVERROR(EIO);
    const uint32_t n = r->input->Read(buf, static_cast<uint32_t>(std::min<int64_t>(size, left)));
    // Asked before the stream is moved again, so that the answer is about this read.
    const bool failed = n == 0 && r->input->ReadFailed();
    // The reader of the whole file reads on where it stood.
    r->input->Seek(resume);
    if (n == 0)
        return failed ? AVERROR(EIO) : AVERROR_EOF;
    r->pos += n;
    return static_cast<int>(n);
}

int64_t CZMPieceReader::SeekRange(void* opaque, int64_t offset, int whence)
{
    Range* r = static_cast<Range*>(opaque);
    if (!r)
        return -1;
    const int64_t length = r->to - r->from;
    int64_t base = 0;
    // AVSEEK_FORCE is a flag added to whence; it is masked out to leave the plain mode.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = r->pos;
        break;
    case SEEK_END:
        base = length;
        break;
    // A question about the size, not a move: r->pos stays as it is.
    case AVSEEK_SIZE:
        return length;
    default:
        return -1;
    }
    // In a range 1000 to 5000, SEEK_END with offset -188 gives 3812, and the next read starts at
    // file byte 4812. The end itself is a valid position; a read there returns AVERROR_EOF.
    const int64_t pos = base + offset;
    if (pos < 0 || pos > length)
        return -1;
    r->pos = pos;
    return pos;
}

bool CZMPieceReader::OpenRange(IZMStream* input, const AVInputFormat* format, int64_t from, int64_t to, bool parsed)
{
    if (!input || !format || from < 0 || to <= from)
        return false;
    m_range.reset(new Range{input, from, to, 0});
    ZMAVMemPtr<uint8_t> buffer(static_cast<uint8_t*>(av_malloc(ZM_STREAM_IO_ALLOC)));
    if (!buffer)
        return false;
    m_io.reset(avio_alloc_context(buffer.get(), ZM_STREAM_IO_BUFFER, 0, m_range.get(), &ReadRange, nullptr,
                                  &SeekRange));
    if (!m_io)
        return false;
    buffer.release(); // the context owns it now
    {
        // It starts where the piece's packets do, ahead of the piece's first
        // tables: what libavformat says about the bytes before is no news.
        ZMQuietLog quiet;
        m_format = ZMOpenFormatInput(m_io.get(), format);
        // Set before the stream info is read, since that step reads packets too and would
        // otherwise run them through the parsers.
        if (m_format && !parsed)
            m_format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
        if (m_format && avformat_find_stream_info(m_format.get(), nullptr) < 0)
            m_format.reset();
    }
    if (!m_format)
        return false;
    m_next = ZMMakePacket();
    return m_next != nullptr;
}

// Needs the indexes chosen first: a stream none of them names gives no more packets.
void CZMPieceReader::Keep()
{
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const int index = static_cast<int>(i);
        if (index != m_index && index != m_video && index != m_sound)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }
}

bool CZMPieceReader::Open(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t from,
                          int64_t to, bool parsed)
{
    if (!OpenRange(input, format, from, to, parsed))
        return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream* st = m_format->streams[i];
        if (st->codecpar->codec_type == stream.type && st->id == stream.id)
            m_index = static_cast<int>(i);
    }
    Keep();
    return m_index >= 0;
}

bool CZMPieceReader::OpenWhole(IZMStream* input, const AVInputFormat* format, int64_t from, int64_t to, bool parsed)
{
    if (!OpenRange(input, format, from, to, parsed))
        return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVMediaType type = m_format->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && m_video < 0)
            m_video = static_cast<int>(i);
        else if (type == AVMEDIA_TYPE_AUDIO && m_sound < 0)
            m_sound = static_cast<int>(i);
    }
    // The scans for a start look at this stream alone, so a piece with pictures starts at a
    // picture's key frame.
    m_index = m_video >= 0 ? m_video : m_sound;
    Keep();
    return m_index >= 0;
}

const AVStream* CZMPieceReader::StreamAt(int index) const
{
    return m_format && index >= 0 && static_cast<unsigned>(index) < m_format->nb_streams ? m_format->streams[index]
                                                                                          : nullptr;
}

const AVStream* CZMPieceReader::Stream() const
{
    return m_format && m_index >= 0 ? m_format->streams[m_index] : nullptr;
}

bool CZMPieceReader::ReadNext()
{
    av_packet_unref(m_next.get());
    m_hasNext = false;
    while (!m_ended) {
        if (av_read_frame(m_format.get(), m_next.get()) < 0) {
            m_ended = true;
            break;
        }
        const int index = m_next->stream_index;
        // Checked here too, as a stream that turns up after Keep ran is not discarded. An index of
        // -1 stands for a stream not kept and must match nothing.
        if (index == m_index || (index >= 0 && (index == m_video || index == m_sound))) {
            // The demuxer counts from the range's start: 376 in a range from 1000 becomes 1376. A
            // negative position means unknown and stays so.
            if (m_next->pos >= 0)
                m_next->pos += m_range->from;
            m_hasNext = true;
            break;
        }
        av_packet_unref(m_next.get());
    }
    return m_hasNext;
}

void CZMPieceReader::StartAt(int64_t pos)
{
    if (!m_format || m_index < 0)
        return;
    // The piece's own key frames: the reader of the whole file flagged
    // them as its codec saw them.
    int64_t start = 0;
    // At or before the range's start there is nothing to scan, and start stays 0.
    if (pos > m_range->from) {
        m_ended = false;
        while (ReadNext() && m_next->pos < pos) {
            // With the range from 1000 and pos 9000, key frames at 3000 and 7000 leave start at
            // 6000, counted inside the range. A packet without a position neither ends the scan
            // nor serves as a start.
            if (m_next->stream_index == m_index && (m_next->flags & AV_PKT_FLAG_KEY) && m_next->pos >= 0)
                start = m_next->pos - m_range->from;
        }
    }
    av_packet_unref(m_next.get());
    m_hasNext = false;
    // The scan has read past the start, so the demuxer goes back by bytes. If that fails the
    // reader counts as ended, and Peek returns null.
    m_ended = av_seek_frame(m_format.get(), -1, start, AVSEEK_FLAG_BYTE) < 0;
}

void CZMPieceReader::StartAtTime(int64_t us)
{
    if (!m_format || m_index < 0)
        return;
    const AVRational base = m_format->streams[m_index]->time_base;
    int64_t start = 0;
    // Scans from the range's first byte, wherever the reader stood before.
    if (av_seek_frame(m_format.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
        m_ended = false;
        m_hasNext = false;
        while (ReadNext()) {
            const int64_t shown = m_next->pts != AV_NOPTS_VALUE ? m_next->pts : m_next->dts;
            if (m_next->stream_index != m_index || shown == AV_NOPTS_VALUE)
                continue;
            // Past the time by more than a reordering's reach: no later
            // key frame is shown before it.
            const int64_t t = av_rescale_q(shown, base, AV_TIME_BASE_Q);
            if (t > us + AV_TIME_BASE)
                break;
            // For us = 10000000 and key frames shown at 8, 9.5 and 10.4 seconds, the one at 9.5 is
            // kept; the scan goes on until a time above 11 seconds.
            if ((m_next->flags & AV_PKT_FLAG_KEY) && m_next->pos >= 0 && t <= us)
                start = m_next->pos - m_range->from;
        }
    }
    av_packet_unref(m_next.get());
    m_hasNext = false;
    m_ended = av_seek_frame(m_format.get(), -1, start, AVSEEK_FLAG_BYTE) < 0;
}

// Only peeks, so the packet is still there for Take. It may belong to either kept stream, hence
// the time base of its own stream.
int64_t CZMPieceReader::FirstTime()
{
    const AVPacket* pkt = Peek();
    if (!pkt)
        return AV_NOPTS_VALUE;
    const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    const AVStream* st = StreamOf(pkt);
    return t == AV_NOPTS_VALUE || !st ? AV_NOPTS_VALUE : av_rescale_q(t, st->time_base, AV_TIME_BASE_Q);
}

const AVPacket* CZMPieceReader::Peek()
{
    if (!m_format || m_index < 0)
        return nullptr;
    // Reads only when nothing is held, so repeated calls show the same packet until Take.
    if (!m_hasNext && !ReadNext())
        return nullptr;
    return m_next.get();
}

void CZMPieceReader::Take(AVPacket* pkt)
{
    // What pkt held is released first; it comes back empty when no packet was waiting, as Take
    // itself reads nothing.
    av_packet_unref(pkt);
    if (!m_hasNext)
        return;
    av_packet_move_ref(pkt, m_next.get());
    m_hasNext = false;
}
