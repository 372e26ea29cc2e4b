#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "core/MediaPlayerFactory.h"
#include "core/support/CallLog.h"
#include "core/support/FakeKeyBackend.h"
#include "core/support/FakeMediaPlayer.h"
#include "forms/Video.h"
#include "forms/b_window.h"
#include "forms/support/FakePlayers.h"
#include "forms/support/ModalGuard.h"

namespace selbrin {
namespace {

using test::FakePlayers;
using test::WhenModal;

struct NoHelp : HelpService {
    void ShowContents(const std::string&) override {}
};

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// How many hides of ours the system cursor holds (Qt's override-cursor stack), left as it was.
int CursorHides() {
    int depth = 0;
    while (QGuiApplication::overrideCursor()) {
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
        QGuiApplication::restoreOverrideCursor();
        ++depth;
    }
    for (int i = 0; i < depth; ++i) QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    return depth;
}

// The file types as the dialog's list shows them.
QStringList FileTypeCaptions(const QFileDialog& dialog) {
    QStringList captions;
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < types->count(); ++i) captions << types->itemText(i);
    return captions;
}

// The names a file dialog's list shows, sorted.
QStringList Listed(const QListView& list) {
    QStringList names;
    const QAbstractItemModel* model = list.model();
    for (int row = 0; model && row < model->rowCount(list.rootIndex()); ++row)
        names << model->index(row, 0, list.rootIndex()).data().toString();
    names.sort();
    return names;
}

// The main window and the output window wired as at start-up, over fake players.
class MainWinPlaybackTest : public ::testing::Test {
protected:
    ~MainWinPlaybackTest() override {
        if (main) main->ReleasePlayback();
        black.reset();  // in the program's order: the output window goes first
        main.reset();
    }

    void Start(std::optional<std::string> argument = std::nullopt) {
        main.emplace(store, help, std::move(argument));
        black.emplace();
        main->AttachPlayback(players, *black);
        player = players.last;
        main->move(700, 0);
        if (argument) main->show();
    }

    std::string Movie(const QString& path) {
        std::string name = QFile::encodeName(path).toStdString();
        players.movies.push_back(name);
        return name;
    }

    test::CallLog log;
    FakePlayers players{log};
    testing::FakeKeyBackendFactory store;
    NoHelp help;
    std::optional<TMainWin> main;
    std::optional<TBlackWin> black;
    test::FakeMediaPlayer* player = nullptr;
};

TEST_F(MainWinPlaybackTest, DroppedFileIsPlayedByItsWholePath) {
    // Longer than the 254 characters a fixed buffer would keep.
    const QString longPath = QStringLiteral("/media/presenter/") + QString(120, QLatin1Char('a')) + QLatin1Char('/') +
                             QString(150, QLatin1Char('b')) + QStringLiteral(" final.mpg");
    ASSERT_GT(longPath.size(), 254);
    const std::string name = Movie(longPath);
    Start();
    main->show();  // a drop target from its first show on
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*main));

    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.org/x.avi")), QUrl::fromLocalFile(longPath),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/second.avi"))});
    // Qt delivers a drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&*main, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&*main, &drop);
    QCoreApplication::processEvents();

    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front(), "player.SetFileName(" + name + ")");
    EXPECT_TRUE(black->isVisible());
    EXPECT_TRUE(Contains(log.calls, "player.Play"));
}

TEST_F(MainWinPlaybackTest, CommandLineMovieIsPlayedAfterTheFirstShow) {
    // The system's bytes reach the player unchanged, also where they are not UTF-8.
    const std::string name = "/tmp/talk 1 \xff\xfe.avi";
    players.movies.push_back(name);
    Start(name);
    EXPECT_TRUE(log.calls.empty()) << "played from the event loop, not inside the show";
    QTRY_VERIFY(!log.calls.empty());
    EXPECT_EQ(log.calls.front(), "player.SetFileName(" + name + ")");
    EXPECT_TRUE(black->isVisible());
}

