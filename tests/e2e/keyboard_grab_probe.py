"""Prints "held" when another X client holds the keyboard grab, else "free" (it tries the grab
itself and lets go at once). Standard library only: Xlib through ctypes."""

import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                              ctypes.c_ulong]
x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

GRAB_MODE_ASYNC = 1
GRAB_SUCCESS = 0

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
status = x11.XGrabKeyboard(display, x11.XDefaultRootWindow(display), 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC, 0)
if status == GRAB_SUCCESS:
    x11.XUngrabKeyboard(display, 0)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
print("free" if status == GRAB_SUCCESS else "held")
