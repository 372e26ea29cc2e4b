#!/usr/bin/python3
"""The order of the program's libraries: the libraries it names first (cmake/StartupOrder.cmake)
make the dynamic loader's lookups shorter, and change neither which libraries load nor where any
symbol binds. Compared with startup_order_reference, the same program without that list."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import run_tests  # noqa: E402

BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([^']+)'(?: \[(\S+)\])?")


def needed(binary):
    out = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(\S+)\]", out)


def loader_trace(binary):
    """What the loader did for `binary --version`: its list of libraries, and every binding as
    (library looking up, symbol, version, library it bound to), the binary itself named "program"."""
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, LD_DEBUG="scopes,bindings", LD_DEBUG_OUTPUT=os.path.join(folder, "trace"))
        subprocess.run([binary, "--version"], env=env, stdout=subprocess.DEVNULL, check=True, timeout=60)
        text = "".join(open(os.path.join(folder, name)).read() for name in os.listdir(folder))
    program = lambda path: "program" if path == binary else path  # noqa: E731
    scope = [program(path) for path in re.search(r"scope 0: (.*)", text).group(1).split()]
    bindings = {(program(m[1]), m[3], m[4], program(m[2])) for m in BINDING.finditer(text)}
    return scope, bindings


def lookup_steps(scope, bindings):
    """Libraries passed over, summed over the lookups: what a lookup costs."""
    place = {library: i for i, library in enumerate(scope)}
    return sum(place[definer] for _, _, _, definer in bindings if definer in place)


class StartupLibrariesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.program = os.path.realpath(os.environ["SELBRIN_BIN"])
        cls.reference = os.path.join(os.environ["SELBRIN_BUILD_DIR"], "tests", "startup_order_reference")
        cls.ordered = loader_trace(cls.program)
        cls.natural = loader_trace(cls.reference)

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
        # About half as many on Debian 12: 2.5 million steps against 4.7.
        self.assertLess(lookup_steps(*self.ordered), 0.7 * lookup_steps(*self.natural))


if __name__ == "__main__":
    run_tests(__name__)
