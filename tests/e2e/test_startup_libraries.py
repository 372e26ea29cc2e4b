#!/usr/bin/python3
"""The order of the program's libraries: the libraries it names first (cmake/StartupOrder.cmake)
make the dynamic loader's lookups shorter, and change neither which libraries load nor where any
symbol binds. Compared with startup_order_reference, the same program without that list."""

import importlib.util
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import run_tests, source_dir  # noqa: E402

# The loader's trace is read as the tool that computes the list reads it.
_source = importlib.util.spec_from_file_location("startup_order", os.path.join(source_dir(), "tools", "startup-order.py"))
startup_order = importlib.util.module_from_spec(_source)
_source.loader.exec_module(startup_order)


def needed(binary):
    out = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(\S+)\]", out)


def lookup_steps(trace):
    return sum(startup_order.lookup_steps(*trace).values())


class StartupLibrariesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.program = os.path.realpath(os.environ["SELBRIN_BIN"])
        cls.reference = os.path.join(os.environ["SELBRIN_BUILD_DIR"], "tests", "startup_order_reference")
        cls.ordered = startup_order.loader_trace(cls.program)
        cls.natural = startup_order.loader_trace(cls.reference)

    def test_program_names_libraries_first(self):
        self.assertNotEqual(needed(self.program), needed(self.reference))

    def test_same_libraries_load(self):
        self.assertEqual(sorted(self.ordered[0][1:]), sorted(self.natural[0][1:]))

    def test_every_symbol_binds_where_it_did(self):
        ordered, natural = self.ordered[1], self.natural[1]
        self.assertGreater(len(natural), 10000)
        self.assertEqual(sorted(ordered - natural)[:20], [])
        self.assertEqual(sorted(natural - ordered)[:20], [])

    def test_lookups_pass_over_fewer_libraries(self):
        # Under half as many on Debian 12: 2.27 million steps against 4.70.
        self.assertLess(lookup_steps(self.ordered), 0.7 * lookup_steps(self.natural))


if __name__ == "__main__":
    run_tests(__name__)
