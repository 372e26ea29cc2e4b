#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace selbrin {

// The About box: created once at start-up and shown modally for each request.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    // Shows the box and returns when it is closed (OK or the close box).
    void ShowModal();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* MakeDate = nullptr;
    QLabel* Credits = nullptr;
    QPushButton* OKButton = nullptr;
};

}  // namespace selbrin
