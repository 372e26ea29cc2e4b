#!/usr/bin/python3
"""Playback in the real program under a private X server, with the real movies of
tests/fixtures: where the picture lands on the screen, the output window's rectangle, the end
of a movie, stopping it (its sound too) with a key or a click, the black waits before and after,
the pointer, files that cannot be played, the Open command's file dialog and the run script's
sample movie.

Unless a test says otherwise the store file turns the screen-mode switch off
("DirectDrawUse"=0): the screen keeps its 1280 x 1024 with a white root window around the
output window, so the window's edges, and every pixel of it, can be told apart on a
screenshot. The run-script test plays with the settings a new user has, screen-mode switch
included, on a server that offers the 640 x 480 mode.
"""

import array
import math
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (ABOUT_TITLE, MAIN_CLIENT_WIDTH, MAIN_TITLE, HarnessError, Session,  # noqa: E402,F401
                     drop_file, find_all, is_popup, main_window, past_about_box, per_output, run_tests, selbrin_bin,
                     source_dir, wait_until, walk)
from store_file import store_text  # noqa: E402

DIALOG_TITLE = "Open"

FIXTURES = os.path.join(source_dir(), "tests", "fixtures")
SAMPLE = os.path.join(source_dir(), "resources", "sample", "sample.mpg")
SAMPLE_SECONDS = 6
RED_MOVIE = "red-200x150"          # pure red, 2 s
PATTERN_MOVIE = "pattern-320x240"  # a moving test pattern, 2 s
QUARTERS_MOVIE = "quadrants-320x240"  # still quarters red, blue / yellow, cyan, 2 s
TONE = os.path.join(FIXTURES, "tone.mpg")  # sound only, 1 s

SCREEN = (1280, 1024)
DEFAULT_WINDOW = (0, 0, 640, 480)

# Decoded colours come within a few levels of the pure ones; this is far from any other colour.
TOLERANCE = 24
BLACK, RED, WHITE = (0, 0, 0), (255, 0, 0), (255, 255, 255)
BLUE, YELLOW, CYAN = (0, 0, 255), (255, 255, 0), (0, 255, 255)

# Waits. The movies are short; a wait that runs out means something is wrong, not slow.
APPEAR = 15.0   # a window or picture to come up
END = 15.0      # a 2-second movie to end by itself
STOP = 2.5      # a stop by key or click: well inside what is left of the 6-second sample
HOLD = 1.5      # how long "nothing happens" is watched


def fixture(name, ext):
    return os.path.join(FIXTURES, f"{name}.{ext}")


def no_mode_switch(**values):
    """A store file holding the given values and the screen-mode switch off (the others get
    their defaults at start-up)."""
    return store_text(dict(DirectDrawUse=0, **values), complete=False)


# ---------------------------------------------------------------------------------------------
# pixels

# Each channel to 0 (dark), 255 (full) or 128 (neither): whole screenshots compare as bytes.
_LEVELS = bytes(0 if v <= TOLERANCE else 255 if v >= 255 - TOLERANCE else 128 for v in range(256))


def inside(rect, x, y):
    rx, ry, rw, rh = rect
    return rx <= x < rx + rw and ry <= y < ry + rh


def expected_screen(area, window, picture, colour):
    """The pixels of area (x, y, w, h) as they should be: colour over the picture, black over
    the rest of the window, the white root around it. Returned quantised like _LEVELS."""
    ax, ay, aw, ah = area
    rows = []
    for y in range(ay, ay + ah):
        row = bytearray()
        for x0, x1, value in _row_runs(ax, ax + aw, y, window, picture, colour):
            row += bytes(value) * (x1 - x0)
        rows.append(bytes(row))
    return b"".join(rows)


def _row_runs(x_start, x_end, y, window, picture, colour):
    """(from, to, colour) runs along one row: white, black, colour, black, white."""
    cuts = {x_start, x_end}
    for rx, ry, rw, rh in (window, picture):
        if ry <= y < ry + rh:
            cuts |= {min(max(rx, x_start), x_end), min(max(rx + rw, x_start), x_end)}
    cuts = sorted(cuts)
    for x0, x1 in zip(cuts, cuts[1:]):
        if x0 == x1:
            continue
        if inside(picture, x0, y):
            yield x0, x1, colour
        elif inside(window, x0, y):
            yield x0, x1, BLACK
        else:
            yield x0, x1, WHITE


