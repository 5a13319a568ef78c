#pragma once
// The shape of a bright round disc drawn into test pictures below the
// picture clock's rows: a picture shown in its shape keeps it round.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace discshape {

// The width over the height of the bright disc in a picture of `width` x
// `height` square pixels whose luma (or any one channel) `level` gives: the
// bright pixels joined to the picture's middle; none where there is no disc.
std::optional<double> DiscShape(int width, int height, const std::function<int(int x, int y)>& level);

// The disc's shape in every picture of a file as ffmpeg shows it: decoded
// and drawn in square pixels (its sample aspect applied); 0 for a picture
// without one.
std::vector<double> DiscShapes(const QString& path);

}  // namespace discshape
