#pragma once
#include <QDialog>

namespace selbrin {

// The modal options dialog.
class TOptionWin : public QDialog {
    Q_OBJECT
public:
    explicit TOptionWin(QWidget* parent = nullptr);
};

}  // namespace selbrin
