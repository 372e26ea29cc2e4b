"""The program's settings store file (a registry export, Hastrel/Selbrin.reg under
XDG_CONFIG_HOME) as the tests and the benchmark write and read it: its fourteen values with their
defaults, in the order the program loads them, which is also the order a first start writes them in.

    store_text()                                  # the file a first start leaves behind
    store_text(DirectDrawUse=0, ErrorFlag=0x16)   # all fourteen, these two changed
    store_text({"DirectDrawUse": 0}, complete=False)   # this value alone
"""

import re
import types

HEADER = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Hastrel\\Selbrin]\n"

DEFAULTS = types.MappingProxyType({
    "WinShowX": 0, "WinShowY": 0, "WinSizeX": 640, "WinSizeY": 480,
    "MovieShowX": 0, "MovieShowY": 0, "MovieSizeX": 640, "MovieSizeY": 480,
    "MovieAuto": 1, "KeyWait": 0, "AfterKey": 0, "DirectDrawUse": 1, "ErrorFlag": 0, "Play32": 0,
})


def store_text(values=None, complete=True, **more):
    """The store file holding values (a dict, and/or as keywords) as dwords: with every other
    value at its default, in load order; or, complete=False, those values alone, in their order
    (the program fills in the others at start-up)."""
    values = dict(values or {}, **more)
    unknown = set(values) - set(DEFAULTS)
    if unknown:
        raise ValueError(f"no such settings: {sorted(unknown)}")
    items = {**DEFAULTS, **values}.items() if complete else values.items()
    return HEADER + "".join(f'"{name}"=dword:{value & 0xFFFFFFFF:08x}\n' for name, value in items) + "\n"


def stored_value(text, name):
    """The dword value name holds in a store file's text, or None."""
    match = re.search(rf'^"{name}"=dword:([0-9a-f]{{8}})$', text, re.M)
    return int(match.group(1), 16) if match else None
