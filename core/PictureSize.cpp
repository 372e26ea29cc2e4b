/*
 * Works out the size at which a movie picture is shown and how many threads decode it.
 * NaturalPictureSize first settles the size of the unturned picture in Upright, then swaps the
 * sides for an odd number of quarter turns. DecoderThreads goes by the stored pixel count alone.
 */
#include "core/PictureSize.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace selbrin {
namespace {

// The display aspects a picture of pixels that are not square is meant to have.
constexpr double kNominalAspects[] = {4.0 / 3.0, 16.0 / 9.0};
constexpr double kNominalTolerance = 0.01;

// Within 32 bits and at least one pixel.
int32_t Pixels(double value) { return static_cast<int32_t>(std::clamp(std::round(value), 1.0, 2147483647.0)); }

PictureSize Upright(PictureSize stored, double pixelAspect, PictureSize display) {
    // The negated comparison also catches NaN, which would pass a plain test for <= 0.
    if (!(pixelAspect > 0.0) || !std::isfinite(pixelAspect) || stored.width <= 0 || stored.height <= 0) return display;
    if (pixelAspect == 1.0) return display;
    const double aspect = static_cast<double>(stored.width) * pixelAspect / stored.height;
    for (const double nominal : kNominalAspects) {
        // Must come before the test for wide pixels below, as those can match too: 720 x 576 at
        // 64:45 has aspect 1.778 and becomes 1024 x 576.
        if (std::abs(aspect / nominal - 1.0) <= kNominalTolerance)
            return {Pixels(static_cast<double>(stored.height) * nominal), stored.height};
    }
    if (pixelAspect >= 1.0) return display;
    // Narrower than the stored width, so within 32 bits.
    return {Pixels(static_cast<double>(stored.width) * pixelAspect), stored.height};
}

}  // namespace

int QuarterTurns(int64_t degrees) {
    // The remainder keeps the sign of the angle, so 360 is added: -90 becomes 270, three turns.
    const int64_t turned = (degrees % 360 + 360) % 360;
    return turned % 90 == 0 ? static_cast<int>(turned / 90) : -1;
}

PictureSize NaturalPictureSize(PictureSize stored, double pixelAspect, PictureSize display, int64_t degrees) {
    PictureSize natural = Upright(stored, pixelAspect, display);
    if (const int turns = QuarterTurns(degrees); turns == 1 || turns == 3) std::swap(natural.width, natural.height);
    return natural;
}

int DecoderThreads(PictureSize stored) {
    constexpr int64_t kStandardDefinition = int64_t{720} * 576;
    if (stored.width <= 0 || stored.height <= 0) return 2;
    return stored.Pixels() <= kStandardDefinition ? 1 : 2;
}

}  // namespace selbrin
