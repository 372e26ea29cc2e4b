#!/usr/bin/python3
"""Start-up of the real program under a private X server: About box first, then the main
window and its menus, help, exit, the settings store file after a first start, and the
standard error display for a store the program cannot use."""

import glob
import html
import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, Session, find_all, run_tests, source_dir, texts, wait_until, walk  # noqa: E402
from store_file import HEADER, store_text  # noqa: E402

ABOUT_TITLE = "Selbrin "  # with its trailing blank
MAIN_TITLE = "Selbrin"
ABOUT_SIZE = (242, 161)

# The store file a first start leaves behind: the fourteen values, in load order, as dwords.
FIRST_START_STORE = store_text()


def centred_origin(screen, size):
    return ((screen[0] - size[0]) // 2, (screen[1] - size[1]) // 2)


def visible_items(menu_node):
    """Names of the menu items directly under a menu bar or popup that the user can see."""
    return [child["name"] for child in menu_node["children"]
            if child["role"] == "menu item" and "visible" in child["states"]]


class StartupTest(unittest.TestCase):

    def session(self):
        return Session(name=self.id().rsplit(".", 1)[-1])

    def assert_centred(self, s, wid, size):
        geo = s.geometry(wid)
        self.assertEqual((geo.width, geo.height), size, f"client size of {s.window_name(wid)!r}")
        want = centred_origin(s.root_size(), size)
        self.assertLessEqual(abs(geo.x - want[0]), 1, f"not centred horizontally: {geo}")
        self.assertLessEqual(abs(geo.y - want[1]), 1, f"not centred vertically: {geo}")
        return geo

    def assert_only_window(self, s, wid):
        others = [(hex(w), name, geo) for w, name, geo in s.mapped_toplevels() if w != wid]
        self.assertEqual(others, [], "other windows are on the screen")

    def close_about_to_main(self, s, program):
        about = s.wait_window(ABOUT_TITLE)
        s.key(about, "Return")
        s.wait_gone(about)
        return s.wait_window(MAIN_TITLE)

    def assert_error_display(self, s, program, message, before_closing=None):
        """The standard error display alone on the screen, showing message; Enter ends the
        program with status 0."""
        box = s.wait_window(MAIN_TITLE)
        self.assert_only_window(s, box)
        self.assertEqual(s.find_windows(ABOUT_TITLE, viewable=True), [], "the About box is up")
        tree, labels = s.wait_tree(program, lambda t: [n for n in walk(t) if message in (n["name"], n.get("text"))],
                                   what=f"a text {message!r}")
        self.assertTrue(find_all(tree, role="push button", name="OK"), "no OK button")
        # The error (stop) icon: a red mark, which a plain message box does not have.
        icons = [n for n in find_all(tree, role="image") if n["extents"] and n["extents"][2] > 0]
        self.assertEqual(len(icons), 1, "one icon in the error display")
        reds = s.screenshot().count(icons[0]["extents"], lambda r, g, b: r > 150 and g < 90 and b < 90)
        self.assertGreater(reds, 50, "the icon is not the error icon")
        if before_closing:
            before_closing(s, labels)
        s.key(box, "Return")
        self.assertEqual(program.wait_exit(10), 0)
        return labels

    # -- no argument: About box, then the main window ------------------------------------------

    def test_about_box_comes_first_then_main_window(self):
        with self.session() as s:
            program = s.start()
            about = s.wait_window(ABOUT_TITLE)
            geo = self.assert_centred(s, about, ABOUT_SIZE)
            self.assertEqual(s.find_windows(MAIN_TITLE, viewable=True), [], "main window is already mapped")
            self.assert_only_window(s, about)

            # Its labels are where the box says and carry real ink: the fonts are there.
            tree, _ = s.wait_tree(program, lambda t: find_all(t, role="label", name="Version 0.05"),
                                  what="the About box's labels")
            shot = s.screenshot()
            for text, at in (("Selbrin", (64, 24)), ("Version 0.05", (130, 40)), ("1998/09/20", (148, 56))):
                nodes = find_all(tree, role="label", name=text)
                self.assertEqual(len(nodes), 1, f"label {text!r}: {nodes}")
                x, y, w, h = nodes[0]["extents"]
                self.assertEqual((x - geo.x, y - geo.y), at, f"label {text!r} position")
                self.assertGreater(shot.dark_pixels((x, y, w, h)), 15, f"label {text!r} has no ink")
            ok = find_all(tree, role="push button", name="OK")
            self.assertEqual(len(ok), 1)
            x, y, w, h = ok[0]["extents"]
            self.assertEqual((x - geo.x, y - geo.y, w, h), (95, 132, 75, 25), "OK button")
            self.assertGreater(shot.dark_pixels((x, y, w, h)), 10, "OK button shows no caption")
            self.assertIn("is-default", ok[0]["states"], "OK is not the default button")

            # Escape is bound to no button. (Waiting for nothing to happen needs a pause.)
            s.key(about, "Escape")
            time.sleep(0.5)
            self.assertEqual(s.find_windows(ABOUT_TITLE, viewable=True), [about], "Escape closed the About box")

            # OK is the default button: Enter closes the box, and only then the main window maps.
            s.key(about, "Return")
            s.wait_gone(about)
            main = s.wait_window(MAIN_TITLE)
            self.assertTrue(program.running())
            self.assert_only_window(s, main)

            # The main window is a menu bar over a client area of 205 x 1, centred on the screen.
            _, clients = s.wait_tree(program, lambda t: [n for n in find_all(t, role="frame", name=MAIN_TITLE)
                                                         if "showing" in n["states"]], what="the main window")
            bar = find_all(clients[0], role="menu bar")[0]
            client = [n for n in clients[0]["children"] if n is not bar and "showing" in n["states"]]
            self.assertEqual(len(client), 1, f"the main window's children: {clients[0]['children']}")
            bx, by, bw, bh = bar["extents"]
            cx, cy, cw, ch = client[0]["extents"]
            self.assertEqual((cw, ch), (205, 1), "client area")
            self.assertEqual((cx, cy), (bx, by + bh), "client area not right below the menu bar")
            self.assert_centred(s, main, (205, bh + 1))

    def test_empty_argument_counts_as_none(self):
        with self.session() as s:
            program = s.start([""])
            about = s.wait_window(ABOUT_TITLE)
            self.assertEqual(s.find_windows(MAIN_TITLE, viewable=True), [])
            s.key(about, "Return")
            s.wait_window(MAIN_TITLE)
            self.assertTrue(program.running())

    # -- the menus ---------------------------------------------------------------------------

    def test_menu_bar_shows_file_option_help_only(self):
        with self.session() as s:
            program = s.start()
            main = self.close_about_to_main(s, program)
            tree, bars = s.wait_tree(program, lambda t: find_all(t, role="menu bar", showing=True),
                                     what="the menu bar")
            self.assertEqual(len(bars), 1)
            self.assertEqual(visible_items(bars[0]), ["File", "Option", "Help"])
            for hidden in ("Info", "List", "LevelMeter"):
                for node in find_all(tree, name=hidden):
                    self.assertFalse({"visible", "showing", "enabled"} & set(node["states"]),
                                     f"{hidden!r} can be seen or used: {node['states']}")

            # Each menu, opened by its access key, holds exactly its visible commands.
            for key, items in (("alt+f", ["Open", "Exit"]), ("alt+h", ["Help", "About"])):
                s.key(main, key)
                _, popups = s.wait_tree(program, lambda t: find_all(t, role="popup menu", showing=True),
                                        what=f"the menu opened by {key}")
                self.assertEqual([visible_items(p) for p in popups], [items], key)
                s.key(main, "Escape", "Escape")
                s.wait_tree(program, lambda t: not find_all(t, role="popup menu", showing=True),
                            what=f"the menu opened by {key} to close")
            self.assertTrue(program.running())

    def test_help_opens_contents_page(self):
        links = help_contents_links()
        with self.session() as s:
            program = s.start()
            main = self.close_about_to_main(s, program)
            s.key(main, "alt+h", "h")
            viewer = wait_until(lambda: [w for w, name, _ in s.mapped_toplevels() if w != main and name != MAIN_TITLE],
                                what="the help viewer window")
            self.assertEqual(len(viewer), 1, "one help viewer window")
            # The contents page, and no other, lists every page of the help.
            s.wait_tree(program, lambda t: [v for v in texts(t) if all(link in v for link in links)],
                        what=f"the contents page listing {links}")
            self.assertTrue(program.running())

    def test_exit_ends_with_status_0_and_first_start_writes_defaults(self):
        with self.session() as s:
            self.assertFalse(os.path.exists(s.store_path))
            program = s.start()
            main = self.close_about_to_main(s, program)
            written = s.read_store()
            self.assertEqual(written.decode("utf-8"), FIRST_START_STORE)
            s.key(main, "alt+f", "x")
            self.assertEqual(program.wait_exit(10), 0)
            self.assertEqual(s.read_store(), written, "the store file changed at exit")

    def test_store_lives_in_home_config_without_xdg_config_home(self):
        with self.session() as s:
            program = s.start(env={"XDG_CONFIG_HOME": None})
            s.wait_window(ABOUT_TITLE)
            path = os.path.join(s.home, ".config", "Hastrel", "Selbrin.reg")
            with open(path, encoding="utf-8") as f:
                self.assertEqual(f.read(), FIRST_START_STORE)
            self.assertFalse(os.path.exists(s.store_path))
            self.assertTrue(program.running())

    def test_exit_by_mouse(self):
        with self.session() as s:
            program = s.start()
            self.close_about_to_main(s, program)
            tree, bars = s.wait_tree(program, lambda t: find_all(t, role="menu item", name="File", showing=True),
                                     what="the File menu")
            x, y, w, h = bars[0]["extents"]
            s.click(x + w // 2, y + h // 2)
            _, exits = s.wait_tree(program, lambda t: find_all(t, role="menu item", name="Exit", showing=True),
                                   what="the Exit item")
            x, y, w, h = exits[0]["extents"]
            s.click(x + w // 2, y + h // 2)
            self.assertEqual(program.wait_exit(10), 0)

    def test_close_box_closes_about_box_then_ends_program(self):
        with self.session() as s:
            program = s.start()
            about = s.wait_window(ABOUT_TITLE)
            s.request_close(about)
            s.wait_gone(about)
            main = s.wait_window(MAIN_TITLE)
            s.request_close(main)
            self.assertEqual(program.wait_exit(10), 0)

    # -- a desktop's own Qt style -------------------------------------------------------------

    def test_option_fields_show_their_whole_text_under_a_desktop_style(self):
        # adwaita-qt6's styles have wider frames than the fixed-pixel fields leave room for.
        if not glob.glob("/usr/lib/*/qt6/plugins/styles/adwaita.so"):
            self.skipTest("no desktop style to try (Debian adwaita-qt6)")
        field = (112, 56, 41, 20)  # WinSizeX, which shows "640"
        seen = {}
        with Session(name=self.id().rsplit(".", 1)[-1], accessibility=False) as s:
            for style in (None, "Adwaita-Dark", "Adwaita"):
                program = s.start(env={"QT_STYLE_OVERRIDE": style})
                main = self.close_about_to_main(s, program)
                s.key(main, "alt+o")
                dialog = s.wait_window("Option")
                geo = s.geometry(dialog)
                rect = (geo.x + field[0], geo.y + field[1], field[2], field[3])
                seen[style] = s.wait_screen(lambda image: image.ink_box((0, 0, field[2], field[3])) and image, rect,
                                            what=f"the text of WinSizeX under {style or 'the plain style'}")
                s.key(dialog, "Escape")
                os.kill(program.pid, signal.SIGTERM)
                self.assertEqual(program.wait_exit(10), 0)
        plain = seen[None]
        ink = plain.ink_box((0, 0, field[2], field[3]))
        self.assertGreater(ink[2], 12, f"'640' is not all there even in the plain style: {ink}")
        for style in ("Adwaita-Dark", "Adwaita"):
            self.assertTrue(seen[style].rgb == plain.rgb,
                            f"WinSizeX under {style} (its text at {seen[style].ink_box((0, 0, field[2], field[3]))}, "
                            f"plain {ink})")

    # -- a store file the program cannot use --------------------------------------------------

    def test_wrong_typed_value_shows_standard_error_and_ends(self):
        with self.session() as s:
            s.write_store(HEADER + '"WinShowX"="ab"\n')
            before = s.read_store()
            program = s.start()
            message = "'WinShowX' のﾃﾞｰﾀ型が不正です."
            self.assert_error_display(s, program, message, before_closing=self.assert_inked)
            self.assertEqual(s.read_store(), before, "the store file was changed")

    def assert_inked(self, s, labels):
        """The message renders with real glyphs: ink across most of its label."""
        x, y, w, h = labels[0]["extents"]
        shot = s.screenshot()
        ink = shot.ink_box((x, y, w, h))
        self.assertIsNotNone(ink, "the message shows no ink")
        self.assertGreater(ink[2], w // 2, f"the message's ink {ink} covers too little of {labels[0]['extents']}")
        self.assertGreater(shot.dark_pixels((x, y, w, h)), 100)

    def test_unparseable_store_is_left_untouched(self):
        with self.session() as s:
            garbage = b"not a registry file\n\x00\xff[broken\n\"WinShowX\"=dword:zz\n"
            s.write_store(garbage)
            listing = sorted(os.listdir(os.path.dirname(s.store_path)))
            program = s.start()
            self.assert_error_display(s, program, "'WinShowX' の設定に失敗しました.")
            self.assertEqual(s.read_store(), garbage)
            # No half-written replacement is left beside it (a lock file may stay).
            added = set(os.listdir(os.path.dirname(s.store_path))) - set(listing)
            self.assertEqual({name for name in added if not name.endswith(".lock")}, set())


def help_contents_links():
    """The link texts of the help's contents page, from the help pages in the sources."""
    path = os.path.join(source_dir(), "resources", "help", "index.html")
    with open(path, encoding="utf-8") as f:
        links = [html.unescape(re.sub(r"<[^>]+>", "", text)).strip()
                 for text in re.findall(r"<a\s[^>]*>(.*?)</a>", f.read(), re.S | re.I)]
    if not links:
        raise HarnessError(f"{path} links to no page")
    return links


if __name__ == "__main__":
    run_tests(__name__)
