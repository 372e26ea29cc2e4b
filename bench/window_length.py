#!/usr/bin/python3
"""How long the output window stays up for each movie named, with the sound output chosen: the
real program in the e2e tests' sandbox (tests/e2e/harness.py), each movie named on its command
line, the time from the window being mapped to its going. Every movie is played --runs times.

    bench/window_length.py build/tests/movie-table/timing-*           # the session's PulseAudio
    bench/window_length.py --sound none build/tests/movie-table/timing-*    # no sound output at all
    bench/window_length.py --sound alsa-null tests/fixtures/red-200x150.avi  # ALSA's null device
    bench/window_length.py --output gpu ...                               # mpv's GPU output

(build/tests/movie-table is made by tools/make-fixtures.sh --table, as the suite does.)
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from harness import HarnessError, Session, wait_until  # noqa: E402
from test_playback import is_up, main_window, no_mode_switch, wait_output_window  # noqa: E402


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("movies", nargs="+")
    parser.add_argument("--sound", choices=("pulse", "alsa-null", "none"), default="pulse",
                        help="pulse: the session's PulseAudio (default); alsa-null: no sound server, ALSA's "
                             "null device; none: no sound server and no ALSA configuration (no card here)")
    parser.add_argument("--output", choices=("software", "gpu"), help="the video output (default: the program's choice)")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--longest", type=float, default=60.0, help="how long a window may stay (default 60 s)")
    parser.add_argument("--selbrin", default=os.environ.get("SELBRIN_BIN") or os.path.join(SOURCE, "build", "selbrin"))
    return parser.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    os.environ["SELBRIN_BIN"] = os.path.abspath(args.selbrin)
    env = {} if args.sound == "pulse" else {"PULSE_SERVER": None}
    with Session(name="window-length", accessibility=False, video_output=args.output) as s:
        # The box that says a picture is larger than the window silenced, as the movie table has it.
        s.write_store(no_mode_switch(ErrorFlag=0x10))
        if args.sound == "none":
            os.remove(os.path.join(s.home, ".asoundrc"))
        for movie in args.movies:
            lengths = []
            for _ in range(args.runs):
                program = s.start([os.path.abspath(movie)], env=env)
                main_win = main_window(s)
                try:
                    wid, _ = wait_output_window(s, main_win, timeout=10)
                except HarnessError:
                    lengths.append("no window")
                else:
                    up = time.monotonic()
                    try:
                        wait_until(lambda: not is_up(s, wid), args.longest, 0.01, "the output window to go")
                        lengths.append(f"{time.monotonic() - up:.2f} s")
                    except HarnessError:
                        lengths.append(f"still up after {args.longest:.0f} s")
                        program.proc.kill()
                        program.proc.wait()
                        continue
                s.request_close(main_win)
                program.wait_exit(10)
            print(f"{os.path.basename(movie)}: {', '.join(lengths)}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
