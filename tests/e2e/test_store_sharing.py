#!/usr/bin/python3
"""The settings file shared by two running copies of the real program, and the kinds of file a
user may have in its place: errors silenced in each copy all stay silenced, options saved in one
copy are not undone by the other's save; a linked store file is written through to the file it
names, a read-only one is never written, an unreadable one is told on standard error with its
line, and what a killed writer left behind is gone after the next start. And the Error window is
never on the X server under another name."""

import os
import re
import shutil
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (HarnessError, Session, find_all, run_tests, selbrin_bin, source_dir, wait_until,  # noqa: E402
                     walk)
from store_file import HEADER, store_text, stored_value  # noqa: E402

MAIN_TITLE = "Selbrin"
ABOUT_TITLE = "Selbrin "  # with its trailing blank
ERROR_TITLE = "Error"
OPTION_TITLE = "Option"
SILENCE = "以後このエラーを表示しない"
ERROR_LINE1 = {2: "非対応の画面モードです", 4: "ムービーがWindowサイズ以上です"}

def fixture(name):
    return os.path.join(source_dir(), "tests", "fixtures", name)


def x_request_streams(trace_path):
    """What a traced program sent on each of its X connections: the bytes of its write and
    writev calls (strace -xx) per file descriptor, for the descriptors that open with an X
    connection set-up (little-endian, protocol 11)."""
    streams = {}
    with open(trace_path, encoding="latin-1") as f:
        for line in f:
            match = re.match(r"^\d+\s+writev?\((\d+), (.*)", line)
            if match:
                chunks = re.findall(r'"((?:\\x[0-9a-f]{2})*)"', match.group(2))
                data = b"".join(bytes.fromhex(chunk.replace("\\x", "")) for chunk in chunks)
                streams.setdefault(int(match.group(1)), bytearray()).extend(data)
    return [bytes(data) for data in streams.values() if data[:4] == b"l\x00\x0b\x00"]


def texts_until_mapped(trace_path, window):
    """The 8-bit property values a traced program set on window, in order, up to the request
    that maps it. The requests are found by their fixed fields (ChangeProperty with the window
    and an 8-bit format whose length agrees with its data; MapWindow with the window), which a
    stream of pictures and icons in between does not need to be parsed for."""
    wid = struct.pack("<I", window)
    change = re.compile(rb"\x12[\x00-\x02]..(?=" + re.escape(wid) + rb")", re.S)
    mapped = b"\x08\x00\x02\x00" + wid
    for stream in x_request_streams(trace_path):
        end = stream.find(mapped)
        if end < 0:
            continue
        texts = []
        for match in change.finditer(stream, 0, end):
            at = match.start()
            length = struct.unpack_from("<H", stream, at + 2)[0] * 4
            count = struct.unpack_from("<I", stream, at + 20)[0]
            if stream[at + 16] == 8 and length == 24 + (count + 3) // 4 * 4:
                texts.append(stream[at + 24:at + 24 + count].decode("utf-8", errors="replace"))
        return texts
    raise HarnessError(f"no map of window {window:#x} in the trace")