TEST_F(MainWinPlaybackTest, OpenCommandOffersMovieFilesThenPlaysTheChosenOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("clip.MPG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::string name = Movie(path);
    Start();

    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{
                      QStringLiteral("Movie File (*.AVI *.MOV *.MPG *.MPEG *.avi *.mov *.mpg *.mpeg)"),
                      QStringLiteral("AVI File (*.AVI *.avi)"),
                      QStringLiteral("QuickTime File (*.MOV *.mov)"),
                      QStringLiteral("MPEG FIle (*.MPG *.MPEG *.mpg *.mpeg)"),
                      QStringLiteral("All File (*)"),
                  }));
        // The user sees the captions alone, the first one chosen.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->currentIndex(), 0);
        EXPECT_EQ(FileTypeCaptions(*dialog), (QStringList{QStringLiteral("Movie File"), QStringLiteral("AVI File"),
                                                          QStringLiteral("QuickTime File"), QStringLiteral("MPEG FIle"),
                                                          QStringLiteral("All File")}));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // Typed into the file name field, as a user does: selectFile() leaves that field alone
        // while it has the focus, which it may have by the time this runs.
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        nameField->setText(path);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog checks the file exists
        EXPECT_FALSE(dialog->isVisible());
        // Posted while the dialog closes: the Open command handles it before the movie opens.
        QMetaObject::invokeMethod(
            qApp, [&] { log.Add("pending event"); }, Qt::QueuedConnection);
    });
    main->findChild<QAction*>(QStringLiteral("Open1"))->trigger();
    QTRY_VERIFY(Contains(log.calls, "player.Play"));
    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0], "pending event");
    EXPECT_EQ(log.calls[1], "player.SetFileName(" + name + ")");
}

