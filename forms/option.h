#pragma once
#include <QDialog>

#include "core/PlayerSettings.h"
#include "core/SettingsStore.h"

namespace selbrin {

// The modal options dialog.
class TOptionWin : public QDialog {
    Q_OBJECT
public:
    explicit TOptionWin(QWidget* parent = nullptr);
    // The Option command: edit the settings in memory and, on OK, save them.
    void Run(PlayerSettings& settings, SettingsStore& store);
};

}  // namespace selbrin
