#pragma once
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/HelpService.h"
#include "core/KeyBackend.h"
#include "core/PlayerSettings.h"
#include "core/Reports.h"
#include "core/SettingsStore.h"
#include "forms/TypeAhead.h"

class QAction;
class QMenu;

namespace selbrin {

class MediaPlayer;
class MediaPlayerFactory;
class PlaybackController;
class TAboutBox;
class TBlackWin;
class TOpenDialog;
class TOptionWin;

// The private message the main window posts to itself to play the command-line movie.
inline constexpr int WM_PLAYPARAM = 1224;

// The main window: a menu bar and nothing else. It loads the settings, hosts the numbered
// error reports and receives the movies to play (Open, drop, command line).
class TMainWin : public QMainWindow, public Reports {
    Q_OBJECT
public:
    // Builds the window and loads PlayerSettings; a RegistryError of the load escapes.
    // movieArgument: the movie named on the command line, if any, as the bytes the system gave
    // (a name that is not valid UTF-8 must still open its file).
    TMainWin(KeyBackendFactory& keys, HelpService& help, std::optional<std::string> movieArgument = std::nullopt,
             QWidget* parent = nullptr);
    ~TMainWin() override;

    // The long-lived dialogs created after this one.
    void SetOptionWin(TOptionWin* window) { optionWin_ = window; }
    void SetAboutBox(TAboutBox* box) { aboutBox_ = box; }

    PlayerSettings& Settings() { return settings_; }

    // Reports
    void ShowError(int32_t code) override;
    void ShowMessage(const std::string& text) override;

    // Shows or hides the system pointer, one step per change.
    void SetCursorShown(bool show);
    bool CursorShown() const { return cursorShown_; }

    // Plays a movie (full path as the user or the system named it).
    void MoviePlay(const QString& fileName);
    // The same for a name in the system's bytes, handed on unchanged.
    void MoviePlay(const std::string& fileName);

    // Playback: makes the player this window owns, and the rules that play its movies in the
    // output window and take that window's key and click steps.
    void AttachPlayback(MediaPlayerFactory& players, TBlackWin& window);
    // Lets the player go before the output window it draws on does (at the end of the run).
    void ReleasePlayback();

signals:
    // The window has been closed, by any means: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenu();
    void FormShow();
    void FormClose();
    void WMPlayParam();
    void WMDropFiles(const std::string& fileName);
    void MediaPlayer1Notify(uint64_t ticket);

    void Open1Click();
    TOpenDialog& OpenDialog();
    void Info1Click();
    void List1Click();
    void Exit1Click();
    void option1Click();
    void LevelMeter1Click();
    void Help2Click();
    void About1Click();

    HelpService& help_;
    SettingsStore store_;
    PlayerSettings settings_;
    std::optional<std::string> movieArgument_;
    bool cursorShown_ = true;
    bool formShown_ = false;

    std::unique_ptr<MediaPlayer> MediaPlayer1;
    std::unique_ptr<PlaybackController> playback_;
    TOptionWin* optionWin_ = nullptr;
    TAboutBox* aboutBox_ = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;  // built at the first Open, a child of this window
    TypeAhead typeAhead_;                // keys typed before the Open dialog has the keyboard

    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Info1 = nullptr;
    QAction* List1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* option1 = nullptr;
    QAction* LevelMeter1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* About1 = nullptr;
};

}  // namespace selbrin
