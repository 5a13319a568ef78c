#pragma once
// Sources whose time line is hard to get right (joined pieces that start at
// different times, a pause the opening samples miss, still periods in a VFR
// file), made by ffmpeg with the picture clock drawn into every picture, so
// a test reads each picture's content time from the picture itself. In every
// kind the content time is the time playing through shows the picture at: a
// join carries on where the piece before ended, a long pause is closed up.
//
// One table for every test that holds play, seek, step, split, conversion and
// length to one line; a new kind is one maker and one row.
#include <QString>

#include <cstdint>
#include <vector>

namespace linesources {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// With sound, a source has a tone burst (1 kHz) of kBeepLength at every
// multiple of kBeepEvery of content time, silence between: each burst's
// start says the content time of the sound there.
constexpr int64_t kBeepEvery = 500000;
constexpr int64_t kBeepLength = 30000;

struct Split {
    int64_t start = 0;  // µs on the line
    int64_t length = 0;
};

struct SourceKind {
    const char* name;
    // The source, without sound or with the tone bursts.
    QString (*make)(bool sound);
    // Line times (µs) of every picture playing through shows, in order; each
    // picture's clock reads its time.
    std::vector<int64_t> (*pictures)();
    // Line times sought (parked and playing) and split at.
    std::vector<int64_t> seeks;
    Split split;
    int64_t frame; // the source's picture period (µs)
};

// Two TS pieces of 2 s joined byte after byte: the first starts its times at
// 1.4 s (ffmpeg's default), the second at 0, before the first's start.
QString JoinedDifferentStarts(bool sound);
std::vector<int64_t> JoinedDifferentStartsPictures();
// Three TS pieces of 2 s joined byte after byte, each starting its times at
// 1.4 s, with the same stream ids: H.264, then MPEG-2, then H.264.
QString CodecChange(bool sound);
std::vector<int64_t> CodecChangePictures();
// A TS of 4 s at 25 fps whose pictures from 2 s on come 10.4 s late: a leap
// playback closes up, which falls between the opening's sample points.
QString MissedPause(bool sound);
std::vector<int64_t> MissedPausePictures();
// A TS of 10 s at 25 fps whose pictures from 5 s on come 10.2 s late, the
// second around the pause full of noise: its bytes hold little time, so the
// samples that straddle the pause see less than a leap.
QString HiddenPause(bool sound);
std::vector<int64_t> HiddenPausePictures();
// An MP4 at 60 fps whose pictures stop for 3 s after the first second (the
// last one stays on screen), then go on for another second.
QString StillPeriods(bool sound);
std::vector<int64_t> StillPeriodsPictures();

const std::vector<SourceKind>& Kinds();

// The picture a seek or split to line time t starts with, as its index in
// `pictures`: the first at or after t, unless that comes more than a picture
// period `frame` later (a still period): then the one on screen at t.
size_t ShownFor(const std::vector<int64_t>& pictures, int64_t t, int64_t frame);
// How many pictures begin before line time t.
size_t Before(const std::vector<int64_t>& pictures, int64_t t);
// A picture's clock (hundredths of a second) for its line time.
int ClockOf(int64_t lineTime);

}  // namespace linesources
