#!/usr/bin/python3
"""The screen-mode switch of the real program under real X servers: the monitor goes to the
output window's size while that window is up and comes back exactly as it was when the window
hides, when the program exits or is killed, and at the next start when program and guard died
together; a screen that cannot show the mode gives error 2 (silenceable) and playback goes on.

Mostly on Xvfb (one output, "screen"), with the small modes added through xrandr; one run on
Xorg with the dummy video driver (two monitors) and one on XWayland, where they can start."""

import os
import re
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, Session, find_all, run_tests, source_dir, wait_until  # noqa: E402
from x_servers import XORG, XORG_DUMMY_DRIVER, XorgDummySession, XwaylandSession  # noqa: E402
import store_file  # noqa: E402
from store_file import store_text  # noqa: E402

MAIN_TITLE = "Selbrin"
ABOUT_TITLE = "Selbrin "
ERROR_TITLE = "Error"
GUARD_ARGUMENT = "--selbrin-display-mode-guard"
NO_32_BIT_NOTICE = "32bits colorで再生できません\n24bits colorで再生します"
ERROR_TEXTS = {
    1: ("DirectDrawの初期化に失敗しました", "DirectDrawの使用ができません"),
    2: ("非対応の画面モードです", "DirectDrawでこの画面サイズは使用できません"),
}
SILENCE = "以後このエラーを表示しない"

# A mode to start from that is neither the server's first nor its largest.
START_MODE = ("1024x768", "65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync")

PLAY_WAIT = 30.0  # a movie of two seconds from the start of playback to its end, on a loaded machine


def movie():
    return os.path.join(source_dir(), "tests", "fixtures", "pattern-320x240.mpg")


def stored_value(s, name):
    value = store_file.stored_value(s.read_store().decode("utf-8"), name)
    if value is None:
        raise HarnessError(f"{name} is not in the store file")
    return value


# ---------------------------------------------------------------------------------------------
# what the X server shows

class ScreenState:
    """Every lit monitor (output, mode id, size, position, rotation) and the screen's size in
    pixels and millimetres, as a fresh client sees them."""

    def __init__(self, monitors, screen):
        self.monitors, self.screen = tuple(monitors), tuple(screen)

    def __eq__(self, other):
        return isinstance(other, ScreenState) and (self.monitors, self.screen) == (other.monitors, other.screen)

    def __hash__(self):
        return hash((self.monitors, self.screen))

    def monitor(self, output):
        for m in self.monitors:
            if m[0] == output:
                return m
        raise HarnessError(f"no lit monitor {output!r} in {self}")

    def size_of(self, output):
        """The mode size a monitor shows, e.g. (640, 480)."""
        m = self.monitor(output)
        return (m[2], m[3])

    def __repr__(self):
        shown = "; ".join(f"{o} {w}x{h}+{x}+{y} mode {mode} {rot}" for o, mode, w, h, x, y, rot in self.monitors)
        w, h, mmw, mmh = self.screen
        return f"<{shown}; screen {w}x{h} ({mmw}x{mmh} mm)>"


_MONITOR_LINE = re.compile(r"^(\S+) connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+) \((0x[0-9a-f]+)\) (\w+)", re.M)
_DIMENSIONS = re.compile(r"dimensions:\s+(\d+)x(\d+) pixels \((\d+)x(\d+) millimeters\)")


def screen_state(s):
    monitors = [(m.group(1), m.group(6), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5)),
                 m.group(7)) for m in _MONITOR_LINE.finditer(s.run("xrandr", "--verbose"))]
    dims = _DIMENSIONS.search(s.run("xdpyinfo"))
    if not dims:
        raise HarnessError("xdpyinfo shows no screen dimensions")
    return ScreenState(monitors, [int(v) for v in dims.groups()])


def wait_state(s, want, timeout=10.0, what=None):
    """Waits until the screen is in the state want (a ScreenState, or a predicate on one)."""
    seen = {}

    def probe():
        seen["state"] = screen_state(s)
        return want(seen["state"]) if callable(want) else seen["state"] == want
    try:
        wait_until(probe, timeout, 0.05, what or f"the screen to be {want}")
    except HarnessError as e:
        raise HarnessError(f"{e}\nthe screen is {seen.get('state')}") from None
    return seen["state"]


