#pragma once
// Where a fragmented MP4's tracks run, from its own fragments ('moof'):
// its movie box may give no length (all ones, or nothing), and libavformat
// reads only the fragments an index names, or the first.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct ZMFragmentSpan {
    int track = 0;     // the track id (AVStream::id in libavformat's MP4 reader)
    int64_t first = 0; // decoding time of its first fragment's first sample
    int64_t end = 0;   // where its last fragment's last sample ends
    // Its first sample's composition offset: where it is shown after its
    // decoding time (0 where the run gives none).
    int64_t firstOffset = 0;
};

// The spans of the fragments met one after another in a walk over the
// file's top-level boxes (ZMWalkMp4).
class CZMFragmentSpanCount {
public:
    // The movie box's body before the fragments: its tracks' default sample
    // durations. Only the first one given counts.
    void Movie(const std::vector<uint8_t>& movie);
    // One fragment's header: the body of a 'moof' box.
    void Fragment(const uint8_t* body, size_t size);
    // One span per track the fragments hold, in the track's own time scale;
    // empty where there were none.
    std::vector<ZMFragmentSpan> Spans() const;

    struct Track {
        bool seen = false;
        int64_t first = 0;
        int64_t end = 0;
        int64_t firstOffset = 0;
    };

private:
    bool m_movieTaken = false;
    std::map<int, uint32_t> m_defaults; // track id -> sample duration
    std::map<int, Track> m_tracks;
};
