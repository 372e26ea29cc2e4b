#include "core/VisibleCrop.h"

#include <algorithm>

namespace selbrin {
namespace {

// Beyond this the picture is drawn whole: no crop is worth the risk of overflow.
constexpr int64_t kLargest = int64_t{1} << 24;

struct Span {
    int64_t sourceStart, sourceEnd;  // source pixels kept
    int64_t targetStart, targetEnd;  // where they go
};

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// One axis: the display span [start, start + length) shows `pixels` source pixels; [seenStart,
// seenEnd) of it is visible (already clipped to the span).
Span PlanAxis(int64_t start, int64_t length, int64_t seenStart, int64_t seenEnd, int64_t pixels, int64_t align) {
    int64_t first = FloorDiv((seenStart - start) * pixels, length);
    int64_t last = CeilDiv((seenEnd - start) * pixels, length);
    first = FloorDiv(first, align) * align;
    last = std::min(pixels, CeilDiv(last, align) * align);
    // Each kept source edge goes where it falls in the whole picture, rounded to the nearest pixel.
    const auto place = [&](int64_t sourceEdge) {
        return start + FloorDiv(2 * sourceEdge * length + pixels, 2 * pixels);
    };
    return {first, last, place(first), place(last)};
}

}  // namespace

CropPlan PlanVisibleCrop(const DisplayRect& display, const DisplayRect& visible, int32_t width, int32_t height,
                         int32_t align) {
    const int64_t displayWidth = int64_t{display.right} - display.left;
    const int64_t displayHeight = int64_t{display.bottom} - display.top;
    if (width <= 0 || height <= 0 || align <= 0 || displayWidth <= 0 || displayHeight <= 0) return {};
    if (displayWidth > kLargest || displayHeight > kLargest || width > kLargest || height > kLargest ||
        align > kLargest)
        return {};
    const int64_t seenLeft = std::max<int64_t>(display.left, visible.left);
    const int64_t seenTop = std::max<int64_t>(display.top, visible.top);
    const int64_t seenRight = std::min<int64_t>(display.right, visible.right);
    const int64_t seenBottom = std::min<int64_t>(display.bottom, visible.bottom);
    if (seenLeft >= seenRight || seenTop >= seenBottom) return {};  // nothing seen: nothing to save
    const Span x = PlanAxis(display.left, displayWidth, seenLeft, seenRight, width, align);
    const Span y = PlanAxis(display.top, displayHeight, seenTop, seenBottom, height, align);
    if (x.sourceStart == 0 && x.sourceEnd == width && y.sourceStart == 0 && y.sourceEnd == height) return {};
    CropPlan plan;
    plan.crop = true;
    plan.source = {static_cast<int32_t>(x.sourceStart), static_cast<int32_t>(y.sourceStart),
                   static_cast<int32_t>(x.sourceEnd), static_cast<int32_t>(y.sourceEnd)};
    plan.target = {static_cast<int32_t>(x.targetStart), static_cast<int32_t>(y.targetStart),
                   static_cast<int32_t>(x.targetEnd), static_cast<int32_t>(y.targetEnd)};
    return plan;
}

}  // namespace selbrin
