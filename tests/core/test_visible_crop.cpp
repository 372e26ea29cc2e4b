/*
 * Checks, from a table of cases, how PlanVisibleCrop decides which part of a decoded picture to
 * convert and where to draw it when the window shows only part of the display rectangle. Each case
 * gives the rectangles, picture sizes and turn, and the expected plan: crop or not, source in
 * decoded pixels, target and drawn on the screen. Beyond the exact values, the test body checks
 * relations that must hold for every plan, so a new row with inconsistent expectations fails too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>

#include "core/VisibleCrop.h"

namespace selbrin {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// DisplayRect and outside the unnamed one. Without it, a failure would show the rectangle as raw
// bytes.
void PrintTo(const DisplayRect& r, std::ostream* os) {
    *os << r.left << "," << r.top << " .. " << r.right << "," << r.bottom;
}

namespace {

// The distance between these two does not fit in an int32_t, so a rectangle spanning them exposes
// a width computed in 32 bits.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Rectangles are half open: right and bottom lie one past the last pixel. decoded is the size
// before turning and natural the size as shown, so a quarter turn swaps them, 320 x 240 against
// 240 x 320. turns counts quarter turns, with -1 for an angle between them.
struct CropCase {
    const char* what;
    DisplayRect display, visible;
    PictureSize decoded, natural;
    int turns;
    bool crop;
    DisplayRect source, target, drawn;
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.what; }

class VisibleCropTable : public ::testing::TestWithParam<CropCase> {};

TEST_P(VisibleCropTable, KeepsWhatIsSeenWhereItLiesInTheWholePicture) {
    const CropCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // With 2 as the last argument, every cropped source in the table starts at an even column and
    // row. In the scale 2 case the window's left edge lies 101 screen pixels into the picture, at
    // column 50.5; the source starts at 50, which lands at -101 + 2 * 50 = -1. The right edge, 501
    // pixels in, rounds up to column 251 and lands at 401. For the half turn the start is counted
    // from the other side: 320 - 241 = 79 goes down to 78, and the extra column appears on the
    // right.
    const CropPlan plan = PlanVisibleCrop(c.display, c.visible, c.decoded, c.natural, c.turns, 2);
    EXPECT_EQ(plan.crop, c.crop);
    EXPECT_EQ(plan.source, c.source);
    EXPECT_EQ(plan.target, c.target);
    EXPECT_EQ(plan.drawn, c.drawn);
    // What is drawn is the top-left part of what is converted, and covers everything visible of
    // the display rectangle.
    EXPECT_EQ(plan.drawn.left, plan.target.left);
    EXPECT_EQ(plan.drawn.top, plan.target.top);
    EXPECT_LE(plan.drawn.right, plan.target.right);
    EXPECT_LE(plan.drawn.bottom, plan.target.bottom);
    // Built only from comparisons, so the case with the extreme coordinates cannot overflow here.
    const DisplayRect seen{std::max(c.display.left, c.visible.left), std::max(c.display.top, c.visible.top),
                           std::min(c.display.right, c.visible.right), std::min(c.display.bottom, c.visible.bottom)};
    // When display and visible do not overlap, the edges of seen are crossed or equal and bound
    // nothing, so there is nothing to cover.
    if (seen.left < seen.right && seen.top < seen.bottom) {
        EXPECT_LE(plan.drawn.left, seen.left);
        EXPECT_LE(plan.drawn.top, seen.top);
        EXPECT_GE(plan.drawn.right, seen.right);
        EXPECT_GE(plan.drawn.bottom, seen.bottom);
    }
}

// A case in three lines: its name; display, visible, decoded, natural, turns; crop, source,
// target, drawn.
// clang-format off
const CropCase kCases[] = {
    {"200 x 150 at scale 3 less a pixel, inside its window: whole, converted at scale 3 and cut",
     {20, 15, 619, 464}, {0, 0, 640, 480}, {200, 150}, {200, 150}, 0,
     false, {0, 0, 200, 150}, {20, 15, 620, 465}, {20, 15, 619, 464}},
    {"1280 x 720 centred at scale 1 less a pixel in 640 x 480: the visible pixels, unscaled",
     {-320, -120, 959, 599}, {0, 0, 640, 480}, {1280, 720}, {1280, 720}, 0,
     true, {320, 120, 960, 600}, {0, 0, 640, 480}, {0, 0, 640, 480}},
    {"1920 x 1080 likewise",
     {-640, -300, 1279, 779}, {0, 0, 640, 480}, {1920, 1080}, {1920, 1080}, 0,
     true, {640, 300, 1280, 780}, {0, 0, 640, 480}, {0, 0, 640, 480}},
    {"the cut column and row inside the window: converted to the picture's edges, then cut",
     {-700, 0, 579, 719}, {0, 0, 640, 720}, {1280, 720}, {1280, 720}, 0,
     true, {700, 0, 1280, 720}, {0, 0, 580, 720}, {0, 0, 579, 719}},
    {"320 x 240 less a pixel inside its window: whole",
     {40, 30, 359, 269}, {40, 30, 360, 270}, {320, 240}, {320, 240}, 0,
     false, {0, 0, 320, 240}, {40, 30, 360, 270}, {40, 30, 359, 269}},
    {"unscaled, even offsets: exactly the visible pixels",
     {-80, -60, 240, 180}, {0, 0, 160, 120}, {320, 240}, {320, 240}, 0,
     true, {80, 60, 240, 180}, {0, 0, 160, 120}, {0, 0, 160, 120}},
    {"odd offsets start at the even pixel before, one pixel beyond the window",
     {-81, -61, 239, 179}, {0, 0, 160, 120}, {320, 240}, {320, 240}, 0,
     true, {80, 60, 241, 181}, {-1, -1, 160, 120}, {-1, -1, 160, 120}},
    {"scale 2 less a pixel, larger than its window: converted at scale 2",
     {-101, -81, 538, 398}, {0, 0, 400, 300}, {320, 240}, {320, 240}, 0,
     true, {50, 40, 251, 191}, {-1, -1, 401, 301}, {-1, -1, 401, 301}},
    {"scale 2, the right part outside the window: cut on one axis only",
     {100, 0, 740, 480}, {0, 0, 640, 480}, {320, 240}, {320, 240}, 0,
     true, {0, 0, 270, 240}, {100, 0, 640, 480}, {100, 0, 640, 480}},
    {"720 x 480 source pixels shown 640 x 480: scaled, the crop where it lands",
     {-100, 0, 540, 480}, {0, 0, 640, 480}, {720, 480}, {640, 480}, 0,
     true, {112, 0, 720, 480}, {0, 0, 540, 480}, {0, 0, 540, 480}},
    {"not a whole scale: converted at the display rectangle's size",
     {0, 0, 500, 400}, {0, 0, 640, 480}, {320, 240}, {320, 240}, 0,
     false, {0, 0, 320, 240}, {0, 0, 500, 400}, {0, 0, 500, 400}},
    {"a quarter turn: the crop in the decoded picture, its rows across",
     {-40, -60, 200, 260}, {0, 0, 160, 200}, {320, 240}, {240, 320}, 1,
     true, {60, 40, 260, 200}, {0, 0, 160, 200}, {0, 0, 160, 200}},
    {"three quarter turns",
     {-40, -60, 200, 260}, {0, 0, 160, 200}, {320, 240}, {240, 320}, 3,
     true, {60, 40, 260, 200}, {0, 0, 160, 200}, {0, 0, 160, 200}},
    {"a half turn, odd offsets: even in the decoded picture, the extra pixel on the far side",
     {-81, -61, 239, 179}, {0, 0, 160, 120}, {320, 240}, {320, 240}, 2,
     true, {78, 58, 239, 179}, {0, 0, 161, 121}, {0, 0, 161, 121}},
    {"nothing of it visible: whole",
     {700, 0, 900, 150}, {0, 0, 640, 480}, {200, 150}, {200, 150}, 0,
     false, {0, 0, 200, 150}, {700, 0, 900, 150}, {700, 0, 900, 150}},
    {"a turn between quarter turns: whole, as given",
     {-10, -10, 630, 470}, {0, 0, 320, 240}, {320, 240}, {320, 240}, -1,
     false, {0, 0, 320, 240}, {-10, -10, 630, 470}, {-10, -10, 630, 470}},
    {"empty display rectangle",
     {0, 0, 0, 0}, {0, 0, 640, 480}, {200, 150}, {200, 150}, 0,
     false, {0, 0, 200, 150}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"no picture",
     {-10, -10, 630, 470}, {0, 0, 640, 480}, {0, 0}, {0, 0}, 0,
     false, {}, {-10, -10, 630, 470}, {-10, -10, 630, 470}},
    {"extreme stored values: drawn whole, no overflow",
     {kMin, kMin, kMax, kMax}, {0, 0, 640, 480}, {200, 150}, {200, 150}, 0,
     false, {0, 0, 200, 150}, {kMin, kMin, kMax, kMax}, {kMin, kMin, kMax, kMax}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, VisibleCropTable, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace selbrin
