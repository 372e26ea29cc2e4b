#!/usr/bin/python3
"""The screensaver stays away while the output window is up, also in a black wait when no
movie plays, and comes back once it has gone: the session's org.freedesktop.ScreenSaver
(python3-dbusmock standing in for the desktop's) is asked to inhibit and then to uninhibit, and
the X server's own screensaver, given a timeout of one second, does not start meanwhile.
"""

import ctypes
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HERE, PYTHON, HarnessError, run_tests, wait_until  # noqa: E402
from test_playback import (END, RED_MOVIE, PlaybackCase, PlaybackSession, fixture, main_window,  # noqa: E402
                           no_mode_switch, wait_output_window)

MOCK_TEMPLATE = os.path.join(HERE, "screensaver_mock.py")
COOKIE = 17
SAVER_TIMEOUT = 1   # seconds of no input before the X server's screensaver starts
IDLE = 2.5          # watched with no input: longer than the timeout
SAVER_ON = 1        # ScreenSaverOn from XScreenSaverQueryInfo


class _SaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]


def saver_state(display):
    """The X server's screensaver state: 0 off, 1 on, 3 disabled."""
    x11, xss = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXss.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_SaverInfo)]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise HarnessError(f"cannot open display {display}")
    try:
        info = _SaverInfo()
        if not xss.XScreenSaverQueryInfo(dpy, x11.XDefaultRootWindow(dpy), ctypes.byref(info)):
            raise HarnessError("no MIT-SCREEN-SAVER extension")
        return info.state
    finally:
        x11.XCloseDisplay(dpy)


class ScreenSaverTest(PlaybackCase):

    def start_black_wait(self, s):
        """The red movie with a black wait before it: the output window up, no movie playing
        (the player's own screensaver handling plays no part)."""
        s.run("xset", "s", str(SAVER_TIMEOUT), "0")
        s.write_store(no_mode_switch(KeyWait=1))
        program = s.start([fixture(RED_MOVIE, "mpg")])
        main = main_window(s)
        wid, _ = wait_output_window(s, main)
        return program, main, wid

    def assert_saver_kept_off(self, s):
        deadline = time.monotonic() + IDLE
        while time.monotonic() < deadline:
            self.assertNotEqual(saver_state(s.display), SAVER_ON, "the X screensaver started")
            time.sleep(0.2)

    def play_to_the_end(self, s, wid):
        s.key(wid, "Return")
        s.wait_gone(wid, END)

    def test_x_screensaver_is_suspended_while_the_window_is_up(self):
        # No session bus at all: the X server's screensaver is the only one.
        with PlaybackSession(name="x-screensaver", accessibility=False) as s:
            _, _, wid = self.start_black_wait(s)
            self.assert_saver_kept_off(s)
            self.play_to_the_end(s, wid)
            wait_until(lambda: saver_state(s.display) == SAVER_ON, SAVER_TIMEOUT + 5, 0.2,
                       "the X screensaver to start again")

    def test_session_screensaver_is_inhibited_while_the_window_is_up(self):
        with PlaybackSession(name="session-screensaver", accessibility=True) as s:
            log = os.path.join(s.logs, "screensaver-calls.log")
            s._spawn("screensaver-mock", [PYTHON, "-m", "dbusmock", "--session", "-t", MOCK_TEMPLATE, "-l", log],
                     s.x_env())

            def owned():
                out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                      "string:org.freedesktop.ScreenSaver"],
                                     env=s.x_env(), capture_output=True, timeout=10)
                return b"boolean true" in out.stdout
            wait_until(owned, 15, 0.1, "the mock screensaver on the session bus")

            def calls():
                with open(log, errors="replace") as f:
                    return re.findall(r"^\S+ (\w+)(.*)$", f.read(), re.M)
            _, _, wid = self.start_black_wait(s)
            found = wait_until(lambda: calls() or None, 10, 0.1, "a call of the screensaver")
            self.assertEqual(found[0][0], "Inhibit")
            self.assertIn('"Selbrin"', found[0][1])
            self.assert_saver_kept_off(s)  # the X server's too
            self.assertEqual([name for name, _ in calls()], ["Inhibit"], "nothing else while the window is up")
            self.play_to_the_end(s, wid)
            wait_until(lambda: len(calls()) == 2 or None, 10, 0.1, "the second call")
            name, args = calls()[1]
            self.assertEqual((name, args.strip()), ("UnInhibit", str(COOKIE)))


if __name__ == "__main__":
    run_tests(__name__)
