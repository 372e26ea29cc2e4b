"""End-to-end harness: the real selbrin binary under a private X server, driven like a user.

A Session is a sandbox of its own (temporary HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR 0700, a
private PulseAudio with a null sink that keeps time), a private Xvfb, and optionally a private
D-Bus session with the accessibility bus, so window texts can be read the way a screen reader
reads them. Its parameters and subclasses (x_servers.py) make the other sandboxes the tests,
the desktops, the packaging tests and the benchmarks need.

    with Session() as s:
        app = s.start()                          # $SELBRIN_BIN, no arguments
        about = s.wait_window("Selbrin ")        # exact title, mapped
        s.key(about, "Return")
        assert app.wait_exit(10) == 0

Every wait has a deadline and every outside command a timeout, so a failing test fails and
never hangs. Cleanup ends only the processes the session started (each in a process group
of its own), also when a test fails or the harness itself is killed. Standard library only;
run with /usr/bin/python3. Its parts are small modules beside it (basics, image, xclients,
frames); what the tests use of them is imported from here.
"""

import ctypes
import fcntl
import hashlib
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import xclients
from basics import COMMAND_TIMEOUT, DEFAULT_WAIT, HERE, HarnessError, read_line, selbrin_bin, source_dir, wait_until
from frames import record_frames  # noqa: F401 (for the tests)
from image import Image
from xclients import MapRecorder, drop_file  # noqa: F401 (drop_file for the tests)

ATSPI_DUMP = os.path.join(HERE, "atspi_dump.py")
PYTHON = "/usr/bin/python3"
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Modelines for the small screen modes the program switches to (Xvfb offers only its own size).
MODELINES = {
    (640, 480): "25.175 640 656 752 800 480 490 492 525 -hsync -vsync",
    (320, 240): "12.59 320 328 376 400 240 245 246 262",
}

# The program's two ways of drawing a picture (SELBRIN_VIDEO_OUTPUT): its own software output,
# which the program picks where there is no GPU, and mpv's GPU output, which it picks where there
# is one (on Mesa's llvmpipe where there is none, as here).
VIDEO_OUTPUTS = ("software", "gpu")


def per_output(case):
    """A test class once for each of VIDEO_OUTPUTS, as <case>_software and <case>_gpu with the
    attribute `output` set: the same checks of what the user sees, whichever output draws it.
    Put them in the test module's namespace in place of case:
        globals().update(per_output(PictureTest)); del PictureTest"""
    return {f"{case.__name__}_{output}": type(f"{case.__name__}_{output}", (case,),
                                              {"output": output, "__module__": case.__module__})
            for output in VIDEO_OUTPUTS}


MAIN_TITLE = "Selbrin"
ABOUT_TITLE = "Selbrin "  # with its trailing blank
MAIN_CLIENT_WIDTH = 205


