#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextBrowser>

#include "core/HelpService.h"
#include "core/Reports.h"

namespace selbrin {

// Serves help requests with the program's HTML help pages in a help viewer window.
// The bare help file name ("selbrin.hlp") stands for the help folder; its contents page is
// index.html. A missing help folder is told, naming the file, through the program's reports.
class HelpViewer : public HelpService {
public:
    // The help folders to try, in order.
    explicit HelpViewer(QStringList helpFolders = DefaultHelpFolders());
    ~HelpViewer() override;

    // Where a missing help folder is told: the main window, set once it is made (it is made
    // with this viewer).
    void SetReports(Reports* reports) { reports_ = reports; }

    void ShowContents(const std::string& helpFile) override;

    // Beside the executable (<bin>/../share/selbrin/help), the source tree, the installed folder.
    static QStringList DefaultHelpFolders();
    // The first folder that holds a contents page, or an empty string.
    QString ContentsPage() const;
    // The viewer window once it has been opened (for tests).
    QTextBrowser* Window() const { return window_; }

private:
    QStringList helpFolders_;
    Reports* reports_ = nullptr;
    QPointer<QTextBrowser> window_;
};

}  // namespace selbrin
