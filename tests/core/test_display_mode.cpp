/*
 * Runs DisplayMode against a fake DirectDraw service, factory and report window that write to one
 * log, so a test can compare the exact order of calls across all of them. A test sets up settings
 * and a FakeDisplay, calls SwitchDisplayMode as a show and ReleaseDisplayMode as a hide, then
 * checks the log. The case table covers single shows with their fallbacks and errors. The tests
 * after it cover sequences: repeated shows and hides, settings changed in between, and destruction
 * while switched.
 */
#include "core/DisplayMode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace selbrin {
namespace {

using Log = std::vector<std::string>;
// This value also appears as hex text in kExclusive and kNormal, so the three must change
// together.
constexpr NativeWindowId kWindow = 0x4200007;

// The cast makes the argument match %llx whatever type uint64_t is. 32 bytes are enough for "0x",
// sixteen digits and the NUL.
std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// A display that accepts the depths it is told to; every call goes into the shared log.
struct FakeDisplay {
    // The cases set these four by position, so their order matters: {true, true, true, false}
    // refuses 32 bits alone. The defaults accept everything, which is what {} means in a case.
    bool createWorks = true;
    bool exclusiveWorks = true;
    bool takes24 = true;
    bool takes32 = true;
};

class FakeService final : public DisplayService {
public:
    FakeService(const FakeDisplay& display, Log& log) : display_(display), log_(log) {}
    Result SetCooperativeLevel(NativeWindowId window, uint32_t flags) override {
        log_.push_back("SetCooperativeLevel(" + Hex(window) + "," + Hex(flags) + ")");
        // A request for DDSCL_NORMAL succeeds even when exclusiveWorks is false, so the way back
        // to normal can be tested after a refusal. The call is logged before the answer, so
        // refused calls show in the log too.
        if (flags != DDSCL_NORMAL && !display_.exclusiveWorks) return Result::Failed("refused");
        return Result::Ok();
    }
    Result SetDisplayMode(int32_t w, int32_t h, int32_t bpp) override {
        log_.push_back("SetDisplayMode(" + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(bpp) +
                       ")");
        // A depth other than 24 or 32 is refused whatever the flags say.
        const bool takes = bpp == 24 ? display_.takes24 : bpp == 32 && display_.takes32;
        return takes ? Result::Ok() : Result::Failed("no such depth");
    }
    Result FlipToGDISurface() override {
        log_.push_back("FlipToGDISurface");
        return Result::Ok();
    }
    // Only logs; the memory belongs to the unique_ptr, whose deletion logs nothing. A "Release" in
    // the log therefore proves an explicit call.
    void Release() override { log_.push_back("Release"); }

private:
    // A reference, so a test can change what the display accepts after the rig is built.
    const FakeDisplay& display_;
    Log& log_;
};

class FakeFactory final : public DisplayServiceFactory {
public:
    FakeFactory(const FakeDisplay& display, Log& log) : display_(display), log_(log) {}
    std::unique_ptr<DisplayService> Create() override {
        log_.push_back("Create");
        // A failed creation still leaves "Create" in the log, but there is no object, so no
        // "Release" may follow.
        if (!display_.createWorks) return nullptr;
        return std::make_unique<FakeService>(display_, log_);
    }

private:
    const FakeDisplay& display_;
    Log& log_;
};

// Reports the way the main window does: a silenced code shows no window at all.
class FakeReports final : public Reports {
public:
    FakeReports(const PlayerSettings& settings, Log& log) : settings_(settings), log_(log) {}
    void ShowError(int32_t code) override {
        // Bit n silences code n: an ErrorFlag of 1u << 2 hides error 2. The range is tested first
        // because shifting by a negative or too large count is undefined; codes outside 0 to 4 are
        // logged regardless of the flag.
        if (code >= 0 && code <= 4 && (settings_.ErrorFlag & (1u << code))) return;
        log_.push_back("ErrorWindow(" + std::to_string(code) + ")");
    }
    void ShowMessage(const std::string& text) override { log_.push_back("Message(" + text + ")"); }

private:
    const PlayerSettings& settings_;
    Log& log_;
};

// The order of the members matters. The fakes hold references to settings, display and log, and
// mode comes last so that it is destroyed first, while the log its destructor may write to still
// exists. The lambda captures this, so a Rig must stay where it was built.
struct Rig {
    PlayerSettings settings;
    FakeDisplay display;
    Log log;
    FakeFactory factory{display, log};
    FakeReports reports{settings, log};
    int windowAsked = 0;
    DisplayMode mode{settings, reports, factory, [this] {
                         ++windowAsked;
                         return kWindow;
                     }};
};

const std::string kExclusive = "SetCooperativeLevel(0x4200007,0x13)";
const std::string kNormal = "SetCooperativeLevel(0x4200007,0x8)";
// Expected between the refused 32-bit attempt and the 24-bit one, and only when Play32 puts 32
// bits first; the opposite fallback is silent.
const std::string kNotice = "Message(32bits colorで再生できません\n24bits colorで再生します)";

struct SwitchCase {
    const char* name;
    bool directDrawUse;
    int32_t width, height;
    bool play32;
    FakeDisplay display;
    uint32_t errorFlag;
    Log expected;
    // False also after a failed switch, because the object was then released, if one was created,
    // during the show itself.
    bool switched;
};

// A full attempt creates the object, takes the exclusive level, tries the preferred depth and then
// the other, and returns to the normal level before anything else. Success ends with the flip and
// keeps the object; failure releases it and then reports error 2. Sizes other than 640x480 and
// 320x240 expect an empty log.
const SwitchCase kCases[] = {
    {"Play24Accepted",
     true,
     640,
     480,
     false,
     {},
     0,
     {"Create", kExclusive, "SetDisplayMode(640,480,24)", kNormal, "FlipToGDISurface"},
     true},
    {"Play32Accepted",
     true,
     320,
     240,
     true,
     {},
     0,
     {"Create", kExclusive, "SetDisplayMode(320,240,32)", kNormal, "FlipToGDISurface"},
     true},
    {"Play32RefusedFallsBackTo24WithNotice",
     true,
     640,
     480,
     true,
     {true, true, true, false},
     0,
     {"Create", kExclusive, "SetDisplayMode(640,480,32)", kNotice, "SetDisplayMode(640,480,24)", kNormal,
      "FlipToGDISurface"},
     true},
    {"BothRefusedAfterNoticeIsError2",
     true,
     640,
     480,
     true,
     {true, true, false, false},
     0,
     {"Create", kExclusive, "SetDisplayMode(640,480,32)", kNotice, "SetDisplayMode(640,480,24)", kNormal, "Release",
      "ErrorWindow(2)"},
     false},
    {"Play24RefusedFallsBackTo32Silently",
     true,
     640,
     480,
     false,
     {true, true, false, true},
     0,
     {"Create", kExclusive, "SetDisplayMode(640,480,24)", "SetDisplayMode(640,480,32)", kNormal, "FlipToGDISurface"},
     true},
    {"BothRefusedWithout32FirstHasNoNotice",
     true,
     320,
     240,
     false,
     {true, true, false, false},
     0,
     {"Create", kExclusive, "SetDisplayMode(320,240,24)", "SetDisplayMode(320,240,32)", kNormal, "Release",
      "ErrorWindow(2)"},
     false},
    {"Error2SilencedShowsNoWindow",
     true,
     640,
     480,
     false,
     {true, true, false, false},
     1u << 2,
     {"Create", kExclusive, "SetDisplayMode(640,480,24)", "SetDisplayMode(640,480,32)", kNormal, "Release"},
     false},
    {"OtherSizeMakesNoCall", true, 800, 600, false, {}, 0, {}, false},
    {"BothCoordinatesMustMatch", true, 320, 480, false, {}, 0, {}, false},
    {"SwappedSizeMakesNoCall", true, 480, 640, false, {}, 0, {}, false},
    {"DirectDrawUseOffMakesNoCall", false, 640, 480, true, {}, 0, {}, false},
    {"CreateFailureIsError1WithNothingToRelease",
     true,
     640,
     480,
     false,
     {false, true, true, true},
     0,
     {"Create", "ErrorWindow(1)"},
     false},
    {"CooperativeLevelFailureGoesBackToNormalThenError1",
     true,
     640,
     480,
     true,
     {true, false, true, true},
     0,
     {"Create", kExclusive, kNormal, "Release", "ErrorWindow(1)"},
     false},
    {"Error1SilencedShowsNoWindow", true, 640, 480, true, {false, true, true, true}, 1u << 1, {"Create"}, false},
};

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTable, CallsInOrder) {
    const SwitchCase& c = GetParam();
    Rig rig;
    rig.settings.DirectDrawUse = c.directDrawUse;
    rig.settings.WinSizeX = c.width;
    rig.settings.WinSizeY = c.height;
    rig.settings.Play32 = c.play32;
    rig.settings.ErrorFlag = c.errorFlag;
    rig.display = c.display;

    rig.mode.SwitchDisplayMode();
    EXPECT_EQ(rig.log, c.expected);

    // The hide releases the object only when the mode was switched, and nothing else.
    rig.log.clear();
    rig.mode.ReleaseDisplayMode();
    // After a failed switch the first log already holds any Release, so another one here would
    // release the same object twice.
    EXPECT_EQ(rig.log, c.switched ? Log{"Release"} : Log{});
}

