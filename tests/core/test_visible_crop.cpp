/*
 * Checks PlanVisibleCrop against a table of display rectangles, visible areas and picture sizes.
 * Each row runs as a test of its own, which compares the crop flag and, when a crop is expected,
 * the exact source and target. It then checks separately that the target leaves no visible part of
 * the display rectangle uncovered, so a wrong row in the table can't hide a gap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/VisibleCrop.h"

namespace selbrin {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Rectangles are half open. The source is in picture pixels, the target in the coordinates of
// display and visible; both stay empty in rows without a crop, where they are not compared.
struct CropCase {
    const char* what;
    DisplayRect display, visible;
    int32_t width, height;
    bool crop;
    DisplayRect source, target;
};

class VisibleCropTable : public ::testing::TestWithParam<CropCase> {};

TEST_P(VisibleCropTable, KeepsWhatIsSeenWhereItLiesInTheWholePicture) {
    const CropCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // With 2 here, source edges fall on even pixels unless the picture ends first. With
    // display.left at -81, visible columns 81 to 241 widen to 80 to 242, which puts the target at
    // -1 to 161.
    const CropPlan plan = PlanVisibleCrop(c.display, c.visible, c.width, c.height, 2);
    // Stops the test on a wrong flag, since the rectangles would then have nothing valid to be
    // compared with.
    ASSERT_EQ(plan.crop, c.crop);
    if (!c.crop) return;
    EXPECT_EQ(plan.source, c.source);
    EXPECT_EQ(plan.target, c.target);
    // What is drawn covers everything visible of the display rectangle.
    EXPECT_LE(plan.target.left, std::max(c.display.left, c.visible.left));
    EXPECT_LE(plan.target.top, std::max(c.display.top, c.visible.top));
    EXPECT_GE(plan.target.right, std::min(c.display.right, c.visible.right));
    EXPECT_GE(plan.target.bottom, std::min(c.display.bottom, c.visible.bottom));
}

// The scale 2 row shows the sums: 540 visible pixels need 270 source columns, and 100 + 270 * 2
// ends the target at 640.
const CropCase kCases[] = {
    {"200 x 150 at scale 3 inside its window: drawn whole",
     {20, 15, 619, 464},
     {0, 0, 640, 480},
     200,
     150,
     false,
     {},
     {}},
    {"1280 x 720 centred at scale 1 (one pixel narrower and lower) in 640 x 480",
     {-320, -120, 959, 599},
     {0, 0, 640, 480},
     1280,
     720,
     true,
     {320, 120, 962, 602},
     {0, 0, 641, 481}},
    {"unscaled, even offsets: exactly the visible pixels",
     {-80, -60, 240, 180},
     {0, 0, 160, 120},
     320,
     240,
     true,
     {80, 60, 240, 180},
     {0, 0, 160, 120}},
    {"odd offsets are widened to whole colour planes, one pixel beyond the window",
     {-81, -61, 239, 179},
     {0, 0, 160, 120},
     320,
     240,
     true,
     {80, 60, 242, 182},
     {-1, -1, 161, 121}},
    {"scale 2, the right part outside the window: cut on one axis only",
     {100, 0, 740, 480},
     {0, 0, 640, 480},
     320,
     240,
     true,
     {0, 0, 270, 240},
     {100, 0, 640, 480}},
    {"an odd width keeps its last column",
     {-10, 0, 311, 240},
     {0, 0, 400, 480},
     321,
     240,
     true,
     {10, 0, 321, 240},
     {0, 0, 311, 240}},
    {"720 x 480 source pixels on a 640 x 480 display rectangle",
     {-100, 0, 540, 480},
     {0, 0, 640, 480},
     720,
     480,
     true,
     {112, 0, 720, 480},
     {0, 0, 540, 480}},
    {"nothing of it visible", {700, 0, 900, 150}, {0, 0, 640, 480}, 200, 150, false, {}, {}},
    {"empty display rectangle", {0, 0, 0, 0}, {0, 0, 640, 480}, 200, 150, false, {}, {}},
    {"no picture", {-10, -10, 630, 470}, {0, 0, 640, 480}, 0, 0, false, {}, {}},
    {"extreme stored values: drawn whole, no overflow",
     {kMin, kMin, kMax, kMax},
     {0, 0, 640, 480},
     200,
     150,
     false,
     {},
     {}},
};

// Tests are numbered by position in the table, so a row added in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Cases, VisibleCropTable, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace selbrin
