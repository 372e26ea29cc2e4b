#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/HelpService.h"
#include "core/KeyBackend.h"
#include "core/support/FakeKeyBackend.h"
#include "forms/App.h"
#include "forms/Video.h"
#include "forms/about.h"
#include "forms/b_window.h"
#include "forms/support/FakePlayers.h"
#include "forms/support/ModalGuard.h"
#include "forms/support/QtPrint.h"

using namespace selbrin;
using selbrin::test::CallLog;
using selbrin::test::FakePlayers;
using selbrin::test::MoviesPlayed;
using selbrin::test::WhenModal;
using selbrin::testing::FakeKeyBackendFactory;

namespace {

// Keeps the requested file names in call order, so a test can check both how often help was asked
// for and with which file.
struct RecordingHelp : HelpService {
    std::vector<std::string> requests;
    void ShowContents(const std::string& helpFile) override { requests.push_back(helpFile); }
};

// An action's own visible flag is read, not whether its menu is open, so closed menus can be
// checked too. The access-key marks stay in the captions.
QStringList VisibleCaptions(const QWidget* owner) {
    QStringList captions;
    for (const QAction* action : owner->actions())
        if (action->isVisible()) captions << action->text();
    return captions;
}

// The output window and fake players wired to the main window as at start-up: the movies a
// file source plays show in the players' log.
struct Playback {
    // Declare this after the main window: it keeps a reference to it and uses it once more on
    // destruction. The movie list is filled before the players are attached.
    Playback(TMainWin& win, std::vector<std::string> movies) : win_(win) {
        players.movies = std::move(movies);
        win.AttachPlayback(players, black);
    }
    ~Playback() { win_.ReleasePlayback(); }  // the player goes before the output window

    // Must stay above the players, whose initialiser takes a reference to it; members are built in
    // the order they are declared.
    CallLog log;
    FakePlayers players{log};
    TBlackWin black;

private:
    TMainWin& win_;
};

// Runs a function whenever a widget receives its show event.
class OnShow : public QObject {
public:
    // The watched widget must exist first. Qt drops the filter by itself when this object goes.
    OnShow(QWidget& widget, std::function<void()> shown) : shown_(std::move(shown)) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) shown_();
        // False lets the event go on to the widget, so watching does not change how it shows.
        return false;
    }

private:
    std::function<void()> shown_;
};

// Spins the event loop until `done` holds, 5 s at most: the assertion after it says which.
template <typename Done>
void WaitUntil(Done done) {
    (void)QTest::qWaitFor(done);
}

// Runs what has been posted so far: each command, play and drop is answered from the event loop,
// so an answer not given by then is not coming. (Qt's QTRY_ macros report to QtTest, which these
// GoogleTest programs do not run: a condition they wait for in vain fails nothing.)
void RunPosted() {
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&reached] { return reached; }));
}

// Searches all descendants, so items inside menus are found as well as those on the bar. Actions
// that open a menu are skipped, which leaves commands only; the result is null when no name
// matches.
QAction* Item(QWidget& win, const char* name) {
    for (QAction* action : win.findChildren<QAction*>())
        if (action->objectName() == QLatin1String(name) && !action->menu()) return action;
    return nullptr;
}

}  // namespace

TEST(MainWindow, MenuOffersFileOptionHelpWithTheirItems) {
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TMainWin win(store, help);
    QMenuBar* bar = win.menuBar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("MainMenu1"));
    // The bar also holds the LevelMeter1 action, which is left out here because it is hidden.
    EXPECT_EQ(VisibleCaptions(bar), (QStringList{"&File", "&Option", "&Help"}));
    auto* file = win.findChild<QMenu*>("File1");
    auto* helpMenu = win.findChild<QMenu*>("Help1");
    ASSERT_TRUE(file && helpMenu);
    EXPECT_EQ(VisibleCaptions(file), (QStringList{"&Open", "E&xit"}));
    EXPECT_EQ(VisibleCaptions(helpMenu), (QStringList{"&Help", "&About"}));
    for (const char* name : {"Open1", "Exit1", "option1", "Help2", "About1"}) {
        SCOPED_TRACE(name);
        QAction* item = Item(win, name);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->shortcut().isEmpty()) << "no item has a shortcut key";
    }
    // The items the program does not offer exist, disabled and hidden.
    const struct {
        const char* name;
        const char* caption;
        // The menu or bar whose action list must contain the item: being hidden must not mean
        // being detached.
        QWidget* owner;
    } hidden[] = {{"Info1", "&Info", file}, {"List1", "&List", file}, {"LevelMeter1", "&LevelMeter", bar}};
    for (const auto& row : hidden) {
        SCOPED_TRACE(row.name);
        QAction* item = Item(win, row.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString::fromLatin1(row.caption));
        EXPECT_TRUE(row.owner->actions().contains(item));
        EXPECT_FALSE(item->isEnabled());
        EXPECT_FALSE(item->isVisible());
    }
}