// The row name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(DisplayMode, SwitchTable, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DisplayMode, AfterReleaseNothingMoreIsCalled) {
    Rig rig;
    rig.mode.SwitchDisplayMode();
    rig.mode.ReleaseDisplayMode();
    rig.log.clear();
    rig.mode.ReleaseDisplayMode();
    EXPECT_TRUE(rig.log.empty());
}

TEST(DisplayMode, SettingsAreReadAtEachShow) {
    Rig rig;
    rig.settings.WinSizeX = 800;
    rig.settings.WinSizeY = 600;
    rig.mode.SwitchDisplayMode();
    EXPECT_TRUE(rig.log.empty());
    // The window is not even asked for its id when the size rules out a switch.
    EXPECT_EQ(rig.windowAsked, 0);
    rig.mode.ReleaseDisplayMode();

    rig.settings.WinSizeX = 320;
    rig.settings.WinSizeY = 240;
    rig.settings.Play32 = true;
    rig.mode.SwitchDisplayMode();
    EXPECT_EQ(rig.log, (Log{"Create", kExclusive, "SetDisplayMode(320,240,32)", kNormal, "FlipToGDISurface"}));
}

// The hide has to go by the object still held, not by the current settings; otherwise turning
// DirectDrawUse off in between would leave the object unreleased.
TEST(DisplayMode, SettingsChangedWhileSwitchedStillReleaseAtHide) {
    Rig rig;
    rig.mode.SwitchDisplayMode();
    rig.settings.DirectDrawUse = false;
    rig.settings.WinSizeX = 800;
    rig.log.clear();
    rig.mode.ReleaseDisplayMode();
    EXPECT_EQ(rig.log, Log{"Release"});
}

