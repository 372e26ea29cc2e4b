#!/usr/bin/python3
"""Takes the user guide's screenshots of the real program under a private Xvfb:
about.png, main.png (File menu open), option.png, error.png (error 4: a movie larger than the
window, with automatic placement) and playing.png (the sample movie, fitted). Run through
tools/screenshots.sh, which builds the program first.

    tools/screenshots.py SELBRIN_BINARY OUTPUT_FOLDER
"""

import os
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
from xsession import XSession, wait_until  # noqa: E402

SCREEN = "1024x768x24"


def union(*rects):
    x0 = min(r[0] for r in rects)
    y0 = min(r[1] for r in rects)
    x1 = max(r[0] + r[2] for r in rects)
    y1 = max(r[1] + r[3] for r in rects)
    return x0, y0, x1 - x0, y1 - y0


def grow(rect, by):
    x, y, w, h = rect
    return x - by, y - by, w + 2 * by, h + 2 * by


def click(s, wid, x, y):
    """A left click at x, y of wid's client area."""
    wx, wy, _, _ = s.geometry(wid)
    s.x(["xdotool", "mousemove", str(wx + x), str(wy + y), "click", "1"])


def windows_and_menus(binary, out):
    with XSession("shots-windows", SCREEN) as s:  # a first start: every setting at its default
        app = s.start([binary])
        about = s.wait_window("Selbrin ", 60, program=app)
        time.sleep(0.3)
        s.save_png(grow(s.geometry(about), 1), os.path.join(out, "about.png"))
        s.key(about, "Return")

        main = s.wait_window("Selbrin", program=app)
        before = s.visible_toplevels()
        s.key(main, "alt+f")
        menu = wait_until(lambda: s.visible_toplevels() - before, what="the File menu").pop()
        time.sleep(0.3)
        s.save_png(grow(union(s.geometry(main), s.geometry(menu)), 8), os.path.join(out, "main.png"))
        s.x(["xdotool", "key", "Escape"])
        s.wait_gone(menu)

        s.key(main, "alt+o")
        option = s.wait_window("Option", program=app)
        time.sleep(0.3)
        s.save_png(grow(s.geometry(option), 1), os.path.join(out, "option.png"))
        click(s, option, 192 + 37, 184 + 12)  # Cancel
        s.wait_gone(option)
        s.menu(main, "alt+f", "x")
        app.wait_exit(30)


def error_window(binary, out):
    """A 320 x 240 movie in a 160 x 120 window, placed automatically: error 4."""
    with XSession("shots-error", SCREEN) as s:
        s.write_settings({"DirectDrawUse": 0, "WinSizeX": 160, "WinSizeY": 120})
        app = s.start([binary, os.path.join(TOP, "tests", "fixtures", "pattern-320x240.mpg")])
        error = s.wait_window("Error", 60, program=app)
        time.sleep(0.3)
        s.save_png(grow(s.geometry(error), 1), os.path.join(out, "error.png"))
        click(s, error, 312 + 37, 56 + 12)  # OK
        s.wait_gone(error)
        main = s.wait_window("Selbrin", program=app)
        time.sleep(3)  # the movie plays to its end; the black window goes by itself
        s.menu(main, "alt+f", "x")
        app.wait_exit(30)


def playing(binary, out):
    """The bundled sample in the default 640 x 480 window at 0,0: fitted at twice its size."""
    with XSession("shots-playing", SCREEN) as s:
        s.write_settings({"DirectDrawUse": 0})
        app = s.start([binary, os.path.join(TOP, "resources", "sample", "sample.mpg")])
        area = (0, 0, 640, 480)

        def moving_picture():
            image = s.grab(area)
            return image.count((0, 0, 640, 480), lambda r, g, b: 60 < r + g + b < 700) > 640 * 480 // 2
        wait_until(moving_picture, 60, 0.1, "the movie on the screen")
        time.sleep(2.0)  # into the sample, past its fade-in
        s.save_png(area, os.path.join(out, "playing.png"), colors=64)  # a small file
        main = s.wait_window("Selbrin", program=app)
        s.x(["xdotool", "mousemove", "320", "240", "click", "1"])  # a click stops playback
        s.menu(main, "alt+f", "x")
        app.wait_exit(30)


def main():
    binary, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    windows_and_menus(binary, out)
    error_window(binary, out)
    playing(binary, out)
    for name in sorted(os.listdir(out)):
        print(os.path.join(out, name), os.path.getsize(os.path.join(out, name)), "bytes")


if __name__ == "__main__":
    main()
