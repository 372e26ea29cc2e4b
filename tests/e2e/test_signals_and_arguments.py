#!/usr/bin/python3
"""The real program's command line and its ends: movie names that look like options, file
URIs and names that are not UTF-8 play; --help and --version print and end; without an X
server the program says so and ends; in a Wayland session it runs on XWayland and its movie
plays there; SIGTERM, SIGINT and SIGHUP end it with status 0 whichever modal window is up, and
a switched screen mode is back by then."""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, Image, run_tests, selbrin_bin, source_dir, wait_until  # noqa: E402
from store_file import HEADER, store_text  # noqa: E402
from test_display_mode import _DisplayModeCase, movie, screen_state, wait_state  # noqa: E402
from test_playback import (DEFAULT_WINDOW, RED, PlaybackCase, fixture, main_window,  # noqa: E402
                           no_mode_switch, wait_output_window)
from x_servers import WestonSession  # noqa: E402

SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
RED_PICTURE = (20, 15, 599, 449)  # 200 x 150 at scale 3, centred in the default 640 x 480
NO_X_SERVER = "X サーバー"
MAIN_TITLE = "Selbrin"


def project_version():
    with open(os.path.join(source_dir(), "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(selbrin VERSION (\S+)", f.read()).group(1)


def run_without_x(args, env=None, timeout=20):
    """Runs the program to its end outside any X session; returns the finished process."""
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent", "LANG": "C.UTF-8"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            base[name] = os.environ[name]
    for name, value in (env or {}).items():
        base[name] = value
    return subprocess.run([selbrin_bin(), *args], env=base, capture_output=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def red_movie(folder, seconds, size="200x150"):
    """A red MPEG of the given length and size, made once in folder."""
    path = os.path.join(folder, f"red-{size}-{seconds}s.mpg")
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"color=c=red:s={size}:d={seconds}:r=25",
                        "-c:v", "mpeg1video", "-y", path], check=True, timeout=60, capture_output=True)
    return path


def window_image(s, wid):
    """The window's contents as the X server holds them, or None while it cannot give them."""
    done = subprocess.run(["import", "-window", str(wid), "-depth", "8", "ppm:-"], env=s.x_env(),
                          capture_output=True, timeout=20)
    return Image.from_ppm(done.stdout) if done.returncode == 0 and done.stdout else None


def viewable_windows_in_tree(s, title):
    """Viewable windows titled exactly title anywhere in the window tree, those a window manager
    has put into frames of its own among them: (id, Geometry)."""
    found = []
    for match in re.finditer(r"^\s+(0x[0-9a-f]+) \"(.*)\":", s.run("xwininfo", "-root", "-tree"), re.M):
        if match.group(2) == title:
            try:
                geo = s.geometry(int(match.group(1), 16))
            except HarnessError:  # gone meanwhile
                continue
            if geo.viewable:
                found.append((int(match.group(1), 16), geo))
    return found


def end_if_running(program):
    """After a failed row: the next one starts on a screen without this program."""
    if program.running():
        os.kill(program.pid, signal.SIGKILL)
        program.wait_exit(10)


def free_display():
    """A display name no X server listens at."""
    for number in range(500, 600):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise HarnessError("no free display number")