def screen_matches(image, area, window, picture, colour):
    return image.rgb.translate(_LEVELS) == expected_screen(area, window, picture, colour)


def shows_colour(image, colour):
    """Whether any pixel is colour (within the tolerance)."""
    got, wanted = image.rgb.translate(_LEVELS), bytes(colour).translate(_LEVELS)
    at = got.find(wanted)
    while at >= 0 and at % 3:  # a match across two pixels is none
        at = got.find(wanted, at + 1)
    return at >= 0


def describe_mismatch(image, area, window, picture, colour):
    """What differs, for the failure message: counts by kind, the first few places, the
    bounding box of the picture's colour."""
    want = expected_screen(area, window, picture, colour)
    got = image.rgb.translate(_LEVELS)
    ax, ay, aw, _ = area
    wrong, first, xs, ys = 0, [], [], []
    quantised_colour = bytes(colour).translate(_LEVELS)
    for i in range(0, len(got), 3):
        x, y = ax + (i // 3) % aw, ay + (i // 3) // aw
        if got[i:i + 3] == quantised_colour:
            xs.append(x)
            ys.append(y)
        if got[i:i + 3] != want[i:i + 3]:
            wrong += 1
            if len(first) < 5:
                first.append(((x, y), image.pixel(x - ax, y - ay), tuple(want[i:i + 3])))
    box = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else None
    top = sorted(image.colours((0, 0, image.width, image.height)).items(), key=lambda kv: -kv[1])[:6]
    return (f"{wrong} pixels differ; first (where, seen, wanted): {first}; {colour} covers {box}, wanted "
            f"{picture}; commonest colours: {top}")


def is_black(r, g, b):
    return r <= TOLERANCE and g <= TOLERANCE and b <= TOLERANCE


def coloured_pixels(image, rect):
    """Pixels in rect that are neither black nor white: a picture, not an unpainted window
    (which shows the white root through) and not a black one."""
    def coloured(r, g, b):
        return not is_black(r, g, b) and min(r, g, b) < 255 - TOLERANCE
    return image.count(rect, coloured)


def grown(rect, by=1):
    """rect with a margin, cut to the screen."""
    x, y, w, h = rect
    x0, y0 = max(0, x - by), max(0, y - by)
    x1, y1 = min(SCREEN[0], x + w + by), min(SCREEN[1], y + h + by)
    return (x0, y0, x1 - x0, y1 - y0)


# ---------------------------------------------------------------------------------------------
# the program's windows

def output_windows(s, main):
    """Mapped windows of the program other than the main window, its popups and the About box:
    the output window, or a message box."""
    return [(w, geo) for w, name, geo in s.mapped_toplevels()
            if w != main and name == MAIN_TITLE and not is_popup(s, w, geo)]


def wait_output_window(s, main, timeout=APPEAR):
    found = s.wait_for(lambda: output_windows(s, main), "the output window", timeout)
    if len(found) != 1:
        raise HarnessError(f"{len(found)} windows besides the main window: {found}")
    return found[0]


class SoundMonitor:
    """What the session's sound server plays, read from its null sink's monitor as it comes."""

    RATE = 8000

    def __init__(self, s):
        self._recorder = subprocess.Popen(
            ["parec", "--device=null.monitor", "--raw", "--format=s16le", f"--rate={self.RATE}", "--channels=1",
             "--latency-msec=10"], env=s.x_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._chunks = []  # (time read, samples)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        wait_until(lambda: self._chunks, APPEAR, 0.02, "parec's first sound")

    def _read(self):
        while data := self._recorder.stdout.read1(160):
            self._chunks.append((time.monotonic(), array.array("h", data[:len(data) // 2 * 2])))

    def loudest(self, seconds):
        """The loudest sample (0 to 32767) played over the next `seconds`."""
        start = time.monotonic()
        time.sleep(seconds)
        end = time.monotonic()
        taken = [samples for at, samples in list(self._chunks) if start <= at < end]
        if sum(len(samples) for samples in taken) < seconds * self.RATE / 2:
            raise HarnessError(f"the sound monitor read too little in {seconds} s")
        return max((abs(v) for samples in taken for v in samples), default=0)

    def first_sound(self, after, level=1000):
        """When the first sample louder than level was read after the time `after`
        (time.monotonic), or None."""
        for at, samples in list(self._chunks):
            if at >= after and max((abs(v) for v in samples), default=0) > level:
                return at
        return None

    def close(self):
        self._recorder.terminate()
        self._recorder.wait(5)
        self._reader.join(5)


def is_up(s, wid):
    return "IsViewable" in s.run("xwininfo", "-id", str(wid), check=False)


def assert_no_about_box(test, s):
    test.assertEqual(s.find_windows(ABOUT_TITLE, viewable=True), [], "the About box is up")


class PlaybackSession(Session):
    """A session whose X server does not repeat keys. Every key-down on the output window is a
    playback step, repeats included, and the window takes the focus as it comes up: a key that
    the X server sees held down for a moment (xdotool stalled on a loaded machine) would repeat
    into it, e.g. the Enter that closes the file dialog would stop the movie it starts."""

    def __init__(self, **kwargs):
        super().__init__(**dict(kwargs, key_repeat=False))


class PlaybackCase(unittest.TestCase):

    output = None  # one of VIDEO_OUTPUTS (per_output sets it), else the program's own choice

    def session(self, accessibility=False, suffix=""):
        name = self.id().rsplit(".", 1)[-1] + suffix
        return PlaybackSession(name=name, accessibility=accessibility, video_output=self.output)

    def assert_output(self, s):
        """The programs still running draw with the output the test asked for (once a picture
        has been shown)."""
        if self.output:
            for program in s.programs:
                if program.running():
                    self.assertEqual(program.video_output(), self.output, "the output drawing the pictures")

    def start_playing(self, s, movie, settings):
        """Starts the program with movie on its command line; returns (program, main window,
        output window, its geometry)."""
        s.write_store(settings)
        program = s.start([movie])
        main = main_window(s)
        wid, geo = wait_output_window(s, main)
        return program, main, wid, geo

    def wait_picture(self, s, wid, window, picture, colour, timeout=APPEAR):
        """Screenshots until the window and its surroundings look exactly as they should; fails
        at once if the window goes first (the movie ended unseen)."""
        area = grown(window)
        kept = {}  # for the failure message: the last screenshot that showed the colour, else the last

        def probe():
            up = is_up(s, wid)
            image = s.screenshot(area)
            if screen_matches(image, area, window, picture, colour):
                self.assert_output(s)
                return image
            if up:
                coloured = shows_colour(image, colour)
                if coloured or not kept.get("coloured"):
                    kept["image"], kept["coloured"] = image, coloured
                return None
            raise HarnessError("the output window went before the picture was seen as wanted")
        try:
            return wait_until(probe, timeout, 0.1, what=f"{colour} over {picture}")
        except HarnessError as e:
            if "image" not in kept:
                raise
            raise HarnessError(f"{e}; while the window was up: "
                               + describe_mismatch(kept["image"], area, window, picture, colour)) from None

    def assert_stays_black(self, s, wid, window, duration=HOLD):
        """The window is black all over, then stays up and black for duration. Until the program
        has painted it, it may show nothing of its own, but never what lies beneath it (the
        white root)."""
        area = grown(window)
        nothing = (0, 0, 0, 0)
        inner = (window[0] - area[0], window[1] - area[1], window[2], window[3])

        def black(image):
            if not is_up(s, wid):
                raise HarnessError("the output window went")
            beneath = image.count(inner, lambda r, g, b: min(r, g, b) >= 255 - TOLERANCE)
            if beneath:
                raise HarnessError(f"{beneath} pixels of the window show the root window beneath it")
            return screen_matches(image, area, window, nothing, BLACK)
        s.wait_screen(black, area, APPEAR, what="the window to be black all over")
        deadline = time.monotonic() + duration
        while time.monotonic() < deadline:
            self.assertTrue(is_up(s, wid), "the output window went")
            image = s.screenshot(area)
            if not screen_matches(image, area, window, nothing, BLACK):
                self.fail("the window is not black all over: " + describe_mismatch(image, area, window, nothing, BLACK))

    def assert_idle(self, s, program, main):
        """The movie is over: no output window, the main window still up, the program running."""
        self.assertTrue(program.running(), "the program ended")
        self.assertEqual(output_windows(s, main), [], "a window is left up")
        self.assertTrue(is_up(s, main), "the main window went")

    def open_through_dialog(self, s, program, main, path):
        """File > Open, the path typed into the dialog's file name field, Enter."""
        s.key(main, "alt+f", "o")
        dialog = s.wait_window(DIALOG_TITLE)
        s.type_text(dialog, path)
        s.wait_tree(program, lambda t: [n for n in walk(t) if n["role"] == "text" and n.get("text") == path
                                        and "focused" in n["states"]],
                    what=f"the file name field to hold {path!r}")
        s.key(dialog, "Return")
        s.wait_gone(dialog)


# ---------------------------------------------------------------------------------------------

class PictureTest(PlaybackCase):
    """Where the picture lands: automatic placement scales by the largest whole number that
    fits, centres the movie area, and draws one pixel narrower and lower than that area. Once
    for each video output (per_output, below)."""

    def test_red_movie_at_scale_3_centred_in_default_window(self):
        # 200 x 150 in 640 x 480: scale 3, movie area 600 x 450 at 20,15, picture 599 x 449.
        for ext in ("avi", "mov", "mpg"):
            with self.subTest(ext=ext), self.session(suffix="-" + ext) as s:
                program, main, wid, geo = self.start_playing(s, fixture(RED_MOVIE, ext), no_mode_switch())
                self.assertEqual(geo.rect, DEFAULT_WINDOW, "output window")
                self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
                # A movie on the command line plays at once, without the About box.
                assert_no_about_box(self, s)
                s.wait_gone(wid, END)
                self.assert_idle(s, program, main)
                assert_no_about_box(self, s)

    def test_pattern_fills_default_window_at_scale_2(self):
        # 320 x 240 in 640 x 480: scale 2, movie area 640 x 480 at 0,0, picture 639 x 479.
        with self.session() as s:
            program, main, wid, geo = self.start_playing(s, fixture(PATTERN_MOVIE, "mpg"), no_mode_switch())
            self.assertEqual(geo.rect, DEFAULT_WINDOW)
            seen = {}

            def edges():
                up = is_up(s, wid)
                image = s.screenshot(DEFAULT_WINDOW)
                if not up:
                    raise HarnessError("the movie ended before its picture filled the window")
                if coloured_pixels(image, DEFAULT_WINDOW) < 100000:
                    return {}  # not painted yet

                def lit(x, y, w, h):
                    return w * h - image.count((x, y, w, h), is_black)
                seen["edges"] = {"row 0": lit(0, 0, 639, 1), "row 478": lit(0, 478, 639, 1),
                                 "column 638": lit(638, 0, 1, 479), "column 639": lit(639, 0, 1, 480),
                                 "row 479": lit(0, 479, 640, 1)}
                return seen["edges"]

            def filled():
                e = edges()
                # The pattern has black bars: an edge counts as reached by most, not all, of it.
                return e and (e["row 0"] > 400 and e["row 478"] > 400 and e["column 638"] > 300
                        and e["column 639"] == 0 and e["row 479"] == 0)
            try:
                wait_until(filled, APPEAR, 0.1, "the pattern over the window but its last column and row")
            except HarnessError as e:
                self.fail(f"{e}; lit pixels along the edges of the last picture seen: {seen.get('edges')}")
            self.assert_output(s)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)

    def test_pixels_narrower_than_square_keep_the_stored_height(self):
        # NTSC at 4:3: 720 x 480 and 704 x 480 stored show as 640 x 480 (scale 1), 352 x 240 as
        # 320 x 240 (scale 2); each fills the default window, picture 639 x 479.
        for name in ("red-720x480-4x3.mpg", "red-704x480-4x3.mpg", "red-352x240-4x3.avi"):
            with self.subTest(movie=name), self.session(suffix="-" + name.split(".")[0]) as s:
                program, main, wid, _ = self.start_playing(s, os.path.join(FIXTURES, name), no_mode_switch())
                self.wait_picture(s, wid, DEFAULT_WINDOW, (0, 0, 639, 479), RED)
                s.wait_gone(wid, END)
                self.assert_idle(s, program, main)

    def test_configured_window_rectangle(self):
        # 200 x 150 in 400 x 300 at 100,50: scale 2, movie area 400 x 300 at 0,0 in the window.
        window = (100, 50, 400, 300)
        with self.session() as s:
            settings = no_mode_switch(WinShowX=100, WinShowY=50, WinSizeX=400, WinSizeY=300)
            program, main, wid, geo = self.start_playing(s, fixture(RED_MOVIE, "avi"), settings)
            self.assertEqual(geo.rect, window, "output window")
            self.wait_picture(s, wid, window, (100, 50, 399, 299), RED)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)

    def test_movie_larger_than_its_window_shows_its_middle(self):
        # 320 x 240 in 160 x 120 at 100,50: too large (report 4, silenced here), so scale 1 and the
        # movie area 320 x 240 at -80,-60 in the window, which shows the middle of the picture:
        # where its quarters meet, at 80,60 of the window (79.5,59.5 with the picture one pixel
        # narrower and lower).
        window = (100, 50, 160, 120)
        m = 3  # decoding blurs the borders by a pixel or two
        quarters = [((0, 0, 80 - m, 60 - m), RED), ((80 + m, 0, 80 - m, 60 - m), BLUE),
                    ((0, 60 + m, 80 - m, 60 - m), YELLOW), ((80 + m, 60 + m, 80 - m, 60 - m), CYAN)]
        with self.session() as s:
            settings = no_mode_switch(WinShowX=100, WinShowY=50, WinSizeX=160, WinSizeY=120, ErrorFlag=0x10)
            program, main, wid, geo = self.start_playing(s, fixture(QUARTERS_MOVIE, "mpg"), settings)
            self.assertEqual(geo.rect, window, "output window")
            seen = {}

            def right():
                up = is_up(s, wid)
                image = s.screenshot(window)
                seen["wrong"] = {colour: image.count(rect, lambda r, g, b, c=colour: max(
                    abs(r - c[0]), abs(g - c[1]), abs(b - c[2])) > TOLERANCE) for rect, colour in quarters}
                if not any(seen["wrong"].values()):
                    return True
                if not up:
                    raise HarnessError("the output window went before the picture was seen as wanted")
                return None
            try:
                wait_until(right, APPEAR, 0.1, "the middle of the picture in the window")
            except HarnessError as e:
                self.fail(f"{e}; pixels off their quarter's colour: {seen.get('wrong')}")
            self.assert_output(s)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)

    def test_whole_number_scale_shows_each_pixel_as_a_block(self):
        # 160 x 120 one-pixel squares, black and white, in 640 x 480: scale 4, picture 639 x 479.
        # Each pixel of the movie is a block of 4 x 4 (a row and a column of them 3 wide: the
        # picture is one pixel short), never blended with its neighbours, so every pixel clear of
        # where two blocks meet is its block's black or white. Blending scalers (the GPU output's
        # own) show greys there; the two outputs may put the short block in different places.
        size, drawn = (160, 120), (639, 479)

        def clear(n, source, shown):
            """The movie's pixel under pixel n of the picture, if it is also under both its
            neighbours, else None."""
            a, b = math.floor((n - 0.5) * source / shown), math.floor((n + 1.5) * source / shown)
            return a if a == b else None
        columns = [(x, c) for x in range(drawn[0]) if (c := clear(x, size[0], drawn[0])) is not None]
        rows = [(y, r) for y in range(drawn[1]) if (r := clear(y, size[1], drawn[1])) is not None]
        seen = {}

        def blocks():
            up = is_up(s, wid)
            quantised = s.screenshot(DEFAULT_WINDOW).rgb.translate(_LEVELS)
            wrong = [(x, y) for y, r in rows for x, c in columns
                     if quantised[(y * DEFAULT_WINDOW[2] + x) * 3] != (255 if (c + r) % 2 else 0)]
            seen["wrong"] = (len(wrong), wrong[:5])
            if not wrong:
                return True
            if not up:
                raise HarnessError("the output window went before the picture was seen as wanted")
            return None
        with self.session() as s:
            program, main, wid, _ = self.start_playing(s, fixture("checker-160x120", "avi"), no_mode_switch())
            try:
                wait_until(blocks, APPEAR, 0.1, "each pixel of the movie as a block")
            except HarnessError as e:
                self.fail(f"{e}; pixels off their block's colour (how many, the first): {seen.get('wrong')}")
            self.assert_output(s)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)


# The same placement and cut, whichever output draws the picture.
globals().update(per_output(PictureTest))
del PictureTest


class SoundTest(PlaybackCase):
    """Movies with sound last their length; a movie of sound alone plays in the black window."""

    def test_movie_with_sound_lasts_its_length(self):
        # The sound sets the pace: a sink that takes sound faster than it plays would end the
        # 6-second sample in about 4 s. Only a lower bound: a slow machine takes longer.
        with self.session() as s:
            program, main, wid, _ = self.start_playing(s, SAMPLE, no_mode_switch())
            shown = time.monotonic()
            s.wait_gone(wid, SAMPLE_SECONDS + END)
            self.assertGreaterEqual(time.monotonic() - shown, SAMPLE_SECONDS - 0.25)
            self.assert_idle(s, program, main)

    def test_sound_only_file_plays_in_black_window_and_ends(self):
        # The test HOME's null sound device takes sound as fast as it is given, so a file
        # without a picture plays in a few milliseconds here: its window's coming and going is
        # seen through the X server's map events, and its black through a wait after the end.
        with self.session(suffix="-ends") as s:
            maps = s.record_maps()
            s.write_store(no_mode_switch())
            program = s.start([TONE])
            main = main_window(s)

            def came_and_went():
                events = [(kind, w) for kind, w in maps.events() if w != main]
                shown = [w for kind, w in events if kind == "map"]
                return shown and ("unmap", shown[0]) in events and shown[0]
            wid = wait_until(came_and_went, END, what="the output window to come and go by itself")
            self.assertEqual(s.geometry(wid).rect, DEFAULT_WINDOW, "output window")
            time.sleep(HOLD)  # no message box follows
            self.assertEqual([e for e in maps.events() if e[1] != main], [("map", wid), ("unmap", wid)],
                             "windows besides the main window that came and went")
            self.assert_idle(s, program, main)

        with self.session(suffix="-black") as s:
            program, main, wid, geo = self.start_playing(s, TONE, no_mode_switch(AfterKey=1))
            self.assertEqual(geo.rect, DEFAULT_WINDOW, "output window")
            self.assert_stays_black(s, wid, DEFAULT_WINDOW)
            s.key(wid, "Return")
            s.wait_gone(wid, STOP)
            self.assert_idle(s, program, main)


class ControlTest(PlaybackCase):
    """The ends of a playback: by itself, by a key, by a click; the black waits before and
    after; the pointer."""

    def test_open_command_plays_then_program_is_idle_and_plays_again(self):
        with self.session(accessibility=True) as s:
            s.write_store(no_mode_switch())
            program = s.start()
            main = past_about_box(s)

            # File > Open through the real file dialog plays the movie...
            self.open_through_dialog(s, program, main, fixture(RED_MOVIE, "mov"))
            wid, geo = wait_output_window(s, main)
            self.assertEqual(geo.rect, DEFAULT_WINDOW)
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
            # ...whose window goes by itself at the end, back to the main window.
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)

            # The program is idle and answers: a second movie plays the same way.
            self.open_through_dialog(s, program, main, fixture(RED_MOVIE, "mpg"))
            wid, _ = wait_output_window(s, main)
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)

    def test_movie_opened_during_playback_replaces_it(self):
        # The sample plays; File > Open picks the red movie meanwhile. The end of the sample's
        # play, which the new open cuts short, must not end the red movie's: that plays on.
        with self.session(accessibility=True) as s:
            program, main, wid, _ = self.start_playing(s, SAMPLE, no_mode_switch())
            s.wait_screen(lambda image: coloured_pixels(image, (0, 0, 639, 479)) > 100000,
                          DEFAULT_WINDOW, APPEAR, what="the sample's picture")
            s.key(main, "alt+f", "o")
            dialog = s.wait_window(DIALOG_TITLE)
            s.type_text(dialog, fixture(RED_MOVIE, "avi"))
            if not is_up(s, wid):
                self.fail("the sample ended before the second movie was chosen: nothing was checked")
            s.key(dialog, "Return")
            chosen = time.monotonic()
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
            # The red movie runs 2 s from its start, which comes after Enter: a window gone within
            # the first second was ended by something else.
            time.sleep(max(0.0, chosen + 1.0 - time.monotonic()))
            self.assertTrue(is_up(s, wid), "the new movie's window went at once")
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)

    def test_key_or_click_stops_playback_at_once(self):
        # The 6-second sample: the window must go long before the movie could end by itself.
        for how in ("key", "click"):
            with self.subTest(how=how), self.session(suffix="-" + how) as s:
                program, main, wid, _ = self.start_playing(s, SAMPLE, no_mode_switch())
                s.move_pointer(320, 240)
                wait_until(lambda: s.pointer_image()[2] == 0, APPEAR, what="a blank pointer over the output window")
                s.wait_screen(lambda image: coloured_pixels(image, (0, 0, 639, 479)) > 100000,
                              DEFAULT_WINDOW, APPEAR, what="the sample's picture")
                playing = time.monotonic()  # the picture is up: the movie has less than 6 s to go
                sound = SoundMonitor(s)
                self.addCleanup(sound.close)
                self.assertGreater(sound.loudest(0.3), 1000, "the sample's sound while it plays")
                if how == "key":
                    s.key(wid, "space")
                else:
                    s.click(320, 240)
                s.wait_gone(wid, STOP)
                self.assertLess(time.monotonic() - playing, SAMPLE_SECONDS - 1,
                                "the window went no sooner than the movie could have ended by itself")
                # The sound stops with the picture: none of what the sound server holds plays on.
                time.sleep(0.1)
                self.assertLess(sound.loudest(0.5), 16, "sound after the stop")
                sound.close()
                self.assert_idle(s, program, main)
                # The stop is for good: the window does not come back when the cut play ends.
                time.sleep(HOLD)
                self.assert_idle(s, program, main)
                self.assertGreater(s.pointer_image()[2], 0, "the pointer is still blank")

    def test_key_wait_holds_black_window_until_key(self):
        with self.session() as s:
            program, main, wid, _ = self.start_playing(s, fixture(RED_MOVIE, "mpg"), no_mode_switch(KeyWait=1))
            # Longer than the movie: had it started, it would have shown red or ended.
            self.assert_stays_black(s, wid, DEFAULT_WINDOW, duration=2.5)
            s.key(wid, "Return")
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)

    def test_after_key_holds_black_window_until_key_or_click(self):
        for how in ("key", "click"):
            with self.subTest(how=how), self.session(suffix="-" + how) as s:
                program, main, wid, _ = self.start_playing(s, fixture(RED_MOVIE, "avi"), no_mode_switch(AfterKey=1))
                self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
                # The end: black all over, and it stays up.
                area = grown(DEFAULT_WINDOW)
                s.wait_screen(lambda image: screen_matches(image, area, DEFAULT_WINDOW, (0, 0, 0, 0), BLACK),
                              area, END, what="the black window after the end")
                self.assert_stays_black(s, wid, DEFAULT_WINDOW)
                if how == "key":
                    s.key(wid, "x")
                else:
                    s.click(320, 240)
                s.wait_gone(wid, STOP)
                self.assert_idle(s, program, main)

    def test_pointer_is_blank_while_window_is_up(self):
        # The pointer rests on the main window (the program centres it on the screen), outside
        # the output window: showing the output window blanks it there too, and hiding it brings
        # it back, without the pointer moving.
        with self.session() as s:
            centre = (SCREEN[0] // 2, SCREEN[1] // 2 - 1)
            s.move_pointer(*centre)
            visible = s.pointer_image()[2]
            self.assertGreater(visible, 0, "the X server shows no pointer to begin with")
            program, main, wid, _ = self.start_playing(s, fixture(RED_MOVIE, "avi"), no_mode_switch())
            self.assertTrue(inside(s.geometry(main).rect, *centre), "the pointer is not over the main window")
            wait_until(lambda: s.pointer_image()[2] == 0, APPEAR, what="the pointer to go blank")
            s.wait_gone(wid, END)
            wait_until(lambda: s.pointer_image()[2] > 0, APPEAR, what="the pointer to come back")
            self.assert_idle(s, program, main)

    def test_dropped_file_plays(self):
        # Dropped on the main window as a file manager drops it, the movie plays as an opened one.
        with self.session() as s:
            s.write_store(no_mode_switch())
            program = s.start()
            main = past_about_box(s)
            drop_file(s.display, main, urllib.parse.quote(fixture(RED_MOVIE, "mpg")))
            wid, geo = wait_output_window(s, main)
            self.assertEqual(geo.rect, DEFAULT_WINDOW)
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)


