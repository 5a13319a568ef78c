#include "zmtimeline.h"

#include "base/zmbase.h"
#include "timeline/zmlineplace.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

void CZMTimeLine::Reset(bool jumpsAllowed, int64_t offset, const std::vector<ZMLinePlace>* places)
{
    m_jumpsAllowed = jumpsAllowed;
    Piece first;
    first.offset = jumpsAllowed ? offset : 0;
    m_pieces.assign(1, first);
    m_known.clear();
    if (jumpsAllowed && places && places->size() > 1) {
        const std::vector<ZMLinePlace>& pieces = *places;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const ZMLinePlace& p = pieces[k];
            // Byte positions rise from piece to piece, or they tell nothing.
            if (p.pos < 0 || (k > 0 && p.pos <= pieces[k - 1].pos)) {
                m_known.clear();
                break;
            }
            m_known.push_back(Known{p.pos, p.offset, p.runJoin});
        }
        // The run starts in the map's piece of that offset.
        for (size_t k = 0; k < m_known.size() && m_pieces[0].known < 0; ++k) {
            if (m_known[k].offset == first.offset)
                m_pieces[0].known = static_cast<int>(k);
        }
    }
    for (Stream& s : m_streams)
        s = Stream();
}

int CZMTimeLine::KnownAt(int64_t pos) const
{
    if (pos < 0 || m_known.empty())
        return -1;
    const auto after = std::upper_bound(m_known.begin(), m_known.end(), pos,
                                        [](int64_t p, const Known& k) { return p < k.pos; });
    // Before the first piece's first picture: the file's beginning, in it.
    return after == m_known.begin() ? 0 : static_cast<int>(after - m_known.begin() - 1);
}

size_t CZMTimeLine::PieceKnownAs(int known) const
{
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        if (m_pieces[i].known == known)
            return i;
    }
    return m_pieces.size();
}

size_t CZMTimeLine::PieceFor(int at, size_t from)
{
    const size_t j = PieceKnownAs(at);
    if (j < m_pieces.size())
        return j;
    // As far after the piece it left as the map lays them.
    Piece p;
    p.offset = m_known[static_cast<size_t>(at)].offset + m_pieces[from].offset -
               m_known[static_cast<size_t>(m_pieces[from].known)].offset;
    p.known = at;
    m_pieces.push_back(p);
    return m_pieces.size() - 1;
}

void CZMTimeLine::Jump(Stream& s, int64_t raw, int64_t pos, int64_t next, int64_t* t)
{
    const int current = m_pieces[s.piece].known;
    const int at = KnownAt(pos);
    if (current >= 0 && at > current + 1) {
        // The stream had nothing in the pieces between.
        s.piece = PieceFor(at, s.piece);
        *t = raw + m_pieces[s.piece].offset;
        return;
    }
    // The other stream met this jump first: the same piece keeps both where
    // they were to each other in the source.
    const int following = current >= 0 ? current + 1 : -1;
    const size_t j = following >= 0 ? PieceKnownAs(following) : s.piece + 1;
    const int64_t there = j < m_pieces.size() ? raw + m_pieces[j].offset : 0;
    if (j < m_pieces.size() && there > next - kLeapLimit && there < next + kLeapLimit) {
        s.piece = j;
        *t = there;
        return;
    }
    Piece p;
    p.offset = next - raw;
    if (at > current)
        p.known = at;
    else if (following >= 0 && static_cast<size_t>(following) < m_known.size() && at < 0)
        p.known = following;
    *t = next;
    if (p.known >= 0 && current >= 0) {
        // A piece the map laid out lies where the map has it, whichever
        // stream meets the join first: sound that runs on past the last
        // picture would otherwise move the pictures after the join.
        const int64_t laid = m_known[static_cast<size_t>(p.known)].offset + m_pieces[s.piece].offset -
                             m_known[static_cast<size_t>(current)].offset;
        if (raw + laid > next - kLeapLimit && raw + laid < next + kLeapLimit) {
            p.offset = laid;
            *t = raw + laid;
        }
    }
    m_pieces.push_back(p);
    s.piece = m_pieces.size() - 1;
}

int CZMTimeLine::RunEntered(const Stream& s, int64_t pos) const
{
    const int current = m_pieces[s.piece].known;
    const int at = KnownAt(pos);
    if (current < 0 || at <= current)
        return -1;
    for (int k = current + 1; k <= at; ++k) {
        if (m_known[static_cast<size_t>(k)].runJoin)
            return at;
    }
    return -1;
}

bool CZMTimeLine::OverlapsJoin(const Stream& s, Kind kind, int64_t t, int64_t next) const
{
    if (kind == kVideo)
        // Pictures in the order they are shown never share a time, nor go
        // back: a piece whose first picture has the time of the last one
        // before (or a little earlier) begins there, and is laid after it.
        return t <= s.last && s.step > 0;
    // Sound that begins before the sound before has ended, once the
    // pictures have begun a later piece: the pictures' line decides, and
    // the sound goes where they went (the decode stage holds such sound
    // until the pictures have passed it).
    const Stream& pictures = m_streams[kVideo];
    return pictures.seen && pictures.piece > s.piece && t + kSoundRounding < next;
}

