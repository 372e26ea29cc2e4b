#!/usr/bin/python3
"""The Option dialog of the real program under a private X server, driven by key presses and
clicks: it comes up modal and filled from the settings, what the user types reaches the store
file, the next playback uses the new window and movie rectangles, a movie area that sticks out
of the window is cut back after a message, and Escape, Cancel and the close box change nothing."""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, Session, find_all, is_popup, run_tests, source_dir, wait_until, walk  # noqa: E402
from store_file import DEFAULTS, store_text  # noqa: E402

ABOUT_TITLE = "Selbrin "  # with its trailing blank
MAIN_TITLE = "Selbrin"
OPTION_TITLE = "Option"
OPTION_SIZE = (317, 219)
CLAMP_MESSAGE = "Movie領域がWindowからはみでています。"

# The eight fields by the caption of their label (which is what a screen reader calls them),
# with their place in the dialog and the setting each shows.
FIELDS = (
    ("WinShowX", "Window表示X座標", (112, 8), "WinShowX"),
    ("WinShowY", "Window表示Y座標", (112, 32), "WinShowY"),
    ("WinSizeX", "Window Xサイズ", (112, 56), "WinSizeX"),
    ("WinSizeY", "Window Yサイズ", (112, 80), "WinSizeY"),
    ("MovShowX", "Movie表示X座標", (264, 8), "MovieShowX"),
    ("MovShowY", "Movie表示Y座標", (264, 32), "MovieShowY"),
    ("MovSizeX", "Movie Xサイズ", (264, 56), "MovieSizeX"),
    ("MovSizeY", "Movie Yサイズ", (264, 80), "MovieSizeY"),
)
MOVIE_FIELDS = ("MovShowX", "MovShowY", "MovSizeX", "MovSizeY")

BOXES = (
    ("AutoFlag", "Movie設定自動", (176, 104), "MovieAuto"),
    ("KeyWaitFlag", "キー入力待ち再生", (40, 104), "KeyWait"),
    ("AfterKeyFlag", "再生後キー入力待ち", (40, 128), "AfterKey"),
    ("DirectDrawUse", "DirectDrawを使用", (176, 128), "DirectDrawUse"),
    ("Play32bits", "32bits colorで再生", (176, 152), "Play32"),
)

CAPTION = {name: caption for name, caption, _, _ in FIELDS + BOXES}
BOX_NAMES = {name for name, _, _, _ in BOXES}


def field_text(number):
    """What a number looks like in a field: its digits filled up with blanks to four positions."""
    return str(number).ljust(4)


def is_red(r, g, b):
    return r > 200 and g < 60 and b < 60


def is_black(r, g, b):
    return r < 40 and g < 40 and b < 40


