#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace selbrin {

// The numbered error report: two lines of text and a box to silence the error for good.
// A fresh window serves one report.
class TErrorWindow : public QDialog {
    Q_OBJECT
public:
    explicit TErrorWindow(QWidget* parent = nullptr);

    // Line 1 (bold heading) and line 2; each label sizes itself to its text.
    void SetTexts(const QString& line1, const QString& line2);
    // Shows the window modally; returns whether "do not show again" was ticked when it closed.
    bool ShowModal();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateTitled();

    QLabel* Error1 = nullptr;
    QLabel* Error2 = nullptr;
    QCheckBox* NoPrintError = nullptr;
    QPushButton* Button1 = nullptr;
};

}  // namespace selbrin
