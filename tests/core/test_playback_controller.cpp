/*
 * Drives a playback controller against a fake player, window and reports that share one call log,
 * and compares both the logged order and the state left behind. Files are opened through
 * MoviePlay, keys come in through AdvancePlayback, and the fake player hands the end of a play
 * back to the controller as a ticket number. The settings object is shared with the controller, so
 * a test can change it between two events, and automatic placement writes its result back into it.
 * A table covers single transitions, followed by tests of call order, failed opens and whole
 * sessions, many of them about late notifications from a play that is no longer current.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/PlaybackController.h"
#include "core/support/CallLog.h"
#include "core/support/FakeMediaPlayer.h"
#include "core/support/FakeOutputWindow.h"
#include "core/support/FakeReports.h"

namespace selbrin {
namespace {

using Calls = std::vector<std::string>;

// Player, window and reports write to one log, so the order across them is checked.
class PlaybackControllerTest : public ::testing::Test {
protected:
    // The picture sizes decide the numbers expected below: against the default 640x480 window,
    // a.avi fills it exactly at twice its size, while b.mov leaves a border. sound.mpg has no
    // picture size at all. missing.avi is left out on purpose of this list, because tests use it
    // as the file that cannot be opened.
    PlaybackControllerTest() {
        player.AddMovie("a.avi", 320, 240);
        player.AddMovie("b.mov", 200, 150);
        player.AddMovie("big.mpg", 352, 288);
        player.AddFile("sound.mpg", {std::nullopt});
        // Closes the loop from player to controller, so player.Notify(ticket) in a test acts like
        // the player's own message.
        player.OnNotify = [this](uint64_t ticket) { controller.MediaPlayer1Notify(ticket); };
    }

    // Plays a file with the settings as they are and clears the log.
    void Play(const std::string& name) {
        // Clearing comes after the call, so a test that uses this helper sees only what its later
        // steps log.
        controller.MoviePlay(name);
        log.Clear();
    }

    // The log is declared first because members are built in this order and the three fakes are
    // handed a reference to it. The controller comes last for the same reason: it is built from
    // the fakes and the settings.
    test::CallLog log;
    test::FakeMediaPlayer player{log};
    test::FakeOutputWindow window{log};
    test::FakeReports reports{log};
    PlayerSettings settings;
    PlaybackController controller{player, window, settings, reports};
};

// ---- The state machine: (state, event, settings) -> (actions, state) ----

enum class Start {
    IdleHidden,       // nothing played yet
    IdleLoaded,       // a movie loaded with KeyWait, waiting on black
    IdleAfterStop,    // a playback stopped by a key
    Playing,          // a playback running
    PlayingReplaced,  // a second movie replaced the first while it played
    WaitAfterPlay,    // a playback ended with AfterKey
};

enum class Event {
    // The same key call starts, stops or hides, depending on the state and the settings.
    Key,            // AdvancePlayback
    NotifyLatest,   // the notification of the latest play
    NotifyEarlier,  // the notification of the play before it
};

// One transition: from start, with these settings, the event must log exactly these calls and
// leave this state. An empty list means that the event is ignored, not that its calls go
// unchecked.
struct Row {
    const char* what;
    Start start;
    Event event;
    bool keyWait, afterKey;  // settings when the event comes
    Calls calls;
    PlayState end;
};

class PlayStateTable : public PlaybackControllerTest, public ::testing::WithParamInterface<Row> {
protected:
    // Gets to each start state through the controller's public calls, so a row starts from
    // something a real session can reach. Both waits are turned off first and only the one that
    // the state needs is turned on again.
    void Reach(Start start) {
        settings.KeyWait = false;
        settings.AfterKey = false;
        switch (start) {
            case Start::IdleHidden:
                break;
            case Start::IdleLoaded:
                settings.KeyWait = true;
                controller.MoviePlay("a.avi");
                break;
            case Start::IdleAfterStop:
                controller.MoviePlay("a.avi");
                controller.AdvancePlayback();
                break;
            case Start::Playing:
                controller.MoviePlay("a.avi");
                break;
            case Start::PlayingReplaced:
                controller.MoviePlay("a.avi");
                controller.MoviePlay("b.mov");
                break;
            case Start::WaitAfterPlay:
                settings.AfterKey = true;
                controller.MoviePlay("a.avi");
                // Ends the play naturally. With AfterKey on, this leads to WaitAfterPlay and not
                // to Idle.
                player.Notify(player.LastTicket());
                break;
        }
        // Drops the calls made on the way here, as a row lists only those of its event.
        log.Clear();
    }
};

TEST_P(PlayStateTable, Transition) {
    const Row& row = GetParam();
    SCOPED_TRACE(row.what);
    Reach(row.start);
    // These must be set after Reach, which needs settings of its own. The controller looks at them
    // when the event comes, so a row can turn AfterKey off while the controller is already waiting
    // after a play.
    settings.KeyWait = row.keyWait;
    settings.AfterKey = row.afterKey;

    switch (row.event) {
        case Event::Key:
            controller.AdvancePlayback();
            break;
        case Event::NotifyLatest:
            player.Notify(player.LastTicket());
            break;
        case Event::NotifyEarlier:
            // Relies on the fake numbering its plays one after the other: after a.avi and b.mov,
            // one less than the latest ticket is that of a.avi.
            player.Notify(player.LastTicket() - 1);
            break;
    }

    EXPECT_EQ(log.calls, row.calls);
    EXPECT_EQ(controller.State(), row.end);
}

// The panel is hidden until the play has been issued and shown only afterwards.
const Calls kStartPlay{"panel.Hide", "player.Play", "panel.Show"};
// A play cut short by a key needs Stop before Close. A play that ended by itself is only closed.
const Calls kStopAndHide{"player.Stop", "player.Close", "window.Hide"};
const Calls kEndAndHide{"player.Close", "window.Hide", "window.Cursor(Default)"};
// Has no player call, since the file was already closed when its play ended.
const Calls kHideWaiting{"window.Hide", "window.Cursor(Default)"};

// The generated test names use the row index because googletest accepts only letters, digits and
// underscores there. The readable text of a row appears through the trace in the test body.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlayStateTable,
    ::testing::Values(
        Row{"key starts a waiting movie", Start::IdleLoaded, Event::Key, true, false, kStartPlay, PlayState::Playing},
        Row{"key while idle without KeyWait", Start::IdleLoaded, Event::Key, false, false, {}, PlayState::Idle},
        Row{"key before anything played", Start::IdleHidden, Event::Key, false, true, {}, PlayState::Idle},
        Row{"end of play with AfterKey",
            Start::Playing,
            Event::NotifyLatest,
            false,
            true,
            {"player.Close"},
            PlayState::WaitAfterPlay},
        Row{"end of play without AfterKey", Start::Playing, Event::NotifyLatest, false, false, kEndAndHide,
            PlayState::Idle},
        Row{"key during play", Start::Playing, Event::Key, false, false, kStopAndHide, PlayState::Idle},
        Row{"key during play, both waits on", Start::Playing, Event::Key, true, true, kStopAndHide, PlayState::Idle},
        Row{"key after play with AfterKey", Start::WaitAfterPlay, Event::Key, false, true, kHideWaiting,
            PlayState::Idle},
        Row{"key after play, AfterKey since turned off",
            Start::WaitAfterPlay,
            Event::Key,
            false,
            false,
            {},
            PlayState::WaitAfterPlay},
        Row{"key after play, only KeyWait on",
            Start::WaitAfterPlay,
            Event::Key,
            true,
            false,
            {},
            PlayState::WaitAfterPlay},
        Row{"end of a play a key stopped",
            Start::IdleAfterStop,
            Event::NotifyLatest,
            false,
            false,
            {},
            PlayState::Idle},
        Row{"notification before anything played",
            Start::IdleHidden,
            Event::NotifyLatest,
            false,
            false,
            {},
            PlayState::Idle},
        Row{"second notification after the end",
            Start::WaitAfterPlay,
            Event::NotifyLatest,
            false,
            true,
            {},
            PlayState::WaitAfterPlay},
        Row{"end of a replaced play",
            Start::PlayingReplaced,
            Event::NotifyEarlier,
            false,
            false,
            {},
            PlayState::Playing},
        Row{"end of the replacing play", Start::PlayingReplaced, Event::NotifyLatest, false, false, kEndAndHide,
            PlayState::Idle}),
    [](const ::testing::TestParamInfo<Row>& param) { return "row" + std::to_string(param.index); });

// ---- MoviePlay call orders ----

TEST_F(PlaybackControllerTest, AutomaticPlacementMeasuresThenPlaysFitted) {
    // The file is opened twice. The first open only measures the picture and is closed again while
    // the window is still hidden. The second comes after the panel has become the display, and it
    // is the one that plays. SetDisplayRect takes the last pixel and not the size, so 640x480
    // becomes 639,479.
    controller.MoviePlay("a.avi");
    EXPECT_EQ(log.calls, (Calls{
                             "player.SetFileName(a.avi)",
                             "window.Place(0,0,640,480)",
                             "player.Open",
                             "player.Close",
                             "window.Show",
                             "player.SetDisplay(panel)",
                             "player.Open",
                             "panel.Bounds(0,0,640,480)",
                             "player.SetDisplayRect(0,0,639,479)",
                             "player.SetWait(off)",
                             "player.SetNotify(on)",
                             "window.Cursor(None)",
                             "panel.Cursor(None)",
                             "panel.Hide",
                             "player.Play",
                             "panel.Show",
                         }));
    // The log shows only the word panel, so the surface itself is compared here.
    EXPECT_EQ(player.Display(), window.PanelSurface());
    EXPECT_EQ(controller.State(), PlayState::Playing);
    EXPECT_NE(player.LastTicket(), 0u) << "the play must be issued with notify";
}

// Fitting uses a whole-number scale. 640/200 and 480/150 are both 3.2, so b.mov is shown at 3
// times its size, 600x450, and the rest is split evenly: (640-600)/2 = 20 and (480-450)/2 = 15.
TEST_F(PlaybackControllerTest, FittedAreaIsCentredAndKeptInMemory) {
    settings.WinShowX = 100;
    settings.WinShowY = 50;
    controller.MoviePlay("b.mov");
    // The window's own offset goes into Place alone. The panel bounds are relative to the window,
    // so 100 and 50 do not show up in them.
    EXPECT_EQ(log.calls[1], "window.Place(100,50,640,480)");
    EXPECT_EQ(log.calls[7], "panel.Bounds(20,15,600,450)");
    EXPECT_EQ(log.calls[8], "player.SetDisplayRect(0,0,599,449)");
    // The computed area replaces the stored one in the settings.
    EXPECT_EQ(settings.MovieShowX, 20);
    EXPECT_EQ(settings.MovieShowY, 15);
    EXPECT_EQ(settings.MovieSizeX, 600);
    EXPECT_EQ(settings.MovieSizeY, 450);
}

// With MovieAuto off nothing has to be measured, so there is a single open and the stored area is
// used unchanged, even when it starts left of the window or is one pixel high.
TEST_F(PlaybackControllerTest, ManualPlacementOpensOnceAndUsesTheStoredArea) {
    settings.MovieAuto = false;
    settings.WinSizeX = 800;
    settings.WinSizeY = 600;
    settings.MovieShowX = -5;
    settings.MovieShowY = 7;
    settings.MovieSizeX = 321;
    settings.MovieSizeY = 1;
    controller.MoviePlay("a.avi");
    EXPECT_EQ(log.calls, (Calls{
                             "player.SetFileName(a.avi)",
                             "window.Place(0,0,800,600)",
                             "window.Show",
                             "player.SetDisplay(panel)",
                             "player.Open",
                             "panel.Bounds(-5,7,321,1)",
                             "player.SetDisplayRect(0,0,320,0)",
                             "player.SetWait(off)",
                             "player.SetNotify(on)",
                             "window.Cursor(None)",
                             "panel.Cursor(None)",
                             "panel.Hide",
                             "player.Play",
                             "panel.Show",
                         }));
    // Automatic placement would have put 640 here, so an unchanged 321 shows that manual placement
    // leaves the stored area alone.
    EXPECT_EQ(settings.MovieSizeX, 321);
}

// The last pixel is the size minus one, and INT32_MIN - 1 would be signed overflow. The width
// therefore stays at the limit, while a height of 0 still gives -1.
TEST_F(PlaybackControllerTest, StoredAreaAtTheLowerLimitGivesNoOverflow) {
    settings.MovieAuto = false;
    settings.MovieSizeX = std::numeric_limits<int32_t>::min();
    settings.MovieSizeY = 0;
    controller.MoviePlay("a.avi");
    EXPECT_EQ(log.calls[6], "player.SetDisplayRect(0,0,-2147483648,-1)");
}

// 352x288 does not fit into 320x240 even at scale 1. Playing goes on at the natural size, centred
// with negative offsets: (320-352)/2 = -16 and (240-288)/2 = -24.
TEST_F(PlaybackControllerTest, MovieLargerThanTheWindowIsReportedThenPlayedUnscaled) {
    settings.WinSizeX = 320;
    settings.WinSizeY = 240;
    controller.MoviePlay("big.mpg");
    // Entries 6 to 9 of the log: the report comes after the playing open and before the placement.
    EXPECT_EQ(
        Calls(log.calls.begin() + 6, log.calls.begin() + 10),
        (Calls{"player.Open", "ShowError(4)", "panel.Bounds(-16,-24,352,288)", "player.SetDisplayRect(0,0,351,287)"}));
    EXPECT_EQ(controller.State(), PlayState::Playing);
}

// No picture counts as 0x0. Centring that gives the middle of the window, 320,240, and the last
// pixel becomes -1.
TEST_F(PlaybackControllerTest, SoundOnlyFilePlaysInTheBlackWindow) {
    controller.MoviePlay("sound.mpg");
    EXPECT_EQ(log.calls[7], "panel.Bounds(320,240,0,0)");
    EXPECT_EQ(log.calls[8], "player.SetDisplayRect(0,0,-1,-1)");
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(controller.State(), PlayState::Playing);
}

TEST_F(PlaybackControllerTest, KeyWaitLoadsOnBlackAndWaits) {
    settings.KeyWait = true;
    controller.MoviePlay("a.avi");
    // Ending on panel.Hide proves that no play was issued: the file is open, the window is black
    // and the state is still Idle.
    EXPECT_EQ(log.calls.back(), "panel.Hide");
    EXPECT_TRUE(window.shown);
    EXPECT_FALSE(window.panelShown);
    EXPECT_EQ(player.OpenFile(), "a.avi");
    EXPECT_EQ(controller.State(), PlayState::Idle);
}

// One failing open and the whole log it must leave. The third row needs automatic placement, since
// only that opens a second time.
struct OpenFailure {
    const char* what;
    bool movieAuto;
    // Counted from 1: with automatic placement, 1 is the measuring open and 2 the playing one.
    int failingOpen;  // which open of the play fails
    Calls calls;
};

class OpenFailureTable : public PlaybackControllerTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTable, ReportsThePlayersTextAndLeavesTheStateAlone) {
    const OpenFailure& c = GetParam();
    SCOPED_TRACE(c.what);
    settings.MovieAuto = c.movieAuto;
    player.FailOpenNumber(c.failingOpen);
    controller.MoviePlay("a.avi");
    EXPECT_EQ(log.calls, c.calls);
    // Holds for all rows by two ways: a measuring open fails before the window is shown, while a
    // later failure hides it again before the message appears.
    EXPECT_FALSE(window.shown);
    EXPECT_EQ(controller.State(), PlayState::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTable,
    ::testing::Values(OpenFailure{"measuring open fails: nothing shown",
                                  true,
                                  1,
                                  {"player.SetFileName(a.avi)", "window.Place(0,0,640,480)", "player.Open",
                                   "ShowMessage(cannot open a.avi)"}},
                      OpenFailure{
                          "manual placement: window shown, hidden, then the message",
                          false,
                          1,
                          {"player.SetFileName(a.avi)", "window.Place(0,0,640,480)", "window.Show",
                           "player.SetDisplay(panel)", "player.Open", "window.Hide", "ShowMessage(cannot open a.avi)"}},
                      OpenFailure{"measured, then the playing open fails",
                                  true,
                                  2,
                                  {"player.SetFileName(a.avi)", "window.Place(0,0,640,480)", "player.Open",
                                   "player.Close", "window.Show", "player.SetDisplay(panel)", "player.Open",
                                   "window.Hide", "ShowMessage(cannot open a.avi)"}}),
    [](const ::testing::TestParamInfo<OpenFailure>& param) { return "case" + std::to_string(param.index); });

// The measuring open fails before MoviePlay touches whether the window is shown. Nothing is hidden
// on that path, so the black window of the waiting a.avi stays.
TEST_F(PlaybackControllerTest, FailedMeasuringOpenLeavesAnEarlierWindowUp) {
    settings.KeyWait = true;
    Play("a.avi");
    controller.MoviePlay("missing.avi");
    EXPECT_EQ(log.calls.back(), "ShowMessage(cannot open missing.avi)");
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(controller.State(), PlayState::Idle);
}

// ---- Whole sessions ----

TEST_F(PlaybackControllerTest, KeyWaitAndAfterKeySession) {
    settings.KeyWait = true;
    settings.AfterKey = true;
    Play("a.avi");

    controller.AdvancePlayback();  // first key: plays
    EXPECT_EQ(controller.State(), PlayState::Playing);
    // A play started by a key takes another path than one started by MoviePlay. Without a ticket
    // its end would never reach the controller.
    ASSERT_NE(player.LastTicket(), 0u) << "the waiting play must still notify";

    player.Notify(player.LastTicket());  // natural end: stays black
    EXPECT_TRUE(window.shown);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(controller.State(), PlayState::WaitAfterPlay);

    controller.AdvancePlayback();  // next key: hides
    EXPECT_FALSE(window.shown);
    EXPECT_EQ(controller.State(), PlayState::Idle);
}

TEST_F(PlaybackControllerTest, FileOpenedWhileWaitingAfterPlayIsNotPlayed) {
    settings.KeyWait = true;
    settings.AfterKey = true;
    Play("a.avi");
    controller.AdvancePlayback();
    player.Notify(player.LastTicket());
    ASSERT_EQ(controller.State(), PlayState::WaitAfterPlay);

    // Although KeyWait has loaded b.mov, the state does not go back to Idle. The next key is
    // therefore taken as the one that ends the wait, and it hides the window without playing.
    controller.MoviePlay("b.mov");
    EXPECT_EQ(player.OpenFile(), "b.mov");
    EXPECT_EQ(controller.State(), PlayState::WaitAfterPlay);

    log.Clear();
    controller.AdvancePlayback();
    EXPECT_EQ(log.calls, kHideWaiting);
    EXPECT_EQ(controller.State(), PlayState::Idle);
}

// The open of a new movie cuts the running play short; the player reports that play as
// finished afterwards. That late notification must not end the new movie.
TEST_F(PlaybackControllerTest, NewMovieWhilePlayingReplacesTheOldOne) {
    Play("a.avi");
    const uint64_t oldPlay = player.LastTicket();
    controller.MoviePlay("b.mov");
    const uint64_t newPlay = player.LastTicket();
    log.Clear();

    // Only the ticket tells the two plays apart, as the state is Playing for both.
    player.Notify(oldPlay);
    EXPECT_EQ(log.calls, Calls{});
    EXPECT_EQ(player.OpenFile(), "b.mov");
    EXPECT_EQ(controller.State(), PlayState::Playing);

    player.Notify(newPlay);
    EXPECT_EQ(log.calls, kEndAndHide);
    EXPECT_EQ(controller.State(), PlayState::Idle);
}

// The old play ends while MoviePlay is still halfway: big.mpg is open but has not been played, so
// no newer ticket exists yet. The old ticket must already have lost its effect before ShowError is
// called, or its end would close the new file.
TEST_F(PlaybackControllerTest, OldPlaysEndArrivingInsideTheTooLargeReportIsDropped) {
    Play("a.avi");
    const uint64_t oldPlay = player.LastTicket();
    settings.WinSizeX = 320;
    settings.WinSizeY = 240;
    // Stands for messages that arrive while the report is on screen.
    reports.whileShown = [&] { player.Notify(oldPlay); };
    controller.MoviePlay("big.mpg");
    EXPECT_EQ(player.OpenFile(), "big.mpg");
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(controller.State(), PlayState::Playing);
}

TEST_F(PlaybackControllerTest, NewMovieWithKeyWaitWhilePlayingIsNotEndedByTheOldPlay) {
    Play("a.avi");
    const uint64_t oldPlay = player.LastTicket();
    settings.KeyWait = true;
    controller.MoviePlay("b.mov");
    // b.mov is only loaded and has no play of its own, so the old ticket must be dropped by the
    // load itself and not by a newer play.
    player.Notify(oldPlay);
    EXPECT_EQ(player.OpenFile(), "b.mov");
    EXPECT_TRUE(window.shown);
    // PlayState keeps its value: the next key stops and hides, as for any key while playing.
    EXPECT_EQ(controller.State(), PlayState::Playing);
}

TEST_F(PlaybackControllerTest, EndOfAStoppedPlayDoesNotEndTheNextOne) {
    Play("a.avi");
    const uint64_t stopped = player.LastTicket();
    controller.AdvancePlayback();
    controller.MoviePlay("b.mov");
    log.Clear();
    // The key stop already returned the state to Idle, and b.mov made it Playing again. A check of
    // the state alone would let this late end close b.mov.
    player.Notify(stopped);
    EXPECT_EQ(log.calls, Calls{});
    EXPECT_EQ(controller.State(), PlayState::Playing);
}

// A failed open also cuts the running play short; with no new movie loaded, that play's end
// still ends the playback.
TEST_F(PlaybackControllerTest, FailedOpenWhilePlayingLetsTheOldPlaysEndCount) {
    Play("a.avi");
    const uint64_t oldPlay = player.LastTicket();
    controller.MoviePlay("missing.avi");
    // The failed open leaves the state and the old ticket valid. If MoviePlay gave up the ticket
    // before an open had succeeded, nothing would take the controller out of Playing when the old
    // play ends.
    EXPECT_EQ(controller.State(), PlayState::Playing);
    log.Clear();
    player.Notify(oldPlay);
    EXPECT_EQ(log.calls, kEndAndHide);
    EXPECT_EQ(controller.State(), PlayState::Idle);
}

}  // namespace
}  // namespace selbrin
