#pragma once

typedef struct _XDisplay Display;
struct xcb_connection_t;

namespace selbrin {

// The X connection Qt's xcb platform uses, as Xlib and as xcb. Null where there is none:
// Qt's offscreen platform answers as X11 too, without a connection.
Display* QtXDisplay();
xcb_connection_t* QtXcbConnection();

}  // namespace selbrin
