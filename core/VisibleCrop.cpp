#include "core/VisibleCrop.h"

#include <algorithm>
#include <utility>

namespace selbrin {
namespace {

// Beyond this the picture is drawn whole: no crop is worth the risk of overflow.
constexpr int64_t kLargest = int64_t{1} << 24;

struct Span {
    int64_t sourceStart, sourceEnd;  // source pixels kept, in the turned picture
    int64_t targetStart, targetEnd;  // where they go, converted
    int64_t drawnEnd;                // targetEnd cut to the display rectangle
};

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The length the whole picture is converted to on one axis: a whole multiple of its natural
// length, where the display length is that or one pixel less; else the display length.
int64_t ConvertedLength(int64_t length, int64_t natural) {
    if (natural <= 0 || length % natural == 0) return length;
    if ((length + 1) % natural == 0) return length + 1;
    return length;
}

// One axis: the display span [start, start + length) shows `pixels` source pixels; [seenStart,
// seenEnd) of it is visible (clipped to the span; empty when nothing is). reversed: the decoded
// picture runs the other way along this axis, so that its offsets align at the span's end.
Span PlanAxis(int64_t start, int64_t length, int64_t seenStart, int64_t seenEnd, int64_t pixels, int64_t natural,
              int64_t align, bool reversed) {
    const int64_t converted = ConvertedLength(length, natural);
    int64_t first = 0;
    int64_t last = pixels;
    if (seenStart < seenEnd) {
        first = FloorDiv((seenStart - start) * pixels, converted);
        // Where the span's end shows, so does the picture's: the pixel it is cut by is not worth
        // a crop of its own.
        if (seenEnd < start + length) last = std::min(pixels, CeilDiv((seenEnd - start) * pixels, converted));
        if (reversed) {
            last = pixels - FloorDiv(pixels - last, align) * align;
        } else {
            first = FloorDiv(first, align) * align;
        }
    }
    // Each kept source edge goes where it falls in the whole picture, rounded to the nearest pixel.
    const auto place = [&](int64_t sourceEdge) {
        return start + FloorDiv(2 * sourceEdge * converted + pixels, 2 * pixels);
    };
    const int64_t targetEnd = place(last);
    return {first, last, place(first), targetEnd, std::min(targetEnd, start + length)};
}

DisplayRect Narrow(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
            static_cast<int32_t>(bottom)};
}

}  // namespace

CropPlan PlanVisibleCrop(const DisplayRect& display, const DisplayRect& visible, PictureSize decoded,
                         PictureSize natural, int turns, int32_t align) {
    CropPlan whole;
    whole.source = {0, 0, std::max(0, decoded.width), std::max(0, decoded.height)};
    whole.target = whole.drawn = display;
    const int64_t displayWidth = int64_t{display.right} - display.left;
    const int64_t displayHeight = int64_t{display.bottom} - display.top;
    if (decoded.width <= 0 || decoded.height <= 0 || align <= 0 || displayWidth <= 0 || displayHeight <= 0 ||
        turns < 0 || turns > 3)
        return whole;
    if (displayWidth > kLargest || displayHeight > kLargest || decoded.width > kLargest || decoded.height > kLargest ||
        align > kLargest)
        return whole;
    const bool sideways = turns % 2 != 0;
    const int64_t pixelsAcross = sideways ? decoded.height : decoded.width;
    const int64_t pixelsDown = sideways ? decoded.width : decoded.height;
    // Which way the decoded picture runs along each axis of the shown one.
    const bool acrossReversed = turns == 1 || turns == 2;
    const bool downReversed = turns == 2 || turns == 3;

    int64_t seenLeft = std::max<int64_t>(display.left, visible.left);
    int64_t seenTop = std::max<int64_t>(display.top, visible.top);
    int64_t seenRight = std::min<int64_t>(display.right, visible.right);
    int64_t seenBottom = std::min<int64_t>(display.bottom, visible.bottom);
    if (seenLeft >= seenRight || seenTop >= seenBottom) seenLeft = seenRight = seenTop = seenBottom = 0;
    const Span x =
        PlanAxis(display.left, displayWidth, seenLeft, seenRight, pixelsAcross, natural.width, align, acrossReversed);
    const Span y =
        PlanAxis(display.top, displayHeight, seenTop, seenBottom, pixelsDown, natural.height, align, downReversed);

    CropPlan plan;
    plan.crop = x.sourceStart > 0 || x.sourceEnd < pixelsAcross || y.sourceStart > 0 || y.sourceEnd < pixelsDown;
    plan.target = Narrow(x.targetStart, y.targetStart, x.targetEnd, y.targetEnd);
    plan.drawn = Narrow(x.targetStart, y.targetStart, x.drawnEnd, y.drawnEnd);
    // Back to the decoded picture's own coordinates.
    const auto decodedSpan = [](const Span& span, int64_t pixels, bool reversed) {
        return reversed ? std::pair{pixels - span.sourceEnd, pixels - span.sourceStart}
                        : std::pair{span.sourceStart, span.sourceEnd};
    };
    const auto [acrossStart, acrossEnd] = decodedSpan(x, pixelsAcross, acrossReversed);
    const auto [downStart, downEnd] = decodedSpan(y, pixelsDown, downReversed);
    plan.source = sideways ? Narrow(downStart, acrossStart, downEnd, acrossEnd)
                           : Narrow(acrossStart, downStart, acrossEnd, downEnd);
    return plan;
}

}  // namespace selbrin