TEST(MainWindow, HiddenItemsCannotBeReachedByAccessKey) {
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TMainWin win(store, help);  // no About box: the first show brings up nothing
    win.show();
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    QSignalSpy info(Item(win, "Info1"), &QAction::triggered);
    QSignalSpy list(Item(win, "List1"), &QAction::triggered);
    QSignalSpy meter(Item(win, "LevelMeter1"), &QAction::triggered);
    QSignalSpy help2(Item(win, "Help2"), &QAction::triggered);

    // Alt+L on the bar reaches nothing; in the File menu, I and L reach nothing either.
    QTest::keyClick(&win, Qt::Key_L, Qt::AltModifier);
    RunPosted();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    auto* file = win.findChild<QMenu*>("File1");
    QTest::keyClick(&win, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 1000)) << "Alt+F opens the File menu";
    QTest::keyClick(file, Qt::Key_I);
    QTest::keyClick(file, Qt::Key_L);
    RunPosted();
    EXPECT_TRUE(file->isVisible()) << "no item answered";
    QTest::keyClick(file, Qt::Key_Escape);
    // To the focus widget, or the window while the window system has not activated it yet.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &win, Qt::Key_Escape);
    EXPECT_EQ(info.count() + list.count() + meter.count(), 0);

    // The same keys do reach an offered item: Alt+H, H asks for the help.
    App::SetHelpFile(QStringLiteral("selbrin.hlp"));
    auto* helpMenu = win.findChild<QMenu*>("Help1");
    QTest::keyClick(&win, Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpMenu->isVisible(); }, 1000));
    QTest::keyClick(helpMenu, Qt::Key_H);
    WaitUntil([&] { return !help.requests.empty(); });
    EXPECT_EQ(help2.count(), 1);
    EXPECT_EQ(help.requests, (std::vector<std::string>{"selbrin.hlp"}));
}

