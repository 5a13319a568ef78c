// Where the demultiplexer's file starts and how long it lasts: one rule for
// every container, the first picture or sound, and the end of the last.
#include "zmdemuxer.h"

#include "base/izmstream.h"
#include "demux/zmcontainername.h"
#include "demux/zmformatinput.h"
#include "demux/zmtimearith.h"
#include "demux/zmfragmentreach.h"
#include "demux/zmfragmentspans.h"
#include "demux/zmmp4encryption.h"
#include "demux/zmmp4walk.h"
#include "demux/zmunreadablelead.h"
#include "timeline/zmtimeline.h"

#include <algorithm>
#include <limits>

namespace {

// This is the lowest int64_t value, so a sum that reached it would be read as "no time".
constexpr int64_t kNoTime = AV_NOPTS_VALUE;

using zmtime::Earlier;
using zmtime::Later;
using zmtime::Less;
using zmtime::ValidTimeBase;

} // namespace

// Takes the earliest start and the latest end of the program's video and sound, in microseconds.
// Video from 1.0 to 11.0 s and sound from 0.9 to 10.9 s give 0.9 and 11.0 s. True only means that
// the program exists: either time may still be kNoTime, so callers must test both.
bool CZMDemuxer::ProgramTimes(int program, int64_t* start, int64_t* end) const
{
    *start = kNoTime;
    *end = kNoTime;
    const AVFormatContext* fmt = m_format.get();
    if (!fmt || program < 0 || static_cast<unsigned>(program) >= fmt->nb_programs)
        return false;
    const AVProgram* p = fmt->programs[program];
    for (unsigned k = 0; k < p->nb_stream_indexes; ++k) {
        const int index = static_cast<int>(p->stream_index[k]);
        if (p->stream_index[k] >= fmt->nb_streams || (!IsKind(index, kVideo) && !IsKind(index, kAudio)))
            continue;
        const AVStream* st = fmt->streams[index];
        // A duration can't be placed without a start, so such a stream contributes nothing.
        if (st->start_time == kNoTime || !ValidTimeBase(st->time_base))
            continue;
        const int64_t s = ZMToMicroseconds(st->start_time, st->time_base);
        if (s == kNoTime)
            continue;
        *start = Earlier(*start, s);
        const int64_t d = ZMToMicroseconds(st->duration, st->time_base);
        // The sum is formed only if it can't overflow. The lower bound is one above the minimum
        // because the minimum itself means kNoTime. A stream failing this test has still counted
        // towards the start.
        if (d != kNoTime && (d > 0 ? s <= std::numeric_limits<int64_t>::max() - d
                                   : s >= std::numeric_limits<int64_t>::min() + 1 - d))
            *end = Later(*end, s + d);
    }
    return true;
}

// Earliest start among the current video and sound streams. Subtitle and data streams are left
// out, which is why it can be later than the container's own start time.
int64_t CZMDemuxer::PicturesAndSoundStart() const
{
    int64_t start = kNoTime;
    for (int i : CurrentStreams()) {
        if (!IsKind(i, kVideo) && !IsKind(i, kAudio))
            continue;
        const AVStream* st = m_format->streams[i];
        if (st->start_time != kNoTime && ValidTimeBase(st->time_base))
            start = Earlier(start, ZMToMicroseconds(st->start_time, st->time_base));
    }
    return start;
}

// Last resort for the start of a MOV or MP4 file, used when neither the streams nor the container
// give one. It looks at the first index entry of the chosen video and sound only.
int64_t CZMDemuxer::FirstIndexedTime() const
{
    if (!ZMFormatBegins(m_format.get(), "mov"))
        return kNoTime;
    int64_t first = kNoTime;
    for (const int index : {m_index[kVideo], m_index[kAudio]}) {
        if (index < 0)
            continue;
        AVStream* st = m_format->streams[index];
        const AVIndexEntry* entry = avformat_index_get_entry(st, 0);
        if (!entry || !ValidTimeBase(st->time_base))
            continue;
        first = Earlier(first, ZMToMicroseconds(entry->timestamp, st->time_base));
    }
    return first;
}

