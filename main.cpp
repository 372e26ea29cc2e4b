// Selbrin's start-up: the application object, its title and help file, the four long-lived
// windows in their order, then the event loop until the main window closes.
#include <malloc.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>

#include "core/CommandLine.h"
#include "forms/App.h"
#include "forms/MessageBoxes.h"
#include "forms/Video.h"
#include "forms/about.h"
#include "forms/b_window.h"
#include "forms/option.h"
#include "core/DisplayMode.h"
#include "platform/HelpViewer.h"
#include "platform/DisplayModeGuard.h"
#include "platform/DisplayModeRecordFile.h"
#include "platform/TerminationSignals.h"
#include "platform/XServer.h"
#include "platform/XrandrDisplayService.h"
#include "platform/RegFileKeyBackend.h"
#include "platform/ScreenSaverInhibitor.h"
#include "platform/MpvHandle.h"
#include "platform/MpvPlayerFactory.h"
#include "platform/SoundLibraryMessages.h"

int main(int argc, char** argv) {
    using namespace selbrin;
#if defined(__GLIBC__)
    // glibc gives threads that allocate at the same moment arenas of their own, up to eight per
    // core, and an arena keeps what was freed in it. The player's threads end with each movie
    // and the next movie's take whichever arenas are free: in time every arena holds a movie's
    // frames (11 MB each for a DVD-sized one), and memory grew by that much whenever the file
    // dialog's or Qt's pool threads had made one more. Two arenas bound it; a movie's threads
    // allocate little once playing (decoders reuse their frames).
    mallopt(M_ARENA_MAX, 2);
#endif
    // The screen-mode guard is this same binary started with a hidden argument: it must not
    // bring up the application at all.
    if (auto guardExit = RunDisplayModeGuardIfRequested(argc, argv)) return *guardExit;

    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.action != CommandLine::Action::Run) {
        const std::string text =
            commandLine.action == CommandLine::Action::ShowHelp ? HelpText() : VersionText(SELBRIN_VERSION);
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Without an X server nothing can play: say so once, here, rather than at every movie.
    const QtPlatformChoice platform = ChooseQtPlatform(std::getenv("QT_QPA_PLATFORM"));
    if (platform.needsXServer && !XServerAnswers(std::getenv("DISPLAY"))) {
        std::fputs(NoXServerMessage(std::getenv("DISPLAY")).c_str(), stderr);
        return 1;
    }
    // A screen mode left switched by an earlier run that died together with its guard.
    RestoreDisplayModesLeftBehind();
    // Standard error stays the program's own: before the player, and so its sound, starts.
    SilenceSoundLibraryMessages();

    // 1. The application object (it also puts LC_NUMERIC back to "C" for libmpv).
    App app(argc > 0 && argv[0] ? argv[0] : "selbrin", platform.forceXcb);

    // Killed politely (Ctrl+C, logout, kill), at any moment: put the screen mode back, let the
    // player go, and end with status 0 at once. The event loop that reads the signal may be a
    // nested one: the About box, the options dialog, the error window, a message box, the file
    // dialog. Ending the loops instead would let the code after each of them go on: the About
    // box comes before the main loop, which would then start as if nothing had happened, and
    // the caller of every other window would carry on with what it returned. Nothing else needs
    // the unwinding: every settings write is whole and on disk when its handler returns, and
    // the X server takes the windows down with the connection.
    std::function<void()> releaseOnSignal;  // set while there is something to release
    TerminationSignals terminationSignals([&releaseOnSignal](int) {
        if (releaseOnSignal) releaseOnSignal();
        std::fflush(nullptr);
        _exit(0);
    });
    try {
        // 2. The title of the error display and of every message box.
        App::SetTitle(kApplicationTitle);
        // 3. The help file, a bare name the help binding resolves.
        App::SetHelpFile(QStringLiteral("selbrin.hlp"));

        RegFileKeyBackendFactory keys(DefaultSettingsFilePath());
        HelpViewer help;
        MpvPlayerFactory players;
        if (commandLine.movie) players.Preload(*commandLine.movie);

        // 4. The long-lived windows, in this order; the main window loads the settings. The mode
        //    switch comes after the output window it switches for, and so goes (screen put back)
        //    before that window does.
        TMainWin mainWin(keys, help, commandLine.movie);
        help.SetReports(&mainWin);
        ScreenSaverInhibitor screenSaver;
        TBlackWin blackWin;
        XrandrDisplayServiceFactory displayServices(QGuiApplication::platformName() == QLatin1String("xcb"));
        DisplayMode displayMode(mainWin.Settings(), mainWin, displayServices,
                                [&blackWin] { return NativeWindowId(blackWin.winId()); });
        blackWin.SetDisplayModeHooks(&displayMode);
        screenSaver.SetOutputWindow([&blackWin] { return NativeWindowId(blackWin.winId()); });
        blackWin.SetScreenSaverControl(&screenSaver);
        mainWin.AttachPlayback(players, blackWin);
        TOptionWin optionWin;
        TAboutBox aboutBox;
        mainWin.SetOptionWin(&optionWin);
        mainWin.SetAboutBox(&aboutBox);

        // The screen and the keyboard first, the window gone with them: a player that is slow
        // to let go must not keep the mode switched or the show up.
        releaseOnSignal = [&displayMode, &mainWin, &blackWin] {
            blackWin.Hide();
            displayMode.ReleaseDisplayMode();
            mainWin.ReleasePlayback();
        };
        struct Forget {
            std::function<void()>& release;
            ~Forget() { release = nullptr; }  // before what it refers to goes
        } forget{releaseOnSignal};

        // 5. The event loop, until the main window closes, whatever other windows are still up
        //    (its first show may bring up the About box, or post the command-line movie).
        App::setQuitOnLastWindowClosed(false);
        QObject::connect(
            &mainWin, &TMainWin::closed, &app, [] { App::exit(0); }, Qt::QueuedConnection);
        mainWin.show();
        App::exec();
        // Leaving with the output window still up: it goes at once, and the mode must not stay
        // switched, whatever the player is doing.
        blackWin.Hide();
        displayMode.ReleaseDisplayMode();
        mainWin.ReleasePlayback();  // the player goes before the output window it draws on
        // A player whose mpv stopped answering (a stuck sound server) is still being let go of
        // on a thread of its own: the program does not wait for it.
        if (MpvHandle::StillGoing() > 0) {
            std::fflush(nullptr);
            _exit(0);
        }
    } catch (const std::exception& error) {
        // 6. An error during start-up: show it, and end.
        ShowStandardError(QString::fromUtf8(error.what()));
    }
    // 7. Status 0, after a normal end and after an error shown at start-up alike.
    return 0;
}
