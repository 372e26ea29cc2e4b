"""Prints "held" when another X client holds the keyboard grab, else "free" (it tries the grab
itself and lets go at once)."""

import sys

import xlib
from xlib import x11

try:
    display = xlib.open_display()
except ConnectionError:
    sys.exit("no X display")
status = x11.XGrabKeyboard(display, x11.XDefaultRootWindow(display), 0, xlib.GRAB_MODE_ASYNC, xlib.GRAB_MODE_ASYNC,
                           0)
if status == xlib.GRAB_SUCCESS:
    x11.XUngrabKeyboard(display, 0)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
print("free" if status == xlib.GRAB_SUCCESS else "held")
