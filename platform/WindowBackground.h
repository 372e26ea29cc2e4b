#pragma once

class QWidget;

namespace selbrin {

// Has the X server itself fill a top-level window black whenever it is mapped, exposed or
// grown. Qt gives its windows no background on the server and paints them from the event loop,
// so a window shown by a handler that goes on working (opening a movie) would show whatever
// lies beneath it until that handler returns. Call it once Qt has made the native window (from
// the show event, which comes before the window is mapped). Does nothing off X11.
void FillBlackOnTheServer(QWidget& window);

}  // namespace selbrin
