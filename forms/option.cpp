#include "forms/option.h"

namespace selbrin {

TOptionWin::TOptionWin(QWidget* parent) : QDialog(parent) {}

}  // namespace selbrin
