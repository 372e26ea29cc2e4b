"""What the end-to-end harness does as an X client of its own, where no tool does it: reads
the pointer's image, records the maps and unmaps of top-level windows, asks a window to close
as a window manager does, and drops a file on a window as a file manager does."""

import ctypes
import time

import xlib
from basics import HarnessError


def cursor_image(display):
    """XFixesGetCursorImage (no tool prints the pointer image)."""
    xfixes = xlib.xfixes()
    with xlib.connect(display) as dpy:
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not xfixes.XFixesQueryExtension(dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise HarnessError("the X server has no XFIXES")
        image = xfixes.XFixesGetCursorImage(dpy)
        if not image:
            raise HarnessError("XFixesGetCursorImage failed")
        try:
            c = image.contents
            opaque = sum(1 for i in range(c.width * c.height) if (c.pixels[i] >> 24) & 0xFF)
            return c.width, c.height, opaque
        finally:
            xlib.x11.XFree(image)


class MapRecorder:
    """Map and unmap events of the root window's children, on a connection of its own."""

    def __init__(self, display):
        self._dpy = xlib.open_display(display)
        xlib.x11.XSelectInput(self._dpy, xlib.x11.XDefaultRootWindow(self._dpy), xlib.SUBSTRUCTURE_NOTIFY_MASK)
        xlib.x11.XSync(self._dpy, 0)
        self._seen = []

    def events(self):
        """("map" or "unmap", window id) for everything so far, in order."""
        if self._dpy:
            event = xlib.XEvent()
            while xlib.x11.XPending(self._dpy):
                xlib.x11.XNextEvent(self._dpy, ctypes.byref(event))
                kind = {xlib.MAP_NOTIFY: "map", xlib.UNMAP_NOTIFY: "unmap"}.get(event.type)
                # Sent ones are a client's notice to a window manager (ICCCM withdraw), not a change.
                if kind and not event.xmap.send_event:
                    self._seen.append((kind, event.xmap.window))
        return list(self._seen)

    def close(self):
        if self._dpy:
            xlib.x11.XCloseDisplay(self._dpy)
            self._dpy = None


def send_delete_window(display, wid):
    """Sends the WM_PROTOCOLS / WM_DELETE_WINDOW client message (no tool here sends it without
    a window manager)."""
    with xlib.connect(display) as dpy:
        event = xlib.XEvent()
        event.xclient.type = xlib.CLIENT_MESSAGE
        event.xclient.window = wid
        event.xclient.message_type = xlib.atom(dpy, "WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data.l[0] = xlib.atom(dpy, "WM_DELETE_WINDOW")
        event.xclient.data.l[1] = 0  # CurrentTime
        if not xlib.x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event)):
            raise HarnessError("XSendEvent failed")
        xlib.x11.XSync(dpy, 0)


def drop_file(display, target, path, timeout=10.0):
    """Drops file://path on the window target as a file manager does (XDND, version 5):
    XdndEnter, XdndPosition, XdndDrop, and the text/uri-list the target asks for through the
    XdndSelection. path is the URL's path, percent-encoded where a URL must be (urllib.parse.quote)."""
    x = xlib.x11
    with xlib.connect(display) as dpy:
        atom = lambda name: xlib.atom(dpy, name)  # noqa: E731
        source = x.XCreateSimpleWindow(dpy, x.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
        uri_list = atom("text/uri-list")
        try:
            x.XSetSelectionOwner(dpy, atom("XdndSelection"), source, 0)
            rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            x.XTranslateCoordinates(dpy, target, x.XDefaultRootWindow(dpy), 20, 20, ctypes.byref(rx),
                                    ctypes.byref(ry), ctypes.byref(child))

            def send(name, *data):
                event = xlib.XEvent()
                event.xclient.type = xlib.CLIENT_MESSAGE
                event.xclient.window = target
                event.xclient.message_type = atom(name)
                event.xclient.format = 32
                for i, value in enumerate(data):
                    event.xclient.data.l[i] = value
                x.XSendEvent(dpy, target, 0, 0, ctypes.byref(event))
                x.XFlush(dpy)

            send("XdndEnter", source, 5 << 24, uri_list, 0, 0)
            send("XdndPosition", source, 0, (rx.value << 16) | ry.value, 0, atom("XdndActionCopy"))
            deadline = time.monotonic() + timeout
            event = xlib.XEvent()
            dropped = finished = False
            payload = ("file://" + path + "\r\n").encode()
            while not finished:
                if time.monotonic() >= deadline:
                    raise HarnessError("the drop was not taken: " + ("no XdndFinished" if dropped else "no XdndStatus"))
                if not x.XPending(dpy):
                    time.sleep(0.005)
                    continue
                x.XNextEvent(dpy, ctypes.byref(event))
                if event.type == xlib.CLIENT_MESSAGE:
                    kind = event.xclient.message_type
                    if kind == atom("XdndStatus") and not dropped:
                        if not event.xclient.data.l[1] & 1:
                            raise HarnessError("the main window refused the drop")
                        send("XdndDrop", source, 0, 0)
                        dropped = True
                    elif kind == atom("XdndFinished"):
                        finished = True
                elif event.type == xlib.SELECTION_REQUEST:
                    request = event.xselectionrequest
                    reply = xlib.XEvent()
                    reply.xselection.type = xlib.SELECTION_NOTIFY
                    reply.xselection.requestor = request.requestor
                    reply.xselection.selection = request.selection
                    reply.xselection.target = request.target
                    reply.xselection.time = request.time
                    reply.xselection.property = 0
                    if request.target == uri_list:
                        x.XChangeProperty(dpy, request.requestor, request.property, uri_list, 8, 0, payload,
                                          len(payload))
                        reply.xselection.property = request.property
                    x.XSendEvent(dpy, request.requestor, 0, 0, ctypes.byref(reply))
                    x.XFlush(dpy)
        finally:
            x.XDestroyWindow(dpy, source)
