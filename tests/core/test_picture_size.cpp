/*
 * Checks the arithmetic that turns a stored picture size, pixel aspect and rotation into the size
 * to show, the conversion of degrees to quarter turns, and the choice of decoder thread count from
 * the stored size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/PictureSize.h"

namespace selbrin {
namespace {

// The height stays as stored and the width is multiplied by the pixel aspect: 720 * 8/9 gives 640.
// At 1.18 the width would be 849.6, within 1 % of 16:9, so it becomes 480 * 16/9, rounded to 853.
// Any turn comes last and swaps the finished sides, 640x480 to 480x640.
TEST(NaturalPictureSize, PixelAspectAndTurnMakeTheSizeShown) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        PictureSize stored;
        // Zero, negative and NaN count as unknown and leave the stored size alone. So does exactly
        // 1.0, which is why 322x240 is not pulled to 4:3.
        double pixelAspect;
        // The decoder may stretch the height instead, 720x540 for the first row, while the
        // expected size keeps the 480 stored lines.
        PictureSize display;  // as the decoder reports it
        int degrees;
        PictureSize natural;
    } cases[] = {
        {"NTSC DVD at 4:3", {720, 480}, 8.0 / 9.0, {720, 540}, 0, {640, 480}},
        {"NTSC DVD, 704 wide, at 4:3", {704, 480}, 10.0 / 11.0, {704, 528}, 0, {640, 480}},
        {"VCD-style NTSC at 4:3", {352, 240}, 10.0 / 11.0, {352, 264}, 0, {320, 240}},
        // Within 1 % of 4:3 or 16:9: that aspect exactly, at the stored height.
        {"NTSC VCD at the 525-line pixel aspect: meant as 4:3", {352, 240}, 200.0 / 219.0, {352, 263}, 0, {320, 240}},
        {"wide pixels just short of 16:9", {720, 480}, 1.18, {849, 480}, 0, {853, 480}},
        {"PAL DVD at 4:3: wider pixels", {720, 576}, 16.0 / 15.0, {768, 576}, 0, {768, 576}},
        {"PAL DVD at 16:9", {720, 576}, 64.0 / 45.0, {1024, 576}, 0, {1024, 576}},
        // Further off: the pixels as they are.
        {"NTSC DVD at the 525-line aspect, 2.3 % wide of 4:3", {720, 480}, 10.0 / 11.0, {720, 528}, 0, {655, 480}},
        {"narrow pixels 2 % off 4:3", {352, 240}, 0.89, {352, 270}, 0, {313, 240}},
        {"rounded, not truncated", {100, 50}, 0.995, {100, 50}, 0, {100, 50}},
        {"rounded down below a half", {100, 50}, 0.994, {100, 50}, 0, {99, 50}},
        {"never narrower than a pixel", {1, 50}, 0.1, {1, 500}, 0, {1, 50}},
        {"square pixels", {320, 240}, 1.0, {320, 240}, 0, {320, 240}},
        {"square pixels near 4:3 keep their size", {322, 240}, 1.0, {322, 240}, 0, {322, 240}},
        {"no aspect known", {320, 240}, 0.0, {320, 240}, 0, {320, 240}},
        {"a negative aspect", {320, 240}, -0.5, {320, 240}, 0, {320, 240}},
        {"not a number", {320, 240}, nan, {320, 240}, 0, {320, 240}},
        {"no stored size", {0, 0}, 0.5, {0, 0}, 0, {0, 0}},
        // Turned a quarter or three: on its side.
        {"a quarter turn", {320, 240}, 1.0, {320, 240}, 90, {240, 320}},
        {"a half turn", {320, 240}, 1.0, {320, 240}, 180, {320, 240}},
        {"three quarter turns", {320, 240}, 1.0, {320, 240}, 270, {240, 320}},
        {"a quarter turn back", {320, 240}, 1.0, {320, 240}, -90, {240, 320}},
        {"between quarter turns: as stored", {320, 240}, 1.0, {320, 240}, 45, {320, 240}},
        {"NTSC DVD on its side", {720, 480}, 8.0 / 9.0, {720, 540}, 90, {480, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureSize natural = NaturalPictureSize(c.stored, c.pixelAspect, c.display, c.degrees);
        EXPECT_EQ(natural.width, c.natural.width);
        EXPECT_EQ(natural.height, c.natural.height);
    }
}

// Angles wrap in both directions, so 450 gives 1 and -90 gives 3; -1 means no whole quarter turn.
// The low 32 bits of 2^40 are all zero, so narrowing the angle to 32 bits would wrongly give 0
// turns.
TEST(QuarterTurns, WholeQuarterTurnsClockwiseAndNoneBetween) {
    const struct {
        int64_t degrees;
        int turns;
    } cases[] = {{0, 0},   {90, 1},   {180, 2}, {270, 3}, {360, 0},  {450, 1},
                 {-90, 3}, {-180, 2}, {45, -1}, {1, -1},  {359, -1}, {int64_t{1} << 40, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(QuarterTurns(c.degrees), c.turns);
    }
}

// 720x576 is the largest size here that gets one thread; one more column gets two. Sizes with a
// zero or negative side count as unknown. 65536x65536 has a product of 2^32, which would wrap to 0
// in 32 bits.
TEST(DecoderThreads, OneUpToStandardDefinitionAndTwoAboveOrWhenUnknown) {
    const struct {
        PictureSize stored;
        int threads;
    } cases[] = {
        {{320, 240}, 1},  {{640, 480}, 1},   {{720, 480}, 1}, {{720, 576}, 1}, {{721, 576}, 2},  {{768, 576}, 2},
        {{1280, 720}, 2}, {{1920, 1080}, 2}, {{0, 0}, 2},     {{640, 0}, 2},   {{-640, 480}, 2}, {{65536, 65536}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.width << "x" << c.stored.height);
        EXPECT_EQ(DecoderThreads(c.stored), c.threads);
    }
}

}  // namespace
}  // namespace selbrin
