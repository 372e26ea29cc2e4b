#include "forms/Video.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShowEvent>
#include <QUrl>

#include "core/CommandLine.h"
#include "core/ErrorReport.h"
#include "core/MediaPlayerFactory.h"
#include "core/PlaybackController.h"
#include "forms/App.h"
#include "forms/CentreOnScreen.h"
#include "forms/Fonts.h"
#include "forms/MessageBoxes.h"
#include "forms/OpenDialog.h"
#include "forms/about.h"
#include "forms/b_window.h"
#include "forms/errorwin.h"
#include "forms/option.h"

namespace selbrin {

namespace {

constexpr int kClientWidth = 205;
constexpr int kClientHeightBelowMenu = 1;

// The first local file among dropped URLs, named by the bytes its URL encodes, or nothing. Read
// as the command line reads a file: URI: QUrl::toLocalFile would decode the bytes as UTF-8 and
// put U+FFFD in place of each one that is not, naming a file that is not there.
std::optional<std::string> FirstLocalFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        // Another machine's file (file://host/...) stays a URI: it is not a name here.
        std::string name = LocalFileName(url.toString(QUrl::FullyEncoded).toStdString());
        if (name.rfind('/', 0) == 0) return name;
    }
    return std::nullopt;
}

}  // namespace

TMainWin::TMainWin(KeyBackendFactory& keys, HelpService& help, std::optional<std::string> movieArgument,
                   QWidget* parent)
    : QMainWindow(parent), help_(help), store_(keys), movieArgument_(std::move(movieArgument)) {
    // 1. The window and its components.
    setObjectName(QStringLiteral("MainWin"));
    setWindowTitle(QStringLiteral("Selbrin"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(UiFont(12));
    BuildMenu();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);
    setFixedSize(kClientWidth, menuBar()->heightForWidth(kClientWidth) + kClientHeightBelowMenu);
    CentreOnScreen(*this);

    // 2. The settings; a RegistryError ends the construction here.
    store_.Load(settings_);

    // 3. The items this program does not offer: each disabled, then hidden.
    for (QAction* item : {List1, Info1, LevelMeter1}) {
        item->setEnabled(false);
        item->setVisible(false);
    }
}

TMainWin::~TMainWin() {
    if (!cursorShown_) QGuiApplication::restoreOverrideCursor();
}

void TMainWin::BuildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setNativeMenuBar(false);

    // Each item's command runs once the menu has closed, from the event loop, as its own
    // handler: an error it raises reaches the application's error display directly.
    auto item = [this](QWidget* owner, const char* name, const QString& caption, void (TMainWin::*handler)()) {
        auto* action = new QAction(caption, owner);
        action->setObjectName(QString::fromLatin1(name));
        owner->addAction(action);
        connect(action, &QAction::triggered, this, handler, Qt::QueuedConnection);
        return action;
    };
    auto submenu = [bar](const char* name, const QString& caption) {
        auto* menu = new QMenu(caption, bar);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        bar->addMenu(menu);
        return menu;
    };

    File1 = submenu("File1", QStringLiteral("&File"));
    Open1 = item(File1, "Open1", QStringLiteral("&Open"), &TMainWin::Open1Click);
    // Keys typed from the moment Open is chosen belong in the dialog's name field.
    connect(Open1, &QAction::triggered, this, [this] { typeAhead_.Keep(); });
    Info1 = item(File1, "Info1", QStringLiteral("&Info"), &TMainWin::Info1Click);
    List1 = item(File1, "List1", QStringLiteral("&List"), &TMainWin::List1Click);
    Exit1 = item(File1, "Exit1", QStringLiteral("E&xit"), &TMainWin::Exit1Click);
    option1 = item(bar, "option1", QStringLiteral("&Option"), &TMainWin::option1Click);
    LevelMeter1 = item(bar, "LevelMeter1", QStringLiteral("&LevelMeter"), &TMainWin::LevelMeter1Click);
    Help1 = submenu("Help1", QStringLiteral("&Help"));
    Help2 = item(Help1, "Help2", QStringLiteral("&Help"), &TMainWin::Help2Click);
    About1 = item(Help1, "About1", QStringLiteral("&About"), &TMainWin::About1Click);
}

void TMainWin::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first show runs before the window is mapped; later ones (restore) are not a show.
    if (!formShown_ && !event->spontaneous()) {
        formShown_ = true;
        CentreOnScreen(*this);
        FormShow();
    }
}

void TMainWin::FormShow() {
    setAcceptDrops(true);
    if (movieArgument_) {
        // Played from the event loop once the window is on the screen, never inside the show.
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(WM_PLAYPARAM)));
    } else if (aboutBox_) {
        aboutBox_->ShowModal();
    }
}