class UnplayableFileTest(PlaybackCase):
    """A file that cannot be played: a plain message box naming it, then the program idle."""

    def test_message_names_file_and_program_stays_idle(self):
        cases = (
            ("missing", "missing.avi", no_mode_switch(), "ファイル '{}' が見つかりません。"),
            ("text", "notes.avi", no_mode_switch(), "ファイル '{}' はムービーとして再生できません。"),
            # Without automatic placement the window comes up before the open that fails.
            ("text-placed", "notes.avi", no_mode_switch(MovieAuto=0), "ファイル '{}' はムービーとして再生できません。"),
        )
        for label, name, settings, message in cases:
            with self.subTest(label), self.session(accessibility=True, suffix="-" + label) as s:
                path = os.path.join(s.home, name)
                if label != "missing":
                    with open(path, "w", encoding="utf-8") as f:
                        f.write("A plain text file, not a movie.\n")
                s.write_store(settings)
                program = s.start([path])
                main = main_window(s)
                text = message.format(path)
                tree, labels = s.wait_tree(program, lambda t: [n for n in walk(t) if n["name"] == text
                                                               and "showing" in n["states"]],
                                           what=f"the message {text!r}")
                alerts = [n for n in find_all(tree, showing=True) if n["role"] in ("alert", "dialog")]
                self.assertEqual([(a["role"], a["name"]) for a in alerts], [("alert", MAIN_TITLE)], "the box")
                box = alerts[0]
                self.assertEqual([n["name"] for n in find_all(box, role="push button")], ["OK"])
                self.assertEqual(find_all(box, role="image", showing=True), [], "the box has an icon")
                # The box is the only window besides the main window: no output window is up.
                others = output_windows(s, main)
                self.assertEqual([geo.rect for _, geo in others], [tuple(box["extents"])], "windows besides the main window")
                assert_no_about_box(self, s)

                s.key(others[0][0], "Return")
                s.wait_gone(others[0][0])
                self.assert_idle(s, program, main)
                # The main window answers: its File menu opens, and Exit ends the program.
                s.key(main, "alt+f")
                s.wait_tree(program, lambda t: find_all(t, role="menu item", name="Exit", showing=True),
                            what="the File menu")
                s.key(main, "x")
                self.assertEqual(program.wait_exit(10), 0)


