#!/usr/bin/python3
"""The movie table: movies of every kind a user may bring (pixel formats, odd sizes, the codecs
FFmpeg writes into AVI, MOV and MPEG, turned and mirrored phone clips, pixels that are not
square, pictures larger than the window, irregular timing, sound without a picture and the
like), each played in the real program, once with its own software output and once with mpv's
GPU output (Mesa's llvmpipe where there is no GPU). tools/make-fixtures.sh --table makes the
movies into the build tree.

One program plays the whole table, movie after movie, through File > Open, as a user plays one
after another (a program that ended is started again with the next movie). For each movie:

- the program lives through it, and the output window comes up without any message box;
- every frame the X server shows over the window (the frame recorder) is the white root, the
  black window, or the picture as automatic placement puts it: the movie's natural size at the
  largest whole-number scale that fits, centred, drawn one pixel narrower and lower than the
  movie area, cut at the window's edges when larger; pixel for pixel, but along the lines where
  the picture's flat colours meet (decoding blurs them a little);
- the window stays up for the movie's length (the longer of its picture and its sound), within
  0.3 s, from its first picture (or, without one, from its first sound at the private sound
  server, which plays in real time) to the frame that shows the root again.

All rows run, and each failing one is reported with what its frames showed; the stray pictures
of a failing row are kept under the build tree's e2e-artifacts. MOVIE_TABLE_ONLY=REGEX plays only
the rows whose file names it finds.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (HarnessError, per_output, record_frames, run_tests, table_movies, wait_until,  # noqa: E402
                     walk)
from test_playback import (BLACK, BLUE, CYAN, RED, WHITE, YELLOW, _LEVELS, PlaybackCase,  # noqa: E402
                           PlaybackSession, SoundMonitor, is_up, main_window, no_mode_switch, output_windows)

SCREEN = "2048x1152x24"  # the main window and the file dialog, centred, stay clear of the window
WINDOW = (0, 0, 640, 480)
WATCHED = (0, 0, 641, 481)  # the window and the root's pixels right of and below it
GREY = (128, 128, 128)
LENGTH_TOLERANCE = 0.3
# Error 4 (a movie larger than its window) silenced: it would wait for a click before the play.
SETTINGS = no_mode_switch(ErrorFlag=0x10)

QUARTERS = ((RED, BLUE), (YELLOW, CYAN))
GREY_QUARTERS = ((WHITE, GREY), (GREY, WHITE))
FLAT_RED = ((RED,),)
# The quarters as shown after the display matrix: turned anticlockwise by 90, 180 and 270
# degrees; a matrix mirrored left to right is shown as mpv shows it, unmirrored (mpv reads no turn
# from it and does not flip pictures).
TURNED_90 = ((BLUE, CYAN), (RED, YELLOW))
TURNED_180 = ((CYAN, YELLOW), (BLUE, RED))
TURNED_270 = ((YELLOW, RED), (CYAN, BLUE))
FLAT_BLUE = ((BLUE,),)


class Movie:
    """One row: the file, its natural size (the picture as the program fits it; None without a
    picture), what it shows (a grid of flat colours as seen on the screen, one per picture of a
    slideshow), where the grid's columns and rows meet (fractions of the picture), its length,
    and how far either side of a meeting line decoding may blur, in the movie's pixels."""

    def __init__(self, file, size, shows=QUARTERS, seconds=2.0, split=(0.5, 0.5), blur=2, slides=None):
        self.file, self.size, self.seconds, self.split, self.blur = file, size, seconds, split, blur
        self.slides = slides or ([shows] if size else [])

    def __repr__(self):
        return self.file


