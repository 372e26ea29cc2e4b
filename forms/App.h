#pragma once
#include <QApplication>
#include <QString>

namespace selbrin {

inline const QString kApplicationTitle = QStringLiteral("Selbrin");

// The application object. An exception that escapes an event handler is shown with the
// standard error display, and the program carries on.
class App : public QApplication {
    Q_OBJECT
public:
    // Qt is given the program's name and nothing else: every word of the command line is the
    // user's (a movie may be named "-reverse"), and Qt's own settings come from the environment.
    // forceXcb: run on Qt's X11 platform plugin whatever session this is.
    explicit App(const char* programName, bool forceXcb = false);

    // The title of the standard error display and of every simple message box.
    static void SetTitle(const QString& title);

    // The bare help file name ("selbrin.hlp"), handed to the help system unchanged.
    static void SetHelpFile(const QString& name);
    static QString HelpFile();

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace selbrin
