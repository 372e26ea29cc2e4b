// The player's own software video output under a private X server, with real movies: the
// picture where it is placed and nothing before, the visible part of a larger one, and the
// plain images it falls back to where the X server refuses shared memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/MpvPlayer.h"
#include "platform/QtVideoSurface.h"
#include "platform/SoftwareVideoOutput.h"
#include "platform/support/PlayerTestSupport.h"

namespace selbrin {
namespace {

using test::BlackTestWindow;
using test::Fixture;
using test::Rect;
using test::SpinUntil;
using test::XDisplay;

struct Rgb {
    int r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kAny{-1, -1, -1};  // not looked at

// One colour expected over a rectangle of the screen.
struct Area {
    Rect rect;
    Rgb colour;
};

// Pixels of the screen not as expected: areas in order, a later one over an earlier one.
int WrongPixels(const Rect& shot, const std::vector<Area>& areas, std::string* first = nullptr) {
    XSync(XDisplay(), False);
    XImage* image =
        XGetImage(XDisplay(), DefaultRootWindow(XDisplay()), shot.x, shot.y, static_cast<unsigned>(shot.width),
                  static_cast<unsigned>(shot.height), AllPlanes, ZPixmap);
    if (!image) return -1;
    int wrong = 0;
    for (int y = shot.y; y < shot.y + shot.height; ++y) {
        for (int x = shot.x; x < shot.x + shot.width; ++x) {
            const Area* expected = nullptr;
            for (const Area& area : areas) {
                const Rect& r = area.rect;
                if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) expected = &area;
            }
            if (!expected || expected->colour.r < 0) continue;
            const unsigned long pixel = XGetPixel(image, x - shot.x, y - shot.y);
            const Rgb seen{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                           static_cast<int>(pixel & 0xff)};
            const Rgb want = expected->colour;
            if (std::abs(seen.r - want.r) <= 12 && std::abs(seen.g - want.g) <= 12 && std::abs(seen.b - want.b) <= 12)
                continue;
            if (wrong++ == 0 && first)
                *first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(seen.r) + "," +
                         std::to_string(seen.g) + "," + std::to_string(seen.b);
        }
    }
    XDestroyImage(image);
    return wrong;
}

// The quarters of quadrants-320x240.mpg (red, blue / yellow, cyan) as they should show when the
// picture's top-left corner lies at origin with `scale` pixels a source pixel, within `seen`;
// three pixels of blur left out where the quarters meet.
std::vector<Area> Quarters(const Rect& seen, int originX, int originY, int scale) {
    const int bx = originX + 160 * scale;
    const int by = originY + 120 * scale;
    const int m = 3;
    const int right = seen.x + seen.width;
    const int bottom = seen.y + seen.height;
    return {
        {{seen.x, seen.y, bx - m - seen.x, by - m - seen.y}, kRed},
        {{bx + m, seen.y, right - bx - m, by - m - seen.y}, kBlue},
        {{seen.x, by + m, bx - m - seen.x, bottom - by - m}, kYellow},
        {{bx + m, by + m, right - bx - m, bottom - by - m}, kCyan},
    };
}

class SoftwareVideoOutputTest : public ::testing::Test {
protected:
    void TearDown() override { SoftwareVideoOutput::OfferInvalidSegmentsForTests(false); }

    bool Open(MpvPlayer& player, const std::string& name) {
        player.SetFileName(name);
        return player.Open();
    }
};

TEST_F(SoftwareVideoOutputTest, ThePictureShowsScaledWhereItIsPlacedAndNothingBefore) {
    // 320 x 240 in a 642 x 482 window, its panel one pixel in.
    BlackTestWindow output({0, 0, 642, 482}, {1, 1, 640, 480});
    const Rect whole = output.Area();
    MpvPlayer player;
    player.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(player, Fixture("quadrants-320x240.mpg"))) << player.ErrorText();
    ASSERT_NE(player.SoftwareVideo(), nullptr) << "the software output draws";
    // Opened but not placed: the window stays black.
    SpinUntil([] { return false; }, 300);
    std::string first;
    EXPECT_EQ(WrongPixels(whole, {{whole, kBlack}}, &first), 0) << "before placing, " << first;

    // As automatic placement sizes it: scale 2 less one pixel, the rest of the panel black.
    player.SetDisplayRect({0, 0, 639, 479});
    const std::vector<Area> placed = Quarters({1, 1, 639, 479}, 1, 1, 2);
    std::vector<Area> screen{{whole, kBlack}, {{1, 1, 639, 479}, kAny}};
    screen.insert(screen.end(), placed.begin(), placed.end());
    EXPECT_TRUE(SpinUntil([&] { return WrongPixels(whole, screen) == 0; }))
        << WrongPixels(whole, screen, &first) << " wrong, first " << first;
    // A local X server takes the images in shared memory.
    EXPECT_EQ(player.SoftwareVideo()->CurrentTransfer(), SoftwareVideoOutput::Transfer::SharedMemory);
    player.Play();
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(WrongPixels(whole, screen, &first), 0) << "while playing, " << first;

