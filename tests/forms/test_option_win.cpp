/*
 * Runs a modal option dialog against an in-memory key store, and checks its layout, clamping,
 * saving, cancelling and focus, then checks the number field on its own. Dialog tests fill the
 * settings, hand a list of steps to the fixture and block there: a polling timer runs one step for
 * each window that comes up, and the steps click and type as a user would. Once the dialog
 * returns, the test compares the settings in memory with the values and the write log of the fake
 * store. The field tests need no dialog; they send keys to a fresh widget and compare its
 * contents.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "core/OptionFields.h"
#include "core/RegistryKey.h"
#include "core/SettingsStore.h"
#include "core/support/FakeKeyBackend.h"
#include "forms/NumberEdit.h"
#include "forms/option.h"
#include "core/support/ExpectSameSettings.h"

namespace selbrin {
namespace {

using Step = std::function<void(QWidget*)>;
using testing::ExpectSameSettings;

// Drives the modal windows a run brings up: one step for each window as it comes up, the dialog
// coming up again included. A window beyond the steps, or one left open for five seconds, fails
// the test and is closed, so a wrong run cannot hang.
class ModalScript {
public:
    // The timer only fires once an event loop runs, so the steps start inside the dialog's own
    // modal loop. The lambda can hold this because the connection ends with timer_, which is a
    // member.
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }
    // Catches a run that ended early, for example one where no clamp notice appeared. It uses
    // EXPECT, which only records the failure, so it also works while an exception from a failed
    // save unwinds through here.
    ~ModalScript() { EXPECT_EQ(next_, steps_.size()) << "fewer modal windows came up than expected"; }

private:
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        // With no visible modal window the current one is forgotten, so the same dialog object
        // shown again later counts as a new window and takes the next step.
        if (!modal || !modal->isVisible()) {
            current_ = nullptr;
            return;
        }
        // The window has already had its step; from here on only the time since it was first seen
        // matters.
        if (modal == current_) {
            if (shown_.elapsed() > 5000) {
                ADD_FAILURE() << "a modal window stayed open";
                modal->close();
            }
            return;
        }
        // Recorded before the step runs, so later ticks see this window as handled. A step may
        // close the window, and the next one is then picked up on a later tick.
        current_ = modal;
        shown_.start();
        if (next_ < steps_.size()) {
            steps_[next_++](modal);
        } else {
            // The text of a message box tells more in the failure output than its object name,
            // which is used for other windows.
            const auto* box = qobject_cast<QMessageBox*>(modal);
            ADD_FAILURE() << "unexpected window: " << (box ? box->text() : modal->objectName()).toStdString();
            modal->close();
        }
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
    // A QPointer turns null when its window is destroyed, so a new message box that happens to get
    // the same address is not taken for the old one.
    QPointer<QWidget> current_;
    QElapsedTimer shown_;
};

// Object names of the fields. The refill check pairs them by index with a list of expected texts,
// so both must keep the same order.
const char* const kFields[] = {"WinShowX", "WinShowY", "WinSizeX", "WinSizeY",
                               "MovShowX", "MovShowY", "MovSizeX", "MovSizeY"};
// Value names in the order the save writes them. They differ from the widget names in places: the
// field MovShowX is stored as MovieShowX, and the box KeyWaitFlag as KeyWait. ErrorFlag is absent
// because the dialog must not write it.
const char* const kSavedInOrder[] = {"WinShowX",   "WinShowY",      "WinSizeX",   "WinSizeY",  "MovieShowX",
                                     "MovieShowY", "MovieSizeX",    "MovieSizeY", "MovieAuto", "KeyWait",
                                     "AfterKey",   "DirectDrawUse", "Play32"};
const QString kClampMessage = QStringLiteral("Movie領域がWindowからはみでています。");

class OptionWin : public ::testing::Test {
protected:
    template <typename T>
    T* Child(const char* name) {
        // ASSERT macros need a function that returns void, so a missing child is recorded with
        // EXPECT and the null pointer is still returned to the caller.
        T* w = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    NumberEdit* Field(const char* name) { return Child<NumberEdit>(name); }
    QCheckBox* Box(const char* name) { return Child<QCheckBox>(name); }
    QPushButton* Button(const char* name) { return Child<QPushButton>(name); }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // Clears a field as a user does (select all, Delete) and types from its first position.
    void Retype(const char* field, const char* typed) {
        // The text goes in through mouse and key events rather than setText, so the field's own
        // key handling is exercised. An empty typed string leaves the field blank, which the tests
        // use for a missing number.
        NumberEdit* f = Field(field);
        Click(f);
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f, Qt::Key_Delete);
        QTest::keyClicks(f, QLatin1String(typed));
    }

    void Run(std::vector<Step> steps) {
        // The script must exist before the dialog runs, because that call blocks until the dialog
        // is done. Each run gets a new script, so the dialog's first appearance is new to it, and
        // the count of windows is checked when this function ends.
        ModalScript script(std::move(steps));
        dialog.Run(settings, store);
    }

    // A step that presses the message box's OK after checking it is the clamp notice, shown
    // while the dialog is closed and before anything is saved.
    Step ClampNotice() {
        return [this](QWidget* w) {
            // If the window is not a message box, ASSERT returns from the step without pressing
            // anything, and the script's five-second limit closes the window.
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), kClampMessage);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_TRUE(keys.Writes().empty());
            QTest::keyClick(box, Qt::Key_Return);
        };
    }

    void ExpectSavedInOrder() {
        // Comparing the whole list makes a missing, extra, repeated or reordered write fail, not
        // just a wrong name.
        EXPECT_EQ(keys.WrittenNames(), std::vector<std::string>(std::begin(kSavedInOrder), std::end(kSavedInOrder)));
    }

    TOptionWin dialog;
    PlayerSettings settings;
    // Must stay above store, which is built from it. Tests assign a new factory to keys and still
    // read the store's later writes from it, so the store has to work on this very object.
    testing::FakeKeyBackendFactory keys;
    SettingsStore store{keys};
};

// Looks at the dialog as constructed, before a run has filled it from settings.
TEST_F(OptionWin, LayoutCaptionsAndFont) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Option"));
    EXPECT_EQ(dialog.size(), QSize(317, 219));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(dialog.font().pixelSize(), 12);

    struct FieldRow {
        const char* field;
        QPoint at;
        const char* label;
        const char* caption;
        int labelX;
    };
    const FieldRow fields[] = {
        {"WinShowX", {112, 8}, "Label1", "Window表示X座標", 8},
        {"WinShowY", {112, 32}, "Label2", "Window表示Y座標", 8},
        {"WinSizeX", {112, 56}, "Label3", "Window Xサイズ", 8},
        {"WinSizeY", {112, 80}, "Label4", "Window Yサイズ", 8},
        {"MovShowX", {264, 8}, "Label5", "Movie表示X座標", 168},
        {"MovShowY", {264, 32}, "Label6", "Movie表示Y座標", 168},
        {"MovSizeX", {264, 56}, "Label7", "Movie Xサイズ", 168},
        {"MovSizeY", {264, 80}, "Label8", "Movie Yサイズ", 168},
    };
    for (const auto& row : fields) {
        SCOPED_TRACE(row.field);
        const NumberEdit* field = Field(row.field);
        const auto* label = Child<QLabel>(row.label);
        EXPECT_EQ(field->geometry(), QRect(row.at, QSize(41, 20)));
        EXPECT_TRUE(field->isEnabled());
        EXPECT_EQ(label->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(label->x(), row.labelX);
        // Compares centres, so the label's height is left open. A field at y 8 with height 20
        // covers 8 to 27 and has its centre at 17; a label covering 12 to 23 gives 17 as well.
        EXPECT_EQ(label->geometry().center().y(), field->geometry().center().y());
        EXPECT_LT(label->geometry().right(), field->x());  // the caption ends before its field
        EXPECT_TRUE(label->isEnabled());
    }

    struct BoxRow {
        const char* name;
        const char* caption;
        QPoint at;
    };
    const BoxRow boxes[] = {
        {"KeyWaitFlag", "キー入力待ち再生", {40, 104}},   {"AfterKeyFlag", "再生後キー入力待ち", {40, 128}},
        {"AutoFlag", "Movie設定自動", {176, 104}},        {"DirectDrawUse", "DirectDrawを使用", {176, 128}},
        {"Play32bits", "32bits colorで再生", {176, 152}},
    };
    for (const auto& row : boxes) {
        SCOPED_TRACE(row.name);
        const QCheckBox* box = Box(row.name);
        EXPECT_EQ(box->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(box->pos(), row.at);
        // QRect::right() is the last column inside the rectangle, so 316 is the limit for a width
        // of 317.
        EXPECT_LE(box->geometry().right(), 316);  // inside the client area
        EXPECT_FALSE(box->isChecked());           // before the first run AutoFlag too is unticked
    }

    EXPECT_EQ(Button("OK")->text(), QStringLiteral("OK"));
    EXPECT_EQ(Button("OK")->geometry(), QRect(56, 184, 75, 25));
    EXPECT_TRUE(Button("OK")->isDefault());
    EXPECT_EQ(Button("Cancel")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Button("Cancel")->geometry(), QRect(192, 184, 75, 25));
    EXPECT_FALSE(Button("Cancel")->isDefault());
}

// Manual placement: the movie area is cut to the window, the user is told with the dialog
// closed, the dialog comes back with the cut size and the user's other edits, and a second OK
// saves. The typed window width and movie fields vary; an empty width counts as 0 in the check
// and is saved as 640; a negative limit of five characters goes into the field whole.
TEST_F(OptionWin, ManualPlacementCutIsShownThenSavedOnTheSecondOk) {
    struct Case {
        const char* winSizeX;
        const char* movShowX;
        const char* movSizeX;
        const char* cutField;
        int32_t savedMovieSizeX;
        int32_t savedWinSizeX;
    };
    // The cut size is the window width minus the movie's X position: 640 - 100 = 540, 640 - 700 =
    // -60 and 0 - 1000 = -1000. A typed 0 is a real number and is saved as 0, while the empty
    // field with the same cut is saved as 640.
    const Case cases[] = {
        {"640", "100", "640", "540 ", 540, 640},
        {"640", "700", "100", "-60 ", -60, 640},
        {"0", "1000", "640", "-1000", -1000, 0},
        {"", "1000", "640", "-1000", -1000, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.winSizeX) + " " + c.movShowX + " " + c.movSizeX);
        // The cases share one fixture and one dialog, so settings and store are reset here to keep
        // the previous case's values and write log out of the next.
        settings = PlayerSettings{};
        settings.MovieAuto = false;
        // Memory holds 9 and the store 5, so copying ErrorFlag in either direction would show in
        // the checks after the run.
        settings.ErrorFlag = 9;
        keys = testing::FakeKeyBackendFactory{};
        keys.PutDword(kSettingsKeyPath, "ErrorFlag", 5);
        Run({
            [&](QWidget* w) {
                EXPECT_EQ(w, &dialog);
                Retype("WinShowX", "12");
                Retype("WinSizeX", c.winSizeX);
                Retype("MovShowX", c.movShowX);
                Retype("MovSizeX", c.movSizeX);
                Click(Box("KeyWaitFlag"));
                Click(Button("OK"));
            },
            ClampNotice(),
            [&](QWidget* w) {
                EXPECT_EQ(w, &dialog);
                EXPECT_EQ(Field("MovSizeX")->positions(), QLatin1String(c.cutField));
                EXPECT_EQ(Field("MovSizeY")->positions(), QStringLiteral("480 "));
                EXPECT_EQ(Field("WinShowX")->positions(), QStringLiteral("12  "));
                EXPECT_EQ(Field("WinSizeX")->text(), QLatin1String(c.winSizeX));
                EXPECT_TRUE(Box("KeyWaitFlag")->isChecked());
                // The cut size now ends exactly at the window's edge, 100 + 540 = 640, or 700 - 60
                // = 640, so this OK brings no second notice. A fourth window would fail the
                // script.
                Click(Button("OK"));
            },
        });
        EXPECT_EQ(settings.MovieSizeX, c.savedMovieSizeX);
        EXPECT_EQ(settings.WinSizeX, c.savedWinSizeX);
        EXPECT_EQ(settings.WinShowX, 12);
        EXPECT_TRUE(settings.KeyWait);
        EXPECT_EQ(settings.ErrorFlag, 9u);
        EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "MovieSizeX"), c.savedMovieSizeX);
        EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "WinSizeX"), c.savedWinSizeX);
        EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "KeyWait"), 1);
        EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "ErrorFlag"), 5);
        ExpectSavedInOrder();
    }
}

// Automatic placement: the cut is saved at once, without a message. A window width that is not
// a number counts as 0 in the check and takes its fallback 640 on saving.
TEST_F(OptionWin, AutomaticPlacementSavesTheCutWithoutAMessage) {
    struct Case {
        const char* winSizeX;
        int32_t savedMovieSizeX;
    };
    // With the movie at X 100, a width of 640 leaves 540. Both "6 4" and the empty text count as
    // 0, which gives 0 - 100 = -100.
    const Case cases[] = {{"640", 540}, {"6 4", -100}, {"", -100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.winSizeX);
        settings = PlayerSettings{};
        settings.MovieShowX = 100;
        keys = testing::FakeKeyBackendFactory{};
        // There is only one step, so a clamp notice would be reported as an unexpected window.
        Run({[&](QWidget*) {
            EXPECT_TRUE(Box("AutoFlag")->isChecked());
            Retype("WinSizeX", c.winSizeX);
            Click(Button("OK"));
        }});
        EXPECT_EQ(settings.MovieSizeX, c.savedMovieSizeX);
        EXPECT_EQ(settings.WinSizeX, 640);
        // Only the size is cut; the position stays where it was.
        EXPECT_EQ(settings.MovieShowX, 100);
        EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "MovieSizeX"), c.savedMovieSizeX);
        EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "WinSizeX"), 640);
        EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "MovieAuto"), 1);
        ExpectSavedInOrder();
    }
}

// Leaving after a correction pass, by the Cancel button, by Enter on the focused Cancel, or by
// the close box, changes nothing; the next run shows the settings again in every field and box.
TEST_F(OptionWin, CancelAfterACorrectionChangesNothingAndTheNextRunRefills) {
    // The ways of leaving differ only in the last action, so each case carries that action as a
    // function and the rest of the run is shared.
    struct Case {
        const char* name;
        std::function<void(TOptionWin&, QPushButton*)> leave;
    };
    const Case cases[] = {
        {"Cancel button", [](TOptionWin&, QPushButton* cancel) { QTest::mouseClick(cancel, Qt::LeftButton); }},
        {"Enter on Cancel",
         [](TOptionWin&, QPushButton* cancel) {
             cancel->setFocus();
             QTest::keyClick(cancel, Qt::Key_Return);
         }},
        {"close box", [](TOptionWin& d, QPushButton*) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings = PlayerSettings{};
        settings.MovieAuto = false;
        // With the default width of 640 the movie reaches 740, so the first OK is certain to bring
        // the notice and the dialog comes back with 540.
        settings.MovieShowX = 100;
        settings.WinShowY = -20;
        const PlayerSettings before = settings;
        keys = testing::FakeKeyBackendFactory{};
        Run({
            [&](QWidget*) {
                Retype("WinShowX", "12");
                // One box is changed in each direction: Play32bits starts unticked and
                // DirectDrawUse ticked. Were either kept from the abandoned run, the second run
                // would show it.
                Click(Box("Play32bits"));
                Click(Box("DirectDrawUse"));
                Click(Button("OK"));
            },
            ClampNotice(),
            [&](QWidget*) {
                EXPECT_EQ(Field("MovSizeX")->positions(), QStringLiteral("540 "));
                c.leave(dialog, Button("Cancel"));
            },
        });
        ExpectSameSettings(settings, before);
        EXPECT_TRUE(keys.Writes().empty());

        // The same dialog object still carries the abandoned edits, such as 12 and 540, so this
        // run proves that each run refills the fields and boxes from settings.
        Run({[&](QWidget*) {
            const OptionFieldTexts expected = FieldTextsFrom(settings);
            // Same order as kFields, since the loop below pairs the two by index.
            const std::string* texts[] = {&expected.WinShowX, &expected.WinShowY, &expected.WinSizeX,
                                          &expected.WinSizeY, &expected.MovShowX, &expected.MovShowY,
                                          &expected.MovSizeX, &expected.MovSizeY};
            for (std::size_t i = 0; i < std::size(kFields); ++i)
                EXPECT_EQ(Field(kFields[i])->positions().toStdString(), *texts[i]) << kFields[i];
            EXPECT_FALSE(Box("AutoFlag")->isChecked());
            EXPECT_FALSE(Box("KeyWaitFlag")->isChecked());
            EXPECT_FALSE(Box("AfterKeyFlag")->isChecked());
            EXPECT_TRUE(Box("DirectDrawUse")->isChecked());
            EXPECT_FALSE(Box("Play32bits")->isChecked());
            Click(Button("Cancel"));
        }});
        ExpectSameSettings(settings, before);
        EXPECT_TRUE(keys.Writes().empty());
    }
}

// Checks the window's placement and modality, and that Escape, which by default rejects a QDialog,
// leaves this one open.
TEST_F(OptionWin, ShownCentredAndModalAndEscapeDoesNotClose) {
    Run({[&](QWidget* w) {
        EXPECT_EQ(w, &dialog);
        EXPECT_TRUE(dialog.isModal());
        const QPoint offCentre =
            dialog.frameGeometry().center() - QGuiApplication::primaryScreen()->geometry().center();
        // Centres are whole pixels, so halving an odd size may be off by one.
        EXPECT_LE(offCentre.manhattanLength(), 1);
        // Tries a number field, a push button and a check box, because the focused widget gets the
        // key first and each kind may handle it differently.
        for (QWidget* target : std::initializer_list<QWidget*>{Field("WinSizeX"), Button("OK"), Box("AutoFlag")}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            EXPECT_TRUE(dialog.isVisible()) << target->objectName().toStdString();
        }
        Click(Button("Cancel"));
    }});
    EXPECT_TRUE(keys.Writes().empty());
}

// A stored five-character value shows whole and goes back unchanged; Enter in a field presses
// OK; ErrorFlag is neither written nor changed.
TEST_F(OptionWin, FiveCharacterValuesShowWholeAndSaveBackUnchanged) {
    settings.WinSizeX = 12345;
    settings.WinShowY = -9999;
    settings.MovieShowX = -1000;
    settings.ErrorFlag = 3;
    keys.PutDword(kSettingsKeyPath, "ErrorFlag", 7);
    Run({[&](QWidget*) {
        EXPECT_EQ(Field("WinSizeX")->positions(), QStringLiteral("12345"));
        EXPECT_EQ(Field("WinShowY")->positions(), QStringLiteral("-9999"));
        EXPECT_EQ(Field("MovShowX")->text(), QStringLiteral("-1000"));
        Field("WinShowX")->setFocus();
        QTest::keyClick(Field("WinShowX"), Qt::Key_Return);
    }});
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "WinSizeX"), 12345);
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "WinShowY"), -9999);
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "MovieShowX"), -1000);
    // The movie ends at -1000 + 640 = -360, well inside the window width of 12345, so its width is
    // not cut.
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "MovieSizeX"), 640);
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "ErrorFlag"), 7);
    EXPECT_EQ(settings.ErrorFlag, 3u);
    ExpectSavedInOrder();
}

// A second running copy saves its options while this dialog is open: what the user changes
// here is saved, and the values left as they were shown take the other copy's, in the store
// and in memory.
TEST_F(OptionWin, ValuesLeftAloneDoNotUndoAnotherCopysSave) {
    // Fills settings from the store first, so the dialog and the other copy start from the same
    // values.
    store.Load(settings);
    Run({[&](QWidget*) {
        SettingsStore otherCopy(keys);
        PlayerSettings other;
        otherCopy.Load(other);
        const PlayerSettings shown = other;
        other.WinSizeX = 320;
        other.KeyWait = true;
        // The second argument holds the values as they were shown, which lets the save tell what
        // was changed. Here only WinSizeX and KeyWait differ from it.
        otherCopy.SaveOptions(other, shown);
        // Drops the other copy's writes from the log, so the order check at the end sees only
        // those of the dialog.
        keys.ClearLog();

        Retype("WinShowX", "7");
        Click(Button("OK"));
    }});
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "WinShowX"), 7);
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "WinSizeX"), 320);
    EXPECT_EQ(keys.SignedDword(kSettingsKeyPath, "KeyWait"), 1);
    EXPECT_EQ(settings.WinShowX, 7);
    EXPECT_EQ(settings.WinSizeX, 320);
    EXPECT_TRUE(settings.KeyWait);
    // The full list is written although only WinShowX was edited; the untouched values go out with
    // what the other copy stored, such as 320 for WinSizeX.
    ExpectSavedInOrder();
}

// The settings already hold the accepted values when a write fails; the writes before the
// failing one stay, the later ones are not made, and the error reaches the caller.
TEST_F(OptionWin, SaveFailureLeavesTheAcceptedValuesInMemory) {
    // WinSizeY is fourth in the saving order, so exactly three names are expected in the log, and
    // the failed write itself is not among them.
    keys.FailWritesTo("WinSizeY");
    try {
        Run({[&](QWidget*) {
            Retype("WinShowX", "7");
            Click(Button("OK"));
        }});
        ADD_FAILURE() << "the failed write was not reported";
    } catch (const RegistryError& e) {
        EXPECT_EQ(std::string(e.what()), RegistryKey::WriteFailedMessage("WinSizeY"));
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(settings.WinShowX, 7);
    EXPECT_EQ(keys.WrittenNames(), (std::vector<std::string>{"WinShowX", "WinShowY", "WinSizeX"}));
}

TEST_F(OptionWin, TabOrder) {
    // Tab skips disabled widgets, so the movie fields have to be enabled to appear in the circle.
    settings.MovieAuto = false;
    // The dialog's own focus child: the application's focus widget stays empty until the window
    // system has activated the dialog, which a loaded machine may not have done yet.
    Run({[&](QWidget* modal) {
        EXPECT_EQ(modal->focusWidget(), Button("OK"));  // the first run starts on OK
        std::vector<std::string> visited;
        // Eight fields, five boxes and two buttons make 15 stops, so the last Tab comes back to
        // OK, where the circle began.
        for (int i = 0; i < 15; ++i) {
            ASSERT_NE(modal->focusWidget(), nullptr);
            QTest::keyClick(modal->focusWidget(), Qt::Key_Tab);
            visited.push_back(modal->focusWidget()->objectName().toStdString());
        }
        EXPECT_EQ(visited,
                  (std::vector<std::string>{"Cancel", "WinShowX", "WinShowY", "WinSizeX", "WinSizeY", "MovShowX",
                                            "MovShowY", "MovSizeX", "MovSizeY", "AutoFlag", "KeyWaitFlag",
                                            "AfterKeyFlag", "DirectDrawUse", "Play32bits", "OK"}));
        QTest::keyClick(modal->focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(modal->focusWidget(), Box("Play32bits"));
        Click(Button("Cancel"));
    }});
}

// AutoFlag enables the movie fields and their labels only when unticked, whether the user or
// the program changes it; the window fields stay enabled.
TEST_F(OptionWin, AutoFlagEnablesTheMovieFields) {
    const char* const movie[] = {"Label5",   "Label6",   "Label7",   "Label8",
                                 "MovShowX", "MovShowY", "MovSizeX", "MovSizeY"};
    const char* const window[] = {"Label1",   "Label2",   "Label3",   "Label4",
                                  "WinShowX", "WinShowY", "WinSizeX", "WinSizeY"};
    const auto expectEnabled = [&](bool movieEnabled) {
        for (const char* name : movie) EXPECT_EQ(Child<QWidget>(name)->isEnabled(), movieEnabled) << name;
        for (const char* name : window) EXPECT_TRUE(Child<QWidget>(name)->isEnabled()) << name;
    };
    expectEnabled(true);  // before the first run
    // The dialog starts unticked, so this run has the program tick the box; the click and the
    // space key then change it as a user would. The run ends ticked, so the later run with
    // MovieAuto false covers the program clearing it.
    settings.MovieAuto = true;
    Run({[&](QWidget*) {
        expectEnabled(false);
        Click(Box("AutoFlag"));
        EXPECT_FALSE(Box("AutoFlag")->isChecked());
        expectEnabled(true);
        Box("AutoFlag")->setFocus();
        QTest::keyClick(Box("AutoFlag"), Qt::Key_Space);
        expectEnabled(false);
        Click(Button("Cancel"));
    }});
    settings.MovieAuto = false;
    Run({[&](QWidget*) {
        expectEnabled(true);
        Click(Button("Cancel"));
    }});
}

// Typing into a number field as a user does: each case starts from a program-set text and a
// cursor or selection, then presses keys.
TEST(NumberEditTyping, PositionsAreTypedOverInPlace) {
    using Keys = std::function<void(NumberEdit&)>;
    const auto type = [](const char* text) {
        return [text](NumberEdit& e) { QTest::keyClicks(&e, QString::fromUtf8(text)); };
    };
    // A key press that brings a character no ASCII key has (an accented letter, a full-width digit).
    const auto typeChar = [](const char* utf8) {
        return [utf8](NumberEdit& e) {
            QTest::sendKeyEvent(QTest::Click, &e, Qt::Key_unknown, QString::fromUtf8(utf8), Qt::NoModifier);
        };
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](NumberEdit& e) { QTest::keyClick(&e, k, m); };
    };
    const auto then = [](std::initializer_list<Keys> steps) {
        // The steps are copied into a vector because the array behind an initializer_list is gone
        // by the time the returned action runs.
        return [all = std::vector<Keys>(steps)](NumberEdit& e) {
            for (const auto& s : all) s(e);
        };
    };
    const auto cursorAt = [](int pos) { return [pos](NumberEdit& e) { e.setCursorPosition(pos); }; };
    const auto select = [](int start, int length) {
        return [start, length](NumberEdit& e) { e.setSelection(start, length); };
    };
    const auto paste = [](const char* clip) {
        return [clip](NumberEdit& e) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(clip));
            QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
        };
    };
    // The last two members are different views of the result. The positions are the whole field
    // padded with blanks to at least four characters; the text drops trailing blanks but keeps
    // leading and inner ones, so "6 4 " reads as "6 4".
    struct Case {
        const char* name;
        const char* start;
        Keys setup;
        Keys keys;
        const char* positions;
        const char* text;
    };
    // Erasing blanks a position instead of pulling the rest left: Backspace at 2 turns "640 " into
    // "6 0 " and leaves the cursor on the gap, so a 9 typed next gives "690 ". Pasting 12 over the
    // last three of "9999" blanks them first and gives "912 ". The paste literal is split because
    // the 9 would otherwise be read as part of the hex escape before it. A fifth position exists
    // only while it is filled, so blanking it shortens "-1000" to "-100".
    const Case cases[] = {
        {"into the first two positions", "", cursorAt(0), type("64"), "64  ", "64"},
        {"into the last two positions", "", cursorAt(0), then({key(Qt::Key_Right), key(Qt::Key_Right), type("64")}),
         "  64", "  64"},
        {"a blank between digits", "", cursorAt(0), type("6 4"), "6 4 ", "6 4"},
        {"signs", "", cursorAt(0), type("+-1"), "+-1 ", "+-1"},
        {"over a digit in place", "640 ", cursorAt(0), type("5"), "540 ", "540"},
        {"letters refused, cursor kept", "640 ", cursorAt(1), then({type("aZ!.e"), typeChar("\xc3\xa9"), type("5")}),
         "650 ", "650"},
        {"full-width digit refused", "640 ", cursorAt(0), typeChar("\xef\xbc\x96"), "640 ", "640"},
        {"past the last position refused", "1234", cursorAt(4), type("5"), "1234", "1234"},
        {"Backspace blanks the position before", "640 ", cursorAt(2), key(Qt::Key_Backspace), "6 0 ", "6 0"},
        {"Backspace then typing", "640 ", cursorAt(2), then({key(Qt::Key_Backspace), type("9")}), "690 ", "690"},
        {"Delete blanks the position at the cursor", "640 ", cursorAt(0), key(Qt::Key_Delete), " 40 ", " 40"},
        {"typing replaces the selection", "640 ", cursorAt(0), then({key(Qt::Key_A, Qt::ControlModifier), type("7")}),
         "7   ", "7"},
        {"Delete blanks the selection", "1234", select(1, 2), key(Qt::Key_Delete), "1  4", "1  4"},
        {"paste is filtered", "", cursorAt(0),
         paste("px 6\t4\xe4\xba\x94"
               "9x"),
         " 649", " 649"},
        {"paste over a selection", "9999", select(1, 3), paste("12"), "912 ", "912"},
        {"undo has nothing to bring back", "640 ", cursorAt(0), then({type("5"), key(Qt::Key_Z, Qt::ControlModifier)}),
         "540 ", "540"},
        {"a five-character text shows whole", "-1000", cursorAt(0), [](NumberEdit&) {}, "-1000", "-1000"},
        {"a blanked fifth position goes", "-1000", cursorAt(5), key(Qt::Key_Backspace), "-100", "-100"},
        {"the fifth position typed over", "12345", cursorAt(4), type("9"), "12349", "12349"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NumberEdit edit;
        edit.show();
        edit.setText(QString::fromUtf8(c.start));
        // Has to follow setText, which moves a line edit's cursor and drops its selection.
        c.setup(edit);
        c.keys(edit);
        EXPECT_EQ(edit.positions(), QString::fromUtf8(c.positions));
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.text));
    }
}

// Cutting follows the same rule as deleting: the 0 of "640" stays in the third position and does
// not move to the front.
TEST(NumberEditTyping, CutCopiesAndBlanksTheSelection) {
    NumberEdit edit;
    edit.show();
    edit.setText(QStringLiteral("640"));
    edit.setSelection(0, 2);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("64"));
    EXPECT_EQ(edit.positions(), QStringLiteral("  0 "));
}

// The field's own menu pastes through the same filter and offers no undo.
TEST(NumberEditTyping, ContextMenuPastesThroughTheFilter) {
    NumberEdit edit;
    edit.show();
    edit.setText(QStringLiteral("9999"));
    edit.selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("a12"));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
    // The event is sent directly, and the code below runs only after the handler returns, so the
    // menu must open without blocking; it is then found as the active popup.
    QApplication::sendEvent(&edit, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        // Compares only the start, since a line edit adds the shortcut after the caption, and goes
        // through tr so that a translated Qt matches too.
        EXPECT_FALSE(action->text().startsWith(QLineEdit::tr("&Undo"))) << action->text().toStdString();
        EXPECT_FALSE(action->text().startsWith(QLineEdit::tr("&Redo"))) << action->text().toStdString();
        if (action->text().startsWith(QLineEdit::tr("&Paste"))) paste = action;
    }
    ASSERT_NE(paste, nullptr);
    // Triggered while the menu is still open, because the action came from the menu and may not
    // outlive it. The letter is dropped and 12 replaces the selected 9999, leaving two blanks.
    paste->trigger();
    menu->close();
    EXPECT_EQ(edit.positions(), QStringLiteral("12  "));
}

}  // namespace
}  // namespace selbrin
