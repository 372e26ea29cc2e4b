"""Checks shared by the install and package tests: the desktop files under a share/ folder, and
which help page a program really opens."""

import os
import re

from xsession import XSession, run

APP_ID = "jp.hastrel.Selbrin"
MIME_TYPES = {"video/x-msvideo", "video/avi", "video/msvideo", "video/quicktime", "video/mpeg", "video/x-mpeg"}
ICON_SIZES = (32, 64, 128, 256)


def source_dir():
    return os.environ.get("SELBRIN_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))


def opened_files(strace_log, name):
    """Paths of the files called `name` that the program opened successfully."""
    found = set()
    with open(strace_log, errors="replace") as f:
        for line in f:
            m = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", [^)]*\) = (-?\d+)', line)
            if m and int(m.group(2)) >= 0 and os.path.basename(m.group(1)) == name:
                found.add(os.path.normpath(m.group(1)))
    return found


def help_page_opened(test, binary):
    """Starts binary with no argument, goes past the About box, opens Help > Help and returns the
    contents pages the program opened; then ends it with File > Exit."""
    with XSession(test.id().rsplit(".", 1)[-1]) as s:
        log = s.path("strace.log")
        app = s.start([binary], strace_log=log)
        about = s.wait_window("Selbrin ", timeout=60, program=app)
        s.key(about, "Return")
        main = s.wait_window("Selbrin", program=app)
        s.menu(main, "alt+h", "h")
        viewer = s.wait_window("Selbrin ヘルプ", program=app)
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
    metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
    run(["desktop-file-validate", desktop])
    run(["appstreamcli", "validate", "--no-net", metainfo])
    entry = desktop_entry(desktop)
    test.assertEqual(entry["Exec"], "selbrin %f")
    test.assertEqual(entry["Name"], "Selbrin")
    test.assertIn("Comment[ja]", entry)
    test.assertIn("Comment", entry)
    test.assertLessEqual(MIME_TYPES, set(entry["MimeType"].rstrip(";").split(";")))
    test.assertIn("AudioVideo", entry["Categories"].split(";"))
    # The icon the entry names is in the hicolor theme at every size, and scalable.
    icon = entry["Icon"]
    test.assertEqual(icon, APP_ID)
    for size in ICON_SIZES:
        png = os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", icon + ".png")
        test.assertTrue(os.path.isfile(png), png)
        identify = run(["identify", "-format", "%w %h", png]).stdout
        test.assertEqual(identify, f"{size} {size}", png)
    test.assertTrue(os.path.isfile(os.path.join(share, "icons", "hicolor", "scalable", "apps", icon + ".svg")))
    with open(metainfo, encoding="utf-8") as f:
        xml = f.read()
    test.assertIn(f"<id>{APP_ID}</id>", xml)
    test.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', xml)
    test.assertIn('<release version="0.05"', xml)
    # The manual page, compressed, renders without a warning.
    man = os.path.join(share, "man", "man1", "selbrin.1.gz")
    rendered = run(["man", "--warnings", "-E", "UTF-8", "-l", man],
                   env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_STDERR="1"))
    test.assertEqual(rendered.stderr, "")
    for heading in ("SYNOPSIS", "KEYS AND CLICKS", "DISPLAY MODE SWITCH", "FILES", "EXIT STATUS"):
        test.assertIn(heading, rendered.stdout)
    test.assertIn("Hastrel/Selbrin.reg", rendered.stdout)
