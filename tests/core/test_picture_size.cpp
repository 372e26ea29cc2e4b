/*
 * Runs tables of sizes through two calculations, the size a picture is naturally shown at and the
 * number of threads its decoder gets. Each row names its inputs and expected result, and a trace
 * label tells which row failed. Zero, negative, NaN and overflowing inputs sit beside the ordinary
 * ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/PictureSize.h"

namespace selbrin {
namespace {

// For an aspect between 0 and 1 the width shrinks and the stored height stays: 720 * 8/9 = 640 by
// 480, although the decoder reports 720x540. Above 1, or with no usable aspect, the reported size
// is kept. 100 * 0.995 = 99.5 rounds to 100, and a width of 0.1 is raised to 1.
TEST(NaturalPictureSize, NarrowPixelsNarrowThePictureAndWidePixelsKeepTheDisplaySize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        PictureSize stored;
        double pixelAspect;
        PictureSize display;  // as the decoder reports it
        PictureSize natural;
    } cases[] = {
        {"NTSC DVD at 4:3", {720, 480}, 8.0 / 9.0, {720, 540}, {640, 480}},
        {"NTSC DVD, 704 wide, at 4:3", {704, 480}, 10.0 / 11.0, {704, 528}, {640, 480}},
        {"VCD-style NTSC at 4:3", {352, 240}, 10.0 / 11.0, {352, 264}, {320, 240}},
        {"rounded, not truncated", {100, 50}, 0.995, {100, 50}, {100, 50}},
        {"rounded down below a half", {100, 50}, 0.994, {100, 50}, {99, 50}},
        {"never narrower than a pixel", {1, 50}, 0.1, {1, 500}, {1, 50}},
        {"square pixels", {320, 240}, 1.0, {320, 240}, {320, 240}},
        {"PAL DVD at 4:3: wider pixels", {720, 576}, 16.0 / 15.0, {768, 576}, {768, 576}},
        {"PAL DVD at 16:9", {720, 576}, 64.0 / 45.0, {1024, 576}, {1024, 576}},
        {"no aspect known", {320, 240}, 0.0, {320, 240}, {320, 240}},
        {"a negative aspect", {320, 240}, -0.5, {320, 240}, {320, 240}},
        {"not a number", {320, 240}, nan, {320, 240}, {320, 240}},
        {"no stored size", {0, 0}, 0.5, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureSize natural = NaturalPictureSize(c.stored, c.pixelAspect, c.display);
        EXPECT_EQ(natural.width, c.natural.width);
        EXPECT_EQ(natural.height, c.natural.height);
    }
}

// 720x576 is the last size with one thread. 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so
// that row catches a narrow product.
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
