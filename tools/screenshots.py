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
from harness import Session, main_window, wait_until  # noqa: E402
from store_file import store_text  # noqa: E402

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


def session(name):
    """A session as a desktop without extras has it: no session bus, no sound server."""
    return Session(name=name, screen=SCREEN, accessibility=False, bus=False, sound=False)


def save_png(s, rect, out_path, colors=None):
    """Saves a screen rectangle as a small PNG, with at most `colors` colours if given."""
    x, y, w, h = rect
    reduce = ["-dither", "None", "-colors", str(colors)] if colors else []
    s.run("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-strip", *reduce,
          "-define", "png:compression-level=9", out_path)


def click(s, wid, x, y):
    """A left click at x, y of wid's client area."""
    wx, wy, _, _ = s.geometry(wid).rect
    s.run("xdotool", "mousemove", str(wx + x), str(wy + y), "click", "1")


def windows_and_menus(binary, out):
    with session("shots-windows") as s:  # a first start: every setting at its default
        app = s.start(binary=binary)
        about = s.wait_window("Selbrin ", 60)
        time.sleep(0.3)
        save_png(s, grow(s.geometry(about).rect, 1), os.path.join(out, "about.png"))
        s.key(about, "Return")

        main = s.wait_window("Selbrin")
        before = s.visible_toplevels()
        s.key(main, "alt+f")
        menu = wait_until(lambda: s.visible_toplevels() - before, what="the File menu").pop()
        time.sleep(0.3)
        save_png(s, grow(union(s.geometry(main).rect, s.geometry(menu).rect), 8), os.path.join(out, "main.png"))
        s.run("xdotool", "key", "Escape")
        s.wait_gone(menu)

        s.key(main, "alt+o")
        option = s.wait_window("Option")
        time.sleep(0.3)
        save_png(s, grow(s.geometry(option).rect, 1), os.path.join(out, "option.png"))
        click(s, option, 192 + 37, 184 + 12)  # Cancel
        s.wait_gone(option)
        s.menu(main, "alt+f", "x")
        app.wait_exit(30)


def error_window(binary, out):
    """A 320 x 240 movie in a 160 x 120 window, placed automatically: error 4."""
    with session("shots-error") as s:
        s.write_store(store_text({"DirectDrawUse": 0, "WinSizeX": 160, "WinSizeY": 120}, complete=False))
        app = s.start([os.path.join(TOP, "tests", "fixtures", "pattern-320x240.mpg")], binary=binary)
        error = s.wait_window("Error", 60)
        time.sleep(0.3)
        save_png(s, grow(s.geometry(error).rect, 1), os.path.join(out, "error.png"))
        click(s, error, 312 + 37, 56 + 12)  # OK
        s.wait_gone(error)
        main = main_window(s)
        time.sleep(3)  # the movie plays to its end; the black window goes by itself
        s.menu(main, "alt+f", "x")
        app.wait_exit(30)


def playing(binary, out):
    """The bundled sample in the default 640 x 480 window at 0,0: fitted at twice its size."""
    with session("shots-playing") as s:
        s.write_store(store_text({"DirectDrawUse": 0}, complete=False))
        app = s.start([os.path.join(TOP, "resources", "sample", "sample.mpg")], binary=binary)
        area = (0, 0, 640, 480)

        def moving_picture():
            image = s.screenshot(area)
            return image.count((0, 0, 640, 480), lambda r, g, b: 60 < r + g + b < 700) > 640 * 480 // 2
        wait_until(moving_picture, 60, 0.1, "the movie on the screen")
        time.sleep(2.0)  # into the sample, past its fade-in
        save_png(s, area, os.path.join(out, "playing.png"), colors=64)  # a small file
        main = main_window(s)
        s.click(320, 240)  # a click stops playback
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
