#!/usr/bin/python3
"""A plain coloured X window of another program, for the desktop tests: a dock (a panel with a
strut), a window kept above others, a normal window, or a desktop window (a wallpaper, below
everything). Stays up until killed.

    desktop_window.py dock|above|normal|desktop X Y WIDTH HEIGHT RRGGBB NAME
"""

import ctypes
import sys

import xlib
from xlib import PROP_MODE_REPLACE, XA_ATOM, XA_CARDINAL, x11


def main():
    kind, x, y, w, h, colour, name = sys.argv[1:8]
    x, y, w, h = int(x), int(y), int(w), int(h)
    try:
        dpy = xlib.open_display()
    except ConnectionError:
        sys.exit("cannot open the display")
    atom = lambda n: xlib.atom(dpy, n)  # noqa: E731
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
    event = xlib.XEvent()
    while True:
        x11.XNextEvent(dpy, ctypes.byref(event))


if __name__ == "__main__":
    main()
