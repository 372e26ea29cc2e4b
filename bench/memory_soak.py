#!/usr/bin/python3
"""Memory soak: the real program plays a short movie many times in one run, and its memory is
sampled as it goes, to tell growth that levels off from growth that does not.

    bench/memory_soak.py                        # 1000 plays through File > Open
    bench/memory_soak.py --plays 300 --mode cancel   # the file dialog opened and cancelled
    bench/memory_soak.py --wrap "heaptrack -o /tmp/soak"  # under a heap profiler, killed at the end

Each play is what a user does: File > Open (Alt+F, O), the movie's path typed into the
dialog's file name field, Enter; the output window comes up and goes when the movie has ended
by itself. "--mode cancel" opens the dialog and closes it with Escape, playing nothing;
"--mode drop" plays the movie by dropping it on the main window (XDND, as a file manager
does), without the dialog. The program runs in the e2e tests' sandbox (tests/e2e/harness.py):
a private Xvfb, PulseAudio null sink, HOME and settings of its own.

Every --every plays (and before the first) it samples the program's RSS and PSS
(/proc/PID/smaps_rollup), its open files, threads, and the X resources the X server holds for
it (XRes). At the end it prints the table and a verdict: the growth per play over the second
half of the run (least squares over the samples there). The exit status is 1 when that growth
is above --limit (KB per play), 2 when the run could not be completed.
"""

import argparse
import ctypes
import os
import shlex
import shutil
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import xlib  # noqa: E402
from harness import (MAIN_TITLE, HarnessError, Session, drop_file, is_popup, past_about_box,  # noqa: E402
                     wait_until)
from store_file import store_text  # noqa: E402

DIALOG_TITLE = "Open"
# The shortest movie of the fixtures: 0.76 s of red, no sound.
DEFAULT_MOVIE = os.path.join(SOURCE, "tests", "fixtures", "red-720x480-4x3.mpg")
STORE = store_text({"DirectDrawUse": 0}, complete=False)
PLAY_TIMEOUT = 30.0


# ---------------------------------------------------------------------------------------------
# what the process holds

def proc_figures(pid):
    """RSS and PSS in KB, open files, threads, CPU seconds so far (all threads)."""
    rollup = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, value = line.partition(":")
            parts = value.split()
            if len(parts) == 2 and parts[1] == "kB":
                rollup[key] = int(parts[0])
    with open(f"/proc/{pid}/status") as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime
    return {"rss": rollup.get("Rss", 0), "pss": rollup.get("Pss", 0),
            "fds": len(os.listdir(f"/proc/{pid}/fd")), "threads": threads, "cpu": cpu}


class XResources:
    """How many X resources (windows, pixmaps, GCs, pictures, ...) the X server holds for a
    process, and the bytes of its pixmaps, through the X-Resource extension."""

    def __init__(self, display):
        self.dpy = None
        try:
            self.xres = xlib.xres()
        except OSError:
            return
        self.dpy = xlib.open_display(display)

    def of(self, pid):
        """(resources, pixmap KB) summed over the process's connections, or None."""
        if not self.dpy:
            return None
        query = xlib.XResClientSelector(0, xlib.XRES_CLIENT_PID_MASK)
        count = ctypes.c_long()
        ids = ctypes.POINTER(xlib.XResClientIdValue)()
        # This call gives Success (0); the older ones below give true.
        if self.xres.XResQueryClientIds(self.dpy, 1, ctypes.byref(query), ctypes.byref(count), ctypes.byref(ids)):
            return None
        clients = [ids[i].selector.client for i in range(count.value) if self.xres.XResGetClientPid(ids[i]) == pid]
        self.xres.XResClientIdsDestroy(count, ids)
        resources = pixmap_bytes = 0
        for client in clients:
            types = ctypes.POINTER(xlib.XResType)()
            ntypes = ctypes.c_int()
            if self.xres.XResQueryClientResources(self.dpy, client, ctypes.byref(ntypes), ctypes.byref(types)):
                resources += sum(types[i].count for i in range(ntypes.value))
                xlib.x11.XFree(types)
            size = ctypes.c_ulong()
            if self.xres.XResQueryClientPixmapBytes(self.dpy, client, ctypes.byref(size)):
                pixmap_bytes += size.value
        return resources, pixmap_bytes // 1024

    def close(self):
        if self.dpy:
            xlib.x11.XCloseDisplay(self.dpy)
            self.dpy = None


