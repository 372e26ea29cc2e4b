"""Checks shared by the install and package tests: the desktop files under a share/ folder, which
help page a program really opens, and whether it ends the desktop's launch feedback."""

import ctypes
import email.utils
import gzip
import os
import re
import subprocess
import threading
import time

import xlib
from harness import Session, run_command, source_dir, wait_until  # noqa: F401 (source_dir is re-exported)

APP_ID = "jp.hastrel.Selbrin"
# The entry that offers Selbrin for movies under "Open With", named to come after other players.
OPEN_WITH_ID = "~" + APP_ID + ".OpenWith"
MIME_TYPES = {"video/x-msvideo", "video/avi", "video/msvideo", "video/quicktime", "video/mpeg", "video/x-mpeg"}
ICON_SIZES = (16, 32, 48, 64, 128, 256)


def opened_files(strace_log, name):
    """Paths of the files called `name` that the program opened successfully."""
    found = set()
    with open(strace_log, errors="replace") as f:
        for line in f:
            m = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", [^)]*\) = (-?\d+)', line)
            if m and int(m.group(2)) >= 0 and os.path.basename(m.group(1)) == name:
                found.add(os.path.normpath(m.group(1)))
    return found


def plain_session(name):
    """A session for an installed program as a desktop without extras starts it: no session bus
    (and none started for it), no sound server, no accessibility."""
    return Session(name=name, accessibility=False, bus=False, sound=False)


def help_page_opened(test, binary):
    """Starts binary with no argument, goes past the About box, opens Help > Help and returns the
    contents pages the program opened; then ends it with File > Exit."""
    with plain_session(test.id().rsplit(".", 1)[-1]) as s:
        log = os.path.join(s.root, "strace.log")
        app = s.start(binary=binary, wrap=["strace", "-qq", "-e", "trace=open,openat", "-o", log])
        about = s.wait_window("Selbrin ", timeout=60)
        s.key(about, "Return")
        main = s.wait_window("Selbrin")
        s.menu(main, "alt+h", "h")
        viewer = s.wait_window("Selbrin ヘルプ")
        s.wait_focus(viewer)  # the viewer activates itself; only then can the main window have the keys
        s.menu(main, "alt+f", "x")
        test.assertEqual(app.wait_exit(30), 0, app.log())
        return opened_files(log, "index.html")


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def check_desktop_files(test, share):
    """The desktop entry, metainfo file, icons and manual page under a share/ folder."""
    desktop = os.path.join(share, "applications", APP_ID + ".desktop")
    open_with = os.path.join(share, "applications", OPEN_WITH_ID + ".desktop")
    metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
    run_command(["desktop-file-validate", desktop, open_with])
    run_command(["appstreamcli", "validate", "--no-net", metainfo])
    entry = desktop_entry(desktop)
    test.assertEqual(entry["Exec"], "selbrin %f")
    test.assertEqual(entry["Name"], "Selbrin")
    test.assertIn("Comment[ja]", entry)
    test.assertIn("Comment", entry)
    test.assertIn("AudioVideo", entry["Categories"].split(";"))
    test.assertEqual(entry.get("StartupNotify"), "true")
    # The movie types come with the Open With entry alone, out of the menus and last in KDE's order;
    # it starts the program as the menu entry does.
    test.assertNotIn("MimeType", entry)
    offered = desktop_entry(open_with)
    test.assertLessEqual(MIME_TYPES, set(offered.pop("MimeType").rstrip(";").split(";")))
    test.assertEqual((offered.pop("NoDisplay"), offered.pop("InitialPreference")), ("true", "0"))
    test.assertEqual(offered, entry)
    # The icon the entry names is in the hicolor theme at every size, each drawn from the scalable
    # one exactly as tools/make-icons.sh draws it.
    icon = entry["Icon"]
    test.assertEqual(icon, APP_ID)
    svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", icon + ".svg")
    test.assertTrue(os.path.isfile(svg), svg)
    for size in ICON_SIZES:
        png = os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", icon + ".png")
        test.assertTrue(os.path.isfile(png), png)
        identify = run_command(["identify", "-format", "%w %h", png]).stdout
        test.assertEqual(identify, f"{size} {size}", png)
        drawn = subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size), svg],
                               capture_output=True, check=True, timeout=60).stdout
        differ = subprocess.run(["compare", "-metric", "AE", png, "png:-", "null:"], input=drawn,
                                capture_output=True, timeout=60)
        test.assertEqual(differ.stderr.strip(), b"0", f"{png} is not the SVG drawn at {size} px")
    with open(metainfo, encoding="utf-8") as f:
        xml = f.read()
    test.assertIn(f"<id>{APP_ID}</id>", xml)
    test.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', xml)
    test.assertNotIn("@", re.sub(r"<!--.*?-->", "", xml, flags=re.S), "a placeholder left unfilled")
    test.assertIn('<url type="homepage">https://', xml)
    screenshots = re.findall(r"<image[^>]*>https://[^<]*/screenshots/([^<]*)</image>", xml)
    test.assertEqual(sorted(screenshots), sorted(os.listdir(os.path.join(source_dir(), "docs", "screenshots"))))
    # The releases the software centre lists are the changelog's, newest first.
    releases = re.findall(r'<release version="([^"]+)" date="([^"]+)"', xml)
    test.assertEqual(releases, changelog_releases(os.path.join(share, "doc", "selbrin", "changelog.gz")))
    test.assertEqual(releases[0][0], "0.05")
    test.assertTrue(os.path.isfile(os.path.join(share, "doc", "selbrin", "copyright")))
    # The manual page, compressed, renders without a warning.
    man = os.path.join(share, "man", "man1", "selbrin.1.gz")
    rendered = run_command(["man", "--warnings", "-E", "UTF-8", "-l", man],
                           env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_STDERR="1"))
    test.assertEqual(rendered.stderr, "")
    for heading in ("SYNOPSIS", "KEYS AND CLICKS", "DISPLAY MODE SWITCH", "FILES", "EXIT STATUS"):
        test.assertIn(heading, rendered.stdout)
    test.assertIn("Hastrel/Selbrin.reg", rendered.stdout)


