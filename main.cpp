// Selbrin's start-up: the application object, its title and help file, the four long-lived
// windows in their order, then the event loop until the main window closes.
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <exception>
#include <optional>

#include "core/CommandLine.h"
#include "core/MediaPlayerFactory.h"
#include "forms/App.h"
#include "forms/MessageBoxes.h"
#include "forms/Video.h"
#include "forms/about.h"
#include "forms/b_window.h"
#include "forms/option.h"
#include "core/DisplayMode.h"
#include "platform/HelpViewer.h"
#include "platform/ModeGuard.h"
#include "platform/ModeSwitchRecordFile.h"
#include "platform/TerminationSignals.h"
#include "platform/XrandrDisplayService.h"
#include "platform/RegFileKeyStore.h"
#include "platform/ScreenSaverInhibitor.h"

#include "platform/MpvPlayer.h"

namespace selbrin {
class MpvPlayerFactory : public MediaPlayerFactory {
public:
    // A movie named on the command line starts loading while the windows are being made; the
    // main window's player is then the one that has it.
    void Preload(const std::string& movie) {
        ready_ = std::make_unique<MpvPlayer>();
        ready_->Preload(movie);
    }
    std::unique_ptr<MediaPlayer> Create() override {
        if (ready_) return std::move(ready_);
        return std::make_unique<MpvPlayer>();
    }

private:
    std::unique_ptr<MpvPlayer> ready_;
};
}  // namespace selbrin

int main(int argc, char** argv) {
    using namespace selbrin;
    // The screen-mode guard is this same binary started with a hidden argument: it must not
    // bring up the application at all.
    if (auto guardExit = RunModeGuardIfRequested(argc, argv)) return *guardExit;
    // A screen mode left switched by an earlier run that died together with its guard.
    RestoreDisplayModesLeftBehind();

    // 1. The application object (it also puts LC_NUMERIC back to "C" for libmpv).
    App app(argc, argv);
    try {
        // 2. The title of the error display and of every message box.
        App::SetTitle(kApplicationTitle);
        // 3. The help file, a bare name the help binding resolves.
        App::SetHelpFile(QStringLiteral("selbrin.hlp"));

        RegFileKeyBackendFactory keys(DefaultSettingsFilePath());
        HelpViewer help;
        MpvPlayerFactory players;
        std::optional<QString> movie;
        if (auto argument = MovieArgument(argc, argv)) {
            movie = QFile::decodeName(QByteArray::fromStdString(*argument));
            players.Preload(*argument);
        }

        // 4. The long-lived windows, in this order; the main window loads the settings.
        TMainWin mainWin(keys, help, movie);
        XrandrDisplayServiceFactory displayServices(QGuiApplication::platformName() == QLatin1String("xcb"));
        TBlackWin* outputWindow = nullptr;
        DisplayMode displayMode(mainWin.Settings(), mainWin, displayServices,
                                [&outputWindow] { return NativeWindowId(outputWindow->winId()); });
        ScreenSaverInhibitor screenSaver;
        TBlackWin blackWin;
        outputWindow = &blackWin;
        blackWin.SetScreenModeHooks(&displayMode);
        blackWin.SetScreenSaverControl(&screenSaver);
        mainWin.AttachPlayback(players, blackWin);
        TOptionWin optionWin;
        TAboutBox aboutBox;
        mainWin.SetBlackWin(&blackWin);
        mainWin.SetOptionWin(&optionWin);
        mainWin.SetAboutBox(&aboutBox);

        // 5. The event loop, until the main window closes, whatever other windows are still up
        //    (its first show may bring up the About box, or post the command-line movie).
        App::setQuitOnLastWindowClosed(false);
        QObject::connect(&mainWin, &TMainWin::closed, &app, [] { App::exit(0); }, Qt::QueuedConnection);
        // Killed politely (Ctrl+C, logout, kill): put the screen mode back, then end.
        TerminationSignals terminationSignals([&displayMode](int) {
            displayMode.ReleaseDisplayMode();
            App::exit(0);
        });
        mainWin.show();
        App::exec();
        mainWin.ReleasePlayback();  // the player goes before the output window it draws on
        // Leaving with the output window still up: the mode must not stay switched.
        displayMode.ReleaseDisplayMode();
    } catch (const std::exception& error) {
        // 6. An error during start-up: show it, and end.
        ShowStandardError(QString::fromUtf8(error.what()));
    }
    // 7.
    return 0;
}
