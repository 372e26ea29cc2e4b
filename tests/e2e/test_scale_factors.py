#!/usr/bin/python3
"""Scale factors: the output window, its panel and the picture are placed in screen pixels
whatever scale the desktop gives Qt (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, Xft.dpi in the
X resources), to the pixel, also at 1.5 where Qt's own logical pixels cannot name every screen
pixel. The forms (the main window) scale as Qt scales them.

Each case plays the red movie in a window at odd screen coordinates, once placed automatically
and once at a rectangle of the settings, and compares every pixel around the window with what
it should be: the white root, the black window, the red picture.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, is_popup, run_tests, wait_until  # noqa: E402
from test_playback import (APPEAR, MAIN_CLIENT_WIDTH, MAIN_TITLE, RED, RED_MOVIE, PlaybackCase,  # noqa: E402
                           PlaybackSession, fixture, no_mode_switch)

SCREEN = "1920x1200x24"  # room for the main window at 2x below the output window

# (name, environment, Xft.dpi or None, the scale Qt takes from it)
SCALES = [
    ("1x", {}, None, 1.0),
    ("QT_SCALE_FACTOR=1.5", {"QT_SCALE_FACTOR": "1.5"}, None, 1.5),
    ("QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, None, 2.0),
    ("QT_SCREEN_SCALE_FACTORS=2", {"QT_SCREEN_SCALE_FACTORS": "2"}, None, 2.0),
    ("Xft.dpi 144", {}, 144, 1.5),
    ("Xft.dpi 192", {}, 192, 2.0),
]

WINDOW = (11, 21, 641, 481)  # odd, so that no edge is a whole number of logical pixels at 1.5 or 2
# (name, settings, picture on the screen)
PLACEMENTS = [
    # 200 x 150 in 641 x 481: scale 3, movie area 600 x 450 at 20,15, picture one pixel smaller.
    ("automatic", {}, (31, 36, 599, 449)),
    ("settings", dict(MovieAuto=0, MovieShowX=13, MovieShowY=7, MovieSizeX=402, MovieSizeY=302), (24, 28, 401, 301)),
]


def window_type(s, wid):
    return s.run("xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE", check=False)


def program_windows(s):
    """(main window, (output window, its geometry)) once both are up, told apart by their
    window types: the output window is a utility window, the main window a normal one, whatever
    their sizes at this scale."""
    def probe():
        main, output = [], []
        for wid, name, geo in s.mapped_toplevels():
            if name != MAIN_TITLE or is_popup(s, wid, geo):
                continue
            (output if "UTILITY" in window_type(s, wid) else main).append((wid, geo))
        if not (main and output):
            s.fail_if_ended("the main and the output window")
            return None
        return main, output
    main, output = wait_until(probe, APPEAR, what="the main and the output window")
    if len(main) != 1 or len(output) != 1:
        raise HarnessError(f"main windows {main}, output windows {output}")
    return main[0], output[0]


class ScaleFactorTest(PlaybackCase):

    def test_window_and_picture_to_the_pixel_at_every_scale(self):
        for scale_name, env, dpi, factor in SCALES:
            for placement, settings, picture in PLACEMENTS:
                with self.subTest(scale=scale_name, placement=placement), \
                        PlaybackSession(name=f"scale-{scale_name}-{placement}", accessibility=False,
                                        screen=SCREEN) as s:
                    if dpi:
                        subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n".encode(), env=s.x_env(),
                                       check=True, timeout=10)
                    x, y, w, h = WINDOW
                    s.write_store(no_mode_switch(WinShowX=x, WinShowY=y, WinSizeX=w, WinSizeY=h, **settings))
                    s.start([fixture(RED_MOVIE, "mpg")], env=env)
                    (main, main_geo), (wid, geo) = program_windows(s)
                    self.assertEqual(geo.rect, WINDOW, "the output window, in screen pixels")
                    self.wait_picture(s, wid, WINDOW, picture, RED)
                    # The forms are Qt's to scale: the menu bar window grows with the factor.
                    self.assertGreaterEqual(main_geo.width, int(MAIN_CLIENT_WIDTH * factor) - 1, "main window")


if __name__ == "__main__":
    run_tests(__name__)
