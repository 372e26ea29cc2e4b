#!/usr/bin/python3
"""Movies that work against the program, in the real program under a private X server: files
that name other files or network addresses (an attacker's), files that lie beside a movie, and
a movie on a medium whose every read is slow. The program runs under strace, which records what
it opens and connects to, or slows its reads of the movie.
"""

import os
import re
import shutil
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import run_tests, selbrin_bin  # noqa: E402
from test_frames import FlashClient  # noqa: E402
from test_playback import (DEFAULT_WINDOW, END, FIXTURES, MAIN_TITLE, RED, PlaybackCase,  # noqa: E402
                           main_window, no_mode_switch, wait_output_window)

STRACE = shutil.which("strace") or "/usr/bin/strace"


class HostileMovieTest(PlaybackCase):
    """A movie file is played as that file and nothing else."""

    def start_traced(self, s, movie, trace_log):
        s.write_store(no_mode_switch())
        argv = ["-f", "-qq", "-o", trace_log, "-e", "trace=socket,connect,open,openat", selbrin_bin(), movie]
        return s.start(argv, binary=STRACE)

    def assert_nothing_else(self, trace_log, folder, own_name, port):
        with open(trace_log, encoding="utf-8", errors="replace") as f:
            trace = f.read()
        self.assertEqual(re.findall(r"socket\(AF_INET6?,.*", trace), [], "network sockets")
        self.assertNotIn(f"htons({port})", trace, "a connection to the decoy listener")
        opened = set(re.findall(r'open(?:at)?\([^"]*"' + re.escape(folder) + r'/([^"]+)"', trace))
        self.assertEqual(opened - {own_name}, set(), "other files of the movie's folder opened")

    def test_files_that_name_others_are_refused_and_reach_nothing(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.setblocking(False)
        port = listener.getsockname()[1]
        net = f"http://127.0.0.1:{port}"
        self.addCleanup(listener.close)
        cases = (
            ("edl.mpg", "# mpv EDL v0\n{net}/c.mpg\n{decoy}\n"),
            ("hls.avi", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n{net}/s.ts\n#EXTINF:2.0,\n{decoy}\n"
                        "#EXT-X-ENDLIST\n"),
            ("sdp.mov", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video {port} RTP/AVP 32\n"),
            ("cue.mpg", 'FILE "{decoy}" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'),
        )
        for name, contents in cases:
            with self.subTest(name), self.session(suffix="-" + name.split(".")[0]) as s:
                folder = os.path.join(s.home, "movies")
                os.makedirs(folder)
                decoy = os.path.join(folder, "decoy.mpg")
                shutil.copy(os.path.join(FIXTURES, "pattern-320x240.mpg"), decoy)
                movie = os.path.join(folder, name)
                with open(movie, "w", encoding="utf-8") as f:
                    f.write(contents.format(net=net, decoy=decoy, port=port + 1))
                trace_log = os.path.join(s.root, "trace.log")
                self.start_traced(s, movie, trace_log)
                main = main_window(s)
                # The message box (its text is checked where the program runs without strace,
                # whose process the accessibility tree would be looked up by).
                box, _ = wait_output_window(s, main)
                self.assertEqual(s.window_name(box), MAIN_TITLE)
                time.sleep(0.5)  # for anything that would still follow the refusal
                with self.assertRaises(BlockingIOError):
                    listener.accept()
                self.assert_nothing_else(trace_log, folder, name, port)

    def test_files_beside_a_movie_are_not_opened_or_shown(self):
        with self.session() as s:
            folder = os.path.join(s.home, "movies")
            os.makedirs(folder)
            shutil.copy(os.path.join(FIXTURES, "red-200x150.mpg"), os.path.join(folder, "clip.mpg"))
            with open(os.path.join(folder, "clip.srt"), "w") as f:
                f.write("1\n00:00:00,000 --> 00:00:10,000\nXXXXXXXXXXXX\nXXXXXXXXXXXX\n")
            with open(os.path.join(folder, "clip.ass"), "w") as f:
                f.write("[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
                        "Dialogue: 0,0:00:00.00,0:00:10.00,Default,XXXXXXXXXXXX\n")
            for name in ("clip.mka", "cover.jpg"):
                shutil.copy(os.path.join(FIXTURES, "tone.mpg"), os.path.join(folder, name))
            trace_log = os.path.join(s.root, "trace.log")
            program = self.start_traced(s, os.path.join(folder, "clip.mpg"), trace_log)
            main = main_window(s)
            wid, _ = wait_output_window(s, main)
            # The whole picture red, no subtitle over it.
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED)
            s.wait_gone(wid, END)
            self.assert_idle(s, program, main)
            self.assert_nothing_else(trace_log, folder, "clip.mpg", 0)


class SlowMediumTest(PlaybackCase):
    """A movie on a slow medium loads as long as it takes, and plays; the program's windows
    answer meanwhile, and a key pressed during the load acts once the movie is loaded."""

    REPAINT = 2.5  # well inside the load, which takes over 5 s

    def test_every_read_taking_a_second_still_plays(self):
        # Each read of the movie waits a second (mpv reads several times, also at the end of the
        # file): the load takes longer than any fixed bound the program could set.
        with self.session() as s:
            movie = os.path.join(s.home, "red.mpg")
            shutil.copy(os.path.join(FIXTURES, "red-200x150.mpg"), movie)
            # Placed as automatic placement would, without its measuring open: the one open
            # runs while the output window is up.
            s.write_store(no_mode_switch(KeyWait=1, MovieAuto=0, MovieShowX=20, MovieShowY=15,
                                         MovieSizeX=600, MovieSizeY=450))
            argv = ["-f", "-qq", "-o", "/dev/null", "-P", movie, "-e", "trace=read,pread64,readv",
                    "-e", "inject=read:delay_enter=1000000", selbrin_bin(), movie]
            started = time.monotonic()
            program = s.start(argv, binary=STRACE)
            main = main_window(s)
            wid, _ = wait_output_window(s, main, timeout=60)
            # The output window comes up as the load begins. The main window, covered by a red
            # window and bared again, must repaint: the X server keeps nothing of a covered
            # window, so a program that does not look at its windows leaves the red there.
            rect = s.geometry(main).rect
            cover = FlashClient(s.display, rect)
            try:
                cover.fill(0xFF0000)
                cover.sync()
                s.wait_screen(lambda image: self.red_pixels(image) == rect[2] * rect[3], rect,
                              what="the red cover over the main window")
            finally:
                cover.close()
            s.wait_screen(lambda image: self.red_pixels(image) == 0, rect, self.REPAINT,
                          what="the main window to repaint while the movie loads")
            # With KeyWait on, the key starts the movie. Run inside the open, it would play a movie
            # not yet loaded (and be lost); after it, the placed picture shows.
            s.key(wid, "Return")
            self.wait_picture(s, wid, DEFAULT_WINDOW, (20, 15, 599, 449), RED, timeout=60)
            self.assertGreater(time.monotonic() - started, 5.0, "the reads were not slowed")
            s.wait_gone(wid, 60)
            self.assert_idle(s, program, main)

    @staticmethod
    def red_pixels(image):
        return image.count((0, 0, image.width, image.height), lambda r, g, b: r >= 230 and g <= 24 and b <= 24)


if __name__ == "__main__":
    run_tests(__name__)
