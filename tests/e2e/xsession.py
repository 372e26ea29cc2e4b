"""A private X session for driving the real selbrin program: the packaging tests and the
README screenshots (tools/screenshots.sh) use it.

    with XSession("name") as s:
        s.write_settings({"DirectDrawUse": 0})
        app = s.start(["/usr/bin/selbrin"])
        about = s.wait_window("Selbrin ")        # exact title, mapped
        s.key(about, "Return")

A session is a sandbox of its own (temporary HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR 0700, a null
ALSA device) and an Xvfb of its own on a free display (-displayfd), started with -noreset and a
white root. Every wait has a deadline and every outside command a timeout. Closing the session
ends only the processes it started. Standard library only; run with /usr/bin/python3.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

# The failure type, the bounded wait and the screenshot image are the end-to-end harness's own.
from harness import HarnessError as SessionError, Image, wait_until  # noqa: F401 (SessionError is re-exported)
from store_file import store_text

COMMAND_TIMEOUT = 20.0
DEFAULT_WAIT = 20.0


def run(argv, env=None, timeout=COMMAND_TIMEOUT, check=True, input=None):
    """Runs a command to its end; returns the finished process with text output."""
    done = subprocess.run(argv, env=env, input=input, capture_output=True, text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise SessionError(f"{' '.join(argv)} exited {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


class Program:
    """A program started by a session, in a process group of its own."""

    def __init__(self, popen, log_path):
        self.popen, self.log_path = popen, log_path

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_exit(self, timeout=DEFAULT_WAIT):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise SessionError(f"the program did not end within {timeout:.0f} s:\n{self.log()}")

    def stop(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGTERM)
                self.popen.wait(5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.popen.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.popen.wait(5)


class XSession:
    def __init__(self, name, screen="1280x1024x24"):
        self.dir = tempfile.mkdtemp(prefix=f"selbrin-{name}-")
        self.programs = []
        self.xvfb = None
        home, config, runtime = (os.path.join(self.dir, d) for d in ("home", "config", "runtime"))
        for d in (home, config, runtime):
            os.makedirs(d)
        os.chmod(runtime, 0o700)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY", "SESSION_MANAGER")}
        self.env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                        LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        # No session bus: else the first D-Bus client starts one for the display,
                        # which outlives the program (and keeps an strace of it running).
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "no-bus"))
        try:
            self._start_xvfb(screen)
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self, screen):
        read_end, write_end = os.pipe()
        with open(self.path("xvfb.log"), "w") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-wr", "-nolisten", "tcp", "-screen", "0", screen],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + DEFAULT_WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)  # Xvfb writes the display number, then a newline
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise SessionError(f"Xvfb did not start:\n{open(self.path('xvfb.log')).read()}")
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for program in self.programs:
            program.stop()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait(5)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write_settings(self, values):
        """The store file, holding the given dword values; the program fills in the others."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "Hastrel")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Selbrin.reg"), "w") as f:
            f.write(store_text(values, complete=False))

    def start(self, argv, strace_log=None):
        """Starts argv in the session; under strace (the main thread's file opens) when strace_log
        is given."""
        if strace_log:
            argv = ["strace", "-qq", "-e", "trace=open,openat", "-o", strace_log] + list(argv)
        log_path = self.path(f"program-{len(self.programs)}.log")
        with open(log_path, "w") as log:
            popen = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        program = Program(popen, log_path)
        self.programs.append(program)
        return program

    def x(self, argv, check=True):
        return run(argv, env=self.env, check=check)

    def find_windows(self, title):
        """Mapped windows whose title is exactly `title`."""
        done = self.x(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"], check=False)
        return [int(w) for w in done.stdout.split()]

    def wait_window(self, title, timeout=DEFAULT_WAIT, program=None):
        def probe():
            if program is not None and program.popen.poll() is not None:
                raise SessionError(f"the program ended ({program.popen.returncode}) before {title!r} came:\n"
                                   f"{program.log()}")
            found = self.find_windows(title)
            return found[0] if found else None
        return wait_until(probe, timeout, 0.1, f"a window titled {title!r}")

    def wait_gone(self, wid, timeout=DEFAULT_WAIT):
        def gone():
            done = self.x(["xwininfo", "-id", str(wid)], check=False)
            return done.returncode != 0 or "IsViewable" not in done.stdout
        wait_until(gone, timeout, 0.1, f"window {wid:#x} to go")

    def focused_window(self):
        done = self.x(["xdotool", "getwindowfocus"], check=False)
        return int(done.stdout) if done.returncode == 0 and done.stdout.strip().isdigit() else None

    def wait_focus(self, wid, timeout=DEFAULT_WAIT):
        """Waits until wid holds the keyboard focus (a window that activates itself takes it)."""
        wait_until(lambda: self.focused_window() == wid, timeout, 0.05, f"the focus on window {wid:#x}")

    def key(self, wid, *keys):
        """Gives wid the focus (there is no window manager to do it) and types keys there."""
        self.x(["xdotool", "windowfocus", "--sync", str(wid)])
        for k in keys:
            self.x(["xdotool", "key", "--clearmodifiers", k])
            time.sleep(0.15)

    def visible_toplevels(self):
        done = self.x(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""], check=False)
        return {int(w) for w in done.stdout.split()}

    def menu(self, wid, open_key, item_key):
        """Opens a menu of wid's menu bar by its access key, waits for the menu to be on the
        screen, then picks an item by its access key."""
        before = self.visible_toplevels()
        self.key(wid, open_key)
        wait_until(lambda: self.visible_toplevels() - before, DEFAULT_WAIT, 0.05, f"the menu of {open_key}")
        time.sleep(0.1)
        self.x(["xdotool", "key", "--clearmodifiers", item_key])  # to the menu, which holds the keyboard

    def geometry(self, wid):
        """The window's client area on the screen: x, y, width, height."""
        out = self.x(["xwininfo", "-id", str(wid)]).stdout
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))  # noqa: E731
        return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")

    def grab(self, rect):
        """A screenshot of a screen rectangle (x, y, w, h)."""
        x, y, w, h = rect
        data = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, timeout=COMMAND_TIMEOUT, check=True).stdout
        return Image.from_ppm(data)

    def save_png(self, rect, out_path, colors=None):
        """Saves a screen rectangle as a small PNG, with at most `colors` colours if given."""
        x, y, w, h = rect
        reduce = ["-dither", "None", "-colors", str(colors)] if colors else []
        self.x(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-strip"] + reduce +
               ["-define", "png:compression-level=9", out_path])
