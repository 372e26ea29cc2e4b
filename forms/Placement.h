#pragma once

class QWidget;

namespace selbrin {

// Puts a top-level window, frame included, in the centre of the primary screen. Called once
// the window is built and again when it is shown, when its frame is known.
void CentreOnScreen(QWidget& window);

}  // namespace selbrin
