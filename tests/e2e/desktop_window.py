#!/usr/bin/python3
"""A plain coloured X window of another program, for the desktop tests: a dock (a panel with a
strut), a window kept above others, a normal window, or a desktop window (a wallpaper, below
everything). Stays up until killed.

    desktop_window.py dock|above|normal|desktop X Y WIDTH HEIGHT RRGGBB NAME
"""

import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]

XA_ATOM, XA_CARDINAL, PROP_MODE_REPLACE = 4, 6, 0


def main():
    kind, x, y, w, h, colour, name = sys.argv[1:8]
    x, y, w, h = int(x), int(y), int(w), int(h)
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    atom = lambda n: x11.XInternAtom(dpy, n.encode(), 0)  # noqa: E731
    win = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), x, y, w, h, 0, 0, int(colour, 16))
    x11.XStoreName(dpy, win, name.encode())

    def set_atoms(prop, names):
        values = (ctypes.c_ulong * len(names))(*[atom(n) for n in names])
        x11.XChangeProperty(dpy, win, atom(prop), XA_ATOM, 32, PROP_MODE_REPLACE, values, len(names))

    def set_cardinals(prop, numbers):
        values = (ctypes.c_ulong * len(numbers))(*numbers)
        x11.XChangeProperty(dpy, win, atom(prop), XA_CARDINAL, 32, PROP_MODE_REPLACE, values, len(numbers))

    if kind == "dock":
        set_atoms("_NET_WM_WINDOW_TYPE", ["_NET_WM_WINDOW_TYPE_DOCK"])
        set_cardinals("_NET_WM_STRUT", [0, 0, h, 0])  # a panel along the top edge
        set_cardinals("_NET_WM_STRUT_PARTIAL", [0, 0, h, 0, 0, 0, 0, 0, x, x + w - 1, 0, 0])
    elif kind == "above":
        set_atoms("_NET_WM_STATE", ["_NET_WM_STATE_ABOVE"])
    elif kind == "desktop":
        set_atoms("_NET_WM_WINDOW_TYPE", ["_NET_WM_WINDOW_TYPE_DESKTOP"])
    # WM_NORMAL_HINTS: the position and size are the program's own (USPosition | USSize).
    hints = (ctypes.c_long * 18)(3, x, y, w, h)
    x11.XChangeProperty(dpy, win, atom("WM_NORMAL_HINTS"), atom("WM_SIZE_HINTS"), 32, PROP_MODE_REPLACE, hints, 18)
    x11.XSelectInput(dpy, win, 0)
    x11.XMapRaised(dpy, win)
    x11.XFlush(dpy)
    event = ctypes.create_string_buffer(192)
    while True:
        x11.XNextEvent(dpy, event)


if __name__ == "__main__":
    main()
