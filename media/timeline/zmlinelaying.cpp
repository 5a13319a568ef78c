#include "zmlinelaying.h"

#include "timeline/zmtimeline.h"

#include <algorithm>
#include <set>

namespace {

// Stretches of the two streams whose times lie this close are one piece's,
// where they share bytes too: a multiplexer interleaves its streams within
// far less.
constexpr int64_t kSharedTimes = 1000000;
// How many pictures after its decoding time a picture may be shown.
constexpr int64_t kReorderedPictures = 16;

} // namespace

void CZMLineLaying::Clear()
{
    for (Track& track : m_tracks)
        track = Track();
    for (std::vector<Stretch>& stretches : m_stretches)
        stretches.clear();
    m_laid.clear();
    m_keys.clear();
    m_pieces.clear();
    m_length = 0;
    m_beginning = 0;
    m_runJoins.clear();
}

void CZMLineLaying::Add(int64_t pos, int64_t pts, int64_t dts, int64_t length, bool key, bool sound)
{
    Track& track = m_tracks[sound ? 1 : 0];
    // Decoding times run on steadily inside a run whatever the reordering;
    // where they go back, pieces were joined, and the decoder shows all of
    // the one before first.
    const int64_t decoded = dts != kUnknown ? dts : pts;
    if (decoded == kUnknown)
        return;
    if (track.runs.empty() || decoded + CZMTimeLine::kBackTolerance < track.lastDecoded) {
        track.runs.emplace_back();
        track.lastDecoded = decoded;
    }
    track.lastDecoded = std::max(track.lastDecoded, decoded);
    Run& run = track.runs.back();
    if (!sound) {
        ++run.pictures;
        if (run.firstDecoded == kUnknown || decoded < run.firstDecoded)
            run.firstDecoded = decoded;
    }
    if (pts == kUnknown) {
        if (!sound)
            run.untimed.push_back(decoded);
        return;
    }
    Shown s;
    s.pts = pts;
    s.pos = pos;
    s.length = length;
    // A key frame without its presentation time may follow pictures shown
    // before it (an open GOP): a reader cannot start there. Of key frames
    // close together one is enough.
    if (key && pos >= 0 &&
        (run.lastStart == kUnknown || pts < run.lastStart || pts >= run.lastStart + kKeyFrameSpacing)) {
        s.start = true;
        run.lastStart = pts;
    }
    run.shown.push_back(s);
}