class StoreSharingTest(unittest.TestCase):

    def session(self):
        return Session(name=self.id().rsplit(".", 1)[-1])

    # -- one copy's windows among the other's ---------------------------------------------------

    @staticmethod
    def mapped_with_title(s, wid, title):
        """True for a mapped window of that title; a window that is gone meanwhile is not one."""
        try:
            return s.window_name(wid) == title and s.geometry(wid).viewable
        except HarnessError:
            return False

    def window_of(self, s, program, title, timeout=20.0):
        """The one mapped window titled title that belongs to program (both copies' windows have
        the same titles)."""
        def probe():
            out = s.run("xdotool", "search", "--all", "--pid", str(program.pid), "--name",
                        "^" + re.escape(title) + "$", check=False)
            ids = [int(w) for w in out.split() if self.mapped_with_title(s, int(w), title)]
            if not ids and not program.running():
                raise HarnessError(f"selbrin ended ({program.proc.returncode}) while waiting for {title!r}")
            return ids
        ids = wait_until(probe, timeout, what=f"a window {title!r} of process {program.pid}")
        self.assertEqual(len(ids), 1, f"windows {title!r} of process {program.pid}")
        return ids[0]

    def start_to_main(self, s):
        program = s.start()
        about = self.window_of(s, program, ABOUT_TITLE)
        s.key(about, "Return")
        s.wait_gone(about)
        return program, self.window_of(s, program, MAIN_TITLE)

    def wait_store(self, s, probe, what):
        wait_until(lambda: probe(s.read_store().decode("utf-8")), timeout=10.0, what=what)

    # -- two copies ---------------------------------------------------------------------------

    def error_window(self, s, program, code):
        window = self.window_of(s, program, ERROR_TITLE)
        s.wait_tree(program, lambda t: find_all(t, role="label", name=ERROR_LINE1[code], showing=True),
                    what=f"error {code} in process {program.pid}")
        return window

    def silence(self, s, program, window):
        s.key(window, "space")  # the check box holds the focus
        s.wait_tree(program, lambda t: [n for n in find_all(t, role="check box", name=SILENCE)
                                        if "checked" in n["states"]], what="the ticked check box")
        # Both copies' error windows stand at the same place: the keys, not a click, reach this one.
        s.key(window, "Tab", "Return")
        s.wait_gone(window)

    def test_errors_silenced_in_two_copies_all_stay_silenced(self):
        with self.session() as s:
            # The first copy: a movie larger than its window (error 4). The file is then set
            # for the second: a screen mode this screen does not have (error 2). Both have read
            # ErrorFlag 0 before either silences anything.
            s.write_store(store_text(WinSizeX=200, WinSizeY=150, DirectDrawUse=0))
            first = s.start([fixture("pattern-320x240.mpg")])
            first_error = self.error_window(s, first, 4)
            s.write_store(store_text(DirectDrawUse=1))
            second = s.start([fixture("red-200x150.mpg")])
            second_error = self.error_window(s, second, 2)

            self.silence(s, first, first_error)
            self.wait_store(s, lambda t: stored_value(t, "ErrorFlag") == 0x10, "ErrorFlag 0x10")
            self.silence(s, second, second_error)
            self.wait_store(s, lambda t: stored_value(t, "ErrorFlag") == 0x14, "ErrorFlag 0x14")
            text = s.read_store().decode("utf-8")
            self.assertEqual(stored_value(text, "ErrorFlag"), 0x14, text)
            self.assertEqual(stored_value(text, "DirectDrawUse"), 1, "the other values as they were")
            self.assertTrue(first.running() and second.running())

    def option_dialog(self, s, program, main):
        s.key(main, "alt+o")
        dialog = self.window_of(s, program, OPTION_TITLE)
        s.wait_tree(program, lambda t: [n for n in find_all(t, role="dialog", name=OPTION_TITLE)
                                        if "showing" in n["states"]], what="the Option dialog's widgets")
        return dialog

    def focused_field(self, s, program, caption):
        s.wait_tree(program, lambda t: [n for n in find_all(t, role="text", name=caption) if "focused" in n["states"]],
                    what=f"the focus on {caption}")

    def test_options_saved_in_two_copies_keep_each_others_changes(self):
        with self.session() as s:
            first, first_main = self.start_to_main(s)
            second, second_main = self.start_to_main(s)
            # Both dialogs are open at once; each user changes one value (OK, Cancel, then the fields).
            first_dialog = self.option_dialog(s, first, first_main)
            second_dialog = self.option_dialog(s, second, second_main)
            s.key(first_dialog, "Tab", "Tab")
            self.focused_field(s, first, "Window表示X座標")
            s.key(first_dialog, "Home")
            s.type_text(first_dialog, "12  ")
            s.key(second_dialog, "Tab", "Tab", "Tab")
            self.focused_field(s, second, "Window表示Y座標")
            s.key(second_dialog, "Home")
            s.type_text(second_dialog, "34  ")

            s.key(first_dialog, "Return")
            s.wait_gone(first_dialog)
            self.wait_store(s, lambda t: stored_value(t, "WinShowX") == 12, "the first copy's WinShowX")
            s.key(second_dialog, "Return")
            s.wait_gone(second_dialog)
            self.wait_store(s, lambda t: stored_value(t, "WinShowY") == 34, "the second copy's WinShowY")
            text = s.read_store().decode("utf-8")
            self.assertEqual((stored_value(text, "WinShowX"), stored_value(text, "WinShowY")), (12, 34), text)

            # The second copy now shows the first one's change too.
            dialog = self.option_dialog(s, second, second_main)
            tree = s.accessible_tree(second)
            texts = {n["name"]: n.get("text") for n in find_all(tree, role="text")}
            self.assertEqual((texts.get("Window表示X座標"), texts.get("Window表示Y座標")), ("12  ", "34  "), texts)
            s.request_close(dialog)  # the close box: Cancel, nothing saved
            s.wait_gone(dialog)
            text = s.read_store().decode("utf-8")
            self.assertEqual((stored_value(text, "WinShowX"), stored_value(text, "WinShowY")), (12, 34), text)

    # -- the error window's title ---------------------------------------------------------------

    def test_the_error_window_is_named_error_from_the_moment_it_is_made(self):
        """Every name the X server ever holds for the Error window, up to its map, read from the
        program's own requests (a watcher on the server would see only some of them)."""
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        with Session(name=self.id().rsplit(".", 1)[-1], accessibility=False) as s:
            s.write_store(store_text(WinSizeX=200, WinSizeY=150, DirectDrawUse=0))
            trace = os.path.join(s.logs, "x-requests.trace")
            program = s.start(["-f", "-qq", "-xx", "-e", "trace=write,writev", "-s", "1000000", "-o", trace,
                               selbrin_bin(), fixture("pattern-320x240.mpg")],
                              binary=shutil.which("strace"))
            try:
                window = s.wait_window(ERROR_TITLE, timeout=40.0)
            except HarnessError:
                if "Operation not permitted" in program.log():
                    self.skipTest("this machine does not let strace trace a program")
                raise
            texts = texts_until_mapped(trace, window)
            self.assertIn("Error", texts)
            self.assertNotIn(MAIN_TITLE, texts, f"the window was named after the program first: {texts}")

    # -- kinds of store file --------------------------------------------------------------------

    def test_store_file_kinds(self):
        partial = store_text({"WinShowX": 7}, complete=False)
        cases = (
            # what, how it is made, the start's error message (None: it starts), what must hold after
            ("a link to a file elsewhere", "link", None),
            ("a read-only file missing values", "read-only", "'WinShowY' の設定に失敗しました."),
            ("a file with a bad line 4", "bad line", "'WinShowX' の設定に失敗しました."),
            ("a temporary file a killed writer left", "left temporary", None),
        )
        for what, kind, message in cases:
            with self.subTest(what), self.session() as s:
                folder = os.path.dirname(s.store_path)
                os.makedirs(folder)
                elsewhere = os.path.join(s.home, "dotfiles", "selbrin.reg")
                if kind == "link":
                    os.makedirs(os.path.dirname(elsewhere))
                    with open(elsewhere, "w") as f:
                        f.write(partial)
                    os.symlink(elsewhere, s.store_path)
                elif kind == "read-only":
                    s.write_store(partial)
                    os.chmod(s.store_path, 0o444)
                elif kind == "bad line":
                    s.write_store(HEADER + '"WinShowX"=dword:0x7\n')
                else:
                    s.write_store(store_text())
                    with open(s.store_path + ".tmp", "w") as f:
                        f.write(store_text()[:40])
                before = s.read_store()

                program = s.start()
                if message is None:
                    about = self.window_of(s, program, ABOUT_TITLE)
                else:
                    box = self.window_of(s, program, MAIN_TITLE)
                    s.wait_tree(program, lambda t: [n for n in walk(t) if message in (n["name"], n.get("text"))],
                                what=f"the message {message!r}")
                    s.key(box, "Return")
                    self.assertEqual(program.wait_exit(10), 0)
                    self.assertEqual(s.read_store(), before, "the file was written")

                if kind == "link":
                    self.assertTrue(os.path.islink(s.store_path), "the link was replaced")
                    with open(elsewhere) as f:
                        text = f.read()
                    self.assertEqual((stored_value(text, "WinShowX"), stored_value(text, "Play32")), (7, 0), text)
                    self.assertEqual(os.listdir(os.path.dirname(elsewhere)), ["selbrin.reg"])
                elif kind == "read-only":
                    self.assertEqual(os.stat(s.store_path).st_mode & 0o777, 0o444)
                elif kind == "bad line":
                    log = program.log()
                    self.assertIn(s.store_path, log)
                    self.assertIn("line 4", log)
                if message is None:
                    s.key(about, "Return")
                    self.window_of(s, program, MAIN_TITLE)
                left = {name for name in os.listdir(folder) if not name.endswith(".lock")}
                self.assertEqual(left, {"Selbrin.reg"})


if __name__ == "__main__":
    run_tests(__name__)
