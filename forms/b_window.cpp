#include "forms/b_window.h"

namespace selbrin {

TBlackWin::TBlackWin(QWidget* parent) : QWidget(parent) {}

}  // namespace selbrin