# ---------------------------------------------------------------------------------------------
# the guard process (found by its parent and its hidden argument, never by name)

def _proc_field(pid, name):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key == name:
                    return value.strip()
    except OSError:
        pass
    return None


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
    except OSError:
        return []


def guards_of(program_pid):
    """Pids of the guard processes the program started: its children run with the hidden
    argument."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and _proc_field(entry, "PPid") == str(program_pid):
            args = _cmdline(entry)
            if len(args) > 1 and args[1] == GUARD_ARGUMENT:
                found.append(int(entry))
    return found


def alive(pid, argv=None):
    """The process is there and not a zombie (and, given argv, still runs that command line)."""
    state = _proc_field(pid, "State")
    if state is None or state.startswith("Z"):
        return False
    return argv is None or _cmdline(pid) == argv


# ---------------------------------------------------------------------------------------------

class _DisplayModeCase(unittest.TestCase):
    """What every test here does: sessions, settings, the windows, the guard."""

    server_depth = 24

    def session(self, **kwargs):
        kwargs.setdefault("screen", f"1280x1024x{self.server_depth}")
        return Session(name=self.id().rsplit(".", 1)[-1], **kwargs)

    def setUp(self):
        self.guards = {}  # pid -> command line, of every guard seen

    def tearDown(self):
        # A guard ends by itself once its program is gone; one a failed test left running is ended
        # here, by its pid and only while it still runs the guard's command line.
        for pid, argv in self.guards.items():
            if alive(pid, argv):
                os.kill(pid, signal.SIGKILL)

    # -- helpers ------------------------------------------------------------------------------

    def start_playing(self, s, **settings):
        """Writes the settings and starts the program on the movie."""
        s.write_store(store_text(**settings))
        return s.start([movie()])

    def wait_output_window(self, s, program, rect, timeout=20.0):
        """The output window once it is mapped, at rect (x, y, width, height)."""
        def probe():
            if not program.running():
                raise HarnessError(f"selbrin ended ({program.proc.returncode}) before its output window came up")
            return [w for w, name, geo in s.mapped_toplevels() if name == MAIN_TITLE and geo.rect == tuple(rect)]
        found = wait_until(probe, timeout, 0.1, f"the output window at {rect}")
        self.assertEqual(len(found), 1, "one output window")
        return found[0]

    def main_window(self, s):
        found = [w for w, name, geo in s.mapped_toplevels() if name == MAIN_TITLE and geo.width == 205]
        self.assertEqual(len(found), 1, f"the main window among {s.mapped_toplevels()}")
        return found[0]

    def assert_windows(self, s, expected, why):
        """Exactly these windows are mapped: no error window, no message box besides them."""
        mapped = {w for w, _, _ in s.mapped_toplevels()}
        self.assertEqual(mapped, set(expected), f"{why}: {s.mapped_toplevels()}")

    def the_guard(self, program):
        pids = wait_until(lambda: guards_of(program.pid), 5.0, 0.05, "the guard process of the switch")
        self.assertEqual(len(pids), 1, "one guard")
        self.guards[pids[0]] = _cmdline(pids[0])
        return pids[0]

    def wait_guard_gone(self, pid, timeout=10.0):
        wait_until(lambda: not alive(pid), timeout, 0.05, f"the guard {pid} to end")

    def records(self, s):
        return sorted(n for n in os.listdir(s.runtime_dir) if n.startswith("selbrin-display-mode."))

    def switched_and_waiting(self, s, size=(640, 480), from_start_mode=False, **settings):
        """The program started on the movie with KeyWait, its output window up and the screen
        switched to size: (program, output window, state before, state while switched)."""
        s.add_screen_modes()
        if from_start_mode:
            name, modeline = START_MODE
            s.run("xrandr", "--newmode", name, *modeline.split())
            s.run("xrandr", "--addmode", "screen", name)
            s.run("xrandr", "--output", "screen", "--mode", name)
            wait_state(s, lambda st: st.size_of("screen") == (1024, 768) and st.screen[:2] == (1024, 768),
                       what=f"the screen at {name}")
        before = screen_state(s)
        program = self.start_playing(s, WinSizeX=size[0], WinSizeY=size[1], KeyWait=1, **settings)
        output = self.wait_output_window(s, program, (0, 0) + tuple(size))
        switched = screen_state(s)
        self.assertEqual(switched.size_of("screen"), size, f"the screen did not switch: {switched}")
        self.assertEqual(switched.screen[:2], size, "the screen's size")
        return program, output, before, switched

    def read_error_window(self, s, program, code):
        """Error window `code` is up with its two lines and its check box; returns its window id."""
        window = s.wait_window(ERROR_TITLE, timeout=20.0)
        line1, line2 = ERROR_TEXTS[code]
        s.wait_tree(program, lambda t: find_all(t, role="label", name=line1, showing=True),
                    what=f"error {code}'s first line")
        tree = s.accessible_tree(program)
        self.assertTrue(find_all(tree, role="label", name=line2, showing=True), f"error {code}'s second line")
        self.assertTrue(find_all(tree, role="check box", name=SILENCE, showing=True), "the silencing check box")
        return window

    def close_error_window(self, s, program, window, silence):
        if silence:
            # The check box holds the focus when the window opens.
            s.key(window, "space")
            s.wait_tree(program, lambda t: [n for n in find_all(t, role="check box", name=SILENCE)
                                            if "checked" in n["states"]], what="the ticked check box")
        _, ok = s.wait_tree(program, lambda t: [n for n in find_all(t, role="push button", name="OK", showing=True)
                                                if n["extents"]], what="the error window's OK")
        x, y, w, h = ok[0]["extents"]
        s.click(x + w // 2, y + h // 2)
        s.wait_gone(window)

    def plays_to_its_end(self, s, output):
        """Playback goes on: the window goes by itself when the movie has ended."""
        s.wait_gone(output, timeout=PLAY_WAIT)



class DisplayModeTest(_DisplayModeCase):
    """On Xvfb at 1280 x 1024 (its largest size), with the 640 x 480 and 320 x 240 modes added."""

    # -- the switch and its undoing ------------------------------------------------------------

    def test_the_screen_shows_the_window_size_while_it_is_up_and_comes_back_exactly(self):
        for size, play32, from_start_mode in (((640, 480), 0, False), ((320, 240), 0, False), ((640, 480), 1, False),
                                              ((320, 240), 0, True)):
            with self.subTest(size=size, Play32=play32, from_1024x768=from_start_mode), self.session() as s:
                program, output, before, switched = self.switched_and_waiting(s, size, from_start_mode,
                                                                              Play32=play32)
                self.assertNotEqual(before, switched)
                # Nothing came up on the way: no notice (24-bit screens take 32 bits too), no error.
                main = self.main_window(s)
                self.assert_windows(s, {main, output}, "windows while switched")
                # The black window covers the whole display (once it has painted itself).
                shot = s.wait_screen(lambda img: img if img.count((0, 0) + size, lambda r, g, b: r or g or b) == 0
                                     else None, what="the whole display black")
                self.assertEqual((shot.width, shot.height), size)
                guard = self.the_guard(program)
                self.assertEqual(len(self.records(s)), 1, "the record of the switch")

                # A key starts the movie; at its end the window hides and the mode comes back.
                s.key(output, "space")
                self.plays_to_its_end(s, output)
                wait_state(s, before)
                self.wait_guard_gone(guard)
                self.assertEqual(self.records(s), [])
                self.assertTrue(program.running())

    def test_a_movie_opened_while_switched_keeps_the_mode_until_the_window_hides(self):
        with self.session() as s:
            program, output, before, switched = self.switched_and_waiting(s)
            guard = self.the_guard(program)
            red = os.path.join(source_dir(), "tests", "fixtures", "red-200x150.mpg")
            os.symlink(red, os.path.join(s.home, "red.mpg"))
            s.key(self.main_window(s), "alt+f", "o")
            dialog = s.wait_window("Open")
            s.type_text(dialog, "red.mpg")
            s.key(dialog, "Return")
            s.wait_gone(dialog)
            # The window stayed up: no new attempt, no message, the same switch and guard.
            # (The dialog is kept for the next Open: hidden, it stays in the tree.)
            s.wait_tree(program, lambda t: not find_all(t, role="dialog", name="Open", showing=True),
                        what="the Open dialog to go")
            self.assertEqual(s.geometry(output).viewable, True)
            self.assert_windows(s, {self.main_window(s), output}, "windows after the second open")
            self.assertEqual(screen_state(s), switched)
            self.assertEqual(guards_of(program.pid), [guard])
            s.key(output, "space")
            # It is the second movie that plays (red, where the first one is blue and yellow).
            centre = (270, 190, 100, 100)
            s.wait_screen(lambda img: img.count((0, 0, 100, 100), lambda r, g, b: r > 150 and g < 90 and b < 90)
                          > 8000, rect=centre, timeout=PLAY_WAIT, what="the red movie in the middle of the screen")
            self.plays_to_its_end(s, output)
            wait_state(s, before)
            self.wait_guard_gone(guard)

    def test_other_sizes_and_the_switch_turned_off_change_nothing_and_say_nothing(self):
        for size, use in (((800, 600), 1), ((320, 480), 1), ((640, 240), 1), ((640, 480), 0)):
            with self.subTest(size=size, DirectDrawUse=use), self.session() as s:
                s.add_screen_modes()
                before = screen_state(s)
                program = self.start_playing(s, WinSizeX=size[0], WinSizeY=size[1],
                                             DirectDrawUse=use, KeyWait=1)
                # The switch is made in the show, before the window maps: by now it is done or not.
                output = self.wait_output_window(s, program, (0, 0) + size)
                self.assertEqual(screen_state(s), before)
                self.assert_windows(s, {self.main_window(s), output}, "windows while the output window is up")
                self.assertEqual(guards_of(program.pid), [])
                self.assertEqual(self.records(s), [])
                s.key(output, "space")
                self.plays_to_its_end(s, output)
                self.assertEqual(screen_state(s), before)

    # -- a screen that cannot show the mode ------------------------------------------------------

    def test_a_refused_mode_gives_error_2_playback_goes_on_and_silencing_it_holds(self):
        with self.session() as s:
            # No 640 x 480 mode on this screen.
            before = screen_state(s)
            program = self.start_playing(s)
            window = self.read_error_window(s, program, 2)
            # The error comes before the output window is up, in the mode as it was.
            self.assertEqual(screen_state(s), before)
            self.assertEqual(s.find_windows(MAIN_TITLE, viewable=True), [self.main_window(s)],
                             "the output window is up behind the error window")
            self.close_error_window(s, program, window, silence=True)
            output = self.wait_output_window(s, program, (0, 0, 640, 480))
            self.assertEqual(screen_state(s), before)
            self.plays_to_its_end(s, output)
            self.assertEqual(stored_value(s, "ErrorFlag"), 4)

            # The next play of this run: File > Open, the same movie.
            os.symlink(movie(), os.path.join(s.home, "again.mpg"))
            s.key(self.main_window(s), "alt+f", "o")
            dialog = s.wait_window("Open")
            s.type_text(dialog, "again.mpg")
            s.key(dialog, "Return")
            output = self.wait_output_window(s, program, (0, 0, 640, 480))
            self.assertEqual(s.find_windows(ERROR_TITLE), [], "an error window was made")
            self.assertEqual(screen_state(s), before)
            self.plays_to_its_end(s, output)
            self.assertEqual(s.find_windows(ERROR_TITLE), [])
            self.assertEqual(stored_value(s, "ErrorFlag"), 4)

    def test_error_2_without_silencing_comes_again_at_the_next_start(self):
        with self.session() as s:
            program = self.start_playing(s, WinSizeX=320, WinSizeY=240)
            window = self.read_error_window(s, program, 2)
            self.close_error_window(s, program, window, silence=False)
            output = self.wait_output_window(s, program, (0, 0, 320, 240))
            self.plays_to_its_end(s, output)
            self.assertEqual(stored_value(s, "ErrorFlag"), 0)
            s.key(self.main_window(s), "alt+f", "x")
            self.assertEqual(program.wait_exit(10), 0)
            again = s.start([movie()])
            self.read_error_window(s, again, 2)

    # -- the program ends while the screen is switched ---------------------------------------------

    def test_ending_the_program_while_switched_puts_the_mode_back(self):
        for how in ("File > Exit", signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            name = how if isinstance(how, str) else how.name
            with self.subTest(how=name), self.session() as s:
                program, output, before, _ = self.switched_and_waiting(s)
                guard = self.the_guard(program)
                if isinstance(how, str):
                    s.key(self.main_window(s), "alt+f", "x")
                else:
                    os.kill(program.pid, how)
                self.assertEqual(program.wait_exit(15), 0)
                # Put back by the program itself, before it ended.
                self.assertEqual(screen_state(s), before)
                self.wait_guard_gone(guard)
                self.assertEqual(self.records(s), [])

    def test_the_guard_puts_the_mode_back_when_the_program_is_killed(self):
        with self.session() as s:
            program, output, before, _ = self.switched_and_waiting(s)
            guard = self.the_guard(program)
            os.kill(program.pid, signal.SIGKILL)
            killed = time.monotonic()
            self.assertEqual(program.wait_exit(10), -signal.SIGKILL)
            # The guard is the only one left to do it. (The deadline is generous for a loaded
            # machine; how long it took is printed, not judged.)
            wait_state(s, before, timeout=10.0)
            print(f"  the guard put the mode back {time.monotonic() - killed:.2f}s after the kill", file=sys.stderr)
            self.wait_guard_gone(guard)
            self.assertEqual(self.records(s), [])

    def test_the_next_start_puts_the_mode_back_when_program_and_guard_died_together(self):
        with self.session() as s:
            program, output, before, switched = self.switched_and_waiting(s)
            guard = self.the_guard(program)
            os.kill(guard, signal.SIGKILL)
            os.kill(program.pid, signal.SIGKILL)
            self.assertEqual(program.wait_exit(10), -signal.SIGKILL)
            self.wait_guard_gone(guard)
            # Nobody is left to put it back.
            self.assertEqual(screen_state(s), switched)
            self.assertEqual(len(self.records(s)), 1)

            again = s.start()
            # Put back before the program brings up any window.
            s.wait_window(ABOUT_TITLE)
            self.assertEqual(screen_state(s), before)
            self.assertEqual(self.records(s), [])
            self.assertTrue(again.running())

    def test_a_mode_the_user_chose_meanwhile_is_left_alone(self):
        with self.session() as s:
            program, output, before, _ = self.switched_and_waiting(s)
            guard = self.the_guard(program)
            s.run("xrandr", "--output", "screen", "--mode", "320x240")
            chosen = wait_state(s, lambda st: st.size_of("screen") == (320, 240), what="the user's 320x240")
            s.key(output, "space")
            self.plays_to_its_end(s, output)
            # The release has run (the record goes with it) and left the user's choice in place.
            wait_until(lambda: not self.records(s), 10.0, 0.05, "the record of the switch to go")
            self.wait_guard_gone(guard)
            self.assertEqual(screen_state(s), chosen)
            self.assertTrue(program.running())


class SixteenBitScreenTest(_DisplayModeCase):
    """A 16-bit Xvfb offers neither 24 nor 32 bits per pixel: the mode is never switched."""

    server_depth = 16


    def test_both_depths_are_refused_with_the_notice_first_when_32_is_preferred(self):
        for play32 in (1, 0):
            with self.subTest(Play32=play32), self.session() as s:
                s.add_screen_modes()
                before = screen_state(s)
                program = self.start_playing(s, Play32=play32)
                if play32:
                    _, labels = s.wait_tree(program, lambda t: find_all(t, role="label", name=NO_32_BIT_NOTICE,
                                                                          showing=True),
                                            timeout=20.0, what="the 32-bit notice")
                    self.assertEqual(s.find_windows(ERROR_TITLE, viewable=True), [], "error before the notice")
                    main = self.main_window(s)
                    box = [w for w, _, _ in s.mapped_toplevels() if w != main]
                    self.assertEqual(len(box), 1, "the notice's box")
                    s.key(box[0], "Return")
                    s.wait_gone(box[0])
                window = self.read_error_window(s, program, 2)
                tree = s.accessible_tree(program)
                self.assertEqual(find_all(tree, role="label", name=NO_32_BIT_NOTICE, showing=True), [],
                                 "the notice is still up, or came without Play32")
                self.assertEqual(screen_state(s), before)
                self.close_error_window(s, program, window, silence=False)
                output = self.wait_output_window(s, program, (0, 0, 640, 480))
                self.assertEqual(screen_state(s), before)
                self.plays_to_its_end(s, output)


# ---------------------------------------------------------------------------------------------
# other X servers

class _Entered:
    """A session already entered, for a with statement that leaves it."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        return self.session

    def __exit__(self, *exc):
        return self.session.__exit__(*exc)


