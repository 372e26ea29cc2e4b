#!/usr/bin/python3
"""What `cmake --install` lays out, and where the help viewer takes its pages from: the program
run from the build tree opens the source tree's pages, an installed one the pages installed
beside it. The file the viewer really opens is read from an strace of the program. And the
launch feedback the desktop entry asks for (StartupNotify) is ended by the program itself."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_checks import check_desktop_files, help_page_opened, source_dir, startup_notification_messages  # noqa: E402,E501
from harness import run_command  # noqa: E402


class InstallLayoutTest(unittest.TestCase):

    def test_build_tree_program_opens_the_source_tree_help(self):
        opened = help_page_opened(self, os.environ["SELBRIN_BIN"])
        self.assertEqual(opened, {os.path.join(source_dir(), "resources", "help", "index.html")})

    def test_installed_layout_and_its_help(self):
        with tempfile.TemporaryDirectory(prefix="selbrin-install-") as prefix:
            run_command(["cmake", "--install", os.environ["SELBRIN_BUILD_DIR"], "--prefix", prefix], timeout=120)
            share = os.path.join(prefix, "share")
            self.assertTrue(os.access(os.path.join(prefix, "bin", "selbrin"), os.X_OK))
            help_dir = os.path.join(share, "selbrin", "help")
            self.assertEqual(sorted(os.listdir(help_dir)),
                             sorted(os.listdir(os.path.join(source_dir(), "resources", "help"))))
            check_desktop_files(self, share)
            opened = help_page_opened(self, os.path.join(prefix, "bin", "selbrin"))
            self.assertEqual(opened, {os.path.join(help_dir, "index.html")})

    def test_startup_notification_ends_when_the_first_window_shows(self):
        # What a launcher waits for before it stops the busy pointer: "remove" for its id.
        startup_id = "selbrin-e2e-launch_TIME4242"
        messages = startup_notification_messages(self, os.environ["SELBRIN_BIN"], startup_id)
        self.assertEqual(messages, [f"remove: ID={startup_id}"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