def changelog_releases(path):
    """(version, date) of each entry of a Debian changelog, newest first."""
    with gzip.open(path, "rt", encoding="utf-8") as f:
        text = f.read()
    versions = re.findall(r"^selbrin \(([^)]+)\) ", text, re.M)
    dates = [email.utils.parsedate_to_datetime(d).date().isoformat()
             for d in re.findall(r"^ -- .+?  (.+)$", text, re.M)]
    return list(zip(versions, dates))


class _RootListener:
    """Collects the startup-notification messages sent to the root window of a display
    (_NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO client messages, 20 bytes each, a message
    ending with a NUL), through Xlib itself."""

    def __init__(self, display_name):
        x = xlib.x11
        self.display = xlib.open_display(display_name)
        self.begin, self.more = (xlib.atom(self.display, name)
                                 for name in ("_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"))
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), xlib.PROPERTY_CHANGE_MASK)
        x.XSync(self.display, 0)
        self.messages, self._partial, self._stop = [], {}, threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        event = xlib.XEvent()
        while not self._stop.is_set():
            if not xlib.x11.XPending(self.display):
                time.sleep(0.02)
                continue
            xlib.x11.XNextEvent(self.display, ctypes.byref(event))
            m = event.xclient
            if m.type != xlib.CLIENT_MESSAGE or m.message_type not in (self.begin, self.more):
                continue
            chunk = bytes(m.data.b)
            text = (b"" if m.message_type == self.begin else self._partial.get(m.window, b"")) + chunk
            if b"\0" in text:
                self.messages.append(text.split(b"\0", 1)[0].decode())
                self._partial.pop(m.window, None)
            else:
                self._partial[m.window] = text

    def close(self):
        self._stop.set()
        self._thread.join(5)
        xlib.x11.XCloseDisplay(self.display)


def startup_notification_messages(test, binary, startup_id):
    """Starts binary with no argument as a launcher does (DESKTOP_STARTUP_ID in its environment),
    waits for its first window and returns the startup-notification messages it sent."""
    with plain_session(test.id().rsplit(".", 1)[-1]) as s:
        listener = _RootListener(s.display)
        try:
            app = s.start(binary=binary, env={"DESKTOP_STARTUP_ID": startup_id})
            about = s.wait_window("Selbrin ", timeout=60)
            wait_until(lambda: listener.messages, 10, 0.05, "a startup-notification message")
            time.sleep(0.3)  # anything sent right after the first message
            s.key(about, "Return")
            main = s.wait_window("Selbrin")
            s.menu(main, "alt+f", "x")
            test.assertEqual(app.wait_exit(30), 0, app.log())
            return list(listener.messages)
        finally:
            listener.close()
