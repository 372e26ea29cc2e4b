"""Xlib through ctypes: the calls that the tests, the benchmark and their helper programs make as
X clients of their own (no tool sends these requests or reads these answers), and the few
extension calls beside them (XFIXES, MIT-SCREEN-SAVER, X-Resource). Standard library only.

    with xlib.connect(display) as dpy:
        xlib.x11.XSync(dpy, 0)
"""

import contextlib
import ctypes
import functools
from ctypes import POINTER, c_char_p, c_int, c_long, c_short, c_ubyte, c_uint, c_ulong, c_ushort, c_void_p

# Event types and masks of X.h
SELECTION_REQUEST, SELECTION_NOTIFY, CLIENT_MESSAGE = 30, 31, 33
UNMAP_NOTIFY, MAP_NOTIFY = 18, 19
SUBSTRUCTURE_NOTIFY_MASK, PROPERTY_CHANGE_MASK = 1 << 19, 1 << 22
XA_ATOM, XA_CARDINAL, PROP_MODE_REPLACE = 4, 6, 0
GRAB_MODE_ASYNC, GRAB_SUCCESS = 1, 0


class ClientMessageData(ctypes.Union):  # its longs align it as in XClientMessageEvent
    _fields_ = [("b", c_ubyte * 20), ("l", c_long * 5)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("window", c_ulong), ("message_type", c_ulong), ("format", c_int), ("data", ClientMessageData)]


class XMapEvent(ctypes.Structure):
    # XMapEvent; XUnmapEvent is the same up to the window
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("event", c_ulong), ("window", c_ulong)]


class XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("owner", c_ulong), ("requestor", c_ulong), ("selection", c_ulong), ("target", c_ulong),
                ("property", c_ulong), ("time", c_ulong)]


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("requestor", c_ulong), ("selection", c_ulong), ("target", c_ulong), ("property", c_ulong),
                ("time", c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", c_int), ("xclient", XClientMessageEvent), ("xmap", XMapEvent),
                ("xselectionrequest", XSelectionRequestEvent), ("xselection", XSelectionEvent),
                ("pad", c_long * 24)]


def _declare(library, prototypes):
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(library, name)
        function.restype, function.argtypes = restype, argtypes
    return library


_DPY, _WIN = c_void_p, c_ulong
x11 = _declare(ctypes.CDLL("libX11.so.6"), {
    "XOpenDisplay": (c_void_p, [c_char_p]),
    "XCloseDisplay": (c_int, [_DPY]),
    "XDefaultRootWindow": (c_ulong, [_DPY]),
    "XInternAtom": (c_ulong, [_DPY, c_char_p, c_int]),
    "XSync": (c_int, [_DPY, c_int]),
    "XFlush": (c_int, [_DPY]),
    "XPending": (c_int, [_DPY]),
    "XNextEvent": (c_int, [_DPY, POINTER(XEvent)]),
    "XSendEvent": (c_int, [_DPY, _WIN, c_int, c_long, POINTER(XEvent)]),
    "XSelectInput": (c_int, [_DPY, _WIN, c_long]),
    "XFree": (c_int, [c_void_p]),
    "XCreateSimpleWindow": (c_ulong, [_DPY, _WIN, c_int, c_int, c_uint, c_uint, c_uint, c_ulong, c_ulong]),
    "XDestroyWindow": (c_int, [_DPY, _WIN]),
    "XMapWindow": (c_int, [_DPY, _WIN]),
    "XMapRaised": (c_int, [_DPY, _WIN]),
    "XStoreName": (c_int, [_DPY, _WIN, c_char_p]),
    "XChangeProperty": (c_int, [_DPY, _WIN, c_ulong, c_ulong, c_int, c_int, c_void_p, c_int]),
    "XSetSelectionOwner": (c_int, [_DPY, c_ulong, _WIN, c_ulong]),
    "XTranslateCoordinates": (c_int, [_DPY, _WIN, _WIN, c_int, c_int, POINTER(c_int), POINTER(c_int),
                                      POINTER(c_ulong)]),
    "XCreateGC": (c_void_p, [_DPY, _WIN, c_ulong, c_void_p]),
    "XSetForeground": (c_int, [_DPY, c_void_p, c_ulong]),
    "XFillRectangle": (c_int, [_DPY, _WIN, c_void_p, c_int, c_int, c_uint, c_uint]),
    "XGrabKeyboard": (c_int, [_DPY, _WIN, c_int, c_int, c_int, c_ulong]),
    "XUngrabKeyboard": (c_int, [_DPY, c_ulong]),
})


@contextlib.contextmanager
def connect(display=None):
    """A connection to display (None: $DISPLAY), closed at the end of the with block."""
    dpy = open_display(display)
    try:
        yield dpy
    finally:
        x11.XCloseDisplay(dpy)


def open_display(display=None):
    """A connection to display (None: $DISPLAY); the caller closes it with XCloseDisplay."""
    dpy = x11.XOpenDisplay(display.encode() if display else None)
    if not dpy:
        raise ConnectionError(f"cannot open display {display or '$DISPLAY'}")
    return dpy


def atom(dpy, name):
    return x11.XInternAtom(dpy, name.encode(), 0)


# ---------------------------------------------------------------------------------------------
# extensions, loaded when first used

class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", c_short), ("y", c_short), ("width", c_ushort), ("height", c_ushort), ("xhot", c_ushort),
                ("yhot", c_ushort), ("cursor_serial", c_ulong), ("pixels", POINTER(c_ulong)), ("atom", c_ulong),
                ("name", c_char_p)]


@functools.cache
def xfixes():
    return _declare(ctypes.CDLL("libXfixes.so.3"), {
        "XFixesQueryExtension": (c_int, [_DPY, POINTER(c_int), POINTER(c_int)]),
        "XFixesGetCursorImage": (POINTER(XFixesCursorImage), [_DPY]),
    })


class XScreenSaverInfo(ctypes.Structure):
    _fields_ = [("window", c_ulong), ("state", c_int), ("kind", c_int), ("til_or_since", c_ulong),
                ("idle", c_ulong), ("event_mask", c_ulong)]


@functools.cache
def xss():
    return _declare(ctypes.CDLL("libXss.so.1"), {
        "XScreenSaverQueryInfo": (c_int, [_DPY, _WIN, POINTER(XScreenSaverInfo)]),
    })


class XResClientSelector(ctypes.Structure):
    _fields_ = [("client", c_ulong), ("mask", c_uint)]


class XResClientIdValue(ctypes.Structure):
    _fields_ = [("selector", XResClientSelector), ("length", c_long), ("value", c_void_p)]


class XResType(ctypes.Structure):
    _fields_ = [("resource_type", c_ulong), ("count", c_uint)]


XRES_CLIENT_PID_MASK = 1 << 1


@functools.cache
def xres():
    return _declare(ctypes.CDLL("libXRes.so.1"), {
        "XResQueryClientIds": (c_int, [_DPY, c_long, POINTER(XResClientSelector), POINTER(c_long),
                                       POINTER(POINTER(XResClientIdValue))]),
        "XResGetClientPid": (c_int, [POINTER(XResClientIdValue)]),
        "XResClientIdsDestroy": (None, [c_long, POINTER(XResClientIdValue)]),
        "XResQueryClientResources": (c_int, [_DPY, c_ulong, POINTER(c_int), POINTER(POINTER(XResType))]),
        "XResQueryClientPixmapBytes": (c_int, [_DPY, c_ulong, POINTER(c_ulong)]),
    })