// Finds where the fragments end when shown, matching spans to streams by track id. A non-negative
// `only` limits the search to that stream. *start is both input and output: a known value is kept,
// and kNoTime is replaced by the earliest fragment's time.
int64_t CZMDemuxer::FragmentsEnd(const std::vector<ZMFragmentSpan>& spans, int64_t* start, int only) const
{
    const AVFormatContext* fmt = m_format.get();
    if (!ZMFormatBegins(fmt, "mov"))
        return kNoTime;
    int64_t end = kNoTime;
    int64_t firstFragment = kNoTime;
    for (int i : CurrentStreams()) {
        if ((!IsKind(i, kVideo) && !IsKind(i, kAudio)) || (only >= 0 && i != only))
            continue;
        const AVStream* st = fmt->streams[i];
        const auto span = std::find_if(spans.begin(), spans.end(),
                                       [&](const ZMFragmentSpan& s) { return s.track == st->id; });
        if (span == spans.end() || !ValidTimeBase(st->time_base))
            continue;
        // A span from 20 to 30 s lasts 10 s; if the stream's first picture is shown at 20.08 s,
        // the end is 30.08 s.
        const int64_t first = ZMToMicroseconds(span->first, st->time_base);
        const int64_t length = Less(ZMToMicroseconds(span->end, st->time_base), first);
        firstFragment = Earlier(firstFragment, first);
        // Its pictures are shown as long as they are decoded, from where
        // the first is shown.
        const int64_t shown = st->start_time != kNoTime ? ZMToMicroseconds(st->start_time, st->time_base) : first;
        if (length != kNoTime && shown != kNoTime && shown <= std::numeric_limits<int64_t>::max() - length)
            end = Later(end, shown + length);
    }
    if (*start == kNoTime)
        *start = firstFragment;
    return end;
}

// One walk over the boxes serves the encryption check, the segment index check, the pieces and the
// fragment spans. Other formats return no spans and leave the members as they are.
std::vector<ZMFragmentSpan> CZMDemuxer::ReadMp4Boxes(IZMStream* stream)
{
    if (!ZMFormatBegins(m_format.get(), "mov"))
        return {};
    ZMMp4Walk boxes = ZMWalkMp4(stream);
    m_encryptedTracks = ZMEncryptedMp4Tracks(boxes);
    m_indexMisleads = ZMCheckSegmentIndex(boxes).misleads;
    // Pieces and spans are moved out last, since both checks above take the complete walk.
    m_mp4Joined = std::move(boxes.pieces);
    return std::move(boxes.spans);
}

// Sets m_startTime and m_duration from the chosen program if both its times are known, else by the
// MP4 rule, else from the container. The later branches set start and end afresh, so a half-filled
// answer from ProgramTimes does no harm.
void CZMDemuxer::ReadTimes(const std::vector<ZMFragmentSpan>& fragmentSpans, int64_t fallbackDuration)
{
    const AVFormatContext* fmt = m_format.get();
    int64_t start = kNoTime;
    int64_t end = kNoTime;
    int64_t duration = 0;
    // Cleared first so that an end found by an earlier reading can't survive into this one.
    m_pictureEnd = kNoTime;
    if (m_program >= 0 && ProgramTimes(m_program, &start, &end) && start != kNoTime && end != kNoTime) {
        duration = Less(end, start);
    } else if (ZMFormatBegins(fmt, "mov")) {
        // An MP4's times count from its presentation's start: its movie
        // length ends there, and a start later than 0 (an empty edit, a
        // segment cut from a long recording) is no part of the file.
        start = PicturesAndSoundStart();
        if (start == kNoTime)
            start = fmt->start_time != kNoTime ? fmt->start_time : FirstIndexedTime();
        end = FragmentsEnd(fragmentSpans, &start);
        m_fragmentResume.SetEnd(end);
        if (m_index[kVideo] >= 0) {
            // A copy is passed because FragmentsEnd may write to it, and the file's start must not
            // change here.
            int64_t pictures = start;
            m_pictureEnd = FragmentsEnd(fragmentSpans, &pictures, m_index[kVideo]);
        }
        if (end == kNoTime)
            end = fmt->duration != kNoTime ? fmt->duration : fallbackDuration;
        // Only a positive start shortens the length: an end of 15 s with a start of 5 s gives 10
        // s, while a start of -0.02 s leaves 15 s.
        duration = Less(end, std::max<int64_t>(start == kNoTime ? 0 : start, 0));
    } else {
        start = PicturesAndSoundStart();
        if (start == kNoTime)
            start = fmt->start_time;
        // The fallback is used as it is; only a container length is trimmed below. With the
        // container starting at 0, a length of 60 s and pictures from 2 s, 58 s remain.
        duration = fmt->duration != kNoTime ? fmt->duration : fallbackDuration;
        // The container's length counts from its own start, which a data or
        // subtitle stream may have put before the pictures and sound.
        if (duration != kNoTime && fmt->duration != kNoTime && fmt->start_time != kNoTime && start != kNoTime &&
            start > fmt->start_time)
            duration = Less(duration, start - fmt->start_time);
    }
    // An unknown start and an unknown or negative length both become 0, so kNoTime never reaches
    // these members.
    m_startTime = start != kNoTime ? start : 0;
    m_duration = duration != kNoTime && duration > 0 ? static_cast<uint64_t>(duration) : 0;
}

