#pragma once
#include <QString>

class QWidget;

namespace selbrin {

// A modal box with the text and one OK button (Enter and Escape both press it), titled with
// the application title, no icon, centred on the screen.
void ShowSimpleMessage(const QString& text, QWidget* parent = nullptr);

// The application's standard error display: critical icon, application title, the error's
// message with a full stop appended (always, even after one already there).
void ShowStandardError(const QString& message);

}  // namespace selbrin