class ArgumentTest(PlaybackCase):

    def test_every_word_is_a_movie_name_and_the_named_file_plays(self):
        red = fixture("red-200x150", "mpg")
        with self.session() as s:
            home = s.home
            named = os.path.join(home, "赤い movie #1.mpg")
            not_utf8 = os.path.join(os.fsencode(home), b"\xff\xfe red.mpg")
            for path in (os.path.join(home, "-reverse"), os.path.join(home, "--help"), named, not_utf8):
                os.symlink(red, path)
            rows = (
                ("a Qt option", ["-reverse"]),  # the program starts in HOME
                ("-- before --help", ["--", "--help"]),
                ("an encoded file URI", ["file://" + urllib.parse.quote(named)]),
                ("a file URI as it is", ["file://" + named]),
                ("bytes that are not UTF-8", [not_utf8]),
            )
            s.write_store(no_mode_switch())
            for what, args in rows:
                with self.subTest(what):
                    program = s.start(args)
                    try:
                        main = main_window(s)
                        wid, geo = wait_output_window(s, main)
                        self.assertEqual(geo.rect, DEFAULT_WINDOW)
                        self.wait_picture(s, wid, DEFAULT_WINDOW, RED_PICTURE, RED)
                        s.request_close(main)
                        self.assertEqual(program.wait_exit(10), 0)
                    finally:
                        end_if_running(program)

    def test_help_and_version_print_and_end_with_0(self):
        for args, check in ((["--help"], lambda out: out.startswith("使い方: selbrin [")
                             and "--version" in out and "--" in out),
                            (["--version"], lambda out: out == f"Selbrin {project_version()}\n"),
                            (["", "--help", ""], lambda out: out.startswith("使い方: selbrin ["))):
            with self.subTest(args=args):
                done = run_without_x(args)  # no X server needed for either
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                out = done.stdout.decode("utf-8")
                self.assertTrue(check(out), out)
                self.assertEqual(done.stderr, b"")

    def test_without_an_x_server_it_says_so_and_ends(self):
        nowhere = free_display()
        for env, shown in (({}, "DISPLAY が設定されていません"),
                           ({"DISPLAY": nowhere}, f'"{nowhere}"'),
                           ({"DISPLAY": nowhere, "QT_QPA_PLATFORM": "xcb"}, f'"{nowhere}"'),
                           # A Wayland session without XWayland.
                           ({"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-0"},
                            "DISPLAY が設定されていません")):
            with self.subTest(env=env):
                done = run_without_x(["movie.mpg"], env)
                err = done.stderr.decode("utf-8", errors="replace")
                self.assertEqual(done.returncode, 1, err)
                self.assertIn(NO_X_SERVER, err)
                self.assertIn(shown, err)
                self.assertEqual(err.count("\n"), 1, f"one line, nothing from the toolkit: {err!r}")


# ---------------------------------------------------------------------------------------------
# A Wayland session: a compositor that starts XWayland for X clients, as desktops do

def qt_wayland_plugins():
    return glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-*.so")


class WaylandSessionTest(PlaybackCase):

    def test_the_movie_plays_through_xwayland(self):
        missing = [p for p in ("weston", "Xwayland") if not shutil.which(p)]
        if missing or not qt_wayland_plugins():
            self.skipTest(f"a Wayland session is not checked: {missing or 'no Qt Wayland plugin'} "
                          "(Debian weston, xwayland, qt6-wayland)")
        with WestonSession(name=self.id().rsplit(".", 1)[-1], accessibility=False) as s:
            s.write_store(no_mode_switch())
            program = s.start([red_movie(s.root, 8)], env=s.wayland_env())

            # The black window on the X server, 640 x 480 as configured (where weston puts it is
            # the compositor's choice); the main window is there too.
            def output():
                if not program.running():
                    raise HarnessError(f"selbrin ended ({program.proc.returncode}):\n{program.log()}")
                return [w for w, geo in viewable_windows_in_tree(s, MAIN_TITLE)
                        if (geo.width, geo.height) == DEFAULT_WINDOW[2:]]
            wid = wait_until(output, 20.0, 0.1, "the output window on XWayland")[0]
            self.assertTrue([w for w, geo in viewable_windows_in_tree(s, MAIN_TITLE) if geo.width == 205],
                            "the main window is not on the X server")

            # The picture, in the window's own contents as the X server holds them.
            def red_picture():
                shot = window_image(s, wid)
                x, y, w, h = RED_PICTURE
                return shot and shot.count((x + 4, y + 4, w - 8, h - 8),
                                           lambda r, g, b: r > 200 and g < 60 and b < 60) == (w - 8) * (h - 8)
            wait_until(red_picture, 15.0, 0.1, "the red picture in the output window")
            self.assertNotIn("準備ができませんでした", program.log())
            os.kill(program.pid, signal.SIGTERM)
            self.assertEqual(program.wait_exit(10), 0)


