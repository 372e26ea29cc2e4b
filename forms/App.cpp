#include "forms/App.h"

#include <QIcon>
#include <QVariant>
#include <clocale>
#include <exception>

#include "forms/Fonts.h"
#include "forms/MessageBoxes.h"

namespace selbrin {

namespace {
constexpr const char* kHelpFileProperty = "selbrinHelpFile";

// QApplication keeps argc and argv for its whole life.
int qtArgc = 0;
char* qtArgv[4] = {};
char platformOption[] = "-platform";
char platformXcb[] = "xcb";

int& QtArguments(const char* programName, bool forceXcb) {
    qtArgv[qtArgc++] = const_cast<char*>(programName);
    // An option rather than QT_QPA_PLATFORM in the environment, which every program started
    // from here (a browser for a help link) would inherit.
    if (forceXcb) {
        qtArgv[qtArgc++] = platformOption;
        qtArgv[qtArgc++] = platformXcb;
    }
    qtArgv[qtArgc] = nullptr;
    return qtArgc;
}

}  // namespace

App::App(const char* programName, bool forceXcb) : QApplication(QtArguments(programName, forceXcb), qtArgv) {
    // QApplication sets the C locale from the environment; libmpv parses and prints numbers
    // with the C library and refuses to start unless LC_NUMERIC is "C".
    std::setlocale(LC_NUMERIC, "C");
    // The windows are laid out in fixed pixels, for the small frames and margins of Qt's own
    // Fusion style. A desktop's style (QT_STYLE_OVERRIDE, a platform theme's choice) with wider
    // ones would clip them: Adwaita-Dark shows "640" in a 41-pixel field as "64". Fusion is
    // built into Qt, so every machine has it; a platform theme's colours still apply.
    setStyle(QStringLiteral("Fusion"));
    InstallFontSubstitutions();
    QIcon icon;
    for (int size : {32, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/selbrin-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
}

void App::SetTitle(const QString& title) {
    // Only the application name: a display name would be appended to every window title by
    // the X11 platform plugin ("Selbrin " would become "Selbrin  — Selbrin"), while
    // applicationDisplayName() still falls back to the name for the message boxes' title.
    QCoreApplication::setApplicationName(title);
}

void App::SetHelpFile(const QString& name) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->setProperty(kHelpFileProperty, name);
}

QString App::HelpFile() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kHelpFileProperty).toString() : QString();
}

bool App::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // The handler that raised it has ended; show the error and carry on.
        ShowStandardError(QString::fromUtf8(error.what()));
    }
    return false;
}

}  // namespace selbrin
