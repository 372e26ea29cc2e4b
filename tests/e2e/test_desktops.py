#!/usr/bin/python3
"""The output window on the desktops people have: no window manager, the X11 window managers
openbox and xfwm4 on Xvfb, a whole Xfce session, and Wayland compositors with XWayland (weston
headless, GNOME's mutter headless, the GNOME shell headless, KWin on a virtual output). On each:
the black window exactly at the configured rectangle, without frame or shadow, above a panel
(the desktop's own, else a dock with a strut) and above a window that is kept above others, with
the keyboard focus although another program's window had it, a key starting and a key stopping
the movie, the picture exactly where it belongs, the pointer blank over the window, and the main
window holding the focus again once the window has gone. In the Xfce session the movie plays to
its end although the session's power manager is called on meanwhile, and the main window has
the keys after that end.

Screenshots: the X server's root window on Xvfb; on weston its screenshooter, on the GNOME shell
its Screenshot service and on KWin its ScreenShot2 service (the screen as the compositor shows
it); mutter offers no screenshot of its own without the GNOME shell, so there the window's place
is the X server's and its pixels the window's own.
"""

import functools
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x_servers  # noqa: E402
from harness import HERE, PYTHON, HarnessError, Image, run_tests, wait_until  # noqa: E402
from test_playback import (APPEAR, BLACK, END, MAIN_TITLE, RED, RED_MOVIE, STOP, PlaybackCase,  # noqa: E402
                           PlaybackSession, fixture, is_up, no_mode_switch, screen_matches, describe_mismatch)

GRAB_PROBE = os.path.join(HERE, "keyboard_grab_probe.py")
DESKTOP_WINDOW = os.path.join(HERE, "desktop_window.py")
SCREEN = (1280, 1024)
WINDOW = (16, 8, 640, 480)           # not where a window manager would put a new window
PICTURE = (16 + 20, 8 + 15, 599, 449)  # 200 x 150 at scale 3, centred, one pixel smaller
RING = 4                              # pixels around the window that must be the desktop's
DOCK = (0, 0, 1280, 40, "00ff00")     # a panel along the top edge, over the window's top
ABOVE = (300, 200, 300, 200, "0000ff")  # another program's window kept above others
OTHER = (800, 600, 300, 200, "ffff00")  # another program's window with the focus
BACKDROP = (0, 0, *SCREEN, "808080")  # another program's desktop window, where there is no wallpaper
XFCE_PANEL_LAYOUT = "/etc/xdg/xfce4/panel/default.xml"
POWER_MANAGER = "org.freedesktop.PowerManagement"
LONG_SECONDS = 5  # the movie of a desktop that acts on the session bus mid-play


def ring_points(rect, area):
    """The screen points of a ring of RING pixels around rect, inside area."""
    ax, ay, aw, ah = area
    x, y, w, h = rect
    return [(px, py) for py in range(max(ay, y - RING), min(ay + ah, y + h + RING))
            for px in range(max(ax, x - RING), min(ax + aw, x + w + RING))
            if not (x <= px < x + w and y <= py < y + h)]


def ring_pixels(image, rect, area):
    """The pixels of image (a screenshot of area) in a ring of RING pixels around rect."""
    return [image.pixel(px - area[0], py - area[1]) for px, py in ring_points(rect, area)]


def inside(point, rect):
    x, y, w, h = rect
    return x <= point[0] < x + w and y <= point[1] < y + h


def long_red_movie(s):
    """The red movie, LONG_SECONDS long, made in the session: pure red 200 x 150 with a tone."""
    path = os.path.join(s.root, "red-long.mpg")
    seconds = str(LONG_SECONDS)
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1",
                    "-f", "lavfi", "-i", f"color=color=0xff0000:size=200x150:duration={seconds}:rate=25",
                    "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-shortest", "-pix_fmt", "yuv420p",
                    "-c:v", "mpeg1video", "-q:v", "2", "-g", "25", "-c:a", "mp2", "-b:a", "64k", "-f", "mpeg", path],
                   check=True, capture_output=True, timeout=60)
    return path