Q240 = (320, 240)
MOVIES = [
    # pixel formats
    Movie("fmt-yuv420p.avi", Q240),
    Movie("fmt-yuvj420p.avi", Q240),
    Movie("fmt-yuv422p.mov", Q240),
    Movie("fmt-yuv444p.mov", (200, 150)),
    Movie("fmt-yuv420p10le.mov", Q240),
    Movie("fmt-nv12.avi", (160, 120)),
    Movie("fmt-rgb24.mov", (200, 150)),
    Movie("fmt-bgr0.avi", (200, 150)),
    Movie("fmt-pal8-rle.mov", Q240, GREY_QUARTERS),
    Movie("fmt-pal8-graphics.mov", Q240),
    Movie("fmt-pal8-dib.avi", Q240),
    Movie("fmt-gray.avi", Q240, GREY_QUARTERS),
    Movie("fmt-yuva420p.avi", Q240),  # right half transparent: its colour shows, alpha ignored
    Movie("fmt-rgb555.avi", Q240, blur=4),  # Microsoft Video 1: 4 x 4 blocks
    Movie("fmt-yuv410p.mov", Q240, blur=6),  # Sorenson Video: chroma a quarter wide and high, vectors
    # sizes
    Movie("size-1x1.mov", (1, 1), FLAT_RED),
    Movie("size-2x2.avi", (2, 2), blur=0),
    Movie("size-321x241.mov", (321, 241), split=(160 / 321, 120 / 241)),
    Movie("size-4096x2160.mov", (4096, 2160)),
    Movie("large-1280x720.mov", (1280, 720)),
    Movie("large-1920x1080.mov", (1920, 1080)),
    # codecs in their containers
    Movie("codec-mpeg1.mpg", Q240),
    Movie("codec-mpeg2.mpg", (640, 480)),
    Movie("codec-mpeg2-interlaced.mpg", (640, 480)),  # 720 x 480 at 4:3
    Movie("codec-mpeg4.mov", Q240),
    Movie("codec-mpeg4-352x288.avi", (352, 288)),
    Movie("codec-msmpeg4v3.avi", Q240),
    Movie("codec-msmpeg4v2.avi", Q240),
    Movie("codec-wmv2.avi", Q240),
    Movie("codec-h264.mov", Q240),
    Movie("codec-h264.avi", Q240),
    Movie("codec-hevc.mov", Q240),
    Movie("codec-vp9.avi", Q240),
    Movie("codec-mjpeg.mov", Q240),
    Movie("codec-dv-ntsc.avi", (640, 480), blur=4),  # 720 x 480 at 4:3, chroma a quarter wide
    Movie("codec-dv-pal.mov", (768, 576)),  # 720 x 576 at 4:3: larger than the window
    Movie("codec-cinepak.avi", Q240, blur=4),
    Movie("codec-cinepak.mov", Q240, blur=4),
    Movie("codec-h263.mov", (176, 144)),
    Movie("codec-png.mov", Q240),
    Movie("codec-prores.mov", Q240),
    Movie("codec-huffyuv.avi", Q240),
    # turned and mirrored by the display matrix
    Movie("turn-none.mov", Q240),
    Movie("turn-90.mov", (240, 320), TURNED_90),
    Movie("turn-180.mov", Q240, TURNED_180),
    Movie("turn-270.mov", (240, 320), TURNED_270),
    Movie("turn-mirrored.mov", Q240),
    # pixels not square: an NTSC video CD
    Movie("vcd-ntsc.mpg", Q240),
    # timing
    Movie("timing-variable-rate.mov", Q240),
    Movie("timing-slideshow.avi", (200, 150), seconds=20.0, slides=[FLAT_RED, FLAT_BLUE]),
    Movie("timing-still-with-sound.mov", Q240, seconds=3.0),
    Movie("timing-sound-only.mpg", None, seconds=3.0),
    Movie("timing-sound-only.avi", None, seconds=3.0),
    Movie("timing-sound-longer.avi", Q240, seconds=3.0),
    Movie("timing-picture-longer.mov", Q240, seconds=3.0),
]


# ---------------------------------------------------------------------------------------------
# what the screen should show