    // The next movie shows nothing of this one, nor of itself, before it is placed.
    ASSERT_TRUE(Open(player, Fixture("red-200x150.mpg"))) << player.ErrorText();
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(WrongPixels(whole, {{whole, kBlack}}, &first), 0) << "the next one before placing, " << first;
    // Scale 3, centred.
    player.SetDisplayRect({20, 15, 620, 465});
    const std::vector<Area> red{{whole, kBlack}, {{21, 16, 600, 450}, kRed}};
    EXPECT_TRUE(SpinUntil([&] { return WrongPixels(whole, red) == 0; }))
        << WrongPixels(whole, red, &first) << " wrong, first " << first;
    player.Close();
}

TEST_F(SoftwareVideoOutputTest, AtTheMovieEndThePictureGoes) {
    BlackTestWindow output({0, 0, 400, 300}, {0, 0, 400, 300});
    const Rect whole = output.Area();
    MpvPlayer player;
    uint64_t finished = 0;
    player.OnNotify = [&](uint64_t ticket) { finished = ticket; };
    player.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(player, Fixture("red-200x150.mpg"))) << player.ErrorText();
    player.SetDisplayRect({0, 0, 399, 299});
    const std::vector<Area> red{{{0, 0, 399, 299}, kRed}};
    ASSERT_TRUE(SpinUntil([&] { return WrongPixels(whole, red) == 0; }));
    player.SetNotify(true);
    const uint64_t ticket = player.Play();
    ASSERT_TRUE(SpinUntil([&] { return finished == ticket; }, 15000));
    // The video window stays where it was; the picture in it turns black.
    std::string first;
    EXPECT_TRUE(SpinUntil(
        [&] {
            return WrongPixels(whole, {{whole, kBlack}}) == 0;
        },
        5000))
        << WrongPixels(whole, {{whole, kBlack}}, &first) << " wrong, first " << first;
}

TEST_F(SoftwareVideoOutputTest, APictureLargerThanItsWindowShowsItsVisiblePart) {
    // 320 x 240 at scale 2, centred in a 400 x 300 window: 120 and 90 pixels hidden at each
    // side, and only the source pixels that show are converted.
    BlackTestWindow output({0, 0, 400, 300}, {-120, -90, 640, 480});
    const Rect whole = output.Area();
    MpvPlayer player;
    player.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(player, Fixture("quadrants-320x240.mpg"))) << player.ErrorText();
    player.SetDisplayRect({0, 0, 640, 480});
    EXPECT_FALSE(player.SourceCropFilter().empty());
    const std::vector<Area> quarters = Quarters(whole, -120, -90, 2);
    std::string first;
    EXPECT_TRUE(SpinUntil([&] { return WrongPixels(whole, quarters) == 0; }))
        << WrongPixels(whole, quarters, &first) << " wrong, first " << first;
    player.Play();
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(WrongPixels(whole, quarters, &first), 0) << "while playing, " << first;
    player.Close();
}

TEST_F(SoftwareVideoOutputTest, WhereTheServerRefusesSharedMemoryPlainImagesShowTheSame) {
    SoftwareVideoOutput::OfferInvalidSegmentsForTests(true);
    BlackTestWindow output({0, 0, 640, 480}, {0, 0, 640, 480});
    const Rect whole = output.Area();
    MpvPlayer player;  // a handle of its own: its output decides afresh
    player.SetDisplay(output.Surface());
    ASSERT_TRUE(Open(player, Fixture("quadrants-320x240.mpg"))) << player.ErrorText();
    player.SetDisplayRect({0, 0, 640, 480});
    const std::vector<Area> quarters = Quarters(whole, 0, 0, 2);
    std::string first;
    EXPECT_TRUE(SpinUntil([&] { return WrongPixels(whole, quarters) == 0; }))
        << WrongPixels(whole, quarters, &first) << " wrong, first " << first;
    ASSERT_NE(player.SoftwareVideo(), nullptr);
    EXPECT_EQ(player.SoftwareVideo()->CurrentTransfer(), SoftwareVideoOutput::Transfer::PutImage);
    player.Play();
    SpinUntil([] { return false; }, 500);
    EXPECT_EQ(WrongPixels(whole, quarters, &first), 0) << "while playing, " << first;
    player.Close();
}

}  // namespace
}  // namespace selbrin

int main(int argc, char** argv) {
    // The choice is made once, at the first handle: this program's output, whatever the machine.
    setenv("SELBRIN_VIDEO_OUTPUT", "software", 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