# ---------------------------------------------------------------------------------------------
# small helpers

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in each child before exec: when the harness dies (even by SIGKILL), so do its
    children, so a killed test run leaves no X server or program behind."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def run_command(argv, env=None, timeout=COMMAND_TIMEOUT, check=True, input=None):
    """Runs a command outside any session to its end; gives the finished process, its output
    as text. HarnessError when check and it fails."""
    done = subprocess.run(argv, env=env, input=input, capture_output=True, text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise HarnessError(f"{' '.join(argv)} exited {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


# ---------------------------------------------------------------------------------------------
# accessible trees (as dumped by atspi_dump.py)

def walk(node):
    """Every node of an accessible tree (a node or a list of nodes), depth first."""
    if isinstance(node, list):
        for item in node:
            yield from walk(item)
        return
    yield node
    for child in node.get("children", []):
        yield from walk(child)


def find_all(tree, role=None, name=None, showing=None):
    found = []
    for node in walk(tree):
        if role is not None and node["role"] != role:
            continue
        if name is not None and node["name"] != name:
            continue
        if showing is not None and ("showing" in node["states"]) != showing:
            continue
        found.append(node)
    return found


def texts(tree):
    """All names and texts in the tree, in order: what a screen reader could read out."""
    out = []
    for node in walk(tree):
        for value in (node["name"], node.get("text")):
            if value:
                out.append(value)
    return out


# ---------------------------------------------------------------------------------------------
# windows

class Geometry:
    def __init__(self, x, y, width, height, map_state, override_redirect):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.map_state = map_state  # "IsViewable", "IsUnMapped" or "IsUnviewable"
        self.override_redirect = override_redirect

    @property
    def viewable(self):
        return self.map_state == "IsViewable"

    @property
    def rect(self):
        return (self.x, self.y, self.width, self.height)

    def __repr__(self):
        return f"Geometry({self.width}x{self.height}+{self.x}+{self.y} {self.map_state})"


_XWININFO_FIELDS = {
    "Absolute upper-left X": "x", "Absolute upper-left Y": "y", "Width": "width", "Height": "height",
    "Map State": "map_state", "Override Redirect State": "override_redirect",
}


class Program:
    """The program under test, started by Session.start."""

    def __init__(self, proc, log_path, args):
        self.proc, self.log_path, self.args = proc, log_path, args

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=DEFAULT_WAIT):
        """The exit status (negative: killed by that signal). HarnessError if still running."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"selbrin {self.args!r} still running after {timeout:.1f}s") from None

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def video_output(self):
        """Which of VIDEO_OUTPUTS draws its pictures, as its process shows it: mpv's GPU output
        has an EGL driver loaded (Mesa's, or a GPU maker's), the program's own output none. Only
        once a picture has been shown (mpv makes its output for the first)."""
        try:
            with open(f"/proc/{self.pid}/maps") as f:
                maps = f.read()
        except OSError:
            raise HarnessError("the program has ended") from None
        return "gpu" if re.search(r"/libEGL_\w+\.so", maps) else "software"


class Session:
    """Sandbox + private Xvfb (+ D-Bus session and accessibility bus) for one test.

    screen, xvfb_args: Xvfb's screen and further arguments. accessibility: a session bus with
    the accessibility bus on it, and the program's accessibility on. bus: True, a session bus
    without the accessibility bus; False, an address where no bus answers, so that no D-Bus
    client starts one for the display (which would outlive the session); None, as accessibility
    says. sound: a sound server (PulseAudio) whose null sink plays in real time; without it only
    ALSA's null device, which takes sound as fast as it comes. video_output: one of VIDEO_OUTPUTS
    for every program started, else the program's choice. key_repeat: False turns the X server's
    key repeat off. window_manager: the argv of an X window manager, started once the rest is up
    and waited for until it manages the screen (else none, as on a bare X server). Other X
    servers are subclasses' (start_x_server).

    low_display: Xvfb at the first display below 10, as a user's is (mpv's X11 output uses
    shared-memory images only for a display ":N" with N < 10), where the process runs in private
    namespaces (enter_private_namespaces); elsewhere the first number free on the machine.
    other_user: the name of an unprivileged user for programs that refuse to run as root (VLC):
    as root, as_other_user runs them as that user, who may use the X server and the sound server;
    user_env gives them a HOME and runtime folder of their own either way."""

    def __init__(self, screen="1280x1024x24", accessibility=True, name="e2e", xvfb_args=(), video_output=None,
                 key_repeat=True, window_manager=None, bus=None, sound=True, low_display=False, other_user=None):
        self.screen, self.accessibility, self.name = screen, accessibility, name
        self.video_output = video_output
        self.xvfb_args = list(xvfb_args)
        self.key_repeat, self.window_manager = key_repeat, window_manager
        self.bus, self.sound = bus, sound
        self.low_display, self.other_user = low_display, other_user
        # The other user's uid and gid where the harness runs as root.
        self._user_ids = None
        if other_user and os.geteuid() == 0:
            entry = pwd.getpwnam(other_user)
            self._user_ids = (entry.pw_uid, entry.pw_gid)
        self.root = None
        self.display = None
        self.x_server = None  # the X server's process, where the session started it itself
        self.bus_address = None
        self._started = []  # (label, Popen) in start order; ended in reverse
        self._recorders = []
        self.programs = []

    # -- set-up and clean-up ------------------------------------------------------------------

    def __enter__(self):
        try:
            self._make_sandbox()
            self.start_x_server()
            if self._user_ids:
                self.run("xhost", "+SI:localuser:" + self.other_user)
            if self.sound:
                self._start_sound()
            if self.accessibility or self.bus:
                self._start_session_bus()
            if self.accessibility:
                self._start_accessibility_bus()
            if not self.key_repeat:
                self.run("xset", "r", "off")
            if self.window_manager:
                self.start_window_manager()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        failed = exc_type is not None and not issubclass(exc_type, unittest.SkipTest)
        if failed:
            self.save_artifacts()  # while the windows are still up for the screenshot
        for label, proc in reversed(self._started):
            if label.startswith("selbrin"):
                _end_group(proc)
        # A sanitizer report fails the test even when everything the user saw was right.
        reports = [] if failed else self._sanitizer_reports()
        if reports:
            self.save_artifacts()
        self.close()
        if reports:
            raise HarnessError("sanitizer report from selbrin:\n" + "\n".join(reports))
        return False

    def _sanitizer_reports(self):
        found = []
        for program in self.programs:
            text = program.log()
            for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
                at = text.find(marker)
                if at >= 0:
                    found.append(text[max(0, at - 200):at + 1500])
                    break
        return found

    def close(self):
        for recorder in self._recorders:
            recorder.close()
        self._recorders.clear()
        for label, proc in reversed(self._started):
            _end_group(proc)
        self._started.clear()
        if self.root and not os.environ.get("SELBRIN_E2E_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)

    def _make_sandbox(self):
        self.root = tempfile.mkdtemp(prefix="selbrin-e2e.")
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.root, "config")
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.logs = os.path.join(self.root, "logs")
        for path in (self.home, self.config_home, self.runtime_dir, self.logs):
            os.makedirs(path)
        os.chmod(self.runtime_dir, 0o700)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        if self.other_user:
            os.chmod(self.root, 0o755)  # the other user reaches its folders and the files put here for it
            self.user_home = os.path.join(self.root, "user-home")
            self.user_runtime_dir = os.path.join(self.root, "user-runtime")
            for path in (self.user_home, self.user_runtime_dir):
                os.makedirs(path)
                if self._user_ids:
                    os.chown(path, *self._user_ids)
            os.chmod(self.user_runtime_dir, 0o700)
            shutil.copy(os.path.join(self.home, ".asoundrc"), self.user_home)

    def start_process(self, label, argv, env, **kwargs):
        """Starts a process of the session (a server, a window manager, a stand-in service) in a
        process group of its own, its output in logs/<label>.log; it is ended with the session,
        and with the harness should that die. kwargs go to Popen."""
        log = open(os.path.join(self.logs, f"{label}.log"), "ab")
        try:
            proc = subprocess.Popen(argv, env=env, stdout=kwargs.pop("stdout", log), stderr=log,
                                    stdin=subprocess.DEVNULL, start_new_session=True,
                                    preexec_fn=_die_with_parent, **kwargs)
        finally:
            log.close()
        self._started.append((label, proc))
        return proc

    def start_x_server(self):
        """Starts the session's X server and sets display: a private Xvfb with a white root that
        keeps its state when the last client goes. Other kinds of session start another."""
        number = [f":{_free_display_below_10()}"] if self.low_display and in_private_namespaces() else []
        self.start_display_server("xvfb", ["Xvfb", *number, "-displayfd", "{fd}", "-noreset", "-wr", "-nolisten",
                                           "tcp", "-screen", "0", self.screen] + self.xvfb_args, self.base_env())

    def log_match(self, proc, label, pattern):
        """The first match of pattern in the log of proc, started as label, or None while there
        is none; HarnessError once proc has ended: for a wait on what a server says once it is up."""
        if proc.poll() is not None:
            raise HarnessError(f"{label} ended ({proc.returncode})")
        try:
            with open(os.path.join(self.logs, f"{label}.log"), errors="replace") as f:
                return re.search(pattern, f.read())
        except OSError:
            return None

    def start_display_server(self, label, argv, env, timeout=10.0):
        """Starts an X server that writes its display number to the descriptor named "{fd}" in
        argv (-displayfd), and takes that display as the session's; gives the server's process."""
        read_end, write_end = os.pipe()
        try:
            argv = [a.replace("{fd}", str(write_end)) for a in argv]
            proc = self.start_process(label, argv, env, pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = read_line(read_end, timeout, proc, f"{os.path.basename(argv[0])}'s display number")
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        self.display = ":" + number.strip()
        self.x_server = proc
        return proc

    def start_window_manager(self):
        proc = self.start_process(os.path.basename(self.window_manager[0]), self.window_manager, self.x_env())

        def managed():
            if proc.poll() is not None:
                raise HarnessError(f"{self.window_manager[0]} ended ({proc.returncode})")
            return "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        wait_until(managed, 20, 0.1, f"{self.window_manager[0]} to manage the screen")
        time.sleep(0.5)  # its first round of set-up (compositor, workspaces) done

    def _start_session_bus(self):
        read_end, write_end = os.pipe()
        try:
            argv = ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}"]
            proc = self.start_process("dbus", argv, self.base_env(), pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.bus_address = read_line(read_end, 10.0, proc, "the D-Bus session address").strip()
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)

    def _start_accessibility_bus(self):
        launcher = self.start_process("at-spi-bus", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"], self.x_env())

        def a11y_bus_ready():
            if launcher.poll() is not None:
                raise HarnessError(f"at-spi-bus-launcher ended with {launcher.returncode}")
            # Asks whether the launcher owns its name; asking the bus itself would make
            # D-Bus start a second launcher of its own.
            probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.a11y.Bus"],
                                   env=self.x_env(), capture_output=True, timeout=COMMAND_TIMEOUT)
            return probe.returncode == 0 and b"boolean true" in probe.stdout
        wait_until(a11y_bus_ready, 10.0, 0.1, "the accessibility bus")

    def _start_sound(self):
        """A private PulseAudio whose null sink plays in real time: ALSA's null device takes sound
        as fast as it comes, so a movie with sound would end long before its time."""
        folder = self.runtime_dir
        if self.other_user:  # where the other user reaches it
            folder = os.path.join(self.root, "sound")
            os.mkdir(folder)
        socket_path = os.path.join(folder, "pulse-native")
        argv = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                "--log-target=stderr", "-L", "module-null-sink",
                "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_path]
        proc = self.start_process("pulseaudio", argv, self.base_env())
        wait_until(lambda: os.path.exists(socket_path) or proc.poll() is not None, 10.0, 0.02,
                   "PulseAudio's socket")
        if proc.poll() is not None:
            raise HarnessError(f"PulseAudio ended with {proc.returncode}")
        if self.other_user:
            os.chmod(socket_path, 0o777)
        self.sound_socket = socket_path

    def _sound_server(self):
        return next(proc for label, proc in self._started if label == "pulseaudio")

    def pause_sound(self):
        """Stops the sound server as a hung or swapped-out one is: it takes connections, but
        answers nothing."""
        self._sound_server().send_signal(signal.SIGSTOP)

    def resume_sound(self):
        proc = self._sound_server()
        if proc.poll() is None:
            proc.send_signal(signal.SIGCONT)

    # -- environments -------------------------------------------------------------------------

    def base_env(self):
        """A clean environment: nothing of the caller's desktop session leaks in."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "TMPDIR": os.environ.get("TMPDIR", "/tmp"),
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if getattr(self, "sound_socket", None):
            env["PULSE_SERVER"] = "unix:" + self.sound_socket
        return env

    def x_env(self):
        env = self.base_env()
        env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        elif self.bus is False:
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.runtime_dir, "no-bus")
        return env

    def user_env(self):
        """The environment of a program played as other_user: its HOME and runtime folder, the
        display and the sound server, and no session bus (the session's is the caller's)."""
        env = self.x_env()
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.update(HOME=self.user_home, XDG_CONFIG_HOME=os.path.join(self.user_home, ".config"),
                   XDG_RUNTIME_DIR=self.user_runtime_dir)
        return env

    def as_other_user(self, argv):
        """argv run as other_user where the harness runs as root, else argv itself."""
        if not self._user_ids:
            return list(argv)
        uid, gid = self._user_ids
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--", *argv]

    def program_env(self, extra=None):
        """The environment of a program the session starts: an X client, as with Qt's X11 plugin
        (also where the session has a Wayland compositor), unless extra (added, None removes a
        variable) says otherwise."""
        env = self.x_env()
        env.pop("WAYLAND_DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "xcb"
        if self.accessibility:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        video_output = self.video_output or os.environ.get("SELBRIN_VIDEO_OUTPUT")
        if video_output:
            env["SELBRIN_VIDEO_OUTPUT"] = video_output
        for name, value in (extra or {}).items():  # None removes a variable
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    # -- the program --------------------------------------------------------------------------

    @property
    def store_path(self):
        """The per-user settings store file of this sandbox."""
        return os.path.join(self.config_home, "Hastrel", "Selbrin.reg")

    def write_store(self, data):
        """Puts a store file in place before the program starts (bytes or text)."""
        os.makedirs(os.path.dirname(self.store_path), exist_ok=True)
        with open(self.store_path, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)

    def read_store(self):
        with open(self.store_path, "rb") as f:
            return f.read()

    def start(self, args=(), env=None, binary=None, wrap=()):
        """Starts selbrin (or binary) with args, under the command wrap when given (strace, a
        heap profiler); env adds variables to the sandbox's (None removes one)."""
        # The program starts in the sandbox's HOME: a path relative to here must still name it.
        binary = os.path.abspath(binary) if binary else selbrin_bin()
        label = f"selbrin-{len(self.programs)}"
        proc = self.start_process(label, [*wrap, binary, *args], self.program_env(env), cwd=self.home)
        program = Program(proc, os.path.join(self.logs, f"{label}.log"), list(args))
        self.programs.append(program)
        return program

    # -- outside commands ---------------------------------------------------------------------

    def run(self, *argv, check=True, timeout=COMMAND_TIMEOUT, binary=False):
        """Runs a command against this session's X server; returns its standard output."""
        try:
            done = subprocess.run(argv, env=self.x_env(), capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{' '.join(argv)} did not finish within {timeout:.1f}s") from None
        if check and done.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed ({done.returncode}): "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout if binary else done.stdout.decode("utf-8", errors="replace")

    # -- windows ------------------------------------------------------------------------------

    def window_name(self, wid):
        return self.run("xdotool", "getwindowname", str(wid), check=False).rstrip("\n")

    def find_windows(self, name, viewable=None):
        """Windows whose title is exactly name (viewable: True mapped only, False unmapped only)."""
        out = self.run("xdotool", "search", "--name", "^" + re.escape(name) + "$", check=False)
        found = []
        for line in out.split():
            wid = int(line)
            if self.window_name(wid) != name:  # the search ignores case; titles must match exactly
                continue
            if viewable is not None and self.geometry(wid).viewable != viewable:
                continue
            found.append(wid)
        return found

    def fail_if_ended(self, what):
        """Fails at once, rather than at the deadline, when every program started has ended: for
        the probe of a wait, while what it waits for is not there yet."""
        if self.programs and not any(p.running() for p in self.programs):
            statuses = ", ".join(str(p.proc.returncode) for p in self.programs)
            raise HarnessError(f"selbrin ended (status {statuses}) while waiting for {what}")

    def wait_for(self, probe, what, timeout=DEFAULT_WAIT):
        """Calls probe() until it gives something true, and gives that (wait_until); fails at once
        when every program started has ended meanwhile."""
        def attempt():
            found = probe()
            if not found:
                self.fail_if_ended(what)
            return found
        return wait_until(attempt, timeout, what=what)

    def wait_window(self, name, timeout=DEFAULT_WAIT):
        """The one mapped window titled exactly name, once it is there."""
        ids = self.wait_for(lambda: self.find_windows(name, viewable=True), f"a mapped window titled {name!r}",
                            timeout)
        if len(ids) != 1:
            raise HarnessError(f"{len(ids)} mapped windows titled {name!r}")
        return ids[0]

    def visible_toplevels(self):
        """The ids of the root window's viewable children."""
        out = self.run("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "", check=False)
        return {int(w) for w in out.split()}

    def focused_window(self):
        """The window that holds the keyboard focus, or None."""
        out = self.run("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def wait_focus(self, wid, timeout=DEFAULT_WAIT):
        """Waits until wid holds the keyboard focus (a window that activates itself takes it)."""
        wait_until(lambda: self.focused_window() == wid, timeout, what=f"the focus on window {wid:#x}")

    def wait_gone(self, wid, timeout=DEFAULT_WAIT):
        """Waits until the window is unmapped or destroyed."""
        def gone():
            out = self.run("xwininfo", "-id", str(wid), check=False)
            return "IsViewable" not in out
        wait_until(gone, timeout, what=f"window {wid:#x} to go away")

    def geometry(self, wid):
        """Absolute position and client size (there is no window manager, hence no frame)."""
        out = self.run("xwininfo", "-id", str(wid))
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            if key in _XWININFO_FIELDS:
                values[_XWININFO_FIELDS[key]] = value.strip()
        return Geometry(int(values["x"]), int(values["y"]), int(values["width"]), int(values["height"]),
                        values["map_state"], values.get("override_redirect") == "yes")

    def mapped_toplevels(self):
        """(id, title, Geometry) of every viewable child of the root window."""
        out = self.run("xwininfo", "-root", "-children")
        result = []
        for match in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M):
            wid = int(match.group(1), 16)
            try:
                geo = self.geometry(wid)
            except HarnessError:  # destroyed meanwhile
                continue
            if geo.viewable:
                result.append((wid, self.window_name(wid), geo))
        return result

    def root_size(self):
        out = self.run("xwininfo", "-root")
        w = int(re.search(r"Width: (\d+)", out).group(1))
        h = int(re.search(r"Height: (\d+)", out).group(1))
        return w, h

    def add_screen_modes(self, *sizes, output="screen"):
        """Offers further screen modes (named like "640x480") on the Xvfb output, so that the
        program can switch to them. Xvfb must be started with a -screen at least that large."""
        for width, height in sizes or sorted(MODELINES):
            name = f"{width}x{height}"
            self.run("xrandr", "--newmode", name, *MODELINES[(width, height)].split())
            self.run("xrandr", "--addmode", output, name)

    def current_mode(self):
        """The screen's current size as RandR reports it, e.g. (1280, 1024)."""
        match = re.search(r"current (\d+) x (\d+)", self.run("xrandr", "-q"))
        return int(match.group(1)), int(match.group(2))

    # -- input --------------------------------------------------------------------------------

    def focus(self, wid):
        # No window manager runs, so there is no activation: focus the window directly.
        self.run("xdotool", "windowfocus", "--sync", str(wid))

    def key(self, wid, *keys):
        """Focuses the window, then presses each key (xdotool names: Return, alt+f, x, ...)."""
        self.focus(wid)
        for key in keys:
            self.run("xdotool", "key", key)

    def menu(self, wid, open_key, item_key):
        """Opens a menu of wid's menu bar by its access key, waits for the menu to be on the
        screen, then picks an item by its access key (sent to the menu, which holds the keyboard)."""
        before = self.visible_toplevels()
        self.key(wid, open_key)
        wait_until(lambda: self.visible_toplevels() - before, what=f"the menu of {open_key}")
        time.sleep(0.1)
        self.run("xdotool", "key", item_key)

    def type_text(self, wid, text):
        self.focus(wid)
        self.run("xdotool", "type", "--delay", "20", text)

    def request_close(self, wid):
        """What a window manager sends for the close box or Alt+F4: WM_DELETE_WINDOW."""
        xclients.send_delete_window(self.display, wid)

    def click(self, x, y, button=1):
        self.move_pointer(x, y)
        self.run("xdotool", "click", str(button))

    def move_pointer(self, x, y):
        # xdotool's --sync waits for a motion that never comes when the pointer is already there
        # (about 15 s, then it gives up without an error): move only when it has to.
        if self.pointer_position() != (x, y):
            self.run("xdotool", "mousemove", "--sync", str(x), str(y))

    def pointer_position(self):
        out = self.run("xdotool", "getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    # -- the screen ---------------------------------------------------------------------------

    def screenshot(self, rect=None):
        data = self.run("import", "-window", "root", "-depth", "8", "ppm:-", binary=True)
        image = Image.from_ppm(data)
        return image.crop(rect) if rect else image

    def wait_screen(self, probe, rect=None, timeout=DEFAULT_WAIT, what="the screen"):
        """Takes screenshots (of rect) until probe(image) gives something true; returns it."""
        return wait_until(lambda: probe(self.screenshot(rect)), timeout, 0.1, what)

    def pointer_image(self):
        """The pointer as the X server shows it now: (width, height, number of opaque pixels).
        A hidden (blank) pointer has no opaque pixel."""
        return xclients.cursor_image(self.display)

    def record_maps(self):
        """From now on, every map and unmap of a top-level window, as the X server reports it:
        a window that is up for a few milliseconds is not missed. Closed with the session."""
        recorder = MapRecorder(self.display)
        self._recorders.append(recorder)
        return recorder

    # -- accessibility ------------------------------------------------------------------------

    def accessible_tree(self, program):
        """The program's accessible tree (see atspi_dump.py), or [] when it has not registered."""
        if not self.accessibility:
            raise HarnessError("this session was started without the accessibility bus")
        try:
            done = subprocess.run([PYTHON, ATSPI_DUMP, str(program.pid)], env=self.x_env(),
                                  capture_output=True, timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise HarnessError("reading the accessible tree timed out") from None
        if done.returncode != 0:
            raise HarnessError(f"reading the accessible tree failed: {done.stderr.decode(errors='replace')}")
        return json.loads(done.stdout.decode("utf-8"))

    def wait_tree(self, program, probe, timeout=DEFAULT_WAIT, what="accessible tree"):
        """Reads the tree until probe(tree) gives something true; returns (tree, that value)."""
        seen = {}

        def attempt():
            seen["tree"] = self.accessible_tree(program)
            value = probe(seen["tree"])
            if not value and not program.running():
                raise HarnessError(f"selbrin ended (status {program.proc.returncode}) while waiting for {what}")
            return value
        try:
            value = wait_until(attempt, timeout, 0.2, what)
        except HarnessError as e:
            raise HarnessError(f"{e}\naccessible tree: {json.dumps(seen.get('tree'), ensure_ascii=False)[:4000]}")
        return seen["tree"], value

    # -- failure artifacts --------------------------------------------------------------------

    def save_artifacts(self):
        """Keeps the logs and a screenshot of a failed test where a developer can look."""
        base = os.environ.get("SELBRIN_BUILD_DIR") or tempfile.gettempdir()
        dest = os.path.join(base, "e2e-artifacts", f"{self.name}-{int(time.time())}-{os.getpid()}")
        try:
            os.makedirs(dest, exist_ok=True)
            if self.display:
                try:
                    self.screenshot().save_png(os.path.join(dest, "screen.png"))
                except Exception as e:  # the X server may be the thing that failed
                    print(f"  (no screenshot: {e})", file=sys.stderr)
            for index, program in enumerate(self.programs):
                if self.accessibility and program.running():
                    try:
                        with open(os.path.join(dest, f"tree-{index}.json"), "w", encoding="utf-8") as f:
                            json.dump(self.accessible_tree(program), f, ensure_ascii=False, indent=1)
                    except Exception as e:
                        print(f"  (no accessible tree: {e})", file=sys.stderr)
            for entry in os.listdir(self.logs):
                shutil.copy(os.path.join(self.logs, entry), dest)
            if os.path.exists(self.store_path):
                shutil.copy(self.store_path, dest)
            print(f"  failure artifacts: {dest}", file=sys.stderr)
            for program in self.programs:
                text = program.log().strip()
                if text:
                    print(f"  selbrin {program.args!r} output:\n    " + text.replace("\n", "\n    ")[-3000:],
                          file=sys.stderr)
        except OSError as e:
            print(f"  (could not save artifacts: {e})", file=sys.stderr)


# ---------------------------------------------------------------------------------------------
# the program's windows

def _end_group(proc, grace=3.0):
    """Ends a process the session started and everything in its process group."""
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=wait)
            # The leader is gone; give the rest of its group the same signal once more.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            return
        except subprocess.TimeoutExpired:
            continue


def main_window(session, timeout=DEFAULT_WAIT):
    """The program's main window: the mapped menu-bar window MAIN_CLIENT_WIDTH pixels wide
    (the output window and the message boxes have the same title)."""
    found = session.wait_for(lambda: [w for w, name, geo in session.mapped_toplevels() if name == MAIN_TITLE
                                      and geo.width == MAIN_CLIENT_WIDTH and not geo.override_redirect],
                             "the main window", timeout)
    if len(found) != 1:
        raise HarnessError(f"{len(found)} main windows")
    return found[0]


def past_about_box(session, timeout=DEFAULT_WAIT):
    """Closes the About box that a start without a movie shows (Enter, its default button) and
    gives the main window once the box has gone."""
    about = session.wait_window(ABOUT_TITLE, timeout)
    session.key(about, "Return")
    session.wait_gone(about)
    return main_window(session, timeout)


def is_popup(session, wid, geo):
    """Whether a window of the program is a menu or tooltip: past the window manager, as the
    output window is too, but not a utility window as that one is."""
    return geo.override_redirect and "_NET_WM_WINDOW_TYPE_UTILITY" not in session.run(
        "xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE", check=False)


# ---------------------------------------------------------------------------------------------
# private namespaces, for an X server at a display below 10

_NAMESPACES = "SELBRIN_PRIVATE_NAMESPACES"  # "entered" once unshare has run this script, "ready" after


def in_private_namespaces():
    return os.environ.get(_NAMESPACES) in ("entered", "ready")


def enter_private_namespaces():
    """Runs this script again in private mount and network namespaces, with a tmpfs over /tmp:
    a Session with low_display can then take a display below 10 whatever other X servers run on
    the machine (their sockets in /tmp/.X11-unix and /tmp/.XN-lock files are not seen, nor their
    abstract sockets, which belong to the network namespace; the loopback interface stays down).
    Needs root and unshare; gives whether the process runs there (if not, it stays as it was)."""
    if not in_private_namespaces():
        if os.geteuid() != 0 or not shutil.which("unshare"):
            return False
        argv = [sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
        os.execvpe("unshare", ["unshare", "--mount", "--net", "--propagation", "private", "--"] + argv,
                   dict(os.environ, **{_NAMESPACES: "entered"}))
    if os.environ[_NAMESPACES] == "entered":
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "selbrin-private-tmp", "/tmp"], check=True)
        os.mkdir("/tmp/.X11-unix")
        os.chmod("/tmp/.X11-unix", 0o1777)
        os.environ[_NAMESPACES] = "ready"
    return True


def _free_display_below_10():
    for n in range(10):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    raise HarnessError("no free X display below 10")


# ---------------------------------------------------------------------------------------------
# running a test file

class _Watchdog(Exception):
    pass


def run_tests(module_name, budget_seconds=480):
    """Runs the unittest cases of a test file (or those named on the command line) with a
    whole-file deadline, prints a clear closing line, and exits non-zero when anything failed."""
    def on_alarm(signum, frame):
        raise _Watchdog(f"{module_name}: the whole file ran out of its {budget_seconds}s budget")

    def on_term(signum, frame):
        raise SystemExit(f"{module_name}: terminated")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_term)
    signal.alarm(budget_seconds)
    module = sys.modules[module_name]
    names = sys.argv[1:]  # e.g. StartupTest.test_exit_by_mouse: run only those
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(names, module) if names else loader.loadTestsFromModule(module)
    try:
        result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    except _Watchdog as e:
        print(f"FAILED: {e}")
        sys.exit(1)
    finally:
        signal.alarm(0)
    name = os.path.basename(module.__file__ or module_name)
    ran, bad, skipped = result.testsRun, len(result.failures) + len(result.errors), len(result.skipped)
    if result.wasSuccessful() and ran > 0:
        print(f"{name}: PASSED ({ran} run, {skipped} skipped)")
        sys.exit(0)
    print(f"{name}: FAILED ({bad} of {ran} failed, {skipped} skipped)")
    sys.exit(1)


# ---------------------------------------------------------------------------------------------
# the movie table's movies (tools/make-fixtures.sh --table), made at test time

def table_movies():
    """The folder of the movie table's movies. tools/make-fixtures.sh --table makes them into
    the build tree the first time, and again once the script or ffmpeg has changed; a test that
    needs them while another makes them waits for it."""
    build = os.environ.get("SELBRIN_BUILD_DIR") or tempfile.gettempdir()
    folder = os.path.join(build, "tests", "movie-table")
    script = os.path.join(source_dir(), "tools", "make-fixtures.sh")
    version = subprocess.run(["ffmpeg", "-version"], capture_output=True, timeout=COMMAND_TIMEOUT).stdout
    with open(script, "rb") as f:
        stamp = hashlib.sha256(f.read() + version).hexdigest()
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    with open(folder + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(folder + ".stamp") as f:
                made = f.read()
        except OSError:
            made = None
        if made != stamp:
            shutil.rmtree(folder, ignore_errors=True)
            done = subprocess.run([script, "--table", folder], capture_output=True, timeout=600)
            if done.returncode != 0:
                raise HarnessError(f"{script} --table failed ({done.returncode}): "
                                   f"{done.stderr.decode(errors='replace')[-2000:]}")
            with open(folder + ".stamp", "w") as f:
                f.write(stamp)
    return folder


# ---------------------------------------------------------------------------------------------
# the sandbox for the C++ test programs (tests/gui_env.sh)

def run_sandboxed(argv, xvfb=False):
    """Runs argv in a Session's sandbox, under Qt's offscreen platform or, with xvfb, the
    session's private Xvfb, and gives its exit status. Unlike a program a Session starts, argv
    keeps the caller's environment but for what the sandbox replaces: ctest's and the
    sanitizers' settings reach the test, a real user's settings and display never do."""
    session = Session(accessibility=False, name="test")
    try:
        session._make_sandbox()
        env = dict(os.environ, HOME=session.home, XDG_CONFIG_HOME=session.config_home,
                   XDG_RUNTIME_DIR=session.runtime_dir)
        env.pop("WAYLAND_DISPLAY", None)
        if xvfb:
            try:
                session.start_x_server()
            except HarnessError as e:
                print(f"Xvfb did not start: {e}", file=sys.stderr)
                try:
                    with open(os.path.join(session.logs, "xvfb.log"), errors="replace") as f:
                        sys.stderr.write(f.read())
                except OSError:
                    pass
                return 1
            env.update(DISPLAY=session.display, QT_QPA_PLATFORM="xcb")
            # Movies played under Xvfb keep time: ALSA's null device would end them early, or
            # (where the player waits for its sound to be played) late.
            session._start_sound()
            env["PULSE_SERVER"] = "unix:" + session.sound_socket
        else:
            env.pop("DISPLAY", None)
            env["QT_QPA_PLATFORM"] = "offscreen"
        test = subprocess.Popen(argv, env=env, preexec_fn=_die_with_parent)
        try:
            status = test.wait()
        except BaseException:
            test.kill()
            test.wait()
            raise
        return status if status >= 0 else 128 - status
    finally:
        session.close()


if __name__ == "__main__":
    # harness.py [--xvfb] PROGRAM [ARGUMENT...]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    arguments = sys.argv[1:]
    use_xvfb = arguments[:1] == ["--xvfb"]
    if use_xvfb:
        arguments = arguments[1:]
    if not arguments:
        sys.exit("usage: harness.py [--xvfb] PROGRAM [ARGUMENT...]")
    sys.exit(run_sandboxed(arguments, use_xvfb))