// Each caption, chosen as the user chooses it, lists the files its hidden patterns match.
TEST_F(MainWinPlaybackTest, OpenCommandFileTypesListTheirFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"a.avi", "B.AVI", "c.mov", "D.MOV", "e.mpg", "F.MPEG", "g.mpeg", "h.txt", "i.avi.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* caption;
        QStringList listed;
    } cases[] = {
        {"Movie File", {"B.AVI", "D.MOV", "F.MPEG", "a.avi", "c.mov", "e.mpg", "g.mpeg"}},
        {"AVI File", {"B.AVI", "a.avi"}},
        {"QuickTime File", {"D.MOV", "c.mov"}},
        {"MPEG FIle", {"F.MPEG", "e.mpg", "g.mpeg"}},
        {"All File", {"B.AVI", "D.MOV", "F.MPEG", "a.avi", "c.mov", "e.mpg", "g.mpeg", "h.txt", "i.avi.txt"}},
    };
    Start();
    bool ran = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(types, nullptr);
        ASSERT_NE(list, nullptr);
        dialog->setDirectory(dir.path());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.caption);
            const int index = types->findText(QString::fromLatin1(c.caption));
            if (index < 0) {
                ADD_FAILURE() << "no such file type";
                continue;
            }
            types->setCurrentIndex(index);
            emit types->activated(index);  // what a pick from the list sends
            QTRY_COMPARE(Listed(*list), c.listed);
        }
        dialog->reject();
        ran = true;
    });
    main->findChild<QAction*>(QStringLiteral("Open1"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(ran, 20000);
}

// One dialog serves every Open (a new one each time leaves its icons in Qt's pixmap cache),
// and each Open finds it as a new one: the first file type, nothing chosen, an empty name.
TEST_F(MainWinPlaybackTest, OpenCommandKeepsOneDialogThatStartsAfreshEachTime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (const char* name : {"first.mpg", "second.txt"}) {
        paths << dir.filePath(QString::fromLatin1(name));
        QFile file(paths.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const std::string first = Movie(paths[0]);
    const std::string second = Movie(paths[1]);
    Start();
    QPointer<QFileDialog> seen[2];
    QPointer<QWidget> completions;
    QStringList chosenBefore;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool ran = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            seen[round] = dialog;
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            ASSERT_NE(types, nullptr);
            ASSERT_NE(nameField, nullptr);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(types->currentIndex(), 0);
            EXPECT_EQ(nameField->text(), QString());
            EXPECT_FALSE(nameField->isUndoAvailable()) << "the field's undo list keeps every Open's keys";
            EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
            chosenBefore = dialog->selectedFiles();
            if (round == 0) {
                // Left as a user leaves it: another file type, a file picked in the list.
                dialog->setDirectory(dir.path());
                const int all = types->findText(QStringLiteral("All File"));
                types->setCurrentIndex(all);
                emit types->activated(all);
                QModelIndex row;
                QTRY_VERIFY((row = list->model()->index(0, 0, list->rootIndex())).isValid());
                list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            // Typed into the name field, its list of completions up as typing brings it;
            // Enter opens what the field names, not what was chosen before.
            nameField->setText(paths[round]);
            completions = nameField->completer()->popup();
            nameField->completer()->complete();
            static_cast<QDialog*>(dialog)->accept();
            EXPECT_FALSE(dialog->isVisible()) << "the typed file was not taken";
            ran = true;
        });
        main->findChild<QAction*>(QStringLiteral("Open1"))->trigger();
        QTRY_VERIFY(ran);
        // Left up, the list would take the keys meant for the main window's menu.
        ASSERT_FALSE(completions.isNull());
        EXPECT_FALSE(completions->isVisible()) << "the name field's completions outlived the dialog";
        EXPECT_TRUE(chosenBefore.isEmpty()) << chosenBefore.join(u' ').toStdString();
        QTRY_VERIFY(Contains(log.calls, "player.SetFileName(" + (round == 0 ? first : second) + ")"));
    }
    // The same dialog, alive since the first Open (a dialog on the stack may reuse its address).
    ASSERT_FALSE(seen[0].isNull());
    EXPECT_EQ(seen[0].data(), seen[1].data());
    EXPECT_EQ(main->findChildren<QFileDialog*>().size(), 1);
}

TEST_F(MainWinPlaybackTest, OpenCommandCancelledPlaysNothing) {
    Start();
    bool shown = false;
    WhenModal([&](QWidget* modal) {
        shown = true;
        qobject_cast<QDialog*>(modal)->reject();
    });
    main->findChild<QAction*>(QStringLiteral("Open1"))->trigger();
    QTRY_VERIFY(shown);
    QTest::qWait(20);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(black->isVisible());
}

TEST_F(MainWinPlaybackTest, FailedOpenHidesTheWindowBeforeThePlayersTextIsShown) {
    Start();
    main->Settings().MovieAuto = false;
    bool blackWinUp = true;
    QString text;
    WhenModal([&](QWidget* modal) {
        blackWinUp = black->isVisible();
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->accept();
    });
    main->MoviePlay(QStringLiteral("/tmp/missing.avi"));
    EXPECT_FALSE(blackWinUp);
    EXPECT_EQ(text, QStringLiteral("cannot open /tmp/missing.avi"));
    EXPECT_EQ(CursorHides(), 0);
}

TEST_F(MainWinPlaybackTest, KeysAndTheEndOfPlayGoThroughTheWindowToThePlayer) {
    const std::string name = Movie(QStringLiteral("/tmp/a.avi"));
    Start();
    main->Settings().KeyWait = true;
    main->MoviePlay(QStringLiteral("/tmp/a.avi"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*black));
    EXPECT_FALSE(black->Panel1()->isVisible());
    log.Clear();

    QTest::keyClick(black->windowHandle(), Qt::Key_Space);  // starts
    EXPECT_EQ(log.calls, (std::vector<std::string>{"player.Play"}));
    EXPECT_TRUE(black->Panel1()->isVisible());

    player->Notify(player->LastTicket());  // natural end: the window goes
    EXPECT_FALSE(black->isVisible());
    EXPECT_EQ(black->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(CursorHides(), 0);
}

TEST_F(MainWinPlaybackTest, ClickDuringPlayStopsAndHides) {
    Movie(QStringLiteral("/tmp/a.avi"));
    Start();
    main->MoviePlay(QStringLiteral("/tmp/a.avi"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*black));
    log.Clear();
    QTest::mouseClick(black->windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"player.Stop", "player.Close"}));
    EXPECT_FALSE(black->isVisible());
}

TEST_F(MainWinPlaybackTest, CursorIsHiddenAndShownOncePerChange) {
    Movie(QStringLiteral("/tmp/a.avi"));
    Start();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*main));
    main->MoviePlay(QStringLiteral("/tmp/a.avi"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&*black));
    EXPECT_EQ(CursorHides(), 1) << "hidden by the show";

    QWindow* mainWindow = main->windowHandle();
    QTest::mouseMove(mainWindow, QPoint(30, 5));
    EXPECT_EQ(CursorHides(), 0);
    QTest::mouseMove(mainWindow, QPoint(40, 5));
    EXPECT_EQ(CursorHides(), 0);

    QTest::mouseMove(black->windowHandle(), QPoint(50, 50));
    QTest::mouseMove(black->windowHandle(), QPoint(60, 60));
    QTest::mouseMove(black->windowHandle(), QPoint(639, 479));
    EXPECT_EQ(CursorHides(), 1);
    EXPECT_FALSE(main->CursorShown());

    black->Hide();
    EXPECT_EQ(CursorHides(), 0) << "shown again when the window hides";
    EXPECT_TRUE(main->CursorShown());
}

}  // namespace
}  // namespace selbrin