class _OtherServerCase(_DisplayModeCase):
    def started_or_skipped(self, server):
        """The session with its server up; the test is skipped when the server cannot start here."""
        session = self.session()
        try:
            session.__enter__()
        except HarnessError as e:
            self.skipTest(f"{server} is not checked: it did not start here ({e})")
        return _Entered(session)


class XorgDummyTest(_OtherServerCase):
    """Xorg with the dummy video driver: real RandR CRTCs, two monitors side by side."""


    def session(self, **kwargs):
        why = None
        if os.geteuid() != 0:
            why = "Xorg needs root here"
        elif not os.access(XORG, os.X_OK):
            why = "no Xorg (Debian xserver-xorg-core)"
        elif not os.access(XORG_DUMMY_DRIVER, os.R_OK):
            why = "no dummy video driver (Debian xserver-xorg-video-dummy)"
        if why:
            self.skipTest(f"Xorg with the dummy driver is not checked: {why}")
        return XorgDummySession(name=self.id().rsplit(".", 1)[-1], **kwargs)

    def test_only_the_monitor_that_shows_the_window_switches_and_the_guard_restores_it(self):
        with self.started_or_skipped("Xorg with the dummy driver") as s:
            s.run("xrandr", "--output", "DUMMY0", "--mode", "1280x960")
            s.run("xrandr", "--addmode", "DUMMY1", "1024x768")
            s.run("xrandr", "--addmode", "DUMMY1", "640x480")
            s.run("xrandr", "--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0")
            before = screen_state(s)
            self.assertEqual([m[0] for m in before.monitors], ["DUMMY0", "DUMMY1"], f"{before}")

            # The output window on the right-hand monitor: that one alone switches.
            s.write_store(store_text(WinShowX=1280, WinShowY=0, KeyWait=1))
            program = s.start([movie()])
            output = self.wait_output_window(s, program, (1280, 0, 640, 480))
            switched = screen_state(s)
            self.assertEqual(switched.size_of("DUMMY1"), (640, 480), f"{switched}")
            self.assertEqual(switched.monitor("DUMMY0"), before.monitor("DUMMY0"), "the other monitor changed")
            self.assertEqual(switched.monitor("DUMMY1")[4:6], (1280, 0), "the monitor moved")
            self.assertEqual(switched.screen[:2], (1920, 960))
            s.key(output, "space")
            self.plays_to_its_end(s, output)
            wait_state(s, before)

            # Killed while switched: the guard puts it back.
            s.key(self.main_window(s), "alt+f", "o")
            dialog = s.wait_window("Open")
            os.symlink(movie(), os.path.join(s.home, "again.mpg"))
            s.type_text(dialog, "again.mpg")
            s.key(dialog, "Return")
            self.wait_output_window(s, program, (1280, 0, 640, 480))
            self.assertEqual(screen_state(s).size_of("DUMMY1"), (640, 480))
            guard = self.the_guard(program)
            os.kill(program.pid, signal.SIGKILL)
            self.assertEqual(program.wait_exit(10), -signal.SIGKILL)
            wait_state(s, before, timeout=10.0)
            self.wait_guard_gone(guard)


class XwaylandTest(_OtherServerCase):
    """Under a Wayland compositor the program is an XWayland client, and XWayland cannot change
    the compositor's modes: error 1, and playback goes on."""


    def session(self, **kwargs):
        missing = [p for p in ("weston", "Xwayland") if not shutil.which(p)]
        if missing:
            self.skipTest(f"XWayland is not checked: {' and '.join(missing)} not installed (Debian weston, xwayland)")
        return XwaylandSession(name=self.id().rsplit(".", 1)[-1], **kwargs)

    def test_the_switch_is_refused_with_error_1_and_playback_goes_on(self):
        with self.started_or_skipped("XWayland") as s:
            before = screen_state(s)
            program = self.start_playing(s)
            window = self.read_error_window(s, program, 1)
            self.close_error_window(s, program, window, silence=True)
            output = self.wait_output_window(s, program, (0, 0, 640, 480))
            self.assertEqual(screen_state(s), before)
            self.assertEqual(guards_of(program.pid), [])
            self.plays_to_its_end(s, output)
            self.assertEqual(stored_value(s, "ErrorFlag"), 2)


if __name__ == "__main__":
    run_tests(__name__, budget_seconds=560)