def framed_rect(s, wid):
    """The window's rectangle on the screen with the frame its window manager gave it."""
    x, y, w, h = s.geometry(wid).rect
    out = s.run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False)
    extents = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    left, right, top, bottom = extents if len(extents) == 4 else (0, 0, 0, 0)
    return (x - left, y - top, w + left + right, h + top + bottom)


# ---------------------------------------------------------------------------------------------
# the desktops

class X11DesktopSession(PlaybackSession):
    """Xvfb with a window manager (or none)."""

    wm = None
    needs_bus = False  # whether the desktop needs a session bus
    x_focus_follows_program = True  # whether a program may move the X focus itself
    pointer_moves = True  # whether xdotool can move the pointer
    has_screenshot = True  # whether the screen as shown can be read
    fake_dock = True  # whether a dock of another program stands in for the desktop's panel
    backdrop = False  # whether a desktop window of another program stands in for a wallpaper
    shadows_every_window = False  # whether the compositor shadows even windows past the window manager
    mid_play_call = False  # whether the desktop is called on mid-play (call_mid_play), the movie longer

    def __init__(self, **kwargs):
        super().__init__(window_manager=self.wm, **kwargs)

    def panels(self):
        """The rectangles of the desktop's own panels, which change (a clock, a task list)."""
        return []

    def whole_screenshot(self):
        return super().screenshot()

    def window_picture(self, wid, rect):
        """What the window at rect shows on the screen."""
        return self.screenshot(rect) if self.has_screenshot else self.window_pixels(wid)

    def window_pixels(self, wid):
        """The window's own pixels, as the X server holds them."""
        return Image.from_ppm(self.run("import", "-window", str(wid), "-depth", "8", "ppm:-", binary=True))


