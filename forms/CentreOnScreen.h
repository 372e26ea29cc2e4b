#pragma once

class QWidget;

namespace selbrin {

// Puts a top-level window, frame included, in the centre of the primary screen. Until the
// window has been on the screen its frame is unknown and the client area is centred; the
// windows call this once they are built and again when they are shown.
void CentreOnScreen(QWidget& window);

}  // namespace selbrin
