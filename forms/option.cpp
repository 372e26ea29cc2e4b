/*
 * Builds a dialog of eight number fields and five check boxes and runs one editing session on it.
 * Run copies the settings into the widgets, shows the dialog until the entries need no further
 * round or the user cancels, then hands the texts and ticks to AcceptOptions and the result to the
 * store. Between rounds the edits live only in the widgets, which is why Run fills them once,
 * before its loop. AutoFlagClick keeps the movie fields enabled or disabled in step with their
 * check box.
 */
#include "forms/option.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "forms/CentreOnScreen.h"
#include "forms/Fonts.h"
#include "forms/MessageBoxes.h"
#include "forms/NumberEdit.h"

namespace selbrin {

namespace {

// The parent owns the new widget. It still has its default size, so each helper below sets one
// itself.
template <typename Widget>
Widget* Place(QWidget* parent, const char* name, int x, int y) {
    auto* w = new Widget(parent);
    w->setObjectName(QLatin1String(name));
    w->move(x, y);
    return w;
}

NumberEdit* Field(QWidget* parent, const char* name, int x, int y) {
    auto* field = Place<NumberEdit>(parent, name, x, y);
    field->resize(41, 20);
    return field;
}

// A label on the row of its field, as wide as its caption.
QLabel* FieldLabel(QWidget* parent, const char* name, const QString& caption, int x, NumberEdit* field) {
    // Takes its row from the field, which must therefore already be in place.
    auto* label = Place<QLabel>(parent, name, x, field->y());
    label->setText(caption);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setBuddy(field);
    // With the field's height, the vertically centred caption lines up with the text beside it.
    label->resize(label->sizeHint().width(), field->height());
    return label;
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* box = Place<QCheckBox>(parent, name, x, y);
    box->setText(caption);
    box->resize(box->sizeHint());
    return box;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* button = Place<QPushButton>(parent, name, x, y);
    button->setText(caption);
    button->resize(75, 25);
    return button;
}

}  // namespace

TOptionWin::TOptionWin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OptionWin"));
    setWindowTitle(QStringLiteral("Option"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(317, 219);
    // Set before any child is made: the labels and check boxes below take their widths from size
    // hints, which depend on the inherited font.
    setFont(UiFont(12));

    WinShowX = Field(this, "WinShowX", 112, 8);
    WinShowY = Field(this, "WinShowY", 112, 32);
    WinSizeX = Field(this, "WinSizeX", 112, 56);
    WinSizeY = Field(this, "WinSizeY", 112, 80);
    MovShowX = Field(this, "MovShowX", 264, 8);
    MovShowY = Field(this, "MovShowY", 264, 32);
    MovSizeX = Field(this, "MovSizeX", 264, 56);
    MovSizeY = Field(this, "MovSizeY", 264, 80);
    Label1 = FieldLabel(this, "Label1", QStringLiteral("Window表示X座標"), 8, WinShowX);
    Label2 = FieldLabel(this, "Label2", QStringLiteral("Window表示Y座標"), 8, WinShowY);
    Label3 = FieldLabel(this, "Label3", QStringLiteral("Window Xサイズ"), 8, WinSizeX);
    Label4 = FieldLabel(this, "Label4", QStringLiteral("Window Yサイズ"), 8, WinSizeY);
    Label5 = FieldLabel(this, "Label5", QStringLiteral("Movie表示X座標"), 168, MovShowX);
    Label6 = FieldLabel(this, "Label6", QStringLiteral("Movie表示Y座標"), 168, MovShowY);
    Label7 = FieldLabel(this, "Label7", QStringLiteral("Movie Xサイズ"), 168, MovSizeX);
    Label8 = FieldLabel(this, "Label8", QStringLiteral("Movie Yサイズ"), 168, MovSizeY);

    KeyWaitFlag = Box(this, "KeyWaitFlag", QStringLiteral("キー入力待ち再生"), 40, 104);
    AfterKeyFlag = Box(this, "AfterKeyFlag", QStringLiteral("再生後キー入力待ち"), 40, 128);
    AutoFlag = Box(this, "AutoFlag", QStringLiteral("Movie設定自動"), 176, 104);
    DirectDrawUse = Box(this, "DirectDrawUse", QStringLiteral("DirectDrawを使用"), 176, 128);
    Play32bits = Box(this, "Play32bits", QStringLiteral("32bits colorで再生"), 176, 152);

    OK = Button(this, "OK", QStringLiteral("OK"), 56, 184);
    Cancel = Button(this, "Cancel", QStringLiteral("Cancel"), 192, 184);
    // Enter presses OK unless another button has the focus (the buttons are auto-default).
    OK->setDefault(true);
    // accept and reject end exec, and Run tells the two apart by its result.
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // toggled also fires when WriteChecks changes the box, but not when the state stays the same.
    // The box starts unticked and the movie fields start enabled, so the two agree without a first
    // call.
    connect(AutoFlag, &QCheckBox::toggled, this, &TOptionWin::AutoFlagClick);

    QWidget* const tabOrder[] = {OK,       Cancel,      WinShowX,     WinShowY,      WinSizeX,
                                 WinSizeY, MovShowX,    MovShowY,     MovSizeX,      MovSizeY,
                                 AutoFlag, KeyWaitFlag, AfterKeyFlag, DirectDrawUse, Play32bits};
    // Links neighbours pair by pair, first OK to Cancel, then Cancel to WinShowX, and so on. The
    // calls must run in chain order, since each one builds on the link before it.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
    OK->setFocus();  // the first control in tab order has the focus when the dialog first comes up
}

// Ticked gives manual = false and greys the four movie fields with their labels. Their texts stay,
// and ReadFields still returns them.
void TOptionWin::AutoFlagClick() {
    const bool manual = !AutoFlag->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label5, Label6, Label7, Label8, MovShowX, MovShowY, MovSizeX, MovSizeY})
        w->setEnabled(manual);
}