TEST(MainWindow, FixedMenuBarWindowInTheCentre) {
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TMainWin win(store, help);
    EXPECT_EQ(win.windowTitle(), QStringLiteral("Selbrin"));
    const Qt::WindowFlags flags = win.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(win.font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(win.font().pixelSize(), 12);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    // 205 wide: the menu bar on one row and one pixel of client area below it.
    EXPECT_EQ(win.width(), 205);
    // With a bar 22 pixels high, for example, the window is 23 high and the central widget is the
    // single row at y = 22.
    EXPECT_EQ(win.height(), win.menuBar()->height() + 1);
    EXPECT_EQ(win.menuBar()->geometry(), QRect(0, 0, 205, win.menuBar()->height()));
    EXPECT_EQ(win.centralWidget()->geometry(), QRect(0, win.menuBar()->height(), 205, 1));
    // Equal limits are what keep the user from resizing the window.
    EXPECT_EQ(win.minimumSize(), win.maximumSize());
    // The frame is centred, title bar included, not the client area alone.
    EXPECT_EQ(win.frameGeometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    // The pointer starts shown; each change is one step.
    EXPECT_TRUE(win.CursorShown());
    // Qt stacks override cursors. If the second hide pushed another one, the single show below
    // would still leave a blank cursor on the stack.
    win.SetCursorShown(false);
    win.SetCursorShown(false);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    win.SetCursorShown(true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one hide, undone by one show";
    win.SetCursorShown(true);
    EXPECT_TRUE(win.CursorShown());
}

TEST(MainWindow, ConstructionLoadsTheSettings) {
    FakeKeyBackendFactory store;
    store.PutDword(kSettingsKeyPath, "WinSizeX", 320);
    store.PutDword(kSettingsKeyPath, "ErrorFlag", 16);
    RecordingHelp help;
    TMainWin win(store, help);
    EXPECT_EQ(win.Settings().WinSizeX, 320);
    EXPECT_EQ(win.Settings().ErrorFlag, 16u);
    EXPECT_EQ(win.Settings().WinSizeY, 480);
    EXPECT_EQ(store.Dword(kSettingsKeyPath, "WinSizeY"), 480u) << "a missing value gains its default";
}

TEST(MainWindow, SettingsLoadFailureEndsTheConstruction) {
    FakeKeyBackendFactory store;
    store.Put(kSettingsKeyPath, "WinSizeY", StoredValue{kRegSz, {'a', 'b', 0}});
    RecordingHelp help;
    try {
        TMainWin win(store, help);
        ADD_FAILURE() << "no RegistryError";
    } catch (const RegistryError& error) {
        EXPECT_STREQ(error.what(), "'WinSizeY' のﾃﾞｰﾀ型が不正です");
    }
    // Nothing was shown.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

TEST(MainWindow, FirstShowPlaysTheCommandLineMovie) {
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TAboutBox about;
    TMainWin win(store, help, std::string("/tmp/a movie.avi"));
    win.SetAboutBox(&about);
    Playback playback(win, {"/tmp/a movie.avi"});
    bool onScreenWhenPlayed = false;
    OnShow outputShown(playback.black,
                       [&] { onScreenWhenPlayed = win.windowHandle() && win.windowHandle()->isVisible(); });
    win.show();
    EXPECT_TRUE(playback.log.calls.empty()) << "never played inside the show";
    EXPECT_TRUE(win.acceptDrops());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !playback.log.calls.empty(); }, 1000));
    EXPECT_EQ(MoviesPlayed(playback.log), std::vector<std::string>{"/tmp/a movie.avi"});
    EXPECT_TRUE(onScreenWhenPlayed);
    EXPECT_FALSE(about.isVisible());
    // A later show (after a hide) is not a first show.
    win.hide();
    win.show();
    RunPosted();
    EXPECT_EQ(MoviesPlayed(playback.log).size(), 1u);
}

TEST(MainWindow, FirstShowWithoutMovieShowsTheAboutBoxBeforeTheWindow) {
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TAboutBox about;
    TMainWin win(store, help);
    win.SetAboutBox(&about);
    Playback playback(win, {});
    bool aboutCameUp = false;
    bool mainOnScreenMeanwhile = true;
    WhenModal([&](QWidget* w) {
        aboutCameUp = w == &about;
        mainOnScreenMeanwhile = win.windowHandle() && win.windowHandle()->isVisible();
        about.close();
    });
    win.show();
    EXPECT_TRUE(aboutCameUp);
    EXPECT_FALSE(mainOnScreenMeanwhile);
    EXPECT_TRUE(win.windowHandle()->isVisible());
    EXPECT_TRUE(win.acceptDrops());
    RunPosted();
    EXPECT_TRUE(playback.log.calls.empty());
}

TEST(MainWindow, DropPlaysTheFirstLocalFile) {
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TMainWin win(store, help, std::nullopt);  // no About box: the first show brings up nothing
    Playback playback(
        win, {"/tmp/early.avi", "/tmp/first movie.mpg", "/tmp/local.mov", "/tmp/caf\xe9.avi", "/tmp/\xe3\x83\xa0.mpg"});
    {
        QMimeData data;
        data.setUrls({QUrl("file:///tmp/early.avi")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&win, &enter);
        EXPECT_FALSE(enter.isAccepted()) << "a drop target only from the first show on";
    }
    win.show();
    const struct {
        QList<QUrl> urls;
        bool accepted;
        std::string played;
    } table[] = {
        {{QUrl("file:///tmp/first movie.mpg"), QUrl("file:///tmp/second.avi")}, true, "/tmp/first movie.mpg"},
        {{QUrl("https://example.org/x.avi"), QUrl("file:///tmp/local.mov")}, true, "/tmp/local.mov"},
        // A file manager's URL holds the name's bytes percent-encoded, UTF-8 or not.
        {{QUrl("file:///tmp/caf%E9.avi")}, true, "/tmp/caf\xe9.avi"},
        {{QUrl("file:///tmp/%E3%83%A0.mpg")}, true, "/tmp/\xe3\x83\xa0.mpg"},
        {{QUrl("file://elsewhere/tmp/x.avi"), QUrl("file://localhost/tmp/local.mov")}, true, "/tmp/local.mov"},
        {{QUrl("https://example.org/x.avi")}, false, ""},
        {{}, false, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.played);
        playback.log.Clear();
        QMimeData data;
        data.setUrls(row.urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&win, &enter);
        EXPECT_EQ(enter.isAccepted(), row.accepted);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&win, &drop);
        EXPECT_TRUE(playback.log.calls.empty()) << "the drop source is answered before the movie plays";
        RunPosted();
        EXPECT_EQ(MoviesPlayed(playback.log),
                  row.played.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.played});
    }
}

TEST(MainWindow, AboutAndExitCommands) {
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TAboutBox about;
    TMainWin win(store, help, std::string("/tmp/x.avi"));  // no About box at the first show
    win.SetAboutBox(&about);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    bool ran = false;
    bool aboutCameUp = false;
    WhenModal([&](QWidget* w) {
        ran = true;
        aboutCameUp = w == &about;
        about.close();
    });
    Item(win, "About1")->trigger();
    WaitUntil([&] { return ran; });
    EXPECT_TRUE(aboutCameUp);

    QSignalSpy closed(&win, &TMainWin::closed);
    Item(win, "Exit1")->trigger();
    ASSERT_TRUE(closed.wait(1000));
    EXPECT_FALSE(win.isVisible());
}