def find_program_pid(root_pid, binary):
    """The pid of the program itself: root_pid, or under --wrap the descendant running binary."""
    wanted = os.path.realpath(binary)
    todo = [root_pid]
    while todo:
        pid = todo.pop()
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == wanted:
                return pid
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                todo += [int(p) for p in f.read().split()]
        except OSError:
            continue
    return None


# ---------------------------------------------------------------------------------------------
# driving the program

class Driver:
    def __init__(self, session, program, main, movie):
        self.s, self.program, self.main, self.movie = session, program, main, movie
        self.maps = session.record_maps()
        self.seen = 0
        self.shown = []
        self.retries = 0  # Opens whose keys had to be sent again

    def _new_events(self):
        events = self.maps.events()
        fresh, self.seen = events[self.seen:], len(events)
        return fresh

    def _wait_event(self, accept, what, timeout=PLAY_TIMEOUT):
        """The first new map/unmap event accept(kind, window) takes."""
        deadline = time.monotonic() + timeout
        while True:
            for kind, window in self._new_events():
                if accept(kind, window):
                    return window
            if not self.program.running():
                raise HarnessError(f"selbrin ended (status {self.program.proc.returncode}) waiting for {what}")
            if time.monotonic() >= deadline:
                raise HarnessError(f"timed out after {timeout:.0f}s waiting for {what}")
            time.sleep(0.01)

    def _mapped_titled(self, title):
        return lambda kind, window: kind == "map" and window != self.main and self.s.window_name(window) == title

    def open_dialog(self):
        # Keys typed the moment the output window has gone can reach the main window before Qt
        # has made it the active window again: Alt+F then only lights up the menu bar and O
        # picks Option. A user is never that quick; the soak takes a moment, and tries again
        # (Escape closes whatever the keys opened instead) should it still happen.
        for attempt in range(3):
            time.sleep(0.1)
            self._new_events()
            self.s.key(self.main, "alt+f", "o")
            try:
                return self._wait_event(self._mapped_titled(DIALOG_TITLE), "the file dialog", timeout=5.0)
            except HarnessError:
                if not self.program.running() or attempt == 2:
                    raise
                self.retries += 1
                self.s.run("xdotool", "key", "Escape")  # to whatever has the focus
                time.sleep(0.3)
                self.s.key(self.main, "Escape")

    def play_through_dialog(self):
        dialog = self.open_dialog()
        self.s.focus(dialog)
        self.s.run("xdotool", "type", "--delay", "2", self.movie)
        self.s.run("xdotool", "key", "Return")
        self._wait_output_window_cycle()

    def cancel_dialog(self):
        dialog = self.open_dialog()
        self.s.key(dialog, "Escape")
        self._wait_event(lambda kind, window: kind == "unmap" and window == dialog, "the dialog to close")

    def play_by_drop(self):
        self._new_events()
        drop_file(self.s.display, self.main, self.movie)
        self._wait_output_window_cycle()

    def _is_output_window(self, kind, window):
        # Qt titles its popups (the name field's completions) with the program's name too.
        if not self._mapped_titled(MAIN_TITLE)(kind, window):
            return False
        try:
            return not is_popup(self.s, window, self.s.geometry(window))
        except HarnessError:  # gone already
            return False

    def _wait_output_window_cycle(self):
        output = self._wait_event(self._is_output_window, "the output window")
        up = time.monotonic()
        self._wait_event(lambda kind, window: kind == "unmap" and window == output, "the movie to end")
        self.shown.append(time.monotonic() - up)

    def shown_ms(self):
        """The median time the output window was up over the plays since the last call, in ms:
        a movie that plays to its end is up about as long as it lasts."""
        times, self.shown = sorted(self.shown), []
        return round(times[len(times) // 2] * 1000) if times else None


# ---------------------------------------------------------------------------------------------
# the run

def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    if n < 2:
        return None
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / sxx if sxx else None


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--plays", type=int, default=1000, help="how many plays (default 1000)")
    parser.add_argument("--every", type=int, default=50, help="sample every N plays (default 50)")
    parser.add_argument("--mode", choices=("open", "cancel", "drop"), default="open",
                        help="open: File > Open and play (default); cancel: the dialog opened and cancelled; "
                             "drop: the movie dropped on the main window")
    parser.add_argument("--movie", default=DEFAULT_MOVIE, help="the movie played (default: %(default)s)")
    parser.add_argument("--selbrin", default=os.environ.get("SELBRIN_BIN") or os.path.join(SOURCE, "build", "selbrin"),
                        help="the program (default: $SELBRIN_BIN or build/selbrin)")
    parser.add_argument("--wrap", default="", help='a command the program runs under, e.g. "heaptrack -o FILE"')
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="a variable for the program's environment (again for more), e.g. MALLOC_ARENA_MAX=2")
    parser.add_argument("--limit", type=float, default=5.0,
                        help="the growth per play, in KB of RSS over the second half, above which the verdict "
                             "is a failure (default 5)")
    parser.add_argument("--csv", help="also write the samples to this file")
    return parser.parse_args(argv)


def run(args):
    binary = os.path.abspath(args.selbrin)
    if not os.access(binary, os.X_OK):
        sys.exit(f"no program at {binary}: build it first (tools/setup.sh) or name it with --selbrin")
    os.environ["SELBRIN_BIN"] = binary
    samples = []
    started = time.monotonic()
    # A key held a moment too long must not repeat into the output window.
    with Session(accessibility=False, name="memory-soak", key_repeat=False) as s:
        s.write_store(STORE)
        # The movie is played from the sandbox: a short path to type, and nothing of the source tree.
        movie = os.path.join(s.home, "clip" + os.path.splitext(args.movie)[1])
        shutil.copy(args.movie, movie)
        wrap = shlex.split(args.wrap)
        env = dict(item.split("=", 1) for item in args.env)
        program = s.start(env=env, binary=binary, wrap=wrap)
        main = past_about_box(s, timeout=60.0)
        pid = wait_until(lambda: find_program_pid(program.pid, binary), 15.0, what="the program's process")
        xres = XResources(s.display)
        driver = Driver(s, program, main, movie)
        step = {"open": driver.play_through_dialog, "cancel": driver.cancel_dialog, "drop": driver.play_by_drop}[args.mode]

        def sample(done):
            time.sleep(0.3)  # let the end of the last play settle
            figures = proc_figures(pid)
            x = xres.of(pid)
            figures["xres"], figures["pixmap_kb"] = x if x else (None, None)
            figures["plays"], figures["seconds"] = done, time.monotonic() - started
            figures["shown_ms"] = driver.shown_ms()
            samples.append(figures)
            print_row(figures, samples[0])
            sys.stdout.flush()

        print(f"{args.mode} x {args.plays}: {os.path.basename(args.movie)}, program {binary}"
              + (f" under {args.wrap}" if args.wrap else "") + "".join(f", {item}" for item in args.env))
        print_header()
        sample(0)
        try:
            for done in range(1, args.plays + 1):
                step()
                if done % args.every == 0 or done == args.plays:
                    sample(done)
        except HarnessError as e:
            print(f"\nstopped after {done - 1} plays: {e}", file=sys.stderr)
            s.save_artifacts()  # a screenshot and the logs, where the e2e tests keep theirs
            log = program.log().strip()
            if log:
                print("program output (end):\n" + log[-2000:], file=sys.stderr)
            return samples, 2
        finally:
            xres.close()
        if wrap:
            # Killed, not closed: a heap profiler then reports all the program still holds after
            # the last play as leaked, and two runs of different lengths show what accumulates.
            os.kill(pid, signal.SIGKILL)
            wait_until(lambda: find_program_pid(program.pid, binary) is None, 30.0, what="the program to end")
            try:
                program.wait_exit(120.0)  # the profiler writes its file
            except HarnessError:
                pass
        else:
            s.request_close(main)
            try:
                program.wait_exit(30.0)
            except HarnessError:
                pass
    if driver.retries:
        print(f"Opens whose keys were sent again: {driver.retries}")
    return samples, 0


def print_header():
    print(f"{'plays':>6} {'min':>6} {'RSS KB':>9} {'dRSS':>8} {'PSS KB':>9} {'fds':>4} {'thr':>4} "
          f"{'X res':>6} {'pixmap KB':>9} {'shown ms':>8} {'CPU s':>7}")


def print_row(row, first):
    xres = "n/a" if row["xres"] is None else str(row["xres"])
    pixmap = "n/a" if row["pixmap_kb"] is None else str(row["pixmap_kb"])
    shown = "" if row["shown_ms"] is None else str(row["shown_ms"])
    print(f"{row['plays']:>6} {row['seconds'] / 60:>6.1f} {row['rss']:>9} {row['rss'] - first['rss']:>+8} "
          f"{row['pss']:>9} {row['fds']:>4} {row['threads']:>4} {xres:>6} {pixmap:>9} {shown:>8} {row['cpu']:>7.1f}")


def verdict(samples, args):
    """Prints the growth per play over the second half; gives the exit status."""
    half = [r for r in samples if r["plays"] >= args.plays / 2]
    rss = slope([(r["plays"], r["rss"]) for r in half])
    pss = slope([(r["plays"], r["pss"]) for r in half])
    if rss is None:
        print("verdict: too few samples in the second half to tell")
        return 2
    # From the first sample after the start: the first play loads the player, a step, not growth.
    first_half = [r for r in samples if 0 < r["plays"] <= args.plays / 2]
    early = slope([(r["plays"], r["rss"]) for r in first_half])
    print(f"growth per play: RSS {rss:+.2f} KB, PSS {pss:+.2f} KB over plays {half[0]['plays']}-{half[-1]['plays']}"
          + (f" (first half: RSS {early:+.2f} KB)" if early is not None else ""))
    grew = {k: (samples[0][k], samples[-1][k]) for k in ("fds", "threads", "xres")
            if samples[0][k] is not None and samples[-1][k] != samples[0][k]}
    if grew:
        print("changed from start to end: " + ", ".join(f"{k} {a} -> {b}" for k, (a, b) in grew.items()))
    if rss > args.limit:
        print(f"verdict: GROWS, {rss:.1f} KB per play (limit {args.limit:g})")
        return 1
    print(f"verdict: levels off, {rss:+.1f} KB per play (limit {args.limit:g})")
    return 0


def main(argv):
    args = parse_args(argv)
    if args.plays < 2 or args.every < 1:
        sys.exit("--plays must be at least 2 and --every at least 1")
    samples, status = run(args)
    if args.csv and samples:
        with open(args.csv, "w") as f:
            keys = ["plays", "seconds", "rss", "pss", "fds", "threads", "xres", "pixmap_kb", "shown_ms", "cpu"]
            f.write(",".join(keys) + "\n")
            for row in samples:
                f.write(",".join("" if row[k] is None else f"{row[k]:.1f}" if k in ("seconds", "cpu") else str(row[k])
                                 for k in keys) + "\n")
    if status:
        return status
    return verdict(samples, args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