void TOptionWin::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject on Escape and drop the edits, so the key is swallowed here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

OptionFieldTexts TOptionWin::ReadFields() const {
    const auto read = [](const NumberEdit* field) { return field->text().toStdString(); };
    // The values are matched by position, and all eight are strings, so a swapped pair would still
    // compile. Keep this order in step with OptionFieldTexts.
    return {read(WinShowX), read(WinShowY), read(WinSizeX), read(WinSizeY),
            read(MovShowX), read(MovShowY), read(MovSizeX), read(MovSizeY)};
}

void TOptionWin::WriteFields(const OptionFieldTexts& f) {
    const auto write = [](NumberEdit* field, const std::string& text) { field->setText(QString::fromStdString(text)); };
    write(WinShowX, f.WinShowX);
    write(WinShowY, f.WinShowY);
    write(WinSizeX, f.WinSizeX);
    write(WinSizeY, f.WinSizeY);
    write(MovShowX, f.MovShowX);
    write(MovShowY, f.MovShowY);
    write(MovSizeX, f.MovSizeX);
    write(MovSizeY, f.MovSizeY);
}

OptionChecks TOptionWin::ReadChecks() const {
    // Matched by position as well: AutoFlag comes first here, although KeyWaitFlag is the first
    // box made in the constructor.
    return {AutoFlag->isChecked(), KeyWaitFlag->isChecked(), AfterKeyFlag->isChecked(), DirectDrawUse->isChecked(),
            Play32bits->isChecked()};
}

void TOptionWin::WriteChecks(const OptionChecks& c) {
    AutoFlag->setChecked(c.AutoFlag);  // a change runs AutoFlagClick
    KeyWaitFlag->setChecked(c.KeyWaitFlag);
    AfterKeyFlag->setChecked(c.AfterKeyFlag);
    DirectDrawUse->setChecked(c.DirectDrawUse);
    Play32bits->setChecked(c.Play32bits);
}

void TOptionWin::Run(PlayerSettings& settings, SettingsStore& store) {
    // What the dialog showed tells the values the user changed from those left alone.
    const PlayerSettings shown = settings;
    // Overwrites whatever a cancelled earlier run left in the widgets.
    WriteFields(FieldTextsFrom(settings));
    WriteChecks(ChecksFrom(settings));
    for (;;) {
        CentreOnScreen(*this);
        if (exec() != QDialog::Accepted) return;  // Cancel or the close box: nothing changes
        const OptionFieldTexts read = ReadFields();
        const OptionChecks checks = ReadChecks();
        // A separate copy for ShowAgainAfterCut to alter, so that comparing it with read shows
        // which sizes were cut.
        OptionFieldTexts checked = read;
        const bool showAgain = ShowAgainAfterCut(checked, checks);
        // Only a changed size is written back: if "700" was read and "640" came back, the field
        // now shows 640. This happens before showAgain is tested, so a cut that needs no new round
        // also reaches the field.
        if (checked.MovSizeX != read.MovSizeX) MovSizeX->setText(QString::fromStdString(checked.MovSizeX));
        if (checked.MovSizeY != read.MovSizeY) MovSizeY->setText(QString::fromStdString(checked.MovSizeY));
        if (showAgain) {
            // Shown while the dialog is closed; then the dialog comes up again with the corrected
            // sizes and the user's other edits as they were.
            ShowSimpleMessage(QStringLiteral("Movie領域がWindowからはみでています。"), parentWidget());
            // Goes back to exec without WriteFields, which would put the old settings over the
            // user's edits.
            continue;
        }
        // Reads the fields again because read still holds the sizes from before the cut. The ticks
        // have not changed since checks was taken, so that copy still holds.
        AcceptOptions(ReadFields(), checks, settings);
        // Comes after AcceptOptions, so that settings carries the accepted entries while shown
        // still holds the values from before the dialog.
        store.SaveOptions(settings, shown);
        return;
    }
}

}  // namespace selbrin
