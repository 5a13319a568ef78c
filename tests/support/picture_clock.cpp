#include "picture_clock.h"

#include "ffprobe_json.h"

#include <functional>

namespace pictureclock {

QString Filter(const QString& body) {
    // Block 0 (leftmost) is white; block b > 0 shows bit kBits-b of round(T*100).
    const QString bit = QString("if(lt(X*%2,W),1,mod(floor(floor(T*100+0.5)/pow(2,%1-floor(X*%2/W))),2))")
                            .arg(kBits)
                            .arg(kBlocks);
    return QString("geq=lum='if(lt(Y,%1),16+219*%2,%3)':cb=128:cr=128").arg(kClockRows).arg(bit, body);
}

namespace {

// How many dark rows (or columns) a picture begins with: the bar a picture
// padded into a frame of another shape has. A picture with a clock begins
// with the white start block in both directions, so it has none of its own.
int DarkLead(int lines, int across, const std::function<int(int line, int at)>& level) {
    int dark = 0;
    for (; dark < lines / 2; ++dark)
        for (int at = 0; at < across; ++at)
            if (level(dark, at) > 40) return dark;
    return dark;
}

// Samples the middle of each block; a picture without a clean black/white
// row or without the white start block (no clock, a black picture, or a
// picture out of place) gives no value. A picture padded with bars
// (letterbox or pillarbox, centred) is read inside them.
std::optional<int> Read(int width, int height, const std::function<int(int x, int y)>& level) {
    const int top = DarkLead(height, width, [&](int y, int x) { return level(x, y); });
    const int left = DarkLead(width, height, [&](int x, int y) { return level(x, y); });
    const int shownWidth = width - 2 * left, shownHeight = height - 2 * top;
    if (shownWidth < kMinimumWidth || shownHeight < kClockRows) return std::nullopt;
    int value = 0;
    for (int b = 0; b < kBlocks; ++b) {
        const int x0 = b * shownWidth / kBlocks, x1 = (b + 1) * shownWidth / kBlocks;
        const int x = left + (x0 + x1) / 2;
        const int y = top + kClockRows / 2 * shownHeight / height;
        const int v = level(x, y);
        if (v > 40 && v < 215) return std::nullopt;
        if (b == 0) {
            if (v < 215) return std::nullopt;
            continue;
        }
        value = value * 2 + (v >= 215 ? 1 : 0);
    }
    return value;
}

}  // namespace

std::optional<int> ReadBgra(const uint8_t* pixels, int width, int height, int stride) {
    if (!pixels) return std::nullopt;
    return Read(width, height, [&](int x, int y) {
        const uint8_t* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        return (p[0] + 2 * p[1] + p[2]) / 4;
    });
}

std::optional<int> ReadLuma(const uint8_t* luma, int width, int height, int stride) {
    if (!luma) return std::nullopt;
    // Limited range: 16 and 235 stretched to 0 and 255 before the test.
    return Read(width, height, [&](int x, int y) {
        const int v = luma[static_cast<size_t>(y) * stride + x];
        return (v - 16) * 255 / 219;
    });
}

std::vector<int> ReadFile(const QString& path, int width, int height) {
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:v:0",
                                       "-fps_mode", "passthrough", "-vf", QString("scale=%1:%2").arg(width).arg(height),
                                       "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                            &out);
    const int size = width * height * 4;
    std::vector<int> clocks;
    for (int at = 0; at + size <= out.size(); at += size)
        clocks.push_back(
            ReadBgra(reinterpret_cast<const uint8_t*>(out.constData() + at), width, height, width * 4).value_or(-1));
    return clocks;
}

}  // namespace pictureclock
