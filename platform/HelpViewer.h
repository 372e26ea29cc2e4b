#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextBrowser>

#include "core/HelpService.h"

namespace selbrin {

// Serves help requests with the program's HTML help pages in a help viewer window.
// The bare help file name ("selbrin.hlp") stands for the help folder; its contents page is
// index.html. A missing help folder gets a message box that names the file.
class HelpViewer : public HelpService {
public:
    // The help folders to try, in order.
    explicit HelpViewer(QStringList helpFolders = DefaultHelpFolders());
    ~HelpViewer() override;

    void ShowContents(const std::string& helpFile) override;

    // Beside the executable (<bin>/../share/selbrin/help), the source tree, the installed folder.
    static QStringList DefaultHelpFolders();
    // The first folder that holds a contents page, or an empty string.
    QString ContentsPage() const;
    // The viewer window once it has been opened (for tests).
    QTextBrowser* Window() const { return window_; }

private:
    QStringList helpFolders_;
    QPointer<QTextBrowser> window_;
};

}  // namespace selbrin
