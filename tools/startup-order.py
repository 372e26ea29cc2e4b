#!/usr/bin/env python3
"""Prints the libraries to name first in the executable's list, for cmake/StartupOrder.cmake.

Usage: tools/startup-order.py BINARY [COUNT]

BINARY is a build of the program without that list (the test build's
tests/startup_order_reference). At start the dynamic loader looks each symbol up along one list of
every library loaded, in the order the executable names them and then breadth first; a lookup
costs about one step per library before the one that defines the symbol. This runs BINARY
--version with LD_DEBUG=scopes,bindings, takes the COUNT libraries (default 30) whose lookups
cost most, each with every library before it that defines a symbol of the same name (so that no
symbol comes to bind elsewhere), and prints them in their present order. A library the loader
could not find by its name alone (one outside ldconfig's cache, as libpulsecommon is) cannot be
named by the executable: a candidate that needs one is left out.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

# Names every library defines for itself; they are never looked up across libraries.
LINKER_SYMBOLS = {"__bss_start", "_edata", "_end", "_init", "_fini"}
BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([^']+)'(?: \[(\S+)\])?")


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
    """Libraries passed over, per library bound to: what its lookups cost."""
    place = {library: i for i, library in enumerate(scope)}
    steps = collections.Counter()
    for _, _, _, definer in bindings:
        if definer in place:
            steps[definer] += place[definer]
    return steps


def defined_symbols(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        # Type A: the library's version names, not symbols.
        if len(fields) >= 3 and fields[1] not in "Aa" and fields[2] not in LINKER_SYMBOLS:
            names.add(fields[2].split("@")[0])
    return names


def main():
    binary = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    scope, bindings = loader_trace(binary)
    place = {library: i for i, library in enumerate(scope)}
    cost = lookup_steps(scope, bindings)
    defines = {library: defined_symbols(library) for library in scope[1:]}
    cached = set(re.findall(r"=> (\S+)", subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout))
    cached = {os.path.realpath(path) for path in cached}
    early = set()
    for candidate, _ in cost.most_common(count):
        if candidate == scope[0]:
            continue
        group = {candidate}
        while True:
            more = {other for library in group for other in scope[1:place[library]]
                    if other not in group and defines[library] & defines[other]}
            if not more:
                break
            group |= more
        if all(os.path.realpath(library) in cached for library in group):
            early |= group
    for library in sorted(early, key=place.get):
        print(os.path.basename(library))


if __name__ == "__main__":
    main()
