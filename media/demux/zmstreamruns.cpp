/*
 * Cuts the units of a walk into pieces as they come. See looks for the unit's stream in the last
 * piece, then adds it, updates it or starts a new piece through Cut; SettleBeside may cut later,
 * at a position remembered from an earlier unit. Only the last piece is open, and m_quiet and
 * m_heardAt run in step with its streams by index. Pieces is asked after the last unit, as it
 * settles a sound still pending.
 */
#include "zmstreamruns.h"

#include <algorithm>

// A codec of 0, or a width or sample rate not above 0, tells nothing and is no change. Aspects are
// compared crosswise, so 16:11 and 32:22 agree (both products are 352).
bool CZMStreamRuns::Differ(const ZMEsParams& a, const ZMEsParams& b)
{
    if (a.codec != 0 && b.codec != 0 && a.codec != b.codec)
        return true;
    if (a.width > 0 && b.width > 0 &&
        (a.width != b.width || a.height != b.height || a.aspectNum * b.aspectDen != b.aspectNum * a.aspectDen))
        return true;
    return a.sampleRate > 0 && b.sampleRate > 0 && (a.sampleRate != b.sampleRate || a.channels != b.channels);
}

// What `a` already tells is not overwritten. Width brings height and aspect with it, and the rate
// its channels, so a group is not mixed from two units.
void CZMStreamRuns::Fill(ZMEsParams* a, const ZMEsParams& b)
{
    if (a->codec == 0)
        a->codec = b.codec;
    if (a->width == 0 && b.width > 0) {
        a->width = b.width;
        a->height = b.height;
        a->aspectNum = b.aspectNum;
        a->aspectDen = b.aspectDen;
    }
    if (a->sampleRate == 0 && b.sampleRate > 0) {
        a->sampleRate = b.sampleRate;
        a->channels = b.channels;
    }
}

// Times win over the count where both are known: a sound last met at picture time 2000000 is quiet
// once a picture reaches 2500000. A step back as long counts too, so times that restart do not
// keep a sound heard. Without times, 12 pictures' units decide.
bool CZMStreamRuns::Quiet(size_t i) const
{
    if (m_heardAt[i] != kNoTime && m_lastPicture != kNoTime) {
        const int64_t d = m_lastPicture - m_heardAt[i];
        return d >= kQuietTime || d <= -kQuietTime;
    }
    return m_quiet[i] >= kQuiet;
}

const std::vector<ZMPiece>& CZMStreamRuns::Pieces()
{
    SettleBeside(true);
    return m_pieces;
}

void CZMStreamRuns::SettleBeside(bool atEnd)
{
    if (!m_beside.pending || m_pieces.empty())
        return;
    ZMPiece& last = m_pieces.back();
    std::vector<size_t> heard; // their places in the last piece's streams
    for (size_t i = 0; i < last.streams.size(); ++i) {
        const ZMPieceStream& s = last.streams[i];
        if (s.kind == AVMEDIA_TYPE_AUDIO &&
            std::find(m_beside.heard.begin(), m_beside.heard.end(), s.id) != m_beside.heard.end()) {
            // One of them still heard leaves the question open for a later picture.
            if (!atEnd && !Quiet(i))
                return;
            heard.push_back(i);
        }
    }
    // With sound 1 playing and sound 2 begun at byte 5000, the last piece ends at 5000 with the
    // pictures and sound 1, and the next begins there with the pictures and sound 2.
    m_beside.pending = false;
    // A held change names its stream by index in the old last piece, and the split may shift those
    // indexes.
    m_change.pending = false;
    // The new sound's piece, from where it began: the others' piece ends there.
    ZMPiece next;
    next.from = m_beside.pos;
    next.to = -1;
    std::vector<int> quiet;
    std::vector<int64_t> heardAt;
    ZMPiece head = last;
    head.to = m_beside.pos;
    head.streams.clear();
    for (size_t i = 0; i < last.streams.size(); ++i) {
        const ZMPieceStream& s = last.streams[i];
        const bool before = std::find(heard.begin(), heard.end(), i) != heard.end();
        const bool begun = s.kind == AVMEDIA_TYPE_AUDIO && s.id == m_beside.id;
        if (!begun)
            head.streams.push_back(s);
        if (!before) {
            next.streams.push_back(s);
            quiet.push_back(m_quiet[i]);
            heardAt.push_back(m_heardAt[i]);
        }
    }
    // Written before push_back, which may move the pieces and leave `last` dangling.
    last = std::move(head);
    m_pieces.push_back(std::move(next));
    m_quiet = std::move(quiet);
    m_heardAt = std::move(heardAt);
}