class WestonSession(X11DesktopSession, x_servers.WestonSession):
    """Headless weston with XWayland as its X server and its own X window manager: the X
    server starts with the first X client."""

    socket = "wayland-selbrin-desktops"
    x_focus_follows_program = False  # weston's X window manager puts it back at once
    pointer_moves = False  # Xwayland 22 ends on an XTEST pointer move under headless weston

    def weston_options(self):
        # weston's own panel stays above every X window that is not full-screen, the output
        # window included (see the user guide): the shell is run without it, and the docks of X
        # programs stand in for panels.
        config = os.path.join(self.root, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\npanel-position=none\n")
        return super().weston_options() + [f"--config={config}",
                                           "--debug"]  # lets weston-screenshooter read the screen

    def screenshot(self, rect=None):
        folder = tempfile.mkdtemp(dir=self.root)
        try:
            subprocess.run(["weston-screenshooter"], env=self.x_env(), cwd=folder, capture_output=True,
                           timeout=20, check=True)
            shots = glob.glob(os.path.join(folder, "*.png"))
            if len(shots) != 1:
                raise HarnessError(f"weston-screenshooter left {shots}")
            data = subprocess.run(["convert", shots[0], "-depth", "8", "ppm:-"], capture_output=True, timeout=20,
                                  check=True).stdout
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        image = Image.from_ppm(data)
        return image.crop(rect) if rect else image

    whole_screenshot = screenshot

    def window_picture(self, wid, rect):
        # Headless weston (pixman) shows the window black while the X server holds the picture
        # the player has drawn into it: the window's own pixels, then.
        return self.window_pixels(wid)


def env_dump(path):
    """A shell command that writes its environment to path at once and then stays."""
    return f"env > '{path}.new' && mv '{path}.new' '{path}' && exec sleep 86400"


class MutterSession(WestonSession):
    """GNOME's compositor, headless, in a D-Bus session of its own, with XWayland. Without the
    GNOME shell nothing reads the screen as shown: the window's place is the X server's (mutter
    shows X windows where the X server has them) and its pixels its own; whether it is above the
    others is not seen."""

    socket = "wayland-selbrin-mutter"
    has_screenshot = False
    # mutter's X window manager focuses the main window when its map reaches it, which on a
    # loaded machine is after the output window took the keyboard: the X focus must come back.
    x_focus_follows_program = True
    pointer_moves = True

    def start_x_server(self):
        found = os.path.join(self.root, "mutter-env")
        argv = ["dbus-run-session", "--", "mutter", "--wayland", "--headless", "--virtual-monitor",
                f"{SCREEN[0]}x{SCREEN[1]}", f"--wayland-display={self.socket}", "--", "sh", "-c", env_dump(found)]
        env = self._wait_env(self.start_process("mutter", argv, self.base_env()), found, "mutter")
        self.display, self.xauthority = env["DISPLAY"], env.get("XAUTHORITY")

    def _wait_env(self, proc, found, name):
        """The environment that the compositor's first client (env_dump) wrote to found, once
        its X server is up."""
        def started():
            if proc.poll() is not None:
                raise HarnessError(f"{name} ended ({proc.returncode})")
            if not os.path.exists(found):
                return None
            with open(found) as f:
                return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        return wait_until(started, 30, 0.1, f"{name} and its X server")

    def x_env(self):
        env = super().x_env()
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        return env

    def screenshot(self, rect=None):
        raise HarnessError("mutter without the GNOME shell offers no screenshot")

    def pointer_image(self):
        # Read in this process, which needs mutter's X authority for it.
        kept = os.environ.get("XAUTHORITY")
        os.environ["XAUTHORITY"] = self.xauthority or ""
        try:
            return super().pointer_image()
        finally:
            if kept is None:
                os.environ.pop("XAUTHORITY", None)
            else:
                os.environ["XAUTHORITY"] = kept

    def whole_screenshot(self):
        return None

    def close(self):
        """Ended by a signal, a compositor may leave the lock files of its X displays in /tmp
        (mutter takes a second one for its own services): removed once their process is gone."""
        display = getattr(self, "display", None)
        super().close()
        if not display:
            return
        number = int(display.lstrip(":"))
        for lock in (f"/tmp/.X{number}-lock", f"/tmp/.X{number + 1}-lock"):
            try:
                with open(lock) as f:
                    pid = int(f.read().strip())
            except (OSError, ValueError):
                continue
            # The rest of the process group was killed after its leader: gone in a moment.
            deadline = time.monotonic() + 5
            while not process_gone(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if process_gone(pid):
                try:
                    os.remove(lock)
                except OSError:
                    pass


def with_own_x_sockets(argv):
    """argv in a mount namespace of its own whose /tmp/.X11-unix is empty, where one may be made
    (as root): a compositor that takes its XWayland displays from :0 up puts their socket files
    there, not among other X servers' (the lock files in /tmp stay shared, so the numbers it
    takes are free ones). X clients outside reach it by its abstract socket, as they reach any
    local X server first."""
    if not _own_mounts():
        return argv
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"', "sh", *argv]


@functools.lru_cache(maxsize=None)
def _own_mounts():
    return shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "true"], capture_output=True).returncode == 0


class OwnSocketsSession(MutterSession):
    """A compositor run with X sockets of its own (with_own_x_sockets) that reads the screen as
    shown."""

    has_screenshot = True
    window_picture = X11DesktopSession.window_picture

    def _bus(self):
        """The compositor's session bus."""
        import dbus  # python3-dbus, only where a desktop is asked over D-Bus
        if not getattr(self, "_connection", None):
            self._connection = dbus.bus.BusConnection(self.bus_address)
        return self._connection


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"  # a zombie holds nothing
    except OSError:
        return True


