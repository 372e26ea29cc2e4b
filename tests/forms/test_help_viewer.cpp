/*
 * Checks where HelpViewer finds its contents page, how it shows that page and what happens when
 * there is none. The first two tests build their own folders under a QTemporaryDir, call
 * ShowContents and look at the window or at the log behind the fake reports. The last one opens no
 * window: it takes the path of the program's own contents page and checks the links of the pages
 * beside it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "core/support/FakeReports.h"
#include "forms/support/QtPrint.h"
#include "platform/HelpViewer.h"

using selbrin::HelpViewer;
using selbrin::test::CallLog;
using selbrin::test::FakeReports;

namespace {

// A failed ASSERT_TRUE returns from this helper only, not from the calling test. QFile closes the
// page, and so flushes it, on leaving the scope, before the viewer looks for it.
void WritePage(const QString& folder, const QString& text) {
    QDir().mkpath(folder);
    QFile page(folder + "/index.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(text.toUtf8());
}

}  // namespace

TEST(HelpViewer, OpensTheContentsPageOfTheFirstFolderThatHasOne) {
    QTemporaryDir root;
    const QString empty = root.filePath("beside-the-program"), first = root.filePath("installed"),
                  second = root.filePath("source");
    QDir().mkpath(empty);
    WritePage(first, "<h1>first</h1>");
    WritePage(second, "<h1>second</h1>");
    // A folder that does not exist and one without index.html are both passed over; the first page
    // then wins over the second by its place in the list.
    HelpViewer viewer({root.filePath("missing"), empty, first, second});
    EXPECT_EQ(viewer.ContentsPage(), QDir(first).absoluteFilePath("index.html"));

    viewer.ShowContents("selbrin.hlp");
    QTextBrowser* window = viewer.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Selbrin ヘルプ"));
    EXPECT_EQ(window->source().toLocalFile(), QDir(first).absoluteFilePath("index.html"));
    EXPECT_TRUE(window->toPlainText().contains("first"));
    // A second request reuses the window.
    viewer.ShowContents("selbrin.hlp");
    EXPECT_EQ(viewer.Window(), window);
}

TEST(HelpViewer, MissingHelpIsToldThroughTheReportsNamingTheFile) {
    QTemporaryDir root;
    HelpViewer viewer({root.filePath("nowhere")});
    CallLog log;
    FakeReports reports(log);
    viewer.SetReports(&reports);
    viewer.ShowContents("selbrin.hlp");
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_THAT(log.calls[0], ::testing::StartsWith("ShowMessage("));
    EXPECT_THAT(log.calls[0], ::testing::HasSubstr("selbrin.hlp"));
    // Not even an empty window is created when there is no page to show.
    EXPECT_EQ(viewer.Window(), nullptr);
}

// The program's own pages, found from the build tree: every link leads to a page that exists,
// and the contents page reaches every page.
TEST(HelpViewer, ProgramHelpPagesAreFoundAndLinkedUp) {
    const QString contents = HelpViewer().ContentsPage();
    ASSERT_FALSE(contents.isEmpty());
    const QDir folder = QFileInfo(contents).dir();
    const QStringList pages = folder.entryList({"*.html"}, QDir::Files);
    // With the contents page alone, the loop at the end would skip it and prove nothing.
    EXPECT_GE(pages.size(), 2);
    QStringList reached;
    // Captures the file part of links to local pages: "keys.html#top" gives keys.html. A bare
    // "#top" does not match, nor does a target with a scheme, because of its colon.
    const QRegularExpression link(R"(href="([^"#:]+\.html))");
    for (const QString& name : pages) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(html.contains(R"(<meta charset="utf-8">)"));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(folder.exists(target)) << target.toStdString();
            // Only links on the contents page itself count, so a page linked just from another
            // page still fails below.
            if (name == "index.html") reached << target;
        }
    }
    for (const QString& name : pages) {
        if (name == "index.html") continue;
        EXPECT_TRUE(reached.contains(name)) << name.toStdString() << " not in the contents";
    }
}