# ---------------------------------------------------------------------------------------------
# Signals while a modal window runs its own event loop

class SignalTest(_DisplayModeCase):
    """Each modal window × each signal: exit status 0 at once; the screen as it was."""

    def session(self, **kwargs):
        kwargs.setdefault("accessibility", False)
        return super().session(**kwargs)

    # Each opener starts the program in a session that offers the small modes, brings up its
    # window and returns (program, whether the screen is switched).

    def about_box(self, s):
        program = s.start()
        s.wait_window("Selbrin ")
        return program, False

    def start_up_error(self, s):
        s.write_store(HEADER + '"WinShowX"="ab"\n')
        program = s.start()
        s.wait_window(MAIN_TITLE)
        return program, False

    def switched(self, s, movie_path=None, **settings):
        """The program on a movie, the screen switched to 640 x 480 (or WinSizeX x WinSizeY)."""
        s.write_store(store_text(**settings))
        program = s.start([movie_path or movie()])
        size = (settings.get("WinSizeX", 640), settings.get("WinSizeY", 480))
        wait_until(lambda: screen_state(s).size_of("screen") == size or not program.running(), 20.0, 0.05,
                   f"the switch to {size}")
        self.assertTrue(program.running())
        return program

    def options_dialog(self, s):
        program = self.switched(s, KeyWait=1)
        s.key(self.main_window(s), "alt+o")
        s.wait_window("Option")
        return program, True

    def file_dialog(self, s):
        program = self.switched(s, KeyWait=1)
        s.key(self.main_window(s), "alt+f", "o")
        s.wait_window("Open")
        return program, True

    def error_window(self, s):
        # Error 4: a movie larger than the 320 x 240 window, reported with the window up.
        program = self.switched(s, red_movie(s.root, 2, "352x288"), WinSizeX=320, WinSizeY=240)
        s.wait_window("Error")
        return program, True

    def message_box(self, s):
        # A file that cannot be played, chosen while the black window waits: the message comes
        # with the window still up.
        with open(os.path.join(s.home, "not-a-movie.mpg"), "w") as f:
            f.write("no movie here\n")
        program, _ = self.file_dialog(s)
        dialog = s.wait_window("Open")
        s.type_text(dialog, "not-a-movie.mpg")  # the dialog opens in the program's folder, HOME
        s.key(dialog, "Return")
        try:
            s.wait_gone(dialog, 5.0)
        except HarnessError:  # that Return only closed the name completer's list
            s.key(dialog, "Return")
            s.wait_gone(dialog)

        def box():
            return [w for w, name, geo in s.mapped_toplevels()
                    if name == MAIN_TITLE and geo.width not in (205, 640) and not geo.override_redirect]
        wait_until(box, 20.0, 0.1, "the message box")
        return program, True

    def test_each_signal_in_each_modal_window_ends_with_0_and_the_mode_back(self):
        openers = (self.about_box, self.start_up_error, self.options_dialog, self.file_dialog,
                   self.error_window, self.message_box)
        for opener in openers:
            with self.session() as s:
                s.add_screen_modes()
                for number in SIGNALS:
                    with self.subTest(window=opener.__name__, signal=number.name):
                        before = screen_state(s)
                        try:
                            program, switched = opener(s)
                            if switched:
                                self.assertNotEqual(screen_state(s), before, "the screen did not switch")
                                guard = self.the_guard(program)
                            os.kill(program.pid, number)
                            self.assertEqual(program.wait_exit(10), 0)
                            # Put back by the program itself, before it ended.
                            self.assertEqual(screen_state(s), before)
                            if switched:
                                self.wait_guard_gone(guard)
                                self.assertEqual(self.records(s), [])
                        except Exception as e:
                            output = s.programs[-1].log()[-2000:] if s.programs else ""
                            raise AssertionError(f"{e}\nthe program's last output:\n{output}") from None
                        finally:
                            for program in s.programs:
                                end_if_running(program)
                            wait_state(s, before)  # by the guard, after a failure


if __name__ == "__main__":
    run_tests(__name__, budget_seconds=480)
