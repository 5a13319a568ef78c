#pragma once
// Pictures that carry their own content time: a row of black and white
// blocks across the top of each picture, drawn by ffmpeg's geq filter when a
// test makes its source and read back from whatever picture the engine hands
// out. A test can then say exactly which source picture was shown, converted
// or skipped, whatever time stamps the file or the engine put on it.
//
// The row starts with a block that is always white, so that a black or
// empty picture reads as no clock rather than as time 0. After it comes the
// picture's time in hundredths of a second (ffmpeg's T at the moment the
// filter ran, rounded), kBits bits, most significant block on the left, in
// the top kClockRows rows: up to 327.67 s. The blocks are 16 (black) or 235
// (white) in luma, far enough apart to survive lossy coding and scaling.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pictureclock {

constexpr int kBlocks = 16;          // the start block, then the bits
constexpr int kBits = kBlocks - 1;
constexpr int kClockRows = 8;
constexpr int kMinimumWidth = 64;   // 4 pixels a block

// A geq filter that draws the clock and fills the rest of the picture with
// `body`, a geq luma expression (X, Y, T, N, W, H are geq's own).
QString Filter(const QString& body = "128");

// A picture padded into a frame of another shape (black bars above and
// below, or either side, centred) is read inside its bars.

// The clock of a picture handed out as 8-bit BGRA (or BGR0) rows.
std::optional<int> ReadBgra(const uint8_t* pixels, int width, int height, int stride);
// The clock of a picture given as its 8-bit luma plane.
std::optional<int> ReadLuma(const uint8_t* luma, int width, int height, int stride);

// The clock of every picture ffmpeg decodes from a file's video, in the
// order it shows them (none repeated or dropped on the way out), read at
// width x height (the picture scaled there); -1 for a picture without one.
std::vector<int> ReadFile(const QString& path, int width, int height);

// The clock's value in seconds.
inline double Seconds(int hundredths) { return hundredths / 100.0; }

}  // namespace pictureclock
