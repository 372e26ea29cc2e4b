#include "platform/HelpViewer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>

namespace selbrin {

namespace {
const QString kContentsPage = QStringLiteral("index.html");
}  // namespace

HelpViewer::HelpViewer(QStringList helpFolders) : helpFolders_(std::move(helpFolders)) {}

// The window has no parent to delete it. The QPointer turns null if it was destroyed elsewhere,
// and deleting null does nothing.
HelpViewer::~HelpViewer() { delete window_; }

QStringList HelpViewer::DefaultHelpFolders() {
    // An installed program finds its pages beside it. A run from the build tree finds none there, and
    // takes the source tree's before those of an earlier install, which may be out of date.
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/../share/selbrin/help"),
            QStringLiteral(SELBRIN_SOURCE_DATA_DIR "/help"), QStringLiteral(SELBRIN_INSTALL_DATA_DIR "/help")};
}

QString HelpViewer::ContentsPage() const {
    for (const QString& folder : helpFolders_) {
        const QFileInfo page(QDir(folder), kContentsPage);
        if (page.isFile() && page.isReadable()) return QDir::cleanPath(page.absoluteFilePath());
    }
    return {};
}

void HelpViewer::ShowContents(const std::string& helpFile) {
    const QString page = ContentsPage();
    if (page.isEmpty()) {
        if (reports_)
            reports_->ShowMessage("ヘルプファイル " + helpFile +
                                  " が見つかりません。\nヘルプのページがインストールされているか確かめてください。");
        return;
    }
    if (!window_) {
        window_ = new QTextBrowser;
        window_->setObjectName(QStringLiteral("HelpViewer"));
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->setWindowTitle(QStringLiteral("%1 ヘルプ").arg(QApplication::applicationDisplayName()));
        window_->setOpenExternalLinks(true);
        window_->resize(640, 560);
    }
    window_->setSource(QUrl::fromLocalFile(page));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace selbrin
