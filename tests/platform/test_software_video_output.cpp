// The player's own software video output under a private X server, with real movies: the
// picture where it is placed and nothing before, the visible part of a larger one, and the
// plain images it falls back to where the X server refuses shared memory. The tests of
// OnEveryOutput run a second time with mpv's own output (SELBRIN_VIDEO_OUTPUT=mpv): turned
// movies, the natural size, and the pixels of a picture larger than its window.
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
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/MpvPlayer.h"
#include "platform/MpvVideoWindow.h"
#include "platform/QtVideoSurface.h"
#include "platform/SoftwareVideoOutput.h"
#include "platform/support/PlayerTestSupport.h"

namespace selbrin {

void PrintTo(const DisplayRect& r, std::ostream* os) {
    *os << r.left << "," << r.top << " .. " << r.right << "," << r.bottom;
}

namespace {

using test::BlackTestWindow;
using test::Fixture;
using test::MpvWindowSizes;
using test::Rect;
using test::Spin;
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

// Every segment offered to the X server under an id it cannot attach, as a server without
// access to this machine's segments would refuse it.
class RefusedSegments final : public SharedImageOffer {
public:
    uint32_t OfferedId(int) const override { return UINT32_MAX; }
};

TEST_F(SoftwareVideoOutputTest, WhereTheServerRefusesSharedMemoryPlainImagesShowTheSame) {
    BlackTestWindow output({0, 0, 640, 480}, {0, 0, 640, 480});
    const Rect whole = output.Area();
    MpvPlayer player(std::make_shared<RefusedSegments>());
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

// --- on every output: the program's own and mpv's --------------------------------------

namespace fs = std::filesystem;

// A folder of movies made for this run with ffmpeg.
fs::path MadeMovies() {
    static const fs::path dir = [] {
        const fs::path made = fs::temp_directory_path() / ("selbrin-made-" + std::to_string(getpid()));
        fs::create_directories(made);
        return made;
    }();
    return dir;
}

// Made once with `ffmpeg -hide_banner -loglevel error -y ARGS OUT`; empty where ffmpeg failed.
std::string MakeMovie(const std::string& name, const std::string& args) {
    const fs::path out = MadeMovies() / name;
    if (fs::exists(out)) return out.string();
    const std::string command = "ffmpeg -hide_banner -loglevel error -y " + args + " '" + out.string() + "'";
    return std::system(command.c_str()) == 0 ? out.string() : std::string();
}

// A copy of an MP4 movie whose picture's display matrix (its track header's) is a b / c d.
std::string WithDisplayMatrix(const std::string& movie, const std::string& name, int a, int b, int c, int d) {
    std::ifstream in(movie, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tag = "tkhd";
    const auto box = std::search(data.begin(), data.end(), tag.begin(), tag.end());
    // Version 0: the matrix follows 40 bytes of times, ids, layer and volume.
    if (box == data.end() || box[4] != 0 || data.end() - box < 4 + 40 + 36) return {};
    const auto matrix = box + 4 + 40;
    const auto put = [&](int index, int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) matrix[index * 4 + i] = static_cast<char>((bits >> (24 - 8 * i)) & 0xff);
    };
    const int32_t values[] = {a * 65536, b * 65536, 0, c * 65536, d * 65536, 0, 0, 0, 1 << 30};
    for (int i = 0; i < 9; ++i) put(i, values[i]);
    const fs::path out = MadeMovies() / name;
    std::ofstream(out, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return out.string();
}

// The quarters of quadrants-320x240.mpg in an MP4 file, tagged to be turned `degrees` clockwise
// as ffmpeg writes the tag (mpv reads it as the other way round).
std::string TurnedQuarters(int degrees) {
    return MakeMovie("quarters-" + std::to_string(degrees) + ".mp4",
                     "-i '" + Fixture("quadrants-320x240.mpg") +
                         "' -map 0:v -c:v copy -metadata:s:v:0 rotate=" + std::to_string(degrees));
}

// A picture of W x H grey-level pixels, each black or white by a rule that changes from one
// pixel to the next in both directions (so any shift, scale or lost column shows), losslessly
// encoded: on screen exactly 0 or 255.
bool PatternWhite(int x, int y) { return (7 * x + 13 * y + (x * y) / 7) % 3 != 0; }
std::string PatternMovie(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return MakeMovie("pattern-" + size + ".mp4",
                     "-f lavfi -i \"color=black:size=" + size +
                         ":duration=1:rate=10,format=yuv420p,geq=lum='if(mod(7*X+13*Y+floor(X*Y/7),3),235,16)':"
                         "cb=128:cr=128\" -c:v libx264 -qp 0 -preset ultrafast -pix_fmt yuv420p");
}

// Pixels of `area` on screen not as the pattern, whose pixel 0,0 lies at origin.
int PatternMisses(const Rect& area, int originX, int originY, std::string* first = nullptr) {
    XSync(XDisplay(), False);
    XImage* image =
        XGetImage(XDisplay(), DefaultRootWindow(XDisplay()), area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image) return -1;
    int misses = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const int want = PatternWhite(area.x + x - originX, area.y + y - originY) ? 255 : 0;
            const unsigned long pixel = XGetPixel(image, x, y);
            const int grey[] = {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                                static_cast<int>(pixel & 0xff)};
            if (std::abs(grey[0] - want) <= 40 && std::abs(grey[1] - want) <= 40 && std::abs(grey[2] - want) <= 40)
                continue;
            if (misses++ == 0 && first)
                *first = "at " + std::to_string(area.x + x) + "," + std::to_string(area.y + y) + ": " +
                         std::to_string(grey[0]) + " for " + std::to_string(want);
        }
    }
    XDestroyImage(image);
    return misses;
}

// The size the crop filter hands on ("lavfi-crop=w=W:h=H:..."), or "whole".
std::string CropSize(const std::string& filters) {
    const size_t w = filters.find("lavfi-crop=w=");
    if (w == std::string::npos) return "whole";
    const size_t h = filters.find(":h=", w);
    const size_t end = filters.find(':', h + 3);
    return filters.substr(w + 13, h - w - 13) + "x" + filters.substr(h + 3, end - h - 3);
}

// The size the picture is converted to: the program's own output's render, or the window mpv's
// output made inside ours (which it converts to).
std::string ConvertedSize(const MpvPlayer& player) {
    if (const SoftwareVideoOutput* software = player.SoftwareVideo()) {
        const SoftwareVideoOutput::Size size = software->RenderedSize();
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    }
    if (!player.VideoWidget()) return "none";
    const std::string sizes = MpvWindowSizes(*player.VideoWidget());
    if (sizes.empty() || sizes == "no window") return "none";
    return sizes.substr(0, sizes.find(' '));
}

TEST(OnEveryOutput, TurnedMoviesShowTurnedAtTheTurnedSize) {
    // The quarters red, blue / yellow, cyan, as mpv shows each tag, placed as automatic
    // placement does in a 640 x 480 window: on its side 240 x 320 at scale 1, else scale 2.
    const std::string upright = TurnedQuarters(0);
    ASSERT_FALSE(upright.empty()) << "ffmpeg";
    const struct {
        const char* what;
        std::string movie;
        DisplayRect natural;
        Rgb topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {"tagged a quarter turn", TurnedQuarters(90), {0, 0, 240, 320}, kBlue, kCyan, kRed, kYellow},
        {"tagged a half turn", TurnedQuarters(180), {0, 0, 320, 240}, kCyan, kYellow, kBlue, kRed},
        {"tagged three quarter turns", TurnedQuarters(270), {0, 0, 240, 320}, kYellow, kRed, kCyan, kBlue},
        // A mirror is no turn, and mpv reads the nearest: across as a half turn, on the diagonal
        // as a quarter turn.
        {"mirrored across",
         WithDisplayMatrix(upright, "mirrored.mp4", -1, 0, 0, 1),
         {0, 0, 320, 240},
         kCyan,
         kYellow,
         kBlue,
         kRed},
        {"mirrored on its diagonal",
         WithDisplayMatrix(upright, "transposed.mp4", 0, 1, 1, 0),
         {0, 0, 240, 320},
         kYellow,
         kRed,
         kCyan,
         kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.movie.empty());
        const bool sideways = c.natural.right == 240;
        const Rect panel = sideways ? Rect{200, 80, 240, 320} : Rect{0, 0, 640, 480};
        BlackTestWindow output({0, 0, 640, 480}, panel);
        MpvPlayer player;
        player.SetDisplay(output.Surface());
        player.SetFileName(c.movie);
        ASSERT_TRUE(player.Open()) << player.ErrorText();
        EXPECT_EQ(player.NaturalRect(), c.natural);
        player.SetDisplayRect({0, 0, panel.width - 1, panel.height - 1});
        const int m = 3;
        const int midX = panel.x + panel.width / 2;
        const int midY = panel.y + panel.height / 2;
        const int right = panel.x + panel.width - 1;
        const int bottom = panel.y + panel.height - 1;
        const std::vector<Area> screen{
            {output.Area(), kBlack},
            {{panel.x, panel.y, midX - m - panel.x, midY - m - panel.y}, c.topLeft},
            {{midX + m, panel.y, right - midX - m, midY - m - panel.y}, c.topRight},
            {{panel.x, midY + m, midX - m - panel.x, bottom - midY - m}, c.bottomLeft},
            {{midX + m, midY + m, right - midX - m, bottom - midY - m}, c.bottomRight},
            {{midX - m, panel.y, 2 * m, panel.height - 1}, kAny},
            {{panel.x, midY - m, panel.width - 1, 2 * m}, kAny},
        };
        std::string first;
        EXPECT_TRUE(SpinUntil([&] { return WrongPixels(output.Area(), screen) == 0; }))
            << WrongPixels(output.Area(), screen, &first) << " wrong, first " << first;
        player.Play();
        Spin(300);
        EXPECT_EQ(WrongPixels(output.Area(), screen, &first), 0) << "while playing, " << first;
        player.Close();
    }
}

TEST(OnEveryOutput, AnNtscVcdIsMeantAsFourByThree) {
    // 352 x 240 at the 525-line pixel aspect 200:219 is 321.46 pixels wide: meant as 320.
    const std::string vcd = MakeMovie("vcd-352x240.mpg",
                                      "-f lavfi -i color=red:size=352x240:duration=1:rate=30000/1001,setsar=200/219 "
                                      "-c:v mpeg1video -q:v 2 -f vcd");
    ASSERT_FALSE(vcd.empty()) << "ffmpeg";
    MpvPlayer player;
    player.SetFileName(vcd);
    ASSERT_TRUE(player.Open()) << player.ErrorText();
    EXPECT_EQ(player.NaturalRect(), (DisplayRect{0, 0, 320, 240}));
}

TEST(OnEveryOutput, APictureLargerThanItsWindowShowsItsOwnPixelsUnscaled) {
    // Unscaled and centred in a 640 x 480 window (the display rectangle a pixel short of the
    // picture, as automatic placement sets it), and once one pixel further up and left, an odd
    // offset into the picture's colour planes.
    const struct {
        int width, height;
        int left, top;  // of the panel, in the window
        const char* converted;
    } cases[] = {
        {1280, 720, -320, -120, "640x480"},
        {1920, 1080, -640, -300, "640x480"},
        {1280, 720, -321, -121, "641x481"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.left << "," << c.top);
        const std::string movie = PatternMovie(c.width, c.height);
        ASSERT_FALSE(movie.empty()) << "ffmpeg";
        BlackTestWindow output({0, 0, 640, 480}, {c.left, c.top, c.width, c.height});
        MpvPlayer player;
        player.SetDisplay(output.Surface());
        player.SetFileName(movie);
        ASSERT_TRUE(player.Open()) << player.ErrorText();
        player.SetDisplayRect({0, 0, c.width - 1, c.height - 1});
        std::string first;
        EXPECT_TRUE(SpinUntil([&] { return PatternMisses(output.Area(), c.left, c.top) == 0; }))
            << PatternMisses(output.Area(), c.left, c.top, &first) << " pixels not the picture's, first " << first;
        // Only the part seen is converted, and at its own size.
        EXPECT_EQ(CropSize(player.SourceCropFilter()), c.converted) << player.SourceCropFilter();
        EXPECT_EQ(ConvertedSize(player), c.converted);
        player.Close();
    }
}

}  // namespace
}  // namespace selbrin

int main(int argc, char** argv) {
    // The choice is made once, at the first handle: this program's output, whatever the machine,
    // unless the test is run for mpv's.
    setenv("SELBRIN_VIDEO_OUTPUT", "software", 0);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(selbrin::MadeMovies(), ignored);
    return result;
}
