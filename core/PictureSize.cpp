#include "core/PictureSize.h"

#include <algorithm>
#include <cmath>

namespace selbrin {

PictureSize NaturalPictureSize(PictureSize stored, double pixelAspect, PictureSize display) {
    if (!(pixelAspect > 0.0 && pixelAspect < 1.0) || stored.width <= 0 || stored.height <= 0) return display;
    // Narrower than the stored width, so within 32 bits; at least one pixel.
    const double width = std::max(1.0, std::round(static_cast<double>(stored.width) * pixelAspect));
    return {static_cast<int32_t>(width), stored.height};
}

int DecoderThreads(PictureSize stored) {
    constexpr int64_t kStandardDefinition = int64_t{720} * 576;
    if (stored.width <= 0 || stored.height <= 0) return 2;
    return stored.Pixels() <= kStandardDefinition ? 1 : 2;
}

}  // namespace selbrin
