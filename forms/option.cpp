#include "forms/option.h"

namespace selbrin {

TOptionWin::TOptionWin(QWidget* parent) : QDialog(parent) {}

void TOptionWin::Run(PlayerSettings&, SettingsStore&) {}

}  // namespace selbrin
