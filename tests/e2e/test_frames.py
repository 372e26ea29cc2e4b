#!/usr/bin/python3
"""Every frame the X server shows over the output window while the real program plays: the
black waits before and after a movie, the first picture of an automatic placement, and a movie
opened over a playing one. Screenshots taken now and then miss a picture that is up for a
millisecond; the frame recorder takes one after every drawing (frame_recorder.c), so each
frame below is one state of the screen. What no X client can take, a state that the server
drew over before it answered anyone else (the player's frames drawn one over the other when it
runs late), is counted and shown with the run's frames, not checked.

Each recorded frame is named by what it shows over the default window (640 x 480 at 0,0) and
one pixel around it, and the run's names, in order, must read as the case says:

    R  the white root: no output window
    B  the window black all over
    P  the red movie where automatic placement puts it (200 x 150 at scale 3: 599 x 449 at 20,15)
    A  the blue first movie of the replacement case (320 x 240 at scale 2: 639 x 479 at 0,0)
    p  a  the red or the blue picture at its natural size at the movie area's corner: stray
    ?  anything else: a stray frame
    |  the key press (frames after it were taken after xdotool was asked to press it)

The screen is 2048 x 1152 so that the main window, its menu and the file dialog, centred on the
screen, come nowhere near the recorded rectangle. The recorder's own failure is shown first: a
one-frame flash that a test client draws over a black window.
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xlib  # noqa: E402
from harness import Session, per_output, record_frames, run_tests, walk  # noqa: E402
from test_playback import (APPEAR, BLACK, BLUE, END, RED, RED_MOVIE, STOP, PlaybackCase,  # noqa: E402
                           PlaybackSession, _LEVELS, expected_screen, fixture, is_up, main_window,
                           no_mode_switch, screen_matches, wait_output_window)

SCREEN = "2048x1152x24"
WINDOW = (0, 0, 640, 480)
WATCHED = (0, 0, 641, 481)  # the window and the root's pixels right and below it
NOTHING = (0, 0, 0, 0)
RED_PICTURE = (20, 15, 599, 449)
BLUE_PICTURE = (0, 0, 639, 479)
BLUE_SECONDS = 8  # long enough to choose the second movie while it plays
FILE_TYPES = ["Movie File", "AVI File", "QuickTime File", "MPEG FIle", "All File"]

NAMES = {
    "R": expected_screen(WATCHED, NOTHING, NOTHING, BLACK),
    "B": expected_screen(WATCHED, WINDOW, NOTHING, BLACK),
    "P": expected_screen(WATCHED, WINDOW, RED_PICTURE, RED),
    "A": expected_screen(WATCHED, WINDOW, BLUE_PICTURE, BLUE),
    # Stray frames of a known kind: the picture at its natural size at the movie area's corner.
    "p": expected_screen(WATCHED, WINDOW, (20, 15, 200, 150), RED),
    "a": expected_screen(WATCHED, WINDOW, (0, 0, 320, 240), BLUE),
}
NATURAL_SIZE = "pa"

# The video output's own window inside ours takes our window's new size a moment after it; the
# player maps ours only once it has, so the first picture never shows at its natural size before
# the placed one. True would skip a run whose only stray frames are of that kind, with the reason.
NATURAL_SIZE_FIRST_FRAME_KNOWN = False


def name_of(frame):
    quantised = frame.image.rgb.translate(_LEVELS)
    for name, wanted in NAMES.items():
        if quantised == wanted:
            return name
    return "?"


def describe(frame):
    """What a stray frame shows: its commonest colours and where the non-black pixels of the
    window lie."""
    image = frame.image
    top = sorted(image.colours((0, 0, image.width, image.height)).items(), key=lambda kv: -kv[1])[:5]
    xs, ys = [], []
    quantised = image.rgb.translate(_LEVELS)
    for y in range(0, WINDOW[3]):
        row = quantised[y * image.width * 3:(y * image.width + WINDOW[2]) * 3]
        for x in range(0, len(row), 3):
            if row[x:x + 3] != b"\0\0\0":
                xs.append(x // 3)
                ys.append(y)
    box = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else None
    return f"colours {top}; not black inside the window: {box}"


def read_frames(frames, key_time=None):
    """The frames' names in order, runs of one name as one letter, with '|' at the key press;
    the number of unseen states (up for 1 ms or more) and of brief ones."""
    names, unseen, brief = "", 0, 0
    for frame in frames:
        if key_time is not None and frame.t >= key_time and "|" not in names:
            names += "|"
        unseen += frame.unseen
        brief += frame.brief
        name = name_of(frame)
        if not names.endswith(name):
            names += name
    if key_time is not None and "|" not in names:
        names += "|"
    return names, unseen, brief


def check_frames(test, s, frames, pattern, key_time=None):
    """Fails unless the frames' names read as pattern (a regular expression over the whole run).
    The stray frames go to the failure artifacts."""
    names, unseen, brief = read_frames(frames, key_time)
    print(f"  frames read {names!r}: {len(frames)} frames; {unseen} screens of 2 ms or more and {brief} "
          f"shorter drawn over before they could be taken")
    if re.fullmatch(pattern, names):
        return names
    without_known = re.sub(f"[{NATURAL_SIZE}]", "", names)
    without_known = re.sub(r"(.)\1+", r"\1", without_known)
    if NATURAL_SIZE_FIRST_FRAME_KNOWN and without_known != names and re.fullmatch(pattern, without_known):
        test.skipTest(f"known fault: the first picture at its natural size before the placed one "
                      f"(frames read {names!r})")
    strays = [f for f in frames if name_of(f) not in "RBPA"]
    for index, frame in enumerate(strays[:8]):
        frame.image.save_png(os.path.join(s.logs, f"stray-{index}.png"))
    start = frames[0].t if frames else 0.0
    detail = "; ".join(f"at +{f.t - start:.3f}s: {describe(f)}" for f in strays[:3])
    timeline = " ".join(f"+{f.t - start:.3f}:{name_of(f)}/{f.ops}" + (f"(unseen {f.unseen})" if f.unseen else "")
                        + (f"(brief {f.brief})" if f.brief else "")
                        for f in frames[:60])
    test.fail(f"frames read {names!r}, wanted {pattern!r}; {unseen} states drawn over before they were seen "
              f"({brief} more up for less than 2 ms); "
              f"{len(frames)} frames; {len(strays)} stray: {detail}; frames (time: name/operations): {timeline}")


# ---------------------------------------------------------------------------------------------

class FlashClient:
    """A black window over the default window's rectangle (or over rect), into which it flashes
    red."""

    def __init__(self, display, rect=WINDOW):
        x = xlib.x11
        self.dpy = xlib.open_display(display)
        self.rect = rect
        self.window = x.XCreateSimpleWindow(self.dpy, x.XDefaultRootWindow(self.dpy), *rect, 0, 0, 0)
        self.gc = x.XCreateGC(self.dpy, self.window, 0, None)
        x.XMapWindow(self.dpy, self.window)  # no window manager: mapped where it was made
        x.XSync(self.dpy, 0)

    def fill(self, pixel, rect=None):
        rect = rect or (0, 0, self.rect[2], self.rect[3])
        x = xlib.x11
        x.XSetForeground(self.dpy, self.gc, pixel)
        x.XFillRectangle(self.dpy, self.window, self.gc, *rect)

    def flash(self, seconds):
        """Red over the whole window for seconds (0: red and black sent together), then black."""
        self.fill(0xFF0000)
        if seconds:
            xlib.x11.XSync(self.dpy, 0)
            time.sleep(seconds)
        self.fill(0x000000)
        xlib.x11.XSync(self.dpy, 0)

    def sync(self):
        xlib.x11.XSync(self.dpy, 0)

    def close(self):
        xlib.x11.XCloseDisplay(self.dpy)


class RecorderTest(unittest.TestCase):
    """The recorder itself: a flash it is meant to catch fails the check."""

    def test_flash_over_black_window_fails_the_check(self):
        with Session(name="recorder-flash", accessibility=False, screen=SCREEN) as s:
            client = FlashClient(s.display)
            try:
                for label, seconds in (("1 ms", 0.001), ("8 ms", 0.008), ("sent with the black", 0.0)):
                    with self.subTest(label):
                        recorder = record_frames(s, WATCHED)
                        client.flash(seconds)
                        time.sleep(0.2)
                        frames = recorder.stop()
                        names, unseen, brief = read_frames(frames)
                        if seconds >= 0.008 or "?" in names:
                            # Seen: a stray frame that fails the check.
                            with self.assertRaises(AssertionError):
                                check_frames(self, s, frames, "B+")
                        elif seconds:
                            # 1 ms may pass before a loaded machine lets the recorder ask: then
                            # the flash is counted, never lost.
                            self.assertGreaterEqual(unseen + brief, 1, "the flash left no trace")
                        else:
                            # Drawn over within the same millisecond, before anyone could take it:
                            # not a frame, but counted.
                            self.assertEqual(names, "B", "the recorder saw what was never up")
                            self.assertGreaterEqual(unseen + brief, 1, "the overdrawn flash was not counted")
                # Without a flash the same window reads clean: drawing black over black is no stray.
                recorder = record_frames(s, WATCHED)
                client.fill(0x000000)
                client.fill(0x000000, (10, 10, 100, 100))
                s.run("xdotool", "sleep", "0.1")
                self.assertEqual(check_frames(self, s, recorder.stop(), "B"), "B")
            finally:
                client.close()


class BlackWaitFramesTest(PlaybackCase):
    """The program's frames over the output window, one row per case; once for each video
    output."""

    # label, movie, settings, how the run is driven, what its frames must read
    CASES = (
        ("key wait", fixture(RED_MOVIE, "mpg"), no_mode_switch(KeyWait=1), "key wait", r"R+B+\|B*P+B*R+"),
        ("after key", fixture(RED_MOVIE, "avi"), no_mode_switch(AfterKey=1), "after key", r"R+B*P+B+\|B*R+"),
        ("first frame", fixture(RED_MOVIE, "mov"), no_mode_switch(), "to the end", r"R+B*P+B*R+"),
        ("replacement", "blue", no_mode_switch(), "replace", r"R+B*A+\|A*B*P+B*R+"),
    )

    def test_frames_read_as_the_case_says(self):
        for label, movie, settings, drive, pattern in self.CASES:
            with self.subTest(label), PlaybackSession(name=f"frames-{self.output}-" + label.replace(" ", "-"),
                                                      accessibility=drive == "replace", screen=SCREEN,
                                                      video_output=self.output) as s:
                if movie == "blue":
                    movie = self.blue_movie(s)
                s.write_store(settings)
                recorder = record_frames(s, WATCHED)
                program = s.start([movie])
                main = main_window(s)
                wid, geo = wait_output_window(s, main)
                self.assertEqual(geo.rect, WINDOW, "output window")
                key_time = getattr(self, "drive_" + drive.replace(" ", "_"))(s, program, main, wid)
                s.wait_gone(wid, END)
                time.sleep(0.2)
                self.assertTrue(program.running(), "the program ended")
                self.assert_output(s)
                check_frames(self, s, recorder.stop(), pattern, key_time)

    # -- how each case is driven; each returns the time of its key press, or None -----------

    def drive_key_wait(self, s, program, main, wid):
        time.sleep(2.5)  # longer than the movie: had it started, it would have shown or ended
        key_time = time.monotonic()
        s.key(wid, "Return")
        return key_time

    def drive_after_key(self, s, program, main, wid):
        area = WATCHED
        s.wait_screen(lambda image: screen_matches(image, area, WINDOW, RED_PICTURE, RED), area, APPEAR,
                      what="the red picture")
        s.wait_screen(lambda image: screen_matches(image, area, WINDOW, NOTHING, BLACK), area, END,
                      what="the black window after the end")
        time.sleep(1.0)
        key_time = time.monotonic()
        s.key(wid, "x")
        s.wait_gone(wid, STOP)
        return key_time

    def drive_to_the_end(self, s, program, main, wid):
        return None

    def drive_replace(self, s, program, main, wid):
        area = WATCHED
        s.wait_screen(lambda image: screen_matches(image, area, WINDOW, BLUE_PICTURE, BLUE), area, APPEAR,
                      what="the blue picture")
        self.open_through_dialog_unconfirmed(s, program, main, fixture(RED_MOVIE, "mpg"))
        if not is_up(s, wid):
            self.fail("the first movie ended before the second was chosen: nothing was checked")
        key_time = time.monotonic()
        s.key(self._dialog, "Return")
        s.wait_gone(self._dialog)
        return key_time

    def open_through_dialog_unconfirmed(self, s, program, main, path):
        """File > Open with path typed in, up to the Enter that confirms it."""
        s.key(main, "alt+f", "o")
        self._dialog = s.wait_window("Open")
        dialog_rect = s.geometry(self._dialog).rect
        self.assertGreaterEqual(dialog_rect[0], WATCHED[2], f"the file dialog {dialog_rect} covers the recording")
        # Its file types, as a screen reader reads them: the captions alone, the first chosen.
        s.wait_tree(program, lambda t: [n for n in walk(t) if n["role"] == "combo box" and n["name"] == "Movie File"
                                        and [i["name"] for i in walk(n) if i["role"] == "list item"] == FILE_TYPES],
                    what=f"the file types {FILE_TYPES}")
        s.type_text(self._dialog, path)
        s.wait_tree(program, lambda t: [n for n in walk(t) if n["role"] == "text" and n.get("text") == path
                                        and "focused" in n["states"]],
                    what=f"the file name field to hold {path!r}")

    def blue_movie(self, s):
        path = os.path.join(s.home, "blue.mpg")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        f"color=color=0x0000ff:size=320x240:duration={BLUE_SECONDS}:rate=25", "-pix_fmt", "yuv420p",
                        "-c:v", "mpeg1video", "-q:v", "2", "-g", "25", "-f", "mpeg", path],
                       check=True, timeout=60)
        return path


globals().update(per_output(BlackWaitFramesTest))
del BlackWaitFramesTest


if __name__ == "__main__":
    run_tests(__name__)
