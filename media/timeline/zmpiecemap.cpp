#include "zmpiecemap.h"

#include "timeline/zmtimeline.h"

#include <algorithm>

void CZMPieceMap::Clear()
{
    m_runs.clear();
    m_keys.clear();
    m_pieces.clear();
    m_lastDecoded = kUnknown;
    m_length = 0;
    m_beginning = 0;
}

void CZMPieceMap::Add(int64_t pos, int64_t pts, int64_t dts, int64_t length, bool key)
{
    // Decoding times run on steadily inside a run whatever the reordering;
    // where they go back, pieces were joined, and the decoder shows all of
    // the one before first.
    const int64_t decoded = dts != kUnknown ? dts : pts;
    if (decoded == kUnknown)
        return;
    if (m_runs.empty() || decoded + CZMTimeLine::kBackTolerance < m_lastDecoded) {
        m_runs.emplace_back();
        m_lastDecoded = decoded;
    }
    m_lastDecoded = std::max(m_lastDecoded, decoded);
    if (pts == kUnknown)
        return;
    Run& run = m_runs.back();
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

void CZMPieceMap::Finish(bool sound)
{
    m_pieces.clear();
    m_keys.clear();
    m_length = 0;
    const CZMTimeLine::Kind kind = sound ? CZMTimeLine::kAudio : CZMTimeLine::kVideo;
    CZMTimeLine line;
    line.Reset(true);
    int64_t last = 0;
    int64_t step = 0;
    bool any = false;
    for (Run& run : m_runs) {
        // A piece that starts with the run starts at its first packet read,
        // whichever is shown first.
        int64_t runPos = -1;
        for (const Shown& s : run.shown) {
            if (s.pos >= 0) {
                runPos = s.pos;
                break;
            }
        }
        std::stable_sort(run.shown.begin(), run.shown.end(),
                         [](const Shown& a, const Shown& b) { return a.pts < b.pts; });
        bool runStart = true;
        for (const Shown& s : run.shown) {
            const uint32_t jumps = line.Jumps();
            const int64_t t =
                static_cast<int64_t>(line.Carry(static_cast<uint64_t>(s.pts), sound ? s.length : 0, kind));
            if (m_pieces.empty() || line.Jumps() != jumps) {
                Piece p;
                p.lineStart = t;
                p.sourceStart = s.pts;
                p.offset = line.Offset(kind);
                p.pos = runStart && runPos >= 0 ? runPos : s.pos;
                m_pieces.push_back(p);
            }
            runStart = false;
            if (s.start) {
                KeyFrame k;
                k.line = t;
                k.pos = s.pos;
                k.offset = line.Offset(kind);
                m_keys.push_back(k);
            }
            // Sound frames last their own length; a picture lasts until the
            // next, as far as the last two were apart.
            if (sound)
                step = s.length;
            else if (any && t > last)
                step = t - last;
            last = t;
            any = true;
        }
    }
    // The line only runs forward.
    std::stable_sort(m_keys.begin(), m_keys.end(), [](const KeyFrame& a, const KeyFrame& b) { return a.line < b.line; });
    m_length = any ? std::max<int64_t>(last + step, 0) : 0;
    m_runs.clear();
    m_runs.shrink_to_fit();
}

void CZMPieceMap::Find(int64_t line, int64_t* pos, int64_t* offset) const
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