class GnomeShellSession(OwnSocketsSession):
    """The GNOME shell, headless, on a virtual monitor, in a D-Bus session of its own (also
    standing in for the system bus, where it asks for logind and finds nothing). It starts in its
    overview, which it is told to leave, and reads the screen as shown for us over D-Bus; both
    need its unsafe mode. Its top bar is the panel. Like mutter itself, it shadows every opaque X
    window that has no frame, the output window too (see the user guide)."""

    socket = "wayland-selbrin-gnome"
    fake_dock = False
    shadows_every_window = True

    def start_x_server(self):
        bus = os.path.join(self.root, "gnome-bus")
        shell = ["gnome-shell", "--wayland", "--headless", "--virtual-monitor", f"{SCREEN[0]}x{SCREEN[1]}",
                 "--unsafe-mode", f"--wayland-display={self.socket}"]
        script = ('echo "$DBUS_SESSION_BUS_ADDRESS" > "$0.new" && mv "$0.new" "$0" && '
                  'DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"')
        argv = with_own_x_sockets(["dbus-run-session", "--", "sh", "-c", script, bus, *shell])
        proc = self.start_process("gnome-shell", argv, self.base_env())

        def started():
            display = self.log_match(proc, "gnome-shell", r"Using public X11 display (:\d+)")
            auth = glob.glob(os.path.join(self.runtime_dir, ".mutter-Xwaylandauth.*"))
            if not (display and auth and os.path.exists(bus)):
                return None
            with open(bus) as f:
                return display.group(1), auth[0], f.read().strip()
        self.display, self.xauthority, self.bus_address = wait_until(started, 30, 0.1, "gnome-shell and its X server")
        # Up once it answers and its startup animation is over; then out of the overview it starts in.
        wait_until(self._started_up, 30, 0.1, "gnome-shell's start")
        self.evaluate("Main.overview.hide()")
        wait_until(lambda: self.evaluate("!Main.overview.visible && !Main.overview.animationInProgress"), 10, 0.1,
                   "the overview to close")
        # No banners coming and going beside the window (the first start tells that the screen
        # cannot be locked without the GNOME display manager).
        self.evaluate("Main.messageTray.bannerBlocked = true")

    def _started_up(self):
        import dbus
        try:
            return self.evaluate("!Main.layoutManager._startingUp")
        except dbus.exceptions.DBusException:
            return False  # not on the bus yet

    def evaluate(self, script):
        """The value of a JavaScript expression in the shell."""
        shell = self._bus().get_object("org.gnome.Shell", "/org/gnome/Shell")
        done, result = shell.Eval(script, dbus_interface="org.gnome.Shell")
        if not done:
            raise HarnessError(f"gnome-shell could not evaluate {script!r}: {result}")
        return json.loads(result) if result else None

    def panels(self):
        return [tuple(self.evaluate("[Main.panel.x, Main.panel.y, Main.panel.width, Main.panel.height]"))]

    def screenshot(self, rect=None):
        path = os.path.join(self.root, "shot.png")
        shooter = self._bus().get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot")
        done, _ = shooter.Screenshot(False, False, path, dbus_interface="org.gnome.Shell.Screenshot")
        if not done:
            raise HarnessError("gnome-shell took no screenshot")
        image = Image.from_ppm(subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                                              timeout=20, check=True).stdout)
        return image.crop(rect) if rect else image

    whole_screenshot = screenshot