void CZMStreamRuns::Cut(int64_t pos, bool dropQuiet)
{
    // A cut of its own comes first: a sound begun beside others is left
    // to play beside them.
    m_beside.pending = false;
    m_change.pending = false;
    ZMPiece next;
    next.from = pos;
    next.to = -1;
    std::vector<int> quiet;
    std::vector<int64_t> heardAt;
    const ZMPiece& last = m_pieces.back();
    for (size_t i = 0; i < last.streams.size(); ++i) {
        // Pictures are kept however long they have been away. With dropQuiet false each stream
        // keeps its index, which See relies on after a change of parameters.
        if (dropQuiet && last.streams[i].kind == AVMEDIA_TYPE_AUDIO && Quiet(i))
            continue;
        next.streams.push_back(last.streams[i]);
        quiet.push_back(m_quiet[i]);
        heardAt.push_back(m_heardAt[i]);
    }
    m_pieces.back().to = pos;
    m_pieces.push_back(std::move(next));
    m_quiet = std::move(quiet);
    m_heardAt = std::move(heardAt);
    m_pictures = 0;
    // The new piece's run without sound is measured from the latest picture.
    m_firstPicture = m_lastPicture;
}

void CZMStreamRuns::See(int64_t pos, int id, AVMediaType kind, const ZMEsParams& params, int64_t time, bool header)
{
    if (kind != AVMEDIA_TYPE_VIDEO && kind != AVMEDIA_TYPE_AUDIO)
        return;
    if (m_pieces.empty()) {
        ZMPiece first;
        first.from = pos;
        first.to = -1;
        m_pieces.push_back(std::move(first));
        m_quiet.clear();
        m_heardAt.clear();
        m_pictures = 0;
        m_firstPicture = m_lastPicture = kNoTime;
    }
    if (kind == AVMEDIA_TYPE_VIDEO) {
        ++m_pictures;
        // Counted up for each stream of the piece; the picture's own is set back to 0 further
        // down.
        for (int& q : m_quiet)
            ++q;
        if (time != kNoTime) {
            m_lastPicture = time;
            if (m_firstPicture == kNoTime)
                m_firstPicture = time;
        }
        SettleBeside(false);
    }
    // Taken after SettleBeside, which may have added a piece.
    std::vector<ZMPieceStream>* streams = &m_pieces.back().streams;
    auto it = std::find_if(streams->begin(), streams->end(),
                           [&](const ZMPieceStream& s) { return s.id == id && s.kind == kind; });
    if (it == streams->end()) {
        // A sound that begins where the one before went quiet, or where the
        // piece has run on without any, begins a piece of its own.
        if (kind == AVMEDIA_TYPE_AUDIO) {
            bool heard = false, any = false;
            for (size_t i = 0; i < streams->size(); ++i) {
                if ((*streams)[i].kind != AVMEDIA_TYPE_AUDIO)
                    continue;
                any = true;
                heard = heard || !Quiet(i);
            }
            const bool runOn = m_firstPicture != kNoTime && m_lastPicture != kNoTime
                                   ? m_lastPicture - m_firstPicture >= kQuietTime ||
                                         m_lastPicture - m_firstPicture <= -kQuietTime
                                   : m_pictures >= kQuiet;
            if ((any && !heard) || (!any && runOn)) {
                Cut(pos, true);
                // Cut added a piece, so the pointer has to be taken again.
                streams = &m_pieces.back().streams;
            } else if (any && !m_beside.pending) {
                m_beside.pending = true;
                m_beside.pos = pos;
                m_beside.id = id;
                m_beside.heard.clear();
                for (size_t i = 0; i < streams->size(); ++i) {
                    if ((*streams)[i].kind == AVMEDIA_TYPE_AUDIO && !Quiet(i))
                        m_beside.heard.push_back((*streams)[i].id);
                }
            }
        }
        ZMPieceStream s;
        s.id = id;
        s.kind = kind;
        s.params = params;
        s.headerAt = header ? pos : -1;
        streams->push_back(s);
        m_quiet.push_back(0);
        m_heardAt.push_back(m_lastPicture);
        return;
    }
    const size_t i = size_t(it - streams->begin());
    // One heard before a sound begun beside it is met again: both play.
    if (m_beside.pending && kind == AVMEDIA_TYPE_AUDIO &&
        std::find(m_beside.heard.begin(), m_beside.heard.end(), id) != m_beside.heard.end())
        m_beside.pending = false;
    m_quiet[i] = 0;
    m_heardAt[i] = m_lastPicture;
    // A frame header where a unit may begin inside a frame can be bytes that
    // only look like one: a change is taken once the next telling agrees.
    const bool confirm = kind == AVMEDIA_TYPE_AUDIO && !header;
    if (confirm && m_change.pending && m_change.stream == i && params.sampleRate > 0 &&
        !Differ(it->params, params))
        m_change.pending = false; // told as before: that one was misread
    if (Differ(it->params, params)) {
        // Say the rate was 44100 and a unit at byte 1000 tells 48000: it is held. If the next
        // telling is 48000 too, the cut falls at 1000, not at that later unit; 44100 drops the
        // held change, and a third rate takes its place.
        if (confirm && !(m_change.pending && m_change.stream == i && !Differ(m_change.params, params) &&
                         params.sampleRate > 0)) {
            m_change = Change{true, i, pos, params};
            return;
        }
        if (confirm)
            pos = m_change.pos;
        Cut(pos, false);
        ZMPieceStream& s = m_pieces.back().streams[i];
        s.params = params;
        s.headerAt = header ? pos : -1;
        return;
    }
    Fill(&it->params, params);
    // The first codec header's place stays; a later one that agrees does not move it.
    if (header && it->headerAt < 0)
        it->headerAt = pos;
}