std::vector<CZMLineLaying::Stretch> CZMLineLaying::Stretches(Track& track, bool sound,
                                                             const std::vector<int64_t>& joins,
                                                             std::vector<KeyFrame>* keys)
{
    std::vector<Stretch> stretches;
    const CZMTimeLine::Kind kind = sound ? CZMTimeLine::kAudio : CZMTimeLine::kVideo;
    CZMTimeLine line;
    line.Reset(true);
    int64_t last = 0;
    int64_t step = 0;
    bool any = false;
    size_t nextJoin = 0;
    for (Run& run : track.runs) {
        // A stretch that starts with the run starts at its first packet
        // read, whichever is shown first.
        int64_t runPos = -1;
        for (const Shown& s : run.shown) {
            if (s.pos >= 0) {
                runPos = s.pos;
                break;
            }
        }
        std::stable_sort(run.shown.begin(), run.shown.end(),
                         [](const Shown& a, const Shown& b) { return a.pts < b.pts; });
        // A picture without a presented time has the decoding time the
        // reader counted on from the last timed one: it is shown as far
        // after it as the run's first picture is shown after the first
        // decoded (the decoder's reordering delay), or at the first free
        // place after that (a reference picture is shown after the B
        // pictures decoded after it, which the reader times). A pause
        // inside a PES is then found after the pictures decoded before it,
        // as playing through shows them, not in the room the pause leaves.
        if (!sound && !run.untimed.empty() && !run.shown.empty() && run.firstDecoded != kUnknown) {
            const int64_t delay = std::max<int64_t>(run.shown.front().pts - run.firstDecoded, 0);
            int64_t step = 0;
            for (size_t k = 1; k < run.shown.size(); ++k) {
                const int64_t d = run.shown[k].pts - run.shown[k - 1].pts;
                if (d > 0 && (step == 0 || d < step))
                    step = d;
            }
            std::set<int64_t> taken;
            for (const Shown& s : run.shown)
                taken.insert(s.pts);
            const auto free = [&](int64_t t) {
                const auto near = taken.lower_bound(t - step / 2);
                return near == taken.end() || *near > t + step / 2;
            };
            for (int64_t decoded : run.untimed) {
                int64_t t = decoded + delay;
                for (int64_t k = 0; step > 0 && k <= kReorderedPictures; ++k) {
                    const int64_t c = t + k * step;
                    if (free(c)) {
                        t = c;
                        break;
                    }
                }
                taken.insert(t);
                Shown untimed;
                untimed.pts = t;
                run.shown.push_back(untimed);
            }
            std::stable_sort(run.shown.begin(), run.shown.end(),
                             [](const Shown& a, const Shown& b) { return a.pts < b.pts; });
        }
        bool runStart = true;
        for (const Shown& s : run.shown) {
            const uint32_t jumps = line.Jumps();
            const int64_t t =
                static_cast<int64_t>(line.Carry(static_cast<uint64_t>(s.pts), sound ? s.length : 0, kind));
            bool joined = false;
            while (s.pos >= 0 && nextJoin < joins.size() && s.pos >= joins[nextJoin]) {
                joined = !stretches.empty();
                ++nextJoin;
            }
            if (stretches.empty() || line.Jumps() != jumps || joined) {
                Stretch st;
                st.pos = runStart && runPos >= 0 ? runPos : s.pos;
                st.lastPos = st.pos;
                st.start = s.pts;
                st.runJoin = joined;
                stretches.push_back(st);
            }
            runStart = false;
            // Packets split off a larger one (sound frames of one PES) have
            // no position of their own: a stretch starts at its first known.
            Stretch& current = stretches.back();
            if (current.pos < 0)
                current.pos = s.pos;
            current.lastPos = std::max(current.lastPos, s.pos);
            if (keys && s.start) {
                KeyFrame k;
                k.source = s.pts; // the piece's offset is added once the pieces are laid
                k.pos = s.pos;
                k.stretch = stretches.size() - 1;
                keys->push_back(k);
            }
            // Sound frames last their own length; a picture lasts until the
            // next, as far as the last two were apart.
            // The step into another run is no picture's length.
            if (sound)
                step = s.length;
            else if (any && t > last && !(joined && line.Jumps() == jumps))
                step = t - last;
            last = t;
            any = true;
            current.end = s.pts + step;
        }
    }
    track.runs.clear();
    track.runs.shrink_to_fit();
    return stretches;
}

bool CZMLineLaying::SamePiece(const Stretch& sound, const Stretch& pictures)
{
    // A multiplexer holds one stream's packets back for a while: in a file
    // shorter than that, all of one stream's may come after all of the
    // other's, which then lies wholly within the hold of the later one's start.
    const bool heldBack = (sound.pos > pictures.lastPos && pictures.end <= sound.start + kSharedTimes) ||
                          (pictures.pos > sound.lastPos && sound.end <= pictures.start + kSharedTimes);
    const bool bytes = sound.pos < 0 || pictures.pos < 0 ||
                       (sound.pos <= pictures.lastPos && pictures.pos <= sound.lastPos) || heldBack;
    return bytes && sound.start <= pictures.end + kSharedTimes && pictures.start <= sound.end + kSharedTimes;
}

void CZMLineLaying::Finish()
{
    m_pieces.clear();
    m_keys.clear();
    m_laid.clear();
    m_length = 0;
    const bool pictures = !m_tracks[0].runs.empty();
    std::vector<Stretch>* stretches = m_stretches;
    stretches[0] = Stretches(m_tracks[0], false, m_runJoins, pictures ? &m_keys : nullptr);
    stretches[1] = Stretches(m_tracks[1], true, m_runJoins, pictures ? nullptr : &m_keys);

    // Each picture stretch is a piece, with the sound stretch that shares
    // its bytes and times; a sound stretch that shares none is a piece of
    // its own (the pictures drop out there), laid in byte order.
    std::vector<Laid>& laid = m_laid;
    for (size_t i = 0; i < stretches[0].size(); ++i) {
        Laid l;
        l.stretch[0] = static_cast<int>(i);
        l.pos = stretches[0][i].pos;
        laid.push_back(l);
    }
    bool ordered = true;
    for (size_t j = 0; j < stretches[1].size(); ++j) {
        const Stretch& sound = stretches[1][j];
        size_t k = 0;
        while (k < laid.size() && !(laid[k].stretch[0] >= 0 && laid[k].stretch[1] < 0 &&
                                    SamePiece(sound, stretches[0][static_cast<size_t>(laid[k].stretch[0])])))
            ++k;
        if (k == laid.size()) {
            // Without byte positions a piece of sound alone has no place
            // among the pictures'.
            if (pictures && sound.pos < 0) {
                ordered = false;
                continue;
            }
            laid.emplace_back();
        }
        laid[k].stretch[1] = static_cast<int>(j);
        if (laid[k].pos < 0 || (sound.pos >= 0 && sound.pos < laid[k].pos))
            laid[k].pos = sound.pos;
    }
    if (ordered)
        std::stable_sort(laid.begin(), laid.end(), [](const Laid& a, const Laid& b) { return a.pos < b.pos; });
    Lay();
}