class OptionsTest(unittest.TestCase):

    def session(self):
        return Session(name=self.id().rsplit(".", 1)[-1])

    # -- getting to the dialog ----------------------------------------------------------------

    def start_to_main(self, s, store=None):
        if store is not None:
            s.write_store(store_text(store))
        program = s.start()
        about = s.wait_window(ABOUT_TITLE)
        s.key(about, "Return")
        s.wait_gone(about)
        return program, s.wait_window(MAIN_TITLE)

    def open_by_key(self, s, program, main):
        s.key(main, "alt+o")
        return self.wait_dialog(s, program)

    def wait_dialog(self, s, program):
        """The Option window once it is up and its widgets can be read: (window, tree node)."""
        dialog = s.wait_window(OPTION_TITLE)
        _, nodes = s.wait_tree(program, lambda t: [n for n in find_all(t, role="dialog", name=OPTION_TITLE)
                                                   if "showing" in n["states"]],
                               what="the Option dialog's widgets")
        self.assertEqual(len(nodes), 1, "one Option dialog on the screen")
        return dialog, nodes[0]

    def read_dialog(self, s, program):
        _, node = self.wait_dialog(s, program)
        return node

    # -- reading the dialog -------------------------------------------------------------------

    def controls(self, node, role):
        """The dialog's controls of a role, by accessible name."""
        found = {}
        for n in find_all(node, role=role):
            self.assertNotIn(n["name"], found, f"two {role}s named {n['name']!r}")
            found[n["name"]] = n
        return found

    def field_texts(self, node):
        """The eight fields' texts (every position, blanks included), by field name."""
        texts = self.controls(node, "text")
        return {name: texts[caption]["text"] for name, caption, _, _ in FIELDS}

    def box_states(self, node):
        boxes = self.controls(node, "check box")
        return {name: "checked" in boxes[caption]["states"] for name, caption, _, _ in BOXES}

    def control(self, node, name):
        """A field or check box by its name in the program, or a button by its caption."""
        if name in BOX_NAMES:
            return self.controls(node, "check box")[CAPTION[name]]
        if name in CAPTION:
            return self.controls(node, "text")[CAPTION[name]]
        return self.controls(node, "push button")[name]

    def centre_of(self, node):
        x, y, w, h = node["extents"]
        return x + w // 2, y + h // 2

    def click_control(self, s, node, name):
        s.click(*self.centre_of(self.control(node, name)))

    def wait_focus(self, s, program, name):
        """Waits until the named control has the keyboard focus; returns the dialog node."""
        def focused(tree):
            dialogs = [n for n in find_all(tree, role="dialog", name=OPTION_TITLE) if "showing" in n["states"]]
            if dialogs and "focused" in self.control(dialogs[0], name)["states"]:
                return dialogs[0]
            return None
        return s.wait_tree(program, focused, what=f"the focus on {name}")[1]

    def assert_shows(self, node, values):
        """The dialog shows these settings: each field its number, each box its boolean."""
        self.assertEqual(self.field_texts(node),
                         {name: field_text(values[setting]) for name, _, _, setting in FIELDS})
        self.assertEqual(self.box_states(node), {name: bool(values[setting]) for name, _, _, setting in BOXES})

    def assert_movie_fields_enabled(self, node, enabled):
        texts, labels = self.controls(node, "text"), self.controls(node, "label")
        for name in MOVIE_FIELDS:
            caption = CAPTION[name]
            for kind, n in (("field", texts[caption]), ("label", labels[caption])):
                self.assertEqual("enabled" in n["states"], enabled, f"{kind} {caption!r}: {n['states']}")

    def wait_store(self, s, values, what):
        """Waits until the store file holds exactly these values, then checks it byte for byte."""
        want = store_text(values).encode("utf-8")
        try:
            wait_until(lambda: os.path.exists(s.store_path) and s.read_store() == want, timeout=10, what=what)
        except HarnessError:
            pass  # the comparison below shows the difference
        self.assertEqual(s.read_store().decode("utf-8", errors="replace"), want.decode("utf-8"), what)

    def type_field(self, s, dialog, typed):
        """Types over the focused field from its first position."""
        s.key(dialog, "Home")
        s.type_text(dialog, typed)

    def assert_centred(self, s, dialog):
        """The dialog is 317 x 219 in the middle of the screen; returns its geometry."""
        geo = s.geometry(dialog)
        self.assertEqual((geo.width, geo.height), OPTION_SIZE)
        root = s.root_size()
        self.assertLessEqual(abs(geo.x - (root[0] - OPTION_SIZE[0]) // 2), 1, f"not centred: {geo}")
        self.assertLessEqual(abs(geo.y - (root[1] - OPTION_SIZE[1]) // 2), 1, f"not centred: {geo}")
        return geo

    def other_windows(self, s, known):
        """Viewable top-level windows of the program besides the known ones (popups left out)."""
        return [(w, geo) for w, _, geo in s.mapped_toplevels() if w not in known and not is_popup(s, w, geo)]

    # -- the tests ----------------------------------------------------------------------------

    def test_typed_options_are_saved_and_the_next_playback_uses_them(self):
        stored = dict(DEFAULTS, WinShowX=12, WinShowY=-8, WinSizeX=800, WinSizeY=600, MovieShowX=16,
                      MovieShowY=9, MovieSizeX=768, MovieSizeY=576, AfterKey=1, Play32=1, ErrorFlag=0x10000)
        with self.session() as s:
            program, main = self.start_to_main(s, stored)
            dialog, node = self.open_by_key(s, program, main)

            # The modal Option dialog, centred, filled from the settings, OK focused, the movie
            # fields off while placement is automatic.
            geo = self.assert_centred(s, dialog)
            self.assertIn("_NET_WM_STATE_MODAL", s.run("xprop", "-id", str(dialog), "_NET_WM_STATE"))
            for name, caption, at, _ in FIELDS:
                x, y, w, h = self.control(node, name)["extents"]
                self.assertEqual((x - geo.x, y - geo.y, w, h), at + (41, 20), f"field {name} ({caption})")
            for name, caption, at, _ in BOXES:
                # A check box tells the screen reader where its mark and caption are drawn,
                # which may be a pixel inside the box itself.
                x, y, _, _ = self.control(node, name)["extents"]
                self.assertLessEqual(abs(x - geo.x - at[0]) + abs(y - geo.y - at[1]), 1,
                                     f"check box {name} ({caption}) at {(x - geo.x, y - geo.y)}")
            self.assert_shows(node, stored)
            self.assertIn("focused", self.control(node, "OK")["states"])
            self.assert_movie_fields_enabled(node, False)

            # Manual placement, by a click on its box: the movie fields come on.
            self.click_control(s, node, "AutoFlag")
            s.wait_tree(program, lambda t: [n for n in find_all(t, role="check box", name=CAPTION["AutoFlag"])
                                            if "checked" not in n["states"]], what="Movie設定自動 to be unticked")
            node = self.read_dialog(s, program)
            self.assert_movie_fields_enabled(node, True)

            # On round the tab order from the box to the first field: the other four boxes, OK,
            # Cancel, then the eight fields, typed over one after the other.
            s.key(dialog, *["Tab"] * 5)
            self.wait_focus(s, program, "OK")
            s.key(dialog, "Tab", "Tab")
            self.wait_focus(s, program, "WinShowX")
            typed = [("WinShowX", "100 "), ("WinShowY", "  50"), ("WinSizeX", "320 "), ("WinSizeY", "240 "),
                     ("MovShowX", "40  "), ("MovShowY", "30  "), ("MovSizeX", "240 "), ("MovSizeY", "120 ")]
            for index, (name, text) in enumerate(typed):
                if index:
                    s.key(dialog, "Tab")
                self.type_field(s, dialog, text)
            # On to the boxes: untick "再生後キー入力待ち" and "DirectDrawを使用" with the space bar.
            s.key(dialog, "Tab", "Tab", "Tab", "space", "Tab", "space")
            node = self.wait_focus(s, program, "DirectDrawUse")
            self.assertEqual(self.field_texts(node), dict(typed))
            wanted_boxes = {"AutoFlag": False, "KeyWaitFlag": False, "AfterKeyFlag": False, "DirectDrawUse": False,
                            "Play32bits": True}
            self.assertEqual(self.box_states(node), wanted_boxes)
            self.assertEqual(s.read_store(), store_text(stored).encode(), "saved before OK")

            # Enter presses OK: the thirteen values are saved, ErrorFlag stays as it was.
            s.key(dialog, "Return")
            s.wait_gone(dialog)
            saved = dict(stored, WinShowX=100, WinShowY=50, WinSizeX=320, WinSizeY=240, MovieShowX=40,
                         MovieShowY=30, MovieSizeX=240, MovieSizeY=120, MovieAuto=0, KeyWait=0, AfterKey=0,
                         DirectDrawUse=0, Play32=1)
            self.wait_store(s, saved, "the store after OK")

            # The next playback: the output window over the typed window rectangle, the movie
            # over the typed movie rectangle inside it.
            self.play_through_open(s, program, main, window=(100, 50, 320, 240), movie=(40, 30, 240, 120))
            self.assertTrue(program.running())
            self.wait_store(s, saved, "the store after playing")

    def test_escape_cancel_and_the_close_box_change_nothing(self):
        with self.session() as s:
            program, main = self.start_to_main(s)
            first_start = s.read_store()
            self.assertEqual(first_start, store_text(DEFAULTS).encode())

            # Option by a click on its menu item.
            tree = s.wait_tree(program, lambda t: find_all(t, role="menu item", name="Option", showing=True),
                               what="the Option menu item")[1]
            s.click(*self.centre_of(tree[0]))
            dialog, node = self.wait_dialog(s, program)
            self.assert_shows(node, DEFAULTS)

            # Modal: the main window (which it covers) takes no keys, so its menu stays shut.
            s.key(main, "alt+f")
            # Escape is bound to no button. (Waiting for nothing to happen needs a pause.)
            s.key(dialog, "Escape")
            time.sleep(0.5)
            self.assertEqual(s.find_windows(OPTION_TITLE, viewable=True), [dialog], "the dialog went away")
            tree = s.accessible_tree(program)
            self.assertEqual(find_all(tree, role="popup menu", showing=True), [], "a menu opened under the dialog")
            node = self.read_dialog(s, program)
            self.assert_shows(node, DEFAULTS)

            # Edits, then Cancel (clicked): nothing is saved.
            self.edit_some(s, program, dialog, node)
            self.click_control(s, node, "Cancel")
            s.wait_gone(dialog)
            time.sleep(0.5)
            self.assertEqual(s.read_store(), first_start, "Cancel changed the store")

            # The next run shows the settings again, not the edits; the close box cancels too.
            dialog, node = self.open_by_key(s, program, main)
            self.assert_shows(node, DEFAULTS)
            self.edit_some(s, program, dialog, node)
            s.request_close(dialog)
            s.wait_gone(dialog)
            time.sleep(0.5)
            self.assertEqual(s.read_store(), first_start, "the close box changed the store")
            dialog, node = self.open_by_key(s, program, main)
            self.assert_shows(node, DEFAULTS)

            # And OK with nothing edited saves the same values again.
            s.key(dialog, "Return")
            s.wait_gone(dialog)
            self.wait_store(s, DEFAULTS, "the store after OK")
            self.assertTrue(program.running())

    def edit_some(self, s, program, dialog, node):
        """Types into a field and flips two boxes, and sees the edits in the dialog."""
        self.click_control(s, node, "WinSizeX")
        self.wait_focus(s, program, "WinSizeX")
        self.type_field(s, dialog, "999")
        self.click_control(s, node, "DirectDrawUse")
        self.click_control(s, node, "AutoFlag")

        def edited(tree):
            dialogs = [n for n in find_all(tree, role="dialog", name=OPTION_TITLE) if "showing" in n["states"]]
            if not dialogs:
                return None
            boxes = self.box_states(dialogs[0])
            if self.field_texts(dialogs[0])["WinSizeX"] == "999 " and not boxes["DirectDrawUse"] \
                    and not boxes["AutoFlag"]:
                return dialogs[0]
            return None
        s.wait_tree(program, edited, what="the edits in the dialog")

    def test_movie_area_outside_the_window_is_cut_back_after_a_message(self):
        with self.session() as s:
            program, main = self.start_to_main(s)
            first_start = s.read_store()
            dialog, node = self.open_by_key(s, program, main)

            # From OK back through the boxes to "Movie設定自動": untick it with the space bar,
            # then back on to the movie X position.
            s.key(dialog, *["shift+Tab"] * 5)
            self.wait_focus(s, program, "AutoFlag")
            s.key(dialog, "space")
            s.key(dialog, *["shift+Tab"] * 4)
            node = self.wait_focus(s, program, "MovShowX")
            self.assertFalse(self.box_states(node)["AutoFlag"])
            self.type_field(s, dialog, "100")

            # Window 640 x 480, movie at 100,0 and 640 x 480: OK brings the message instead,
            # with the dialog off the screen and nothing saved yet.
            s.key(dialog, "Return")
            s.wait_gone(dialog)
            tree, labels = s.wait_tree(program, lambda t: [n for n in walk(t) if CLAMP_MESSAGE in
                                                           (n["name"], n.get("text")) and "showing" in n["states"]],
                                       what="the message about the movie area")
            self.assertTrue(find_all(tree, role="push button", name="OK", showing=True), "no OK in the message box")
            self.assertEqual(s.find_windows(OPTION_TITLE, viewable=True), [], "the dialog is still up")
            boxes = self.other_windows(s, {main})
            self.assertEqual(len(boxes), 1, f"windows besides the main window: {boxes}")
            self.assertEqual(s.window_name(boxes[0][0]), MAIN_TITLE, "the message box's title")
            self.assertEqual(s.read_store(), first_start, "saved while the message is up")

            # Enter closes it; the dialog comes back with the width cut to 540 and the user's
            # other edits as they were.
            s.key(boxes[0][0], "Return")
            s.wait_gone(boxes[0][0])
            dialog, node = self.wait_dialog(s, program)
            self.assert_centred(s, dialog)
            corrected = dict(DEFAULTS, MovieShowX=100, MovieSizeX=540, MovieAuto=0)
            self.assert_shows(node, corrected)
            self.assertEqual(s.read_store(), first_start, "saved before the second OK")

            # Enter again: nothing left to cut, 540 is saved.
            s.key(dialog, "Return")
            s.wait_gone(dialog)
            self.wait_store(s, corrected, "the store after the second OK")
            self.assertEqual([w for w, _ in self.other_windows(s, {main})], [], "a window came up after OK")
            self.assertTrue(program.running())

    def play_through_open(self, s, program, main, window, movie):
        """Plays the red fixture through File > Open and checks the output window and picture."""
        path = os.path.join(s.home, "red.avi")
        shutil.copy(os.path.join(source_dir(), "tests", "fixtures", "red-200x150.avi"), path)
        s.key(main, "alt+f", "o")
        chooser = s.wait_window("Open")
        s.wait_tree(program, lambda t: [n for n in find_all(t, role="text", name="File name:") if "focused" in n["states"]],
                    what="the file name field of the Open dialog")
        s.type_text(chooser, path)
        s.key(chooser, "Return")

        # The output window: the one new top-level window.
        found = wait_until(lambda: self.other_windows(s, {main, chooser}), what="the output window")
        self.assertEqual(len(found), 1, f"new windows: {found}")
        output, geo = found[0]
        self.assertEqual(geo.rect, window, "the output window's rectangle")

        # The picture fills the movie rectangle but its last column and row, which stay black
        # like the rest of the window. Seen while the two-second movie plays.
        mx, my, mw, mh = movie
        picture = (window[0] + mx, window[1] + my, mw - 1, mh - 1)
        margin = 8
        around = (window[0] - margin, window[1] - margin, window[2] + 2 * margin, window[3] + 2 * margin)

        def red_box(shot):
            xs, ys = [], []
            for y in range(shot.height):
                for x in range(shot.width):
                    if is_red(*shot.pixel(x, y)):
                        xs.append(x)
                        ys.append(y)
            if not xs:
                return None
            return (min(xs) + around[0], min(ys) + around[1], max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

        seen = {"boxes": []}

        def picture_up(shot):
            seen["shot"] = shot
            box = red_box(shot)
            if box not in seen["boxes"]:
                seen["boxes"].append(box)
            return box == picture
        try:
            s.wait_screen(picture_up, rect=around, timeout=10, what=f"the red picture at {picture}")
        except HarnessError:
            self.fail(f"the red picture is not at {picture}; red seen at (in turn): {seen['boxes']}")
        shot = seen["shot"]
        local = (picture[0] - around[0], picture[1] - around[1], picture[2], picture[3])
        area = picture[2] * picture[3]
        self.assertGreaterEqual(shot.count(local, is_red), area * 98 // 100, "the picture is not solid red")
        inside = (margin, margin, window[2], window[3])
        black = shot.count(inside, is_black)
        self.assertGreaterEqual(black, (window[2] * window[3] - area) * 98 // 100,
                                "the window around the picture is not black")

        # The movie ends and the window goes (no key wait after playing).
        s.wait_gone(output, timeout=15)


if __name__ == "__main__":
    run_tests(__name__)