// The first show fails at both depths and releases its object, so the hide after it has nothing to
// do. The second "Create" shows that neither the failure nor the old object is remembered.
TEST(DisplayMode, EachShowMakesAFreshAttemptWithAFreshObject) {
    Rig rig;
    rig.display.takes24 = rig.display.takes32 = false;
    rig.mode.SwitchDisplayMode();
    rig.mode.ReleaseDisplayMode();
    rig.display.takes24 = true;
    rig.log.clear();
    rig.mode.SwitchDisplayMode();
    EXPECT_EQ(rig.log, (Log{"Create", kExclusive, "SetDisplayMode(640,480,24)", kNormal, "FlipToGDISurface"}));
    rig.log.clear();
    rig.mode.ReleaseDisplayMode();
    EXPECT_EQ(rig.log, Log{"Release"});
}

// A second Create here would lose track of the first object; the single Release at the end shows
// that one object was held throughout.
TEST(DisplayMode, ASecondShowWhileSwitchedMakesNoAttempt) {
    Rig rig;
    rig.mode.SwitchDisplayMode();
    rig.log.clear();
    rig.mode.SwitchDisplayMode();
    EXPECT_TRUE(rig.log.empty());
    rig.mode.ReleaseDisplayMode();
    EXPECT_EQ(rig.log, Log{"Release"});
}

// Built without a Rig so that mode can end in the inner block while the log lives on. Clearing the
// log just before the brace leaves the destructor's Release as the only entry.
TEST(DisplayMode, EndingWhileSwitchedReleasesTheObject) {
    PlayerSettings settings;
    FakeDisplay display;
    Log log;
    FakeFactory factory{display, log};
    FakeReports reports{settings, log};
    {
        DisplayMode mode{settings, reports, factory, [] { return kWindow; }};
        mode.SwitchDisplayMode();
        log.clear();
    }
    EXPECT_EQ(log, Log{"Release"});
}

}  // namespace
}  // namespace selbrin
