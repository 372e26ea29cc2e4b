#pragma once

typedef struct _XDisplay Display;

namespace selbrin {

// True when the X server is XWayland: a Wayland compositor, not the X server, then owns the
// monitors' modes and the keyboard focus.
bool IsXwayland(Display* display);

}  // namespace selbrin
