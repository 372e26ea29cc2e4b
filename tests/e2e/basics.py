"""What every part of the end-to-end harness shares: its failure type, its bounded waits, and
where the program under test and the source tree are."""

import os
import select
import time

HERE = os.path.dirname(os.path.abspath(__file__))

COMMAND_TIMEOUT = 20.0  # any one outside command (xdotool, xwininfo, import, the tree dump)
DEFAULT_WAIT = 15.0     # waits for windows, trees and exits, unless a test says otherwise


class HarnessError(AssertionError):
    """A wait ran out or a tool failed: reported as a test failure."""


def wait_until(probe, timeout=DEFAULT_WAIT, interval=0.05, what="condition"):
    """Calls probe() until it returns something true; returns that. Raises HarnessError with
    the last value seen when the deadline passes."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.1f}s waiting for {what} (last seen: {last!r})")
        time.sleep(interval)


def read_line(fd, timeout, proc, what):
    """Reads one line from fd, written by proc, within timeout."""
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise HarnessError(f"timed out waiting for {what}")
        ready, _, _ = select.select([fd], [], [], min(remaining, 0.2))
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise HarnessError(f"{what}: the process closed its end ({proc.poll()})")
            data += chunk
        elif proc.poll() is not None:
            raise HarnessError(f"{what}: the process ended with {proc.returncode}")
    return data.decode().split("\n")[0]


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise HarnessError(f"{name} is not set (ctest sets it; run through ctest or set it by hand)")
    return value


def selbrin_bin():
    # The program starts in the sandbox's HOME: a path relative to here must still name it.
    return os.path.abspath(env_path("SELBRIN_BIN"))


def source_dir():
    return os.environ.get("SELBRIN_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