// Start times are handed over in each stream's own time base and may be kNoTime. The last field
// marks the chosen video.
std::vector<ZMTrackStart> CZMDemuxer::TrackStarts() const
{
    std::vector<ZMTrackStart> tracks;
    if (!IsOpen())
        return tracks;
    for (int i : CurrentStreams()) {
        if (!IsKind(i, kVideo) && !IsKind(i, kAudio))
            continue;
        const AVStream* st = m_format->streams[i];
        tracks.push_back(ZMTrackStart{st->id, st->time_base, st->start_time, i == m_index[kVideo]});
    }
    return tracks;
}

// Gives the chosen video's span relative to the file's start. With m_startTime at 1.0 s, pictures
// from 1.4 to 11.4 s give 0.4 to 10.4 s. An end in m_pictureEnd goes before the stream's own
// duration. The outputs may be written even when the result is false.
bool CZMDemuxer::PictureSpan(int64_t* start, int64_t* end) const
{
    if (!IsOpen() || m_index[kVideo] < 0)
        return false;
    const AVStream* st = m_format->streams[m_index[kVideo]];
    if (st->start_time == kNoTime || !ValidTimeBase(st->time_base))
        return false;
    const int64_t first = ZMToMicroseconds(st->start_time, st->time_base);
    int64_t last = m_pictureEnd;
    if (last == kNoTime && st->duration != kNoTime)
        last = ZMToMicroseconds(st->start_time + st->duration, st->time_base);
    *start = Less(first, m_startTime);
    *end = Less(last, m_startTime);
    return *start != kNoTime && *end != kNoTime && *end > *start;
}

// Finds the end of the pictures by reading the file's tail, for when m_pictureEnd is still
// unknown. It leaves the reader at the end, so the caller has to seek before reading on.
bool CZMDemuxer::ReadPictureSpan(int64_t* start, int64_t* end)
{
    if (!IsOpen() || m_index[kVideo] < 0 || m_pictureEnd != kNoTime || !m_stream || m_stream->CanSeek() != 1)
        return false;
    const AVStream* st = m_format->streams[m_index[kVideo]];
    if (st->start_time == kNoTime || !ValidTimeBase(st->time_base))
        return false;
    // The last pictures lie within the last few seconds, past the key
    // picture a seek lands on.
    constexpr uint64_t kTail = 3000000;
    if (Seek(m_duration > kTail ? m_duration - kTail : 0) != 1)
        return false;
    // A picture without its own length lasts a period of the stream's rate.
    const AVRational rate = m_params[kVideo].frameRate;
    // At 25/1 this is 40000 us. With an unknown rate it is 0, and a picture without a duration
    // then ends where it starts.
    const int64_t period = rate.num > 0 && rate.den > 0 ? av_rescale(AV_TIME_BASE, rate.den, rate.num) : 0;
    int64_t last = kNoTime;
    // The whole tail is read and the maximum kept, because packets come in decoding order and the
    // last one need not be shown last. Each packet is owned here and must be freed.
    while (AVPacket* pkt = static_cast<AVPacket*>(GetPacket())) {
        if (pkt->stream_index == m_index[kVideo] && pkt->pts != kNoTime)
            last = Later(last, pkt->pts + (pkt->duration > 0 ? pkt->duration : period));
        CZMBase::FreePacket(pkt);
    }
    // After a read error the true last picture may not have been seen, so nothing is stored.
    if (EndedByError() != 0 || last == kNoTime)
        return false;
    // Packets are timed from the file's start.
    m_pictureEnd = last + m_startTime;
    return PictureSpan(start, end);
}