class KWinSession(OwnSocketsSession):
    """KDE's compositor on a virtual output, in a D-Bus session of its own, with XWayland; no
    Plasma shell, so a dock of another program is the panel. KWin refuses to run while its file
    has a capability (cap_sys_resource) that this machine's bounding set lacks: a copy without it
    runs. It reads the screen as shown for a program whose desktop file lists its screenshot
    interface, which this sandbox gives the Python that runs the test."""

    socket = "wayland-selbrin-kwin"
    backdrop = True  # KWin alone draws no wallpaper: black, on which no shadow would show

    def start_x_server(self):
        kwin = os.path.join(self.root, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), kwin)  # without the file's capability
        os.chmod(kwin, 0o755)
        applications = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(applications)
        # Named as the interpreter's own entry (python3.11.desktop), which it hides: KWin takes
        # the first entry it finds for the program, in no set order.
        python = os.path.realpath(sys.executable)
        with open(os.path.join(applications, os.path.basename(python) + ".desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Screen check\nExec={python}\n"
                    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
        with open(os.path.join(self.config_home, "kdeglobals"), "w") as f:
            f.write("[KDE]\nAnimationDurationFactor=0\n")  # windows appear and go at once
        found = os.path.join(self.root, "kwin-env")
        argv = [kwin, "--virtual", "--xwayland", f"--socket={self.socket}", f"--width={SCREEN[0]}",
                f"--height={SCREEN[1]}", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                f'sh -c "{env_dump(found)}"']  # one argument, which KWin splits
        proc = self.start_process("kwin", with_own_x_sockets(["dbus-run-session", "--", *argv]), self.base_env())
        env = self._wait_env(proc, found, "kwin_wayland")
        self.display, self.xauthority = env["DISPLAY"], env.get("XAUTHORITY")
        self.bus_address = env["DBUS_SESSION_BUS_ADDRESS"]

    def screenshot(self, rect=None):
        import dbus
        x, y, w, h = rect or (0, 0, *SCREEN)
        shooter = self._bus().get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2")
        read_end, write_end = os.pipe()
        try:
            # KWin answers first, then writes the picture: 32-bit pixels, blue first in memory.
            meta = shooter.CaptureArea(x, y, w, h, {"native-resolution": True}, dbus.types.UnixFd(write_end),
                                       dbus_interface="org.kde.KWin.ScreenShot2")
            os.close(write_end)
            write_end = None
            width, height, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
            data = bytearray()
            while len(data) < height * stride:
                chunk = os.read(read_end, height * stride - len(data))
                if not chunk:
                    raise HarnessError("KWin's screenshot ended early")
                data += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        rgb = bytearray()
        for row in range(height):
            pixels, line = data[row * stride:row * stride + width * 4], bytearray(width * 3)
            line[0::3], line[1::3], line[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
            rgb += line
        return Image(width, height, bytes(rgb))

    whole_screenshot = screenshot


def x11_desktop(wm):
    return type("Session", (X11DesktopSession,), {"wm": wm})


class XfwmNoFocusStealingSession(X11DesktopSession):
    """xfwm4 with its prevention of focus stealing on: a new window that the user has not just
    asked for does not get the focus. It reads its settings from xfconf, over the session bus."""

    wm = ["xfwm4", "--compositor=on"]
    needs_bus = True

    def start_window_manager(self):
        folder = os.path.join(self.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfwm4.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<channel name="xfwm4" version="1.0">\n'
                    '  <property name="general" type="empty">\n'
                    '    <property name="prevent_focus_stealing" type="bool" value="true"/>\n'
                    '  </property>\n</channel>\n')
        super().start_window_manager()
        value = self.run("xfconf-query", "-c", "xfwm4", "-p", "/general/prevent_focus_stealing").strip()
        if value != "true":
            raise HarnessError(f"xfwm4's focus-stealing prevention is {value!r}")


class XfceSession(X11DesktopSession):
    """A whole Xfce session on the session bus: xfwm4 with its compositor, the settings daemon,
    the panel in its default layout (a panel along the top edge with menu, task list and clock,
    a dock of launchers along the bottom) and the power manager. Midway through the movie a
    program asks the power manager whether anything inhibits it, as media players do: the movie
    plays on to its end by itself, keeping the keys, and then the main window has them. (At that
    end no key of the user's has come for a while: Qt's request to activate the main window
    carries an old time.)"""

    wm = ["xfwm4", "--compositor=on"]
    needs_bus = True
    fake_dock = False  # the panel is the real one
    mid_play_call = True

    def start_window_manager(self):
        folder = os.path.join(self.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(XFCE_PANEL_LAYOUT, os.path.join(folder, "xfce4-panel.xml"))
        super().start_window_manager()
        for argv in (["xfsettingsd", "--no-daemon"], ["xfce4-panel"], ["xfce4-power-manager", "--no-daemon"]):
            self.start_process(argv[0], argv, self.x_env())
        wait_until(self.panels, 20, 0.1, "the Xfce panels")
        wait_until(lambda: self.bus_name_owned(POWER_MANAGER), 20, 0.1, "the power manager on the bus")
        time.sleep(1)  # the panel's plugins drawn

    def panels(self):
        """The rectangles of the panel's windows (the desktop's own, changing with the clock and
        the task list)."""
        found = self.run("xdotool", "search", "--onlyvisible", "--class", "^xfce4-panel$", check=False).split()
        rects = [self.geometry(int(w)).rect for w in found]
        return [r for r in rects if r[2] > 1 and r[3] > 1]

    def bus_name_owned(self, name):
        out = self.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}", check=False)
        return "boolean true" in out

    def call_mid_play(self):
        self.run("dbus-send", "--session", "--print-reply", f"--dest={POWER_MANAGER}",
                 "/org/freedesktop/PowerManagement/Inhibit", "org.freedesktop.PowerManagement.Inhibit.HasInhibit")


DESKTOPS = [
    # (name, the programs it needs, the session)
    ("no window manager", [], X11DesktopSession),
    ("openbox", ["openbox"], x11_desktop(["openbox"])),
    ("xfwm4", ["xfwm4"], x11_desktop(["xfwm4", "--compositor=on"])),
    ("xfwm4, focus stealing prevented", ["xfwm4", "xfconf-query"], XfwmNoFocusStealingSession),
    ("weston", ["weston", "Xwayland", "weston-screenshooter"], WestonSession),
    ("mutter", ["mutter", "Xwayland", "dbus-run-session"], MutterSession),
    ("Xfce", ["xfwm4", "xfsettingsd", "xfce4-panel", "xfce4-power-manager", "dbus-send", XFCE_PANEL_LAYOUT],
     XfceSession),
    ("GNOME Shell", ["gnome-shell", "Xwayland", "dbus-run-session", "convert"], GnomeShellSession),
    ("KWin", ["kwin_wayland", "Xwayland", "dbus-run-session"], KWinSession),
]


class DesktopTest(PlaybackCase):

    def output_and_main(self, s):
        """(output window, main window): both titled like the program, told apart by size."""
        def probe():
            # Clients, wherever a window manager has put them (in frames of its own).
            found = s.run("xdotool", "search", "--onlyvisible", "--classname", "^selbrin$", check=False).split()
            ours = [(int(w), s.geometry(int(w))) for w in found if s.window_name(int(w)) == MAIN_TITLE]
            output = [w for w, g in ours if (g.width, g.height) == WINDOW[2:]]
            main = [w for w, g in ours if (g.width, g.height) != WINDOW[2:] and not g.override_redirect]
            if not (output and main):
                s.fail_if_ended("the output and the main window")
                return None
            return output, main
        output, main = wait_until(probe, APPEAR, what="the output and the main window")
        return output[0], main[0]

    def test_output_window_on_every_desktop(self):
        for name, needs, session_type in DESKTOPS:
            with self.subTest(desktop=name):
                missing = [p for p in needs if not (os.path.exists(p) if os.path.isabs(p) else shutil.which(p))]
                if missing:
                    self.skipTest(f"{name} is not checked: {', '.join(missing)} not installed")
                label = "desktop-" + re.sub(r"\W+", "-", name)
                with session_type(name=label, accessibility=session_type.needs_bus) as s:
                    self.check_desktop(s)

    def check_desktop(self, s):
        s.write_store(no_mode_switch(WinShowX=WINDOW[0], WinShowY=WINDOW[1], KeyWait=1))
        others = ((("desktop", BACKDROP),) * s.backdrop + (("dock", DOCK),) * s.fake_dock +
                  (("above", ABOVE), ("normal", OTHER)))
        for kind, (x, y, w, h, colour) in others:
            s.start_process(f"window-{kind}", [PYTHON, DESKTOP_WINDOW, kind, str(x), str(y), str(w), str(h), colour,
                                               f"other-{kind}"], s.x_env())
            wait_until(lambda: s.run("xdotool", "search", "--onlyvisible", "--name", f"^other-{kind}$",
                                     check=False).split(), 10, 0.1, f"the {kind} window")
        other = int(s.run("xdotool", "search", "--name", "^other-normal$").split()[0])
        s.focus(other)
        time.sleep(0.5)
        area = (0, 0, WINDOW[0] + WINDOW[2] + RING, WINDOW[1] + WINDOW[3] + RING)
        before = s.whole_screenshot()

        s.start([long_red_movie(s) if s.mid_play_call else fixture(RED_MOVIE, "mpg")])
        wid, main = self.output_and_main(s)
        self.assertEqual(s.geometry(wid).rect, WINDOW, "placement")
        # Black all over, nothing of the dock, the panel or the window kept above showing
        # through, and around it the desktop as it was: no frame, no shadow.
        self.wait_window_pixels(s, WINDOW, (0, 0, 0, 0), BLACK, "the black window above everything",
                                lambda: s.screenshot(WINDOW) if s.has_screenshot else s.window_pixels(wid))
        if s.has_screenshot:
            before = before.crop(area)
            image = s.screenshot(area)
            # (A compositor may redraw its background a level or two off; a shadow is far darker.)
            # Our own main window, centred on the screen, may reach into the ring with its frame;
            # the desktop's panels change by themselves (a clock, our main window's task).
            ours = [framed_rect(s, main), *s.panels()]
            changed = [(a, b) for a, b, at in zip(ring_pixels(image, WINDOW, area), ring_pixels(before, WINDOW, area),
                                                  ring_points(WINDOW, area))
                       if max(abs(x - y) for x, y in zip(a, b)) > 8 and not any(inside(at, r) for r in ours)]
            if s.shadows_every_window:
                # Only darker than before, as a shadow makes it: no frame's own colours.
                changed = [(a, b) for a, b in changed if any(x > y + 8 for x, y in zip(a, b))]
            self.assertEqual(changed[:5], [], f"around the window, {len(changed)} pixels changed: a frame or shadow")
        # (Else nothing here tells: the X stacking order is not what mutter shows; it keeps windows
        # that bypass the window manager in a layer above panels and every other window.)
        self.wait_keyboard(s, wid)
        if s.pointer_moves:
            s.move_pointer(WINDOW[0] + WINDOW[2] // 2, WINDOW[1] + WINDOW[3] // 2)
            wait_until(lambda: s.pointer_image()[2] == 0, 5, 0.1, "a blank pointer over the window")
        # Keys go where the focus is, as a user's do: one starts the movie, the next stops it (or
        # it ends by itself).
        s.run("xdotool", "key", "Return")
        started = time.monotonic()
        self.wait_window_pixels(s, WINDOW, PICTURE, RED, "the picture", lambda: s.window_picture(wid, WINDOW))
        if s.mid_play_call:
            # The movie plays on to its end by itself, holding the keys all the while.
            s.call_mid_play()

            def ended():
                if not is_up(s, wid):
                    return True
                if not self.holds_keyboard(s, wid):
                    time.sleep(0.3)  # (at the end the keys go ahead of the window)
                    if is_up(s, wid):
                        raise HarnessError("the output window lost the keyboard mid-play")
                return False
            wait_until(ended, LONG_SECONDS + END, 0.2, "the movie's end")
            # Gone before its time would be a play cut short; the sound server keeps time.
            self.assertGreater(time.monotonic() - started, LONG_SECONDS - 1, "the movie ended early")
        else:
            s.run("xdotool", "key", "x")
            s.wait_gone(wid, STOP)
        if s.x_focus_follows_program:
            wait_until(lambda: focused_window(s) in (main, *children(s, main)), 5, 0.1,
                       "the focus back on the main window")

    def wait_keyboard(self, s, wid):
        wait_until(lambda: self.holds_keyboard(s, wid), 15, 0.1,
                   "the focus on the output window" if s.x_focus_follows_program else "the keyboard grab")

    def holds_keyboard(self, s, wid):
        if s.x_focus_follows_program:
            return focused_window(s) == wid
        # Under XWayland the keys reach the output window by its keyboard grab.
        return s.run(PYTHON, GRAB_PROBE).strip() == "held"

    def wait_window_pixels(self, s, window, picture, colour, what, shot=None, timeout=APPEAR, wid=None):
        """Waits for the window to show picture in colour; fails at once when window wid goes."""
        kept = {}

        def probe():
            if wid is not None and not is_up(s, wid):
                raise HarnessError(f"the output window went before {what}")
            image = kept["image"] = shot() if shot else s.screenshot(window)
            return screen_matches(image, window, window, picture, colour)
        try:
            wait_until(probe, timeout, 0.1, what)
        except HarnessError as e:
            if "image" not in kept:
                raise
            raise HarnessError(f"{e}: " + describe_mismatch(kept["image"], window, window, picture, colour)) from None


def focused_window(s):
    out = s.run("xdotool", "getwindowfocus", check=False).strip()
    return int(out) if out.isdigit() else None


def children(s, wid):
    out = s.run("xwininfo", "-children", "-id", str(wid), check=False)
    return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M)]


if __name__ == "__main__":
    run_tests(__name__)
