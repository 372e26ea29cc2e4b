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
    App(int& argc, char** argv);

    // The title of the standard error display and of every simple message box.
    static void SetTitle(const QString& title);
    static QString Title();

    // The bare help file name ("selbrin.hlp"), handed to the help system unchanged.
    static void SetHelpFile(const QString& name);
    static QString HelpFile();

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace selbrin
