#!/usr/bin/python3
"""A sound server that stops answering (a stopped or swapped-out PulseAudio: here the session's
own, paused with SIGSTOP) never holds the show. mpv's core waits on such a server without end;
the program does not wait on mpv's core. One table of cases: the server paused in the middle of
a movie or before the program starts, with and without the screen-mode switch, and what the
user does then (nothing, a key, closing the main window, SIGTERM). In every case the output
window goes, the screen mode comes back and the program answers or ends, each in its time.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, run_tests, wait_until  # noqa: E402
from test_playback import (APPEAR, DEFAULT_WINDOW, FIXTURES, MAIN_TITLE, RED, PlaybackCase, is_up,  # noqa: E402
                           main_window, output_windows, wait_output_window)
from store_file import store_text  # noqa: E402

MOVIE_SECONDS = 10
PAUSED_AT = 3.0          # into the movie, once its picture shows
AT_ONCE = 1.5            # a key, a close or a signal: the window or the program goes within this
# Nothing done: the play's clock stands still while its sound is due, and the play ends once it
# has for the stall limit (8 s; the clock runs on for about a second after the server stops).
# Where mpv's core stops answering altogether, its player gives it up sooner (5 s).
ON_ITS_OWN = 12.0
LOAD_GIVEN_UP = 20.0     # paused before the start: the open stalls (5 s) and says so
SCREEN = (1280, 1024)
SWITCHED = (640, 480)


def is_red(r, g, b):
    return r >= 230 and g <= 24 and b <= 24


def make_movie(folder):
    """A 10-second 200 x 150 red movie with a tone, long enough to pause its sound in the middle."""
    path = os.path.join(folder, "long.mpg")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"color=c=red:size=200x150:rate=25:duration={MOVIE_SECONDS}",
                    "-f", "lavfi", "-i", f"sine=frequency=440:duration={MOVIE_SECONDS}",
                    "-c:v", "mpeg1video", "-q:v", "4", "-c:a", "mp2", "-b:a", "64k", "-f", "mpeg", path],
                   check=True, timeout=60)
    return path


class StuckSoundServerTest(PlaybackCase):

    def settings(self, switch):
        return store_text(dict(DirectDrawUse=1 if switch else 0, ErrorFlag=0), complete=False)

    def open_session(self, switch, suffix, accessibility=False):
        s = self.session(accessibility=accessibility, suffix=suffix)
        s.__enter__()
        self.addCleanup(s.__exit__, None, None, None)
        self.addCleanup(s.resume_sound)  # before the session ends: nothing may stay stopped
        if switch:
            s.add_screen_modes(SWITCHED)
        return s

    def test_paused_in_the_middle_of_a_movie(self):
        cases = [
            # (what the user does, screen-mode switch)
            ("nothing", True),
            ("key", True),
            ("close", False),
            ("sigterm", True),
        ]
        for action, switch in cases:
            with self.subTest(action=action, switch=switch):
                s = self.open_session(switch, f"-{action}", accessibility=action == "nothing")
                movie = make_movie(s.home)
                s.write_store(self.settings(switch))
                program = s.start([movie])
                main = main_window(s)
                wid, geo = wait_output_window(s, main)
                self.assertEqual(geo.rect, DEFAULT_WINDOW)
                self.wait_red_picture(s, wid, switch)
                time.sleep(PAUSED_AT)
                s.pause_sound()
                paused = time.monotonic()
                time.sleep(1.0)  # the core is held by now
                self.assertTrue(is_up(s, wid), "the movie ended when its sound stopped")
                acted = time.monotonic()
                if action == "nothing":
                    s.wait_gone(wid, ON_ITS_OWN - (acted - paused))
                elif action == "key":
                    s.key(wid, "space")
                    s.wait_gone(wid, AT_ONCE)
                elif action == "close":
                    s.request_close(main)
                    self.assertEqual(program.wait_exit(AT_ONCE), 0)
                else:
                    os.kill(program.pid, signal.SIGTERM)
                    self.assertEqual(program.wait_exit(AT_ONCE), 0)
                if switch:
                    self.assertEqual(s.current_mode(), SCREEN, "the screen mode stayed switched")
                if action == "nothing":
                    # The player gave its mpv up; once the server answers again, the next movie
                    # plays with a new one.
                    self.assertTrue(program.running(), "the program ended")
                    s.resume_sound()
                    self.open_through_dialog(s, program, main, os.path.join(FIXTURES, "red-200x150.mpg"))
                    wid, _ = wait_output_window(s, main)
                    self.wait_red_picture(s, wid, switch)
                    s.wait_gone(wid, APPEAR)
                if action in ("nothing", "key"):
                    # The program answers while the server is still stopped (or again): its main
                    # window closes at once, and the program ends.
                    self.assertTrue(program.running(), "the program ended")
                    self.assertEqual(output_windows(s, main), [], "a window is left up")
                    s.request_close(main)
                    self.assertEqual(program.wait_exit(AT_ONCE), 0)

    def test_paused_before_the_program_starts(self):
        # A movie named on the command line: the open waits for a load that does not come, gives
        # up and says so, and the program answers all along; or, where the server answers again
        # within that time, the movie plays. Without one: the About box and the main window
        # answer as always.
        for case in ("movie", "movie, server back", "no movie"):
            with self.subTest(case=case):
                s = self.open_session(False, "-" + case.replace(", ", "-").replace(" ", "-"))
                movie = make_movie(s.home)
                s.write_store(self.settings(False))
                s.pause_sound()
                started = time.monotonic()
                program = s.start([] if case == "no movie" else [movie])
                if case == "movie":
                    main = main_window(s)
                    box = wait_until(lambda: self.message_box(s, main), LOAD_GIVEN_UP,
                                     what="the message that the movie could not be loaded")
                    self.assertLess(time.monotonic() - started, LOAD_GIVEN_UP)
                    s.key(box, "Return")
                    s.wait_gone(box, AT_ONCE)
                elif case == "movie, server back":
                    main = main_window(s)
                    time.sleep(2.0)
                    s.resume_sound()
                    wid, _ = wait_output_window(s, main)
                    self.wait_red_picture(s, wid, False)
                    s.key(wid, "space")
                    s.wait_gone(wid, AT_ONCE)
                else:
                    about = s.wait_window(MAIN_TITLE + " ")
                    s.key(about, "Return")
                    s.wait_gone(about, AT_ONCE)
                    main = main_window(s)
                s.request_close(main)
                self.assertEqual(program.wait_exit(AT_ONCE), 0)

    def wait_red_picture(self, s, wid, switch):
        """The 200 x 150 red picture at scale 3, as automatic placement puts it."""
        if not switch:
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
            return
        # The screen has the window's size: the picture on all the screen there is.
        s.wait_screen(lambda image: image.count((20, 15, 599, 449), is_red) == 599 * 449, (0, 0) + SWITCHED,
                      APPEAR, what="the picture on the switched screen")
        self.assertEqual(s.current_mode(), SWITCHED, "the screen mode was not switched")

    @staticmethod
    def message_box(s, main):
        """A small window of the program's besides the main window: the message box (the output
        window, 640 x 480, is not one)."""
        found = [w for w, geo in output_windows(s, main) if geo.rect != DEFAULT_WINDOW]
        return found[0] if found else None


if __name__ == "__main__":
    run_tests(__name__)
