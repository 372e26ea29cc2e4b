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
}  // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    // QApplication sets the C locale from the environment; libmpv parses and prints numbers
    // with the C library and refuses to start unless LC_NUMERIC is "C".
    std::setlocale(LC_NUMERIC, "C");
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

QString App::Title() { return QGuiApplication::applicationDisplayName(); }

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