void TMainWin::customEvent(QEvent* event) {
    if (event->type() == static_cast<QEvent::Type>(WM_PLAYPARAM)) {
        WMPlayParam();
        return;
    }
    QMainWindow::customEvent(event);
}

void TMainWin::WMPlayParam() {
    if (!movieArgument_) return;
    MoviePlay(*movieArgument_);
}

void TMainWin::dragEnterEvent(QDragEnterEvent* event) {
    if (FirstLocalFile(event->mimeData())) event->acceptProposedAction();
}

void TMainWin::dropEvent(QDropEvent* event) {
    std::optional<std::string> fileName = FirstLocalFile(event->mimeData());
    if (!fileName) return;
    event->acceptProposedAction();
    // Answer the drop source first; the movie plays from the event loop, like the command line.
    QMetaObject::invokeMethod(
        this, [this, name = std::move(*fileName)] { WMDropFiles(name); }, Qt::QueuedConnection);
}

void TMainWin::WMDropFiles(const std::string& fileName) { MoviePlay(fileName); }

void TMainWin::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    emit closed();
}

void TMainWin::FormClose() {}

void TMainWin::ShowError(int32_t code) {
    ReportError(code, settings_, store_, [this](const ErrorTexts& texts) {
        TErrorWindow window(this);
        window.SetTexts(QString::fromStdString(texts.line1), QString::fromStdString(texts.line2));
        return window.ShowModal();
    });
}

void TMainWin::ShowMessage(const std::string& text) { ShowSimpleMessage(QString::fromStdString(text)); }

void TMainWin::SetCursorShown(bool show) {
    if (show == cursorShown_) return;
    if (show)
        QGuiApplication::restoreOverrideCursor();
    else
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    cursorShown_ = show;
}

void TMainWin::Info1Click() {}
void TMainWin::List1Click() {}
void TMainWin::Exit1Click() { close(); }
void TMainWin::option1Click() {
    if (optionWin_) optionWin_->Run(settings_, store_);
}
void TMainWin::LevelMeter1Click() {}
void TMainWin::Help2Click() { help_.ShowContents(App::HelpFile().toStdString()); }
void TMainWin::About1Click() {
    if (aboutBox_) aboutBox_->ShowModal();
}

// ---- Playback: the player, MoviePlay and the Open command ----

namespace {

// Lets the screen catch up (the closed dialog's area repainted) before a movie is opened.
// Bounded, so that a source that keeps posting cannot hold the play back for ever.
void ProcessPendingEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    int rounds = 0;
    while (rounds++ < 1000 && dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

}  // namespace

void TMainWin::AttachPlayback(MediaPlayerFactory& players, TBlackWin& window) {
    MediaPlayer1 = players.Create();
    playback_ = std::make_unique<PlaybackController>(*MediaPlayer1, window, settings_, *this);
    MediaPlayer1->OnNotify = [this](uint64_t ticket) { MediaPlayer1Notify(ticket); };
    window.SetCursorControl([this](bool show) { SetCursorShown(show); });
    window.SetPlaybackStep([this] {
        if (playback_) playback_->AdvancePlayback();
    });
}

void TMainWin::ReleasePlayback() {
    playback_.reset();
    MediaPlayer1.reset();
}

void TMainWin::MoviePlay(const QString& fileName) { MoviePlay(QFile::encodeName(fileName).toStdString()); }

void TMainWin::MoviePlay(const std::string& fileName) {
    if (playback_) playback_->MoviePlay(fileName);
}

void TMainWin::MediaPlayer1Notify(uint64_t ticket) {
    if (playback_) playback_->MediaPlayer1Notify(ticket);
}

void TMainWin::Open1Click() {
    TOpenDialog& dialog = OpenDialog();
    dialog.Reset();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name) typeAhead_.DeliverTo(*name);
    const int result = dialog.exec();
    typeAhead_.Forget();
    // The name field's list of completions can still be up once the dialog has closed (Enter
    // in the field brings it up again); left there, it would take the next keys of the user.
    if (name)
        if (QCompleter* completer = name->completer()) completer->popup()->hide();
    if (result != QDialog::Accepted) return;
    const std::string chosen = dialog.ChosenFile();
    if (chosen.empty()) return;
    ProcessPendingEvents();
    MoviePlay(chosen);
}

TOpenDialog& TMainWin::OpenDialog() {
    // Built at the first Open and kept with the window: a dialog built for every Open brings
    // new icons each time, and Qt's pixmap cache keeps every one of them drawn until it is
    // full, some 10 MB later (30 KB and more a play).
    if (!OpenDialog1) OpenDialog1 = new TOpenDialog(this);
    return *OpenDialog1;
}

}  // namespace selbrin
