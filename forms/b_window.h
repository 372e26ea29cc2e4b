#pragma once
#include <QWidget>

namespace selbrin {

// The black output window the movie plays in.
class TBlackWin : public QWidget {
    Q_OBJECT
public:
    explicit TBlackWin(QWidget* parent = nullptr);
};

}  // namespace selbrin