def placed_picture(size):
    """Where automatic placement draws a picture of size in the window: the movie area at the
    largest whole-number scale that fits (1 when none does), centred (halves truncated toward
    zero), less its last column and row. Returns (x, y, w, h) and the scale."""
    w, h = size
    scale = min(WINDOW[2] // w, WINDOW[3] // h) or 1
    area_w, area_h = w * scale, h * scale
    x, y = int((WINDOW[2] - area_w) / 2), int((WINDOW[3] - area_h) / 2)
    return (WINDOW[0] + x, WINDOW[1] + y, area_w - 1, area_h - 1), scale


class Screen:
    """One screen over WATCHED as it should be, quantised like _LEVELS, and the byte ranges to
    compare: all but bands `band` pixels either side of the lines where the picture's colours
    meet. Without a window: the root alone; without a picture: the black window."""

    def __init__(self, window=True, picture=None, grid=None, split=(0.5, 0.5), band=0):
        width, height = WATCHED[2], WATCHED[3]
        wx, wy, ww, wh = WINDOW
        cells, bands = [], []  # (x0, y0, x1, y1, colour), (x0, y0, x1, y1), cut to the window
        if picture:
            px, py, pw, ph = picture
            xs = [px] + ([px + pw * split[0]] if len(grid[0]) > 1 else []) + [px + pw]
            ys = [py] + ([py + ph * split[1]] if len(grid) > 1 else []) + [py + ph]
            for j, (y0, y1) in enumerate(zip(ys, ys[1:])):
                for i, (x0, x1) in enumerate(zip(xs, xs[1:])):
                    cells.append((round(x0), round(y0), round(x1), round(y1), grid[j][i]))
            bands += [(round(x - band), py, round(x + band), py + ph) for x in xs[1:-1]]
            bands += [(px, round(y - band), px + pw, round(y + band)) for y in ys[1:-1]]
        want, self.ranges = bytearray(), []
        for y in range(height):
            row = [WHITE] * width
            if window and wy <= y < wy + wh:
                row[wx:wx + ww] = [BLACK] * ww
                for x0, y0, x1, y1, colour in cells:
                    a, b = max(x0, wx), min(x1, wx + ww)
                    if y0 <= y < y1 and a < b:
                        row[a:b] = [colour] * (b - a)
            want += b"".join(bytes(c) for c in row)
            at = y * width
            for x0, x1 in _without(width, [(bx0, bx1) for bx0, by0, bx1, by1 in bands if by0 <= y < by1]):
                if self.ranges and self.ranges[-1][1] == (at + x0) * 3:
                    self.ranges[-1] = (self.ranges[-1][0], (at + x1) * 3)
                else:
                    self.ranges.append(((at + x0) * 3, (at + x1) * 3))
        self.want = bytes(want).translate(_LEVELS)

    def matches(self, quantised):
        return all(quantised[a:b] == self.want[a:b] for a, b in self.ranges)


def _without(width, holes):
    """The runs of 0..width that no hole (from, to) covers."""
    runs, x = [], 0
    for a, b in sorted((max(a, 0), min(b, width)) for a, b in holes):
        if a > x:
            runs.append((x, a))
        x = max(x, b)
    if x < width:
        runs.append((x, width))
    return runs


ROOT = Screen(window=False)
BLACK_WINDOW = Screen()


def screens_of(movie):
    """The names of the screens a row may show, in their order: R (the root), B (the black
    window), 1, 2... (its pictures)."""
    screens = {"R": ROOT, "B": BLACK_WINDOW}
    if movie.size:
        picture, scale = placed_picture(movie.size)
        for index, grid in enumerate(movie.slides):
            # A meeting line may also land a pixel off, either way (nearest-pixel scaling at a
            # scale that is not quite whole: the picture is one pixel short).
            band = movie.blur * scale + 2
            screens[str(index + 1)] = Screen(picture=picture, grid=grid, split=movie.split, band=band)
    return screens


def wanted_pattern(movie):
    pictures = "".join(f"{i + 1}+" for i in range(len(movie.slides)))
    return f"R+B*{pictures}B*R+" if movie.size else "R+B+R+"


def name_frames(frames, screens):
    """Each frame's name, and the names in order with runs of one name as one letter."""
    names = []
    for frame in frames:
        quantised = frame.image.rgb.translate(_LEVELS)
        names.append(next((name for name, screen in screens.items() if screen.matches(quantised)), "?"))
    run = re.sub(r"(.)\1+", r"\1", "".join(names))
    return names, run


def describe(frame):
    image = frame.image
    top = sorted(image.colours((0, 0, WINDOW[2], WINDOW[3])).items(), key=lambda kv: -kv[1])[:4]
    return f"colours {top}"


# ---------------------------------------------------------------------------------------------

class MovieTable(PlaybackCase):
    """The whole table with one video output (set by the classes below)."""

    def test_every_movie_plays_placed_and_lasts_its_length(self):
        folder = table_movies()
        made = sorted(f for f in os.listdir(folder))
        self.assertEqual(sorted(m.file for m in MOVIES), made, "the table's rows and the movies made")
        artifacts = os.path.join(os.environ.get("SELBRIN_BUILD_DIR") or folder, "e2e-artifacts",
                                 f"movie-table-{self.output}")
        os.makedirs(artifacts, exist_ok=True)
        started = time.monotonic()
        with PlaybackSession(name=f"movie-table-{self.output}", accessibility=True, screen=SCREEN,
                             video_output=self.output) as s:
            # The movies beside each other in the folder the file dialog opens in, the program's
            # (a movie typed into a folder below makes the next Open choose that folder: Enter then
            # opens the folder, not the movie typed).
            for name in made:
                os.symlink(os.path.join(folder, name), os.path.join(s.home, name))
            s.write_store(SETTINGS)
            sound = SoundMonitor(s)
            self.addCleanup(sound.close)
            player = {"program": None, "main": None, "checked": False}
            only = os.environ.get("MOVIE_TABLE_ONLY")  # a regular expression: only the rows it finds
            for movie in MOVIES:
                if only and not re.search(only, movie.file):
                    continue
                with self.subTest(movie.file):
                    self.play_row(s, player, sound, movie, os.path.join(s.home, movie.file), artifacts)
        print(f"  the table with the {self.output} output took {time.monotonic() - started:.0f} s")

    def play_row(self, s, player, sound, movie, path, artifacts):
        screens = screens_of(movie)
        recorder = record_frames(s, WATCHED)
        try:
            asked = self.play_to_the_end(s, player, movie, path, screens)
        except BaseException:
            # Whatever is left up (a box, the dialog, a window that stays) is not the next row's:
            # it starts a program of its own.
            if player["program"] and player["program"].running():
                player["program"].proc.kill()
                player["program"].proc.wait()
            raise
        finally:
            frames = recorder.stop()
            recorder.discard()
        program = player["program"]
        if not program.running():
            self.fail(f"the program ended (status {program.proc.returncode})")
        self.assertEqual(output_windows(s, player["main"]), [], "a window is left up after the movie")

        names, run = name_frames(frames, screens)
        pattern = wanted_pattern(movie)
        gone = next((f.t for f, n, before in zip(frames, names, [""] + names) if n == "R" and before not in "R"),
                    None)
        if movie.size:
            start = next((f.t for f, n in zip(frames, names) if n not in "RB"), None)  # any picture
        else:
            start = sound.first_sound(asked)
        length = None if start is None or gone is None else gone - start
        problems = []
        if not re.fullmatch(pattern, run):
            # Each stray with how long it was up (until the next frame).
            strays = [(f, later.t - f.t) for f, later, n in zip(frames, frames[1:], names) if n == "?"]
            for index, (frame, _) in enumerate(strays[:3]):
                frame.image.save_png(os.path.join(artifacts, f"{movie.file}-stray-{index}.png"))
            t0 = frames[0].t if frames else 0.0
            problems.append(f"frames read {run!r}, wanted {pattern!r}; {len(strays)} of {len(frames)} stray"
                            + "".join(f"; at +{f.t - t0:.2f}s for {up * 1000:.0f} ms {describe(f)}"
                                      for f, up in strays[:2]))
        if length is None:
            problems.append("no start or end of the movie was seen")
        elif abs(length - movie.seconds) > LENGTH_TOLERANCE:
            problems.append(f"the window lasted {length:.2f} s from the movie's start, wanted {movie.seconds:.1f} s")
        print(f"  {movie.file}: frames {run!r}, " + ("no length seen" if length is None else f"{length:.2f} s")
              + (" -- " + "; ".join(problems) if problems else ""), flush=True)
        if problems:
            self.fail("; ".join(problems))

    def play_to_the_end(self, s, player, movie, path, screens):
        """Opens the movie (in a program of its own when there is none running) and waits for
        its output window to come and go. Returns when the open was asked for."""
        program = player["program"]
        if program is None or not program.running():
            program = player["program"] = s.start([path])
            player["main"] = main_window(s)
            player["checked"] = False
        else:
            self.open_through_dialog(s, program, player["main"], path)
        asked = time.monotonic()
        main = player["main"]

        def window_up():
            found = output_windows(s, main)
            if not found and not program.running():
                raise HarnessError(f"the program ended (status {program.proc.returncode})")
            return found
        found = wait_until(window_up, 15.0, what="the output window")
        if [geo.rect for _, geo in found] != [WINDOW]:
            self.fail(f"windows besides the main window: {[geo for _, geo in found]}" + self.box_texts(s, program))
        wid = found[0][0]
        # mpv makes its output for the first picture: then the program shows which draws.
        if movie.size and not player["checked"]:
            wait_until(lambda: not is_up(s, wid) or screens["1"].matches(s.screenshot(WATCHED).rgb.translate(_LEVELS)),
                       15.0, 0.05, what="the first picture")
            if program.running():
                self.assertEqual(program.video_output(), self.output, "the output drawing the pictures")
                player["checked"] = True
        s.wait_gone(wid, movie.seconds + 15.0)
        time.sleep(0.3)  # the root's frame after the window
        return asked

    def box_texts(self, s, program):
        """What a box that came up says, for the failure message; then it is closed."""
        try:
            tree = s.accessible_tree(program)
            texts = [n["name"] for n in walk(tree) if n["role"] == "label" and n["name"]]
            for wid, _ in output_windows(s, main_window(s)):
                s.key(wid, "Return")
            return f"; it says {texts}"
        except HarnessError as e:
            return f" ({e})"


globals().update(per_output(MovieTable))
del MovieTable


if __name__ == "__main__":
    run_tests(__name__, budget_seconds=1200)