class RunScriptTest(PlaybackCase):
    """tools/run.sh without a movie plays the bundled sample, with a new user's settings."""

    def test_run_script_plays_bundled_sample(self):
        with self.session() as s:
            s.add_screen_modes()
            before = s.current_mode()
            script = self.staged_run_script(s)
            program = s.start([], env={"BUILD_DIR": os.path.dirname(selbrin_bin())}, binary=script)
            main = main_window(s)
            wid, geo = wait_output_window(s, main)
            self.assertEqual(geo.rect, DEFAULT_WINDOW, "output window")
            self.assertEqual(s.current_mode(), (640, 480), "the screen mode while the movie plays")
            # The sample's colourful picture over the window (320 x 240 at scale 2).
            s.wait_screen(lambda image: coloured_pixels(image, (0, 0, 639, 479)) > 100000,
                          DEFAULT_WINDOW, APPEAR, what="the sample's picture")
            self.assertTrue(os.path.exists(os.path.join(s.root, "setup-ran")), "run.sh did not run its set-up")
            s.request_close(main)
            self.assertEqual(program.wait_exit(10), 0)
            self.assertEqual(s.current_mode(), before, "the screen mode after the program ended")

    def staged_run_script(self, s):
        """tools/run.sh as it is, in a copy of the tree whose set-up step only leaves a mark: the
        real one would install packages and reconfigure the build under test."""
        top = os.path.join(s.root, "tree")
        os.makedirs(os.path.join(top, "tools"))
        script = os.path.join(top, "tools", "run.sh")
        shutil.copy2(os.path.join(source_dir(), "tools", "run.sh"), script)
        setup = os.path.join(top, "tools", "setup.sh")
        with open(setup, "w") as f:
            f.write(f"#!/bin/sh\ntouch '{os.path.join(s.root, 'setup-ran')}'\n")
        os.chmod(setup, 0o755)
        os.symlink(os.path.join(source_dir(), "resources"), os.path.join(top, "resources"))
        return script


if __name__ == "__main__":
    run_tests(__name__)
