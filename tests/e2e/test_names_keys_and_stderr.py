#!/usr/bin/python3
"""The real program with what users bring to it: a movie whose name is not UTF-8 dropped from a
file manager (XDND, its name percent-encoded in the URL) plays; a name typed fast right after
File > Open opens its movie, Open after Open, with its first keys (or all of them, on a busy
machine) before the dialog is up, and with the name field's completions up; and
without any sound device (no sound server, no card, no ALSA configuration of the user's) movies
with sound play, one of sound only for its length, and standard error stays empty."""

import os
import shutil
import signal
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, drop_file, is_popup, per_output, run_tests, wait_until  # noqa: E402
from test_playback import (DEFAULT_WINDOW, MAIN_TITLE, ABOUT_TITLE, TONE, PlaybackCase, fixture, main_window,  # noqa: E402
                           no_mode_switch, output_windows)

RED_MOVIE = "red-200x150"  # 2 s, with sound (MPEG-1 layer 2 in the AVI)
RED_PICTURE = (20, 15, 600, 450)  # 200 x 150 at scale 3, centred in the default 640 x 480
PLAY = 15.0


def start_idle(s, settings=no_mode_switch(), env=None):
    """The program without a movie, past its About box: (program, main window)."""
    s.write_store(settings)
    program = s.start(env=env)
    about = s.wait_window(ABOUT_TITLE)
    s.key(about, "Return")
    s.wait_gone(about)
    return program, main_window(s)


def wait_movie_played(s, main):
    """The output window comes up at the default rectangle showing the red picture, and goes
    by itself at the movie's end. A message box in its place fails at once."""
    def window():
        found = output_windows(s, main)
        if found and found[0][1].rect != DEFAULT_WINDOW:
            raise HarnessError(f"a window other than the output window came up: {found}")
        return found
    wid, _ = wait_until(window, PLAY, what="the output window")[0]
    x, y, w, h = RED_PICTURE
    wait_until(lambda: s.screenshot((x, y, w, h)).count((0, 0, w, h), lambda r, g, b: r > 180 and g < 80 and b < 80)
               > w * h * 0.9, PLAY, 0.1, "the red picture")
    s.wait_gone(wid, PLAY)


class NotUtf8NameTest(PlaybackCase):

    def test_dropped_file_whose_name_is_not_utf8_plays(self):
        with self.session() as s:
            # Latin-1 "café": the byte E9 on its own is not UTF-8. A file manager sends it as %E9.
            path = os.path.join(os.fsencode(s.home), b"caf\xe9 " + RED_MOVIE.encode() + b".avi")
            shutil.copy(fixture(RED_MOVIE, "avi"), path)
            program, main = start_idle(s)
            drop_file(s.display, main, urllib.parse.quote(path))
            wait_movie_played(s, main)
            self.assertTrue(program.running())
            self.assertEqual(output_windows(s, main), [], "a message box came up")


class TypedNameTest(PlaybackCase):

    def test_name_typed_fast_after_open_opens_the_movie_every_time(self):
        with self.session() as s:
            # Below the dialog's own folder (the program's), as a user keeps the movies.
            os.mkdir(os.path.join(s.home, "talks"))
            movie = os.path.join(s.home, "talks", "clip.mpg")
            shutil.copy(fixture(RED_MOVIE, "mpg"), movie)
            program, main = start_idle(s)

            def popup_up():
                return [w for w, _, geo in s.mapped_toplevels() if is_popup(s, w, geo)]

            def open_and_type(name, held=False, popup_first=False):
                """Alt+F, O and the name at once, 2 ms a key, then Enter. held: every key waits
                while the program is stopped, as on a machine too busy to bring up the dialog
                before the name is typed. popup_first: the folder first, then, with the field's
                completions up, the rest."""
                s.key(main, "alt+f")
                if held:
                    wait_until(popup_up, what="the File menu")
                    os.kill(program.pid, signal.SIGSTOP)
                try:
                    s.run("xdotool", "key", "o")
                    if popup_first:
                        folder, _, name = name.rpartition("/")
                        s.run("xdotool", "type", "--delay", "2", folder + "/")
                        wait_until(popup_up, what="the name field's completions")
                    s.run("xdotool", "type", "--delay", "2", name)
                    s.run("xdotool", "key", "Return")
                finally:
                    if held:
                        os.kill(program.pid, signal.SIGCONT)

            ways = {
                "as it comes": lambda: open_and_type(movie),
                "held": lambda: open_and_type(movie, held=True),
                # A name through a folder: that folder must not be what Enter opens.
                "held, a folder's file": lambda: open_and_type("talks/clip.mpg", held=True),
                "the completions up": lambda: open_and_type(movie, popup_first=True),
            }
            # Each way in the first dialog and in the kept one after it.
            for round_ in range(3):
                for way, open_movie in ways.items():
                    try:
                        open_movie()
                        wait_movie_played(s, main)
                        s.wait_focus(main)  # handed back by the output window, for the next Alt+F
                    except HarnessError as e:
                        raise HarnessError(f"round {round_}, {way}: {e}") from None
            self.assertTrue(program.running())


class NoSoundDeviceTest(PlaybackCase):

    def test_movies_with_sound_play_and_standard_error_stays_empty(self):
        with self.session() as s:
            os.remove(os.path.join(s.home, ".asoundrc"))  # the session's null device: gone
            # No sound server either; this machine has no sound card.
            program, main = start_idle(s, env={"PULSE_SERVER": None})
            # Two movies: the second opens the sound output again after the first let it go.
            for _ in range(2):
                drop_file(s.display, main, urllib.parse.quote(fixture(RED_MOVIE, "avi")))
                wait_movie_played(s, main)
            # Sound only: its length on a black window, silently, not an end at once.
            drop_file(s.display, main, urllib.parse.quote(TONE))
            wid, _ = wait_until(lambda: output_windows(s, main), PLAY, what="the output window of the sound")[0]
            up = time.monotonic()
            s.wait_gone(wid, PLAY)
            self.assertGreater(time.monotonic() - up, 0.6, "the 1 s sound's window went at once")
            s.key(main, "alt+f", "x")
            self.assertEqual(program.wait_exit(15), 0)
            self.assertEqual(program.log(), "")


globals().update(per_output(NoSoundDeviceTest))
del NoSoundDeviceTest


if __name__ == "__main__":
    run_tests(__name__)
