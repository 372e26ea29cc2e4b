/*
 * Runs FitMovie over a table of window and movie sizes and checks the placement it writes into the
 * settings and the error it reports. The rows show a whole-number scale, the smaller of the two
 * window/movie quotients, with the rest of the window split evenly around the picture. Extreme
 * rows hold the arithmetic to saturation instead of overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/FitMovie.h"
#include "core/support/CallLog.h"
#include "core/support/FakeReports.h"

namespace selbrin {
namespace {

// kMin divided by -1 is 2^31, one more than kMax, so a 32-bit division could not hold the
// quotient.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The expected placement applies with the error as well: a movie that is too large is still
// placed, at its natural size.
struct FitCase {
    const char* what;
    int32_t winX, winY;  // WinSizeX, WinSizeY
    int32_t w, h;        // the movie's natural size
    bool tooLarge;       // error 4 expected
    int32_t showX, showY, sizeX, sizeY;
};

class FitMovieTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitMovieTable, ScalesCentresAndReports) {
    const FitCase& c = GetParam();
    SCOPED_TRACE(c.what);
    test::CallLog log;
    test::FakeReports reports(log);
    PlayerSettings settings;
    settings.WinShowX = 7;  // untouched by the fit
    settings.WinShowY = 9;
    settings.WinSizeX = c.winX;
    settings.WinSizeY = c.winY;
    // A value no row expects, so a field that FitMovie leaves unwritten fails even where the right
    // answer is 0.
    settings.MovieShowX = settings.MovieShowY = settings.MovieSizeX = settings.MovieSizeY = 12345;

    FitMovie(c.w, c.h, settings, reports);

    EXPECT_EQ(log.calls, c.tooLarge ? std::vector<std::string>{"ShowError(4)"} : std::vector<std::string>{});
    EXPECT_EQ(settings.MovieShowX, c.showX);
    EXPECT_EQ(settings.MovieShowY, c.showY);
    EXPECT_EQ(settings.MovieSizeX, c.sizeX);
    EXPECT_EQ(settings.MovieSizeY, c.sizeY);
    EXPECT_EQ(settings.WinShowX, 7);
    EXPECT_EQ(settings.WinShowY, 9);
    EXPECT_EQ(settings.WinSizeX, c.winX);
    EXPECT_EQ(settings.WinSizeY, c.winY);
}

// For 200 x 150 in 640 x 480 both quotients are 3, giving 600 x 450 at (640 - 600) / 2 = 20 and
// 15. For 352 x 240 they are 1 and 2, so the scale is 1. Names use the index because the
// descriptions contain blanks and punctuation, which test names do not allow.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitMovieTable,
    ::testing::Values(
        FitCase{"double size fills the window", 640, 480, 320, 240, false, 0, 0, 640, 480},
        FitCase{"triple size, centred", 640, 480, 200, 150, false, 20, 15, 600, 450},
        FitCase{"smaller quotient wins", 640, 480, 352, 240, false, 144, 120, 352, 240},
        FitCase{"larger than the window", 320, 240, 352, 288, true, -16, -24, 352, 288},
        FitCase{"odd halves truncate toward zero", 320, 240, 353, 289, true, -16, -24, 353, 289},
        FitCase{"zero width divides nothing", 640, 480, 0, 240, false, 320, 120, 0, 240},
        FitCase{"zero height divides nothing", 640, 480, 320, 0, false, 160, 240, 320, 0},
        FitCase{"sound only: 0 x 0", 640, 480, 0, 0, false, 320, 240, 0, 0},
        FitCase{"same size as the window", 640, 480, 640, 480, false, 0, 0, 640, 480},
        FitCase{"one pixel too tall", 640, 480, 640, 481, true, 0, 0, 640, 481},
        FitCase{"PAL DVD at 16:9, natural 1024 x 576", 640, 480, 1024, 576, true, -192, -48, 1024, 576},
        // Stored settings are taken as they are; none of these may overflow.
        FitCase{"minimum window over -1: scale 2^31", kMin, kMin, -1, -1, false, 0, 0, kMin, kMin},
        FitCase{"product beyond 32 bits saturates", -4, kMin, 2, 1, false, 1073741822, 0, kMin, kMin},
        FitCase{"largest movie in a small window", 640, 480, kMax, kMax, true, -1073741503, -1073741583, kMax, kMax},
        FitCase{"largest window, 1 x 1 movie", kMax, kMax, 1, 1, false, 0, 0, kMax, kMax},
        FitCase{"minimum movie in a small window", 640, 480, kMin, kMin, true, 1073742144, 1073742064, kMin, kMin},
        FitCase{"negative window", -640, -480, 320, 240, false, 0, 0, -640, -480}),
    [](const ::testing::TestParamInfo<FitCase>& param) { return "case" + std::to_string(param.index); });

}  // namespace
}  // namespace selbrin