void CZMDemuxer::FindUnreadableLead(IZMStream* stream)
{
    // Reset before any early return, so values from a previous file or reading don't linger.
    m_leadBytes = m_readableBytes = 0;
    m_leadTime = 0;
    if (!ZMFormatIs(m_format.get(), "mpegts") || stream->CanSeek() != 1)
        return;
    const uint64_t length = stream->GetLength();
    const uint64_t lead = ZMTsUnreadableLead(stream);
    // A lead as long as the whole stream would leave nothing readable, so it is ignored. Otherwise
    // both byte counts add up to the file's length.
    if (lead == 0 || lead >= length)
        return;
    m_leadBytes = lead;
    m_readableBytes = length - lead;
    HoldUnreadableLead();
}

void CZMDemuxer::HoldUnreadableLead()
{
    const int64_t span = m_duration > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                             ? 0
                             : static_cast<int64_t>(m_duration.load());
    // Forgetting the old hole makes SetLeadTime apply the full new one. This is right only while
    // m_startTime and m_duration do not yet include a hole.
    m_leadTime = 0;
    SetLeadTime(ZMLeadTime(m_leadBytes, m_readableBytes, span));
}

// Replaces the hole before the first packet and returns whether it changed. A time that is out of
// range counts as 0, which removes a hole already set.
bool CZMDemuxer::SetLeadTime(int64_t time)
{
    // A longer stretch is closed up, as the line closes it up between two
    // pieces (a leap).
    if (time <= 0 || time > CZMTimeLine::kLeapLimit || Less(m_startTime, time - m_leadTime) == kNoTime)
        time = 0;
    if (time == m_leadTime)
        return false;
    // Only the difference is applied, so repeated calls don't add up. From no hole to 2 s, a start
    // of 10 s becomes 8 s and a length of 60 s becomes 62 s; going on to 1.5 s gives 8.5 s and
    // 61.5 s.
    const int64_t change = time - m_leadTime;
    m_startTime -= change;
    m_duration = static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(m_duration.load()) + change, 0));
    m_fileDuration = static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(m_fileDuration) + change, 0));
    m_leadTime = time;
    CZMBase::DebugLog("demuxer: %llu bytes before the first packet, a hole of %lld us\r\n",
                      static_cast<unsigned long long>(m_leadBytes), static_cast<long long>(m_leadTime));
    return true;
}

bool CZMDemuxer::LeadTimeOnTheLine()
{
    // Pieces whose times restart: the pace is the line's, not the file's
    // own times'.
    if (m_leadBytes == 0 || !m_pieceList.HasJumps())
        return false;
    // The present hole is taken out of the line's length first, so the pace comes from the
    // readable bytes and their own time: 62 s with a hole of 2 s counts as 60 s.
    const int64_t readable = m_pieceList.Length() - m_leadTime;
    return SetLeadTime(ZMLeadTime(m_leadBytes, m_readableBytes, readable));
}

// Here the hole's share is taken from the full length, so nothing is subtracted and the byte count
// includes the lead.
void CZMDemuxer::LeadTimeOnKnownLine()
{
    // The line holds the hole at its own pace: all its bytes over all its time.
    if (m_leadBytes != 0)
        SetLeadTime(ZMLeadTime(m_leadBytes, m_leadBytes + m_readableBytes, m_pieceList.Length()));
}
