/*
 * Measures a disc's roundness by flood filling the bright area around a picture's middle and
 * dividing the sides of its bounding box. For a file, ffprobe's size and sample aspect give the
 * square-pixel frame size, ffmpeg scales every picture to it as raw gray bytes, and the buffer is
 * cut into frames measured one by one. Raw video carries no frame boundaries, so the size asked of
 * the scale filter and the size used for cutting must be the same.
 */
#include "disc_shape.h"

#include "ffprobe_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace discshape {

std::optional<double> DiscShape(int width, int height, const std::function<int(int x, int y)>& level)
{
    // The bright pixels joined to the picture's middle, which the disc
    // covers in any frame it is padded into: not the clock's blocks, which
    // bars may push below the picture's top rows.
    const auto bright = [&](int x, int y) { return level(x, y) > 150; };
    if (width <= 0 || height <= 0 || !bright(width / 2, height / 2))
        return std::nullopt;
    std::vector<char> seen(size_t(width) * height, 0);
    std::vector<std::pair<int, int>> todo{{width / 2, height / 2}};
    // Pixels are marked when queued, not when taken out, so none enters the list twice.
    seen[size_t(height / 2) * width + width / 2] = 1;
    int left = width, right = -1, top = height, bottom = -1;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height)
                continue;
            char& s = seen[size_t(n[1]) * width + n[0]];
            if (!s && bright(n[0], n[1])) {
                s = 1;
                todo.emplace_back(n[0], n[1]);
            }
        }
    }
    // Fewer than nine rows is too little to count as a disc.
    if (bottom - top < 8)
        return std::nullopt;
    // Both edges are inclusive, hence the + 1: columns 10 to 49 over rows 20 to 59 give 40 / 40 =
    // 1.0.
    return double(right - left + 1) / double(bottom - top + 1);
}

std::vector<double> DiscShapes(const QString& path)
{
    const QJsonObject v = testsupport::probeFirstStream(path, "video");
    int width = v.value("width").toInt(), height = v.value("height").toInt();
    const QStringList sar = v.value("sample_aspect_ratio").toString().split(':');
    // Height stays and width takes the aspect, an odd result going up to even: 720 at 32:27 gives
    // 853, then 854. A missing or zero aspect leaves the width alone.
    if (sar.size() == 2 && sar[0].toInt() > 0 && sar[1].toInt() > 0)
        width = (width * sar[0].toInt() / sar[1].toInt() + 1) / 2 * 2;
    QByteArray gray;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough", "-vf",
                                       QString("scale=%1:%2,setsar=1").arg(width).arg(height), "-f", "rawvideo",
                                       "-pix_fmt", "gray", "-"},
                            &gray);
    std::vector<double> shapes;
    const qsizetype size = qsizetype(width) * height;
    // Without a probed size the step would be 0 and the loop endless; an incomplete last frame is
    // left out.
    for (qsizetype at = 0; size > 0 && at + size <= gray.size(); at += size) {
        const auto* p = reinterpret_cast<const uint8_t*>(gray.constData() + at);
        // A picture without a disc still adds an entry, so indexes keep matching the pictures.
        shapes.push_back(DiscShape(width, height, [&](int x, int y) { return p[y * width + x]; }).value_or(0));
    }
    return shapes;
}

}  // namespace discshape