// Qt 6 leaves names that are not valid UTF-8 out of its directory listings; the Open dialog
// lists such a file (readably), and each way of opening it hands the player its bytes.
TEST(MainWindow, OpenListsAndOpensAFileWhoseNameIsNotUtf8) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string latin1 = folder + "/caf\xe9.avi";
    struct RemoveAll {  // QTemporaryDir leaves the files it cannot name behind
        std::string folder;
        ~RemoveAll() { std::filesystem::remove_all(folder); }
    } removeAll{folder};
    for (const std::string& name :
         {latin1, folder + "/plain.mpg", folder + "/notes\xff.txt", folder + "/.hidden\xe9.avi"})
        std::ofstream(name).put('x');
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TMainWin win(store, help);
    Playback playback(win, {latin1});
    win.show();

    const char* const ways[] = {"Enter in the list", "double click", "Open button"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        playback.log.Clear();
        bool ran = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(dir.path());
            QAbstractItemView* view = nullptr;
            for (auto* candidate : dialog->findChildren<QAbstractItemView*>())
                if (candidate->isVisible() && (candidate->objectName() == QLatin1String("listView") ||
                                               candidate->objectName() == QLatin1String("treeView")))
                    view = candidate;
            ASSERT_NE(view, nullptr);
            auto listed = [view] {
                QStringList names;
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    names << view->model()->index(row, 0, view->rootIndex()).data().toString();
                names.sort();
                return names;
            };
            const QStringList expected{QStringLiteral("caf\\xE9.avi"), QStringLiteral("plain.mpg")};
            WaitUntil([&] { return listed() == expected; });
            ASSERT_EQ(listed(), expected);
            QModelIndex row;
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                if (view->model()->index(r, 0, view->rootIndex()).data().toString().startsWith(u"caf"))
                    row = view->model()->index(r, 0, view->rootIndex());
            ASSERT_TRUE(row.isValid());
            view->setFocus();
            view->setCurrentIndex(row);
            view->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
                      QStringLiteral("caf\\xE9.avi"));
            QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            EXPECT_TRUE(open->isEnabled());
            if (std::string_view(way) == "Enter in the list") {
                QTest::keyClick(view, Qt::Key_Return);
            } else if (std::string_view(way) == "double click") {
                const QPoint at = view->visualRect(row).center();
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            } else {
                open->click();
            }
            EXPECT_FALSE(dialog->isVisible()) << "still open, in " << dialog->directory().path().toStdString();
            if (dialog->isVisible()) dialog->reject();
            ran = true;
        });
        Item(win, "Open1")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; })) << "the dialog did not come up";
        WaitUntil([&] { return !MoviesPlayed(playback.log).empty(); });
        EXPECT_EQ(MoviesPlayed(playback.log), std::vector<std::string>{latin1});
        playback.black.hide();
    }
}

// A name typed right after Alt+F, O, before the Open dialog is up, waits until the dialog's name
// field has the focus: typed into the field without it, each folder the name passes through
// would stay selected ("/", "/tmp", ...) and Enter would go into the first of them.
TEST(MainWindow, OpenTakesTheNameTypedBeforeItsDialogIsUp) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("talks")));
    const QString movie = dir.filePath(QStringLiteral("talks/clip.mpg"));
    std::ofstream(QFile::encodeName(movie).toStdString()).put('x');
    FakeKeyBackendFactory store;
    RecordingHelp help;
    TMainWin win(store, help);
    Playback playback(win, {QFile::encodeName(movie).toStdString()});
    win.show();
    win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    auto* file = win.findChild<QMenu*>("File1");

    for (int round = 0; round < 2; ++round) {  // the new dialog, then the kept one
        SCOPED_TRACE(round);
        playback.log.Clear();
        QTest::keyClick(&win, Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
        QTest::keyClick(file, Qt::Key_O);
        // At once, before the dialog is up: each key posted to the main window behind the
        // command, where the keys the window system had handed on before it was chosen wait.
        auto type = [&](int key, const QString& text) {
            QCoreApplication::postEvent(win.windowHandle(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        };
        for (const QChar c : movie) type(c.toUpper().unicode(), c);
        type(Qt::Key_Return, QStringLiteral("\r"));
        // A dialog still open after 5 s is closed, so that the wait below ends and fails. The
        // round's own timer: a watch for the dialog (WhenModal) that missed it would go on.
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        closer.start(5000);
        WaitUntil([&] { return !MoviesPlayed(playback.log).empty(); });
        EXPECT_EQ(MoviesPlayed(playback.log), std::vector<std::string>{QFile::encodeName(movie).toStdString()});
        auto* dialog = win.findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->isVisible()) << "still open, in " << dialog->directory().path().toStdString();
        if (dialog->isVisible()) dialog->reject();
        playback.black.hide();
        win.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    }
}