uint64_t CZMTimeLine::Carry(uint64_t time, uint64_t length, Kind kind, int64_t pos)
{
    if (time == ZM_NOTIME || !m_jumpsAllowed || (kind != kVideo && kind != kAudio))
        return time;
    Stream& s = m_streams[kind];
    const Stream& other = m_streams[kind == kVideo ? kAudio : kVideo];
    const int64_t raw = static_cast<int64_t>(time);
    if (!s.seen) {
        // A stream that begins late begins in the piece the other one is in.
        s.piece = other.seen ? other.piece : 0;
        s.seen = true;
        // Its first frame may lie in another piece: a later one than the run
        // started in, the pieces between holding none of it, or an earlier
        // one than the other stream has reached (a decoder that holds
        // pictures back while the sound runs on into the next piece).
        const int at = KnownAt(pos);
        if (m_pieces[s.piece].known < 0)
            m_pieces[s.piece].known = at;
        else if (at >= 0 && at != m_pieces[s.piece].known)
            s.piece = PieceFor(at, s.piece);
        s.last = std::max<int64_t>(raw + m_pieces[s.piece].offset, 0);
        s.step = static_cast<int64_t>(length);
        return static_cast<uint64_t>(s.last);
    }
    int64_t t = raw + m_pieces[s.piece].offset;
    const int64_t next = s.last + s.step;
    if (t + kBackTolerance < s.last || t > next + kLeapLimit || OverlapsJoin(s, kind, t, next)) {
        Jump(s, raw, pos, next, &t);
        t = std::max<int64_t>(t, 0);
        s.last = t;
    } else if (const int entered = RunEntered(s, pos); entered >= 0) {
        s.piece = PieceFor(entered, s.piece);
        t = std::max<int64_t>(raw + m_pieces[s.piece].offset, 0);
        s.last = t;
    } else {
        if (kind == kVideo && m_pieces[s.piece].known < 0)
            m_pieces[s.piece].known = KnownAt(pos);
        // A step back within the tolerance is the source's own jitter.
        t = std::max<int64_t>(t, 0);
        if (length == 0 && t > s.last)
            s.step = t - s.last;
        s.last = std::max(s.last, t);
    }
    if (length > 0)
        s.step = static_cast<int64_t>(length);
    return static_cast<uint64_t>(t);
}

void CZMTimeLine::CarryFrame(void* frame, Kind kind)
{
    AVFrame* f = static_cast<AVFrame*>(frame);
    if (!f)
        return;
    uint64_t length = 0;
    if (kind == kAudio && f->nb_samples > 0 && f->sample_rate > 0)
        length = static_cast<uint64_t>(f->nb_samples) * 1000000u / static_cast<uint64_t>(f->sample_rate);
    const uint64_t time = CZMBase::GetFrameTime(f);
    const uint64_t carried = Carry(time, length, kind, f->pkt_pos);
    if (carried != time)
        CZMBase::SetFrameTime(f, carried);
}

int64_t CZMTimeLine::Offset(Kind kind) const
{
    if (kind != kVideo && kind != kAudio)
        return 0;
    return m_pieces[m_streams[kind].piece].offset;
}

uint64_t CZMTimeLine::OnLine(uint64_t time, Kind kind, int64_t pos) const
{
    if (time == ZM_NOTIME || !m_jumpsAllowed)
        return time;
    int64_t offset = Offset(kind);
    const int at = KnownAt(pos);
    if (at >= 0 && (kind == kVideo || kind == kAudio)) {
        // As far from the stream's current piece as the map lays them (PieceFor).
        const Piece& current = m_pieces[m_streams[kind].piece];
        const size_t met = PieceKnownAs(at);
        if (met < m_pieces.size())
            offset = m_pieces[met].offset;
        else if (current.known >= 0)
            offset = m_known[static_cast<size_t>(at)].offset + current.offset -
                     m_known[static_cast<size_t>(current.known)].offset;
    }
    return static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(time) + offset, 0));
}

int64_t CZMTimeLine::SoundOverlap(uint64_t time) const
{
    const Stream& s = m_streams[kAudio];
    if (time == ZM_NOTIME || !m_jumpsAllowed || !s.seen)
        return 0;
    const int64_t t = static_cast<int64_t>(time) + m_pieces[s.piece].offset;
    const int64_t next = s.last + s.step;
    return t + kSoundRounding < next && t + kBackTolerance >= s.last ? next - t : 0;
}

bool CZMTimeLine::PicturesReached(uint64_t time) const
{
    const Stream& v = m_streams[kVideo];
    return v.seen && v.last - m_pieces[v.piece].offset >= static_cast<int64_t>(time);
}