void CZMLineLaying::SetPictures(size_t piece, int64_t start, int64_t end)
{
    // Readers start at the sound's key frames in a file without pictures,
    // which a picture stretch would turn away from.
    if (piece >= m_laid.size() || m_stretches[0].empty() || start == kUnknown ||
        (end != kUnknown && end <= start))
        return;
    if (m_laid[piece].stretch[0] < 0) {
        if (end == kUnknown)
            return;
        // The map's reader found none of its pictures.
        Stretch st;
        st.pos = m_laid[piece].pos;
        st.lastPos = st.pos;
        m_stretches[0].push_back(st);
        m_laid[piece].stretch[0] = static_cast<int>(m_stretches[0].size() - 1);
    }
    Stretch& st = m_stretches[0][static_cast<size_t>(m_laid[piece].stretch[0])];
    st.start = start;
    if (end != kUnknown)
        st.end = end;
    Lay();
}

void CZMLineLaying::Lay()
{
    const std::vector<ZMLinePlace> given = std::move(m_pieces);
    m_pieces.clear();
    m_length = 0;
    std::vector<Stretch>* stretches = m_stretches;
    const std::vector<Laid>& laid = m_laid;
    // A piece carries on where a stream it shares with the piece before
    // ends, the pictures' first; where it shares none, where the piece
    // before ends.
    int64_t end[2] = {0, 0};
    size_t last[2] = {0, 0};
    bool seen[2] = {false, false};
    int64_t pieceEnd = 0;
    for (size_t k = 0; k < laid.size(); ++k) {
        int by = -1;
        int64_t earliest = 0;
        bool any = false;
        for (int x = 0; x < 2; ++x) {
            if (laid[k].stretch[x] < 0)
                continue;
            const Stretch& st = stretches[x][static_cast<size_t>(laid[k].stretch[x])];
            if (by < 0 && k > 0 && seen[x] && last[x] == k - 1)
                by = x;
            if (!any || st.start < earliest)
                earliest = st.start;
            any = true;
        }
        ZMLinePlace p;
        if (by >= 0)
            p.offset = end[by] - stretches[by][static_cast<size_t>(laid[k].stretch[by])].start;
        else if (k > 0)
            p.offset = pieceEnd - earliest;
        p.pos = k < given.size() ? given[k].pos : laid[k].pos;
        p.codec = k < given.size() ? given[k].codec : 0;
        p.sourceStart = earliest;
        p.lineStart = std::max<int64_t>(earliest + p.offset, 0);
        for (int x = 0; x < 2; ++x)
            p.runJoin = p.runJoin || (laid[k].stretch[x] >= 0 &&
                                      stretches[x][static_cast<size_t>(laid[k].stretch[x])].runJoin);
        pieceEnd = p.lineStart;
        for (int x = 0; x < 2; ++x) {
            if (laid[k].stretch[x] < 0)
                continue;
            Stretch& st = stretches[x][static_cast<size_t>(laid[k].stretch[x])];
            st.piece = k;
            end[x] = st.end + p.offset;
            last[x] = k;
            seen[x] = true;
            pieceEnd = std::max(pieceEnd, end[x]);
        }
        m_length = std::max(m_length, pieceEnd);
        m_pieces.push_back(p);
    }
    // Readers start at the pictures' key frames, at the sound's where there
    // are no pictures.
    const std::vector<Stretch>& keyed = stretches[stretches[0].empty() ? 1 : 0];
    for (KeyFrame& k : m_keys) {
        k.offset = m_pieces[keyed[k.stretch].piece].offset;
        k.line = k.source + k.offset;
    }
    // The line only runs forward.
    std::stable_sort(m_keys.begin(), m_keys.end(), [](const KeyFrame& a, const KeyFrame& b) { return a.line < b.line; });
}

void CZMLineLaying::Find(int64_t line, int64_t* pos, int64_t* offset) const
{
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), line,
                                        [](int64_t t, const KeyFrame& k) { return t < k.line; });
    if (after == m_keys.begin()) {
        *pos = m_beginning;
        *offset = 0;
        return;
    }
    *pos = (after - 1)->pos;
    *offset = (after - 1)->offset;
}
