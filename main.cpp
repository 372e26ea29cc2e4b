// Selbrin's start-up: the application object, its title and help file, the four long-lived
// windows in their order, then the event loop until the main window closes.
#include <QFile>
#include <QString>
#include <exception>
#include <optional>

#include "core/CommandLine.h"
#include "forms/App.h"
#include "forms/MessageBoxes.h"
#include "forms/Video.h"
#include "forms/about.h"
#include "forms/b_window.h"
#include "forms/option.h"
#include "platform/HelpViewer.h"
#include "platform/RegFileKeyStore.h"

int main(int argc, char** argv) {
    using namespace selbrin;
    // 1. The application object (it also puts LC_NUMERIC back to "C" for libmpv).
    App app(argc, argv);
    try {
        // 2. The title of the error display and of every message box.
        App::SetTitle(kApplicationTitle);
        // 3. The help file, a bare name the help binding resolves.
        App::SetHelpFile(QStringLiteral("selbrin.hlp"));

        RegFileKeyBackendFactory keys(DefaultSettingsFilePath());
        HelpViewer help;
        std::optional<QString> movie;
        if (auto argument = MovieArgument(argc, argv)) movie = QFile::decodeName(QByteArray::fromStdString(*argument));

        // 4. The long-lived windows, in this order; the main window loads the settings.
        TMainWin mainWin(keys, help, movie);
        TBlackWin blackWin;
        TOptionWin optionWin;
        TAboutBox aboutBox;
        mainWin.SetBlackWin(&blackWin);
        mainWin.SetOptionWin(&optionWin);
        mainWin.SetAboutBox(&aboutBox);

        // 5. The event loop, until the main window closes, whatever other windows are still up
        //    (its first show may bring up the About box, or post the command-line movie).
        App::setQuitOnLastWindowClosed(false);
        QObject::connect(&mainWin, &TMainWin::closed, &app, [] { App::exit(0); }, Qt::QueuedConnection);
        mainWin.show();
        App::exec();
    } catch (const std::exception& error) {
        // 6. An error during start-up: show it, and end.
        ShowStandardError(QString::fromUtf8(error.what()));
    }
    // 7.
    return 0;
}
