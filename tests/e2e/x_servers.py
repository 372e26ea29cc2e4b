"""Sessions on other X servers than Xvfb: Xorg with the dummy video driver, Xwayland on a
headless Wayland compositor, and weston with the XWayland it starts itself."""

import os
import shutil

from harness import HarnessError, Session, source_dir, wait_until


XORG = "/usr/lib/xorg/Xorg"
XORG_DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so"


class XorgDummySession(Session):
    """Xorg with the dummy video driver (tests/fixtures/xorg-dummy.conf): real RandR CRTCs, two
    monitors side by side. Xorg needs root here."""

    def start_x_server(self):
        config = os.path.join(self.root, "xorg.conf")
        shutil.copyfile(os.path.join(source_dir(), "tests", "fixtures", "xorg-dummy.conf"), config)
        self.start_display_server("xorg", [XORG, "-displayfd", "{fd}", "-noreset", "-nolisten", "tcp", "-config",
                                           config, "-logfile", os.path.join(self.logs, "xorg-server.log")],
                                  self.base_env(), timeout=20.0)


def _start_weston(session, socket, *options):
    """weston, headless, on its Wayland socket in the session's runtime folder."""
    return session.start_process("weston", ["weston", "--backend=headless-backend.so", f"--socket={socket}",
                                            "--width=1280", "--height=1024", "--idle-time=0", *options],
                                 session.base_env())


class XwaylandSession(Session):
    """Xwayland on a headless Wayland compositor (weston), as in a Wayland desktop session."""

    socket = "wayland-selbrin-e2e"

    def start_x_server(self):
        compositor = _start_weston(self, self.socket)
        path = os.path.join(self.runtime_dir, self.socket)

        def ready():
            if compositor.poll() is not None:
                raise HarnessError(f"weston ended ({compositor.returncode})")
            return os.path.exists(path)
        wait_until(ready, 10.0, 0.05, "weston's socket")
        self.start_display_server("xwayland", ["Xwayland", "-displayfd", "{fd}", "-noreset", "-nolisten", "tcp"],
                                  dict(self.base_env(), WAYLAND_DISPLAY=self.socket), timeout=20.0)


class WestonSession(Session):
    """Headless weston with the XWayland it starts for X clients as the session's X server, and
    its own X window manager; the outside tools reach weston too (WAYLAND_DISPLAY)."""

    socket = "wayland-selbrin-e2e"

    def weston_options(self):
        return ["--xwayland", "--use-pixman"]

    def start_x_server(self):
        compositor = _start_weston(self, self.socket, *self.weston_options())
        self.display = wait_until(lambda: self.log_match(compositor, "weston", r"xserver listening on display (:\d+)"),
                                  20, 0.1, "weston's X server").group(1)

    def x_env(self):
        return dict(super().x_env(), WAYLAND_DISPLAY=self.socket)

    def wayland_env(self):
        """What a program started in the session adds to its environment to be a Wayland client."""
        return {"QT_QPA_PLATFORM": None, "XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": self.socket}
