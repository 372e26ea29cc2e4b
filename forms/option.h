#pragma once
#include <QDialog>

#include "core/OptionFields.h"
#include "core/PlayerSettings.h"
#include "core/SettingsStore.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace selbrin {

class NumberEdit;

// The modal options dialog: the window and movie rectangles and five switches. Created once and
// reused; it keeps its fields between runs, and every run refills them from the settings.
class TOptionWin : public QDialog {
    Q_OBJECT
public:
    explicit TOptionWin(QWidget* parent = nullptr);

    // The Option command: fills the dialog from the settings and shows it; on OK cuts a movie
    // area that sticks out of the window (telling the user and showing the dialog again when
    // placement is manual), then puts the values into the settings and saves them at once.
    // A value left as shown does not overwrite a newer one another running copy stored: it
    // takes the stored one. Save failures raise RegistryError after the settings already hold
    // the new values.
    void Run(PlayerSettings& settings, SettingsStore& store);

    // The movie fields and their labels are editable only while placement is manual. Runs on
    // every change of AutoFlag, the program's own included.
    void AutoFlagClick();

protected:
    // Escape is bound to neither button: the dialog stays open.
    void keyPressEvent(QKeyEvent* event) override;

private:
    OptionFieldTexts ReadFields() const;
    void WriteFields(const OptionFieldTexts& fields);
    OptionChecks ReadChecks() const;
    void WriteChecks(const OptionChecks& checks);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    NumberEdit *WinShowX, *WinShowY, *WinSizeX, *WinSizeY, *MovShowX, *MovShowY, *MovSizeX, *MovSizeY;
    QCheckBox *KeyWaitFlag, *AfterKeyFlag, *AutoFlag, *DirectDrawUse, *Play32bits;
    QPushButton *OK, *Cancel;
};

}  // namespace selbrin
