#!/usr/bin/python3
"""Plays the benchmark clips with Selbrin and its peers under a private X server and reports medians
and ratios. Started by bench/run.sh, which installs the packages first; see bench/README.md."""
import argparse
import datetime
import glob
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")
BENCH_USER = "selbrin-bench"  # VLC will not run as root
RECT = (0, 0, 640, 480)  # the target rectangle every player is placed on
# The first frame counts once the picture is in place: its centre and four points just inside its
# corners all show the red clip. (A player that first shows the picture unscaled, as VLC does with
# --zoom before it scales, covers the centre or a corner but not all five.)
PROBE_INSET = 8  # away from the edges, where scaling blends the picture with the black around it
RED = "255,0,0"
RED_TOLERANCE = 70  # mpv's X11 output shows this red as 247,47,0
FPS = 30
MOVIE_SECONDS = 10
RED_SECONDS = 3
RUN_TIMEOUT = 60
KEY_DELAY_MS = 400

sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
from harness import Session, enter_private_namespaces  # noqa: E402
from store_file import store_text  # noqa: E402


class Clip:
    """`dar` is the display aspect ratio where the pixels are not square (MPEG-2 at 720x480, 4:3)."""

    def __init__(self, cid, label, width, height, ext, video, audio, dar=None):
        self.id, self.label, self.width, self.height = cid, label, width, height
        self.ext, self.video, self.audio, self.dar = ext, video, audio, dar
        self.path = self.red_path = ""

    def display_size(self):
        """The picture's size with square pixels, as mpv and VLC make it: the side that a pixel
        aspect ratio other than 1 stretches grows, the other stays."""
        if self.dar is None:
            return self.width, self.height
        sar = self.dar * self.height / self.width
        if sar >= 1:
            return self.width * sar, self.height
        return self.width, self.height / sar

    def fit_zoom(self):
        w, h = self.display_size()
        return min(RECT[2] / w, RECT[3] / h)

    def picture_rect(self, centred=True):
        """Where a player that scales to fit shows the picture: centred in the target rectangle
        (mpv, ffplay, Selbrin), or at its top-left corner (VLC, whose window is the picture's size)."""
        w, h = self.display_size()
        z = self.fit_zoom()
        w, h = round(w * z), round(h * z)
        x = RECT[0] + ((RECT[2] - w) // 2 if centred else 0)
        y = RECT[1] + ((RECT[3] - h) // 2 if centred else 0)
        return x, y, w, h


def probe_points(rect):
    x, y, w, h = rect
    i = PROBE_INSET
    return ["%d,%d" % p for p in ((x + w // 2, y + h // 2), (x + i, y + i), (x + w - 1 - i, y + i),
                                  (x + i, y + h - 1 - i), (x + w - 1 - i, y + h - 1 - i))]


H264 = ["-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p"]
CLIPS = [
    Clip("mpeg1-320x240", "320x240 MPEG-1 (.mpg)", 320, 240, "mpg",
         ["-c:v", "mpeg1video", "-q:v", "4"], ["-c:a", "mp2", "-b:a", "192k"]),
    Clip("mpeg2-640x480", "640x480 MPEG-2 (.mpg)", 640, 480, "mpg",
         ["-c:v", "mpeg2video", "-q:v", "4"], ["-c:a", "mp2", "-b:a", "192k"]),
    Clip("h264-640x480", "640x480 H.264 (.mov)", 640, 480, "mov", H264, ["-c:a", "aac", "-b:a", "128k"]),
    Clip("mjpeg-640x480", "640x480 MJPEG (.avi)", 640, 480, "avi",
         ["-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p"], ["-c:a", "pcm_s16le"]),
    # DVD-sized NTSC MPEG-2: 720x480 stored, 4:3 shown (pixels 8:9 wide), so 640x480 with square pixels.
    Clip("mpeg2-720x480", "720x480 MPEG-2, 4:3 (.mpg)", 720, 480, "mpg",
         ["-c:v", "mpeg2video", "-q:v", "4", "-aspect", "4:3"], ["-c:a", "mp2", "-b:a", "192k"], dar=4 / 3),
    Clip("h264-1280x720", "1280x720 H.264 (.mov)", 1280, 720, "mov", H264, ["-c:a", "aac", "-b:a", "128k"]),
    Clip("h264-1920x1080", "1920x1080 H.264 (.mov)", 1920, 1080, "mov", H264, ["-c:a", "aac", "-b:a", "128k"]),
]


def log(msg):
    print(msg, flush=True)


def run_quiet(argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


# ---------------------------------------------------------------- players


class Player:
    """One way of playing a clip. `end` says how a run ends: "exit" (the process ends by itself),
    "window" (the output window is unmapped; the process is then sent SIGTERM) or "decode"
    (a decoder that shows nothing)."""

    def __init__(self, pid, label, argv, end="exit", as_user=False, drops=None, key_test=False, centred=True,
                 env=None):
        self.id, self.label, self.argv, self.end = pid, label, argv, end
        self.as_user, self.drops, self.key_test, self.centred = as_user, drops, key_test, centred
        self.env = env or {}
        self.note = ""

    def command(self, clip, path):
        return self.argv(clip, path)


def last_int(pattern, text):
    found = re.findall(pattern, text)
    return int(found[-1]) if found else None


def mpv_drops(text):
    # The status line shows "Dropped: N" once a frame has been dropped; it is absent while none was.
    if "AV:" not in text and "V:" not in text:
        return None
    n = last_int(r"Dropped: (\d+)", text)
    return 0 if n is None else n


def script_drops(text):
    return last_int(r"bench-drops vo=(\d+)", text)


def ffplay_drops(text):
    # The status line's fd= counts frames dropped for lateness.
    return last_int(r"fd=\s*(\d+)", text)


def vlc_drops(text):
    # VLC logs each picture that is too late for display at warning level (-v).
    return len(re.findall(r"picture is too late to be displayed", text))


MPV_BASE = ["mpv", "--no-config", "--geometry=640x480+0+0", "--no-border"]
# The same output list as Selbrin's libmpv binding: GPU, then XVideo, then plain X11, where the
# machine has a GPU (a DRM render node); XVideo, then plain X11 where it has none.
HAS_GPU = bool(glob.glob("/dev/dri/renderD*"))
MPV_VO_LIST = "--vo=gpu,xv,x11" if HAS_GPU else "--vo=xv,x11"


def peers():
    return [
        Player("decode", "decode only (ffmpeg -threads 1)",
               lambda c, p: ["ffmpeg", "-hide_banner", "-nostdin", "-benchmark", "-threads", "1",
                             "-i", p, "-f", "null", "-"], end="decode"),
        Player("mpv", "mpv " + MPV_VO_LIST, lambda c, p: MPV_BASE + [MPV_VO_LIST, p], drops=mpv_drops),
        # The peer of Selbrin's GPU output: mpv's own, on the same renderer (its context named, as
        # Selbrin names it, so that it takes llvmpipe where there is no GPU).
        Player("mpv-gpu", "mpv --vo=gpu" + ("" if HAS_GPU else " (llvmpipe)"),
               lambda c, p: MPV_BASE + ["--vo=gpu", "--gpu-context=x11egl", p], drops=mpv_drops),
        Player("ffplay", "ffplay",
               lambda c, p: ["ffplay", "-hide_banner", "-autoexit", "-noborder", "-x", "640", "-y", "480",
                             "-left", "0", "-top", "0", p], drops=ffplay_drops),
        Player("vlc", "VLC (cvlc, xcb_x11)",
               lambda c, p: ["cvlc", "-v", "--play-and-exit", "--vout=xcb_x11", "--no-video-title-show",
                             "--no-video-deco", "--zoom=%g" % c.fit_zoom(), p],
               as_user=True, drops=vlc_drops, centred=False),
    ]


def selbrin_player(binary, pid="selbrin", label="Selbrin", env=None):
    # The benchmark's build of Selbrin reports mpv's dropped-frame counters itself at the end of
    # each file (platform/BenchDropCounter), with no script to start.
    return Player(pid, label, lambda c, p: [binary, p], end="window", key_test=True, drops=script_drops, env=env)


# Selbrin with mpv's GPU output, which it picks where there is a GPU: here, with none, it draws on
# Mesa's llvmpipe, as the tests run it.
GPU_OUTPUT = {"SELBRIN_VIDEO_OUTPUT": "gpu"}


def selbrin_gpu_player(binary):
    return selbrin_player(binary, "selbrin-gpu", "Selbrin, GPU output" + ("" if HAS_GPU else " (llvmpipe)"),
                          dict(GPU_OUTPUT))


def selbrin_with_options(binary, options, pid="selbrin-options", label="Selbrin", env=None):
    """The benchmark's build of Selbrin with libmpv options changed at start by a script (the build's
    script hook), on every run of it, so the first frame pays the script's start as well."""
    pairs = [o.split("=", 1) for o in options.split(",") if o]
    script = os.path.join(OUT, "options.lua" if pid == "selbrin-options" else pid + ".lua")
    with open(script, "w") as f:
        f.write("-- Written by bench/bench.py for --selbrin-options: sets the options, and says once the\n"
                "-- file is loaded what they are, so a run shows they were taken.\n"
                "local options = {%s}\n" % ", ".join('{"%s", "%s"}' % (n, v) for n, v in pairs)
                + "for _, o in ipairs(options) do mp.set_property(\"options/\" .. o[1], o[2]) end\n"
                "mp.register_event(\"file-loaded\", function()\n"
                "    local seen = {}\n"
                "    for _, o in ipairs(options) do seen[#seen + 1] = o[1] .. \"=\" .. mp.get_property(\"options/\" .. o[1]) end\n"
                "    io.stderr:write(\"bench-options \" .. table.concat(seen, \" \") .. \"\\n\")\n"
                "end)\n")
    player = selbrin_player(binary, pid, label + " + " + " ".join(o for o in options.split(",") if o))
    player.env = dict(env or {}, SELBRIN_MPV_SCRIPTS=script)
    return player


def is_selbrin(player):
    return player.id.startswith("selbrin")


# mpv's command-line player with single changes, to see what makes it cheap or dear here.
# "embedded" is mpv with the pre-initialisation options of Selbrin's libmpv binding (no terminal,
# no scripts, no on-screen controller); the dropped-frame count then comes from bench/drops.lua.
EMBEDDED = ["--terminal=no", "--load-scripts=no", "--osc=no", "--ytdl=no", "--load-stats-overlay=no",
            "--load-osd-console=no", "--load-auto-profiles=no", "--input-default-bindings=no",
            "--input-vo-keyboard=no", "--input-cursor=no", "--keepaspect=no"]
TUNING = [
    ("list", "--vo=gpu,xv,x11 (Selbrin's list)", [MPV_VO_LIST]),
    ("x11", "--vo=x11 (what that list resolves to here)", ["--vo=x11"]),
    ("gpu-sw", "--vo=gpu --gpu-sw (llvmpipe)", ["--vo=gpu", "--gpu-sw"]),
    ("embedded", "--vo=x11 + Selbrin's libmpv options", ["--vo=x11"] + EMBEDDED),
    ("threads1", "--vo=x11 --vd-lavc-threads=1", ["--vo=x11", "--vd-lavc-threads=1"]),
    ("threads2", "--vo=x11 --vd-lavc-threads=2", ["--vo=x11", "--vd-lavc-threads=2"]),
    ("nodither", "--vo=x11 --zimg-dither=no", ["--vo=x11", "--zimg-dither=no"]),
    ("sws", "--vo=x11 --sws-allow-zimg=no (swscale bicubic)", ["--vo=x11", "--sws-allow-zimg=no"]),
    ("sws-fastbil", "--vo=x11 --sws-allow-zimg=no --sws-scaler=fast-bilinear",
     ["--vo=x11", "--sws-allow-zimg=no", "--sws-scaler=fast-bilinear"]),
    ("hwdec", "--vo=x11 --hwdec=auto", ["--vo=x11", "--hwdec=auto"]),
    ("tuned", "--vo=x11 + Selbrin's options + threads=1 + zimg-dither=no",
     ["--vo=x11"] + EMBEDDED + ["--vd-lavc-threads=1", "--zimg-dither=no"]),
    ("swsfast", "--vo=x11 + Selbrin's options + sws-allow-zimg=no sws-fast=yes sws-scaler=point zimg-threads=1",
     ["--vo=x11"] + EMBEDDED + ["--sws-allow-zimg=no", "--sws-fast=yes", "--sws-scaler=point", "--zimg-threads=1"]),
]


def tuning_players():
    players = []
    for vid, label, extra in TUNING:
        script = "--terminal=no" in extra
        tail = ["--script=" + os.path.join(BENCH, "drops.lua")] if script else []
        players.append(Player("mpv-" + vid, "mpv " + label,
                              (lambda e, t: lambda c, p: MPV_BASE + e + t + [p])(extra, tail),
                              drops=script_drops if script else mpv_drops))
    return players


# ---------------------------------------------------------------- clips


def make_clips(sandbox, selected):
    clip_dir = os.path.join(OUT, "clips")
    os.makedirs(clip_dir, exist_ok=True)
    os.makedirs(os.path.join(sandbox.root, "clips"), exist_ok=True)
    for c in selected:
        for red, seconds in ((False, MOVIE_SECONDS), (True, RED_SECONDS)):
            name = "%s%s.%s" % ("red-" if red else "", c.id, c.ext)
            path = os.path.join(clip_dir, name)
            if not os.path.exists(path):
                size = "%dx%d" % (c.width, c.height)
                src = "color=red:size=%s:rate=%d" % (size, FPS) if red else "testsrc2=size=%s:rate=%d" % (size, FPS)
                tmp = path + ".part." + c.ext
                cmd = ["ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y",
                       "-f", "lavfi", "-i", src, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                       "-t", str(seconds), "-ac", "2"] + c.video + c.audio + [tmp]
                r = run_quiet(cmd)
                if r.returncode != 0:
                    raise RuntimeError("ffmpeg could not make %s:\n%s" % (name, r.stdout))
                os.rename(tmp, path)
            # The unprivileged player reads its own copy, whatever the permissions above bench/.
            copy = os.path.join(sandbox.root, "clips", name)
            shutil.copy(path, copy)
            os.chmod(copy, 0o644)
            if red:
                c.red_path = copy
            else:
                c.path = copy


# ---------------------------------------------------------------- one run


class Probe:
    """xprobe running beside a player; its lines are collected by a reader thread."""

    def __init__(self, sandbox, args, on_line=None):
        self.lines = []
        self.on_line = on_line
        self.proc = subprocess.Popen([os.path.join(OUT, "xprobe")] + args, env=sandbox.x_env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("xprobe did not start")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            words = line.split()
            if not words:
                continue
            self.lines.append(words)
            if self.on_line:
                self.on_line(words)

    def stamp(self, word):
        for words in self.lines:
            if words[0] == word and len(words) > 1 and words[1].isdigit():
                return int(words[1])
        return None

    def finish(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait()
        self.thread.join(2)


class ShmWatch:
    """Which shared-memory images of a player the X server holds, seen from the server's side while the
    player runs (every 100 ms): System V segments created by the player's processes and attached by
    the server as well (/proc/sysvipc/shm: creator pid, attach count), and segments passed as file
    descriptors (MIT-SHM 1.2), which the server maps as /memfd: or /dev/shm files (its maps, against
    those it had before the player started). A player that sends its pictures through the socket shows
    neither."""

    def __init__(self, server_pid, player_pid):
        self.server, self.player = server_pid, player_pid
        self.sysv, self.fds, self.sessions = {}, {}, {}
        self.before = set(self._server_maps())
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _server_maps(self):
        found = {}
        try:
            with open("/proc/%d/maps" % self.server) as f:
                for line in f:
                    parts = line.split(None, 5)
                    if len(parts) == 6 and ("/memfd:" in parts[5] or parts[5].startswith("/dev/shm/")):
                        lo, hi = (int(v, 16) for v in parts[0].split("-"))
                        found[(parts[4], parts[5].strip())] = hi - lo
        except OSError:
            pass
        return found

    def _in_player(self, pid):
        if pid not in self.sessions:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    self.sessions[pid] = int(f.read().rsplit(")", 1)[1].split()[3])
            except (OSError, IndexError, ValueError):
                return False  # gone before it was seen; not cached, the pid may come back as another
        return self.sessions[pid] == self.player  # the player leads its own session

    def _sample(self):
        try:
            with open("/proc/sysvipc/shm") as f:
                rows = [line.split() for line in f.readlines()[1:]]
        except OSError:
            rows = []
        for row in rows:
            shmid, size, cpid, nattch = int(row[1]), int(row[3]), int(row[4]), int(row[6])
            if nattch >= 2 and self._in_player(cpid):
                self.sysv[shmid] = size
        for key, size in self._server_maps().items():
            if key not in self.before:
                self.fds[key] = size

    def _watch(self):
        while not self.done.wait(0.1):
            self._sample()

    def finish(self):
        self.done.set()
        self.thread.join(2)
        parts = []
        for kind, sizes in (("SysV", self.sysv), ("fd", self.fds)):
            if sizes:
                kb = sorted(set(round(v / 1024) for v in sizes.values()))
                parts.append("%s %d× %s KB" % (kind, len(sizes), "/".join(str(v) for v in kb)))
        return ", ".join(parts) if parts else "no"


def run_once(sandbox, player, clip, mode):
    """mode "play": the whole clip, for CPU, memory, drops and wall time.
    mode "first": the red clip until its first frame is on screen (and, for a player with a key
    test, a key press during playback until the window is gone)."""
    path = clip.red_path if mode == "first" else clip.path
    argv = player.command(clip, path)
    if player.as_user:
        argv = sandbox.as_other_user(argv)
    log_path = os.path.join(sandbox.root, "run.log")
    result = {"ok": False}
    holder = {}

    def stop_player():
        p = holder.get("proc")
        if p is not None and p.poll() is None:
            try:
                os.kill(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    probe = None
    if mode == "first":
        key_delay = KEY_DELAY_MS if player.key_test else -1

        def on_line(words):
            if words[0] == ("gone" if player.key_test else "first") or words[0] == "timeout":
                stop_player()
        probe = Probe(sandbox, ["first", RED, str(RED_TOLERANCE), str(RUN_TIMEOUT * 1000), str(key_delay)]
                      + probe_points(clip.picture_rect(player.centred)), on_line)
    elif player.end == "window":
        def on_line(words):
            if words[0] in ("gone", "timeout"):
                stop_player()
        probe = Probe(sandbox, ["window"] + [str(v) for v in RECT] + [str(RUN_TIMEOUT * 1000)], on_line)

    with open(log_path, "w") as log_f:
        start = time.monotonic_ns()
        env = sandbox.user_env() if player.as_user else sandbox.x_env()
        for name, value in player.env.items():
            env[name] = ":".join(v for v in (env.get(name), value) if v)
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                stdout=log_f, stderr=subprocess.STDOUT, start_new_session=True)
        holder["proc"] = proc
        shm = ShmWatch(sandbox.x_server.pid, proc.pid) if mode == "play" else None
        expired = threading.Event()

        def kill_group():
            expired.set()
            os.killpg(proc.pid, signal.SIGKILL)
        watchdog = threading.Timer(RUN_TIMEOUT, kill_group)
        watchdog.start()
        _, status, usage = os.wait4(proc.pid, 0)
        end = time.monotonic_ns()
        watchdog.cancel()
        if shm:
            result["shm"] = shm.finish()
        proc.returncode = os.waitstatus_to_exitcode(status)
        timed_out = expired.is_set()
    if probe:
        probe.finish()
    with open(log_path, errors="replace") as f:
        text = f.read().replace("\r", "\n")
    result["log_tail"] = "\n".join(line for line in text.splitlines()
                                   if line.strip() and not re.search(r"A-V:|AV:|^\s*\x1b\[K", line))[-2000:]
    result["rc"] = proc.returncode
    taken = re.findall(r"bench-options .*", text)
    if taken:
        result["options"] = taken[-1]
    if timed_out:
        result["error"] = "timed out after %d s" % RUN_TIMEOUT
        return result

    if mode == "play":
        if player.end == "window":
            gone = probe.stamp("gone")
            if gone is None:
                result["error"] = "the output window never came and went (%s)" % " ".join(
                    " ".join(w) for w in probe.lines)
                return result
            result["wall"] = (gone - start) / 1e9
        else:
            if proc.returncode != 0:
                result["error"] = "exit status %s" % proc.returncode
                return result
            result["wall"] = (end - start) / 1e9
        result["cpu"] = usage.ru_utime + usage.ru_stime
        result["rss_mb"] = usage.ru_maxrss / 1024.0
        # Every time one of its threads gave up or lost the CPU: each costs a switch and a cold
        # cache, and a player whose threads wake each other often pays for it in CPU.
        result["switches"] = usage.ru_nvcsw + usage.ru_nivcsw
        result["drops"] = player.drops(text) if player.drops else None
        result["ok"] = True
    else:
        first = probe.stamp("first")
        if first is None:
            result["error"] = "no red frame seen"
            return result
        result["first_ms"] = (first - start) / 1e6
        seen = [w for w in probe.lines if w[0] == "first"][0]
        result["red_as"] = seen[2] if len(seen) > 2 else None
        if player.key_test:
            key, gone = probe.stamp("key"), probe.stamp("gone")
            if key is None or gone is None:
                result["error"] = "the window did not go after the key press"
                return result
            result["key_ms"] = (gone - key) / 1e6
        result["ok"] = True
    return result


def decode_first_frame(sandbox, clip):
    """Wall time for ffmpeg alone to start and decode the red clip's first frame."""
    start = time.monotonic_ns()
    r = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-threads", "1", "-i", clip.red_path,
                        "-frames:v", "1", "-f", "null", "-"], env=sandbox.x_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return {"ok": r.returncode == 0, "first_ms": (time.monotonic_ns() - start) / 1e6}


def bare_window_first(sandbox):
    """Time from process start to a plain red X window on screen: the floor of any player."""
    probe = Probe(sandbox, ["first", RED, str(RED_TOLERANCE), "10000", "-1"] + probe_points(RECT))
    start = time.monotonic_ns()
    p = subprocess.Popen([os.path.join(OUT, "xprobe"), "show"] + [str(v) for v in RECT], env=sandbox.x_env())
    probe.proc.wait(15)
    probe.thread.join(2)
    p.terminate()
    p.wait()
    first = probe.stamp("first")
    probe.finish()
    return {"ok": first is not None, "first_ms": (first - start) / 1e6 if first else None}


# ---------------------------------------------------------------- the whole benchmark


def probe_selbrin(sandbox, binary, clip):
    if not os.access(binary, os.X_OK):
        return "no %s (build Selbrin first)" % os.path.relpath(binary, TOP)
    player = selbrin_player(binary)
    write_selbrin_settings(sandbox)
    r = run_once(sandbox, Player("selbrin", "Selbrin", player.argv), clip, "first")
    if not r["ok"]:
        return "%s does not play yet (%s)" % (os.path.relpath(binary, TOP), r.get("error"))
    return None


def write_selbrin_settings(sandbox):
    # Automatic placement on (the measuring open is part of what is timed), no display-mode switch
    # (the peers switch nothing), and errors 1, 2 and 4 silenced so that no report box can wait for
    # a click (the 1280x720 clip is larger than the 640x480 window: it plays unscaled and centred).
    # All fourteen values, as a user's store holds them after the first start: a store missing
    # some gets each default written back at start-up, a first-start cost no later start pays.
    sandbox.write_store(store_text(MovieAuto=1, DirectDrawUse=0, ErrorFlag=0x16))


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def machine_description(sandbox, load_at_start):
    def first_line(path, key):
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(key):
                        return line.split(":", 1)[1].strip()
        except OSError:
            pass
        return "?"

    def pkg(name):
        r = run_quiet(["dpkg-query", "-W", "-f", "${Version}", name])
        return r.stdout.strip() if r.returncode == 0 else "not installed"

    mem_kb = first_line("/proc/meminfo", "MemTotal").split()[0]
    os_name = "?"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')
    return [
        ("CPU", "%s, %d cores online" % (first_line("/proc/cpuinfo", "model name"), os.cpu_count())),
        ("Memory", "%.1f GiB" % (int(mem_kb) / 1024 / 1024)),
        ("System", "%s, kernel %s" % (os_name, platform.release())),
        ("Display", "Xvfb %s, 1280x1024x24, no window manager, %s" % (
            pkg("xvfb"), "a GPU" if HAS_GPU else "no GPU (the GPU output on Mesa %s's llvmpipe)" % pkg("libgl1-mesa-dri"))),
        ("Sound", "PulseAudio %s null sink" % pkg("pulseaudio")),
        ("Load average", "%.1f at the start, %.1f at the end (1 minute; other work on the machine counts)" % (
            load_at_start, os.getloadavg()[0])),
        ("Players", "mpv %s (libmpv2 %s), ffmpeg/ffplay %s, VLC %s" % (pkg("mpv"), pkg("libmpv2"), pkg("ffmpeg"),
                                                                   pkg("vlc"))),
    ]


def fmt(v, pattern):
    return "n/a" if v is None else format(v, pattern)


def ratio(v, ref):
    return "n/a" if v is None or not ref else "%.2f" % (v / ref)


def summarise(results, players, clips, refs):
    """Rows of (clip, player, figures) with medians over the rounds; ratios to each reference player
    of the same run (`refs`: ids), the memory difference to the first."""
    rows = []
    for c in clips:
        ref_cpu, ref_first, ref_rss = [], [], None
        for i, ref_id in enumerate(refs):
            ref = results.get((c.id, ref_id), {})
            ref_cpu.append(median([r["cpu"] / MOVIE_SECONDS for r in ref.get("play", [])]))
            ref_first.append(median([r["first_ms"] for r in ref.get("first", [])]))
            if i == 0:
                ref_rss = median([r["rss_mb"] for r in ref.get("play", [])])
        for p in players:
            runs = results.get((c.id, p.id), {})
            play, first = runs.get("play", []), runs.get("first", [])
            failed = [r["error"] for r in runs.get("failed", [])]
            cpu = median([r["cpu"] / MOVIE_SECONDS for r in play])
            drops = [r["drops"] for r in play if r["drops"] is not None]
            rss = median([r["rss_mb"] for r in play])
            switches = median([r["switches"] for r in play])
            wall = median([r["wall"] / MOVIE_SECONDS for r in play])
            first_ms = median([r["first_ms"] for r in first])
            key_ms = median([r.get("key_ms") for r in first]) if p.key_test else None
            red_as = sorted(set(r.get("red_as") for r in first if r.get("red_as")))
            shm = sorted(set(r.get("shm") for r in play if r.get("shm")))
            rows.append({
                "clip": c, "player": p, "n": len(play), "cpu": cpu, "cpu_x": [ratio(cpu, v) for v in ref_cpu],
                "switches": switches, "rss": rss, "rss_d": None if rss is None or ref_rss is None else rss - ref_rss,
                "drops": "n/a" if not drops or p.end == "decode" else
                ("%d" % statistics.median(drops) + (" (max %d)" % max(drops) if max(drops) != min(drops) else "")),
                "wall": None if p.end == "decode" else wall,
                "first": first_ms, "first_x": [ratio(first_ms, v) for v in ref_first], "key": key_ms,
                "red_as": " ".join(red_as) if red_as else "n/a",
                "shm": "; ".join(shm) if shm and p.end != "decode" else "n/a",
                "failed": failed,
            })
    return rows


def render(rows, ref_labels, extra_first, title):
    xs = ["x " + label for label in ref_labels]
    head = (["player", "CPU s/movie-s"] + xs + ["thread switches", "peak RSS MB", "RSS - " + ref_labels[0], "dropped",
            "wall/length", "first frame ms"] + xs + ["key to gone ms", "red shown as", "shared memory (X server side)"])
    term_row = "  %-44s %6s" + " %5s" * len(xs) + " %6s %6s %5s %9s %5s %8s" + " %5s" * len(xs) + " %6s %-11s %s"
    md = ["## " + title, ""]
    term = []
    clip_id = None
    for row in rows + [None]:
        if row is None or row["clip"].id != clip_id:
            if clip_id is not None:
                md.append("")
            if row is None:
                break
            clip_id = row["clip"].id
            md += ["### " + row["clip"].label, "", "| " + " | ".join(head) + " |",
                   "|" + "---|" * len(head)]
            term += ["", row["clip"].label]
            term.append(term_row % tuple(["player", "CPU/s"] + xs + ["switch", "RSS MB", "dRSS", "dropped", "wall",
                                                                     "first ms"] + xs + ["key ms", "red as", "shm"]))
        cells = ([row["player"].label, fmt(row["cpu"], ".3f")] + row["cpu_x"] + [
                 fmt(row["switches"], ".0f"), fmt(row["rss"], ".0f"), fmt(row["rss_d"], "+.0f"), row["drops"],
                 fmt(row["wall"], ".2f"), fmt(row["first"], ".0f")] + row["first_x"] + [
                 fmt(row["key"], ".0f"), row["red_as"], row["shm"]])
        md.append("| " + " | ".join(cells) + " |")
        term.append(term_row % tuple(cells))
        for err in sorted(set(row["failed"])):
            md.append("|  ↳ failed runs: %s |%s" % (err, " |" * (len(head) - 1)))
            term.append("      failed: " + err)
    if extra_first:
        md += ["Floors for the first frame (medians, ms from process start):", ""]
        term += ["", "Floors for the first frame (ms from process start)"]
        for label, v in extra_first:
            md.append("- %s: %s" % (label, fmt(v, ".0f")))
            term.append("  %-44s %8s" % (label, fmt(v, ".0f")))
        md.append("")
    return md, term


README_MARKS = {"report.md": ("<!-- latest-results:start -->", "<!-- latest-results:end -->"),
                "tuning.md": ("<!-- latest-tuning:start -->", "<!-- latest-tuning:end -->")}


def update_readme(report_name, text):
    """Puts the latest report between its markers in bench/README.md, so the figures there are always
    the ones the command last printed."""
    start, stop = README_MARKS[report_name]
    path = os.path.join(BENCH, "README.md")
    with open(path) as f:
        readme = f.read()
    a, b = readme.find(start), readme.find(stop)
    if a < 0 or b < a:
        log("README.md has no %s ... %s markers; left alone" % (start, stop))
        return
    readme = readme[:a + len(start)] + "\n" + text.rstrip("\n").replace("\n### ", "\n#### ").replace(
        "\n## ", "\n### ") + "\n" + readme[b:]
    with open(path, "w") as f:
        f.write(readme)
    log("bench/README.md updated")


def main():
    # Stopped from outside, the X server, sound and bus servers of the sandbox still go (finally).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--rounds", type=int, default=None,
                    help="rounds of alternating runs (default 5, 3 with --tuning; or $ROUNDS)")
    ap.add_argument("--clips", default=os.environ.get("CLIPS", ""),
                    help="comma-separated clip ids (default: all)")
    ap.add_argument("--players", default=os.environ.get("PLAYERS", ""),
                    help="comma-separated player ids (default: all)")
    ap.add_argument("--tuning", action="store_true", help="compare mpv option sets instead of the players")
    ap.add_argument("--selbrin", default=os.environ.get("SELBRIN_BIN", os.path.join(TOP, "build", "selbrin")))
    ap.add_argument("--selbrin-before", default=os.environ.get("SELBRIN_BEFORE_BIN", ""),
                    help="a second Selbrin binary (a build before a change) played side by side as 'selbrin-before'")
    ap.add_argument("--selbrin-options", default=os.environ.get("SELBRIN_OPTIONS", ""),
                    help="comma-separated libmpv options (name=value) set by a script in the benchmark's build of "
                         "Selbrin, played side by side as 'selbrin-options'")
    ap.add_argument("--gpu-options", default=os.environ.get("SELBRIN_GPU_OPTIONS", ""),
                    help="the same for Selbrin with the GPU output, played side by side as 'selbrin-gpu-options'")
    args = ap.parse_args()
    in_namespaces = enter_private_namespaces()
    if args.rounds is None:
        args.rounds = int(os.environ.get("ROUNDS", "3" if args.tuning else "5"))
    started = time.monotonic()
    load_at_start = os.getloadavg()[0]
    clips = [c for c in CLIPS if not args.clips or c.id in args.clips.split(",")]
    if args.tuning and not args.clips:
        clips = [c for c in CLIPS if c.id in ("mpeg1-320x240", "mpeg2-640x480", "h264-1280x720")]
    # The X server at a display below 10 where it can be, as a user's is: mpv's X11 output uses
    # shared memory (MIT-SHM) only there. A PulseAudio null sink, which keeps real time unlike
    # ALSA's null device (which swallows sound as fast as it is written and makes players race
    # ahead and drop frames), and a session bus, as a desktop has: without one, Qt and the sound
    # libraries start dbus-launch on every run (a daemon left behind each time, and start-up time
    # no user pays). VLC, which will not run as root, runs as BENCH_USER.
    sandbox = Session(name="bench", accessibility=False, bus=True, low_display=True, other_user=BENCH_USER)
    sandbox.__enter__()
    try:
        log("X display %s, sandbox %s" % (sandbox.display, sandbox.root))
        make_clips(sandbox, clips)
        notes = []
        if args.tuning:
            players = tuning_players()
            refs, ref_labels = ["mpv-x11"], ["mpv x11"]
        else:
            refs, ref_labels = ["mpv", "vlc"], ["mpv", "VLC"]
            players = peers()
            reason = probe_selbrin(sandbox, args.selbrin, next(c for c in CLIPS if c.id == "mpeg2-640x480")
                                   if any(c.id == "mpeg2-640x480" for c in clips) else clips[0])
            if reason is None:
                players.append(selbrin_player(args.selbrin))
                players.append(selbrin_gpu_player(args.selbrin))
                if args.gpu_options:
                    players.append(selbrin_with_options(args.selbrin, args.gpu_options, "selbrin-gpu-options",
                                                        "Selbrin, GPU output", GPU_OUTPUT))
                if args.selbrin_before:
                    players.append(selbrin_player(args.selbrin_before, "selbrin-before", "Selbrin before the change"))
                if args.selbrin_options:
                    players.append(selbrin_with_options(args.selbrin, args.selbrin_options))
            else:
                notes.append("Selbrin not measured: " + reason + ".")
                log(notes[-1])
        if not in_namespaces:
            notes.append("Not run in private namespaces (that needs root and unshare): the X server is at %s%s." % (
                sandbox.display, ", where mpv's X11 output sends every picture through the socket"
                if int(sandbox.display[1:]) >= 10 else ""))
            log(notes[-1])
        if args.players:
            wanted = args.players.split(",")
            players = [p for p in players if p.id in wanted or p.id in refs]

        results = {}
        options_seen = set()
        floors = {"decode": [], "bare": []}
        for rnd in range(args.rounds):
            order = players[rnd % len(players):] + players[:rnd % len(players)]
            log("round %d/%d: %s" % (rnd + 1, args.rounds, " ".join(p.id for p in order)))
            for mode in ("play", "first"):
                for c in clips:
                    for p in order:
                        if mode == "first" and p.end == "decode":
                            floors["decode"].append(decode_first_frame(sandbox, c)["first_ms"])
                            continue
                        if is_selbrin(p):
                            write_selbrin_settings(sandbox)
                        r = run_once(sandbox, p, c, mode)
                        slot = results.setdefault((c.id, p.id), {"play": [], "first": [], "failed": []})
                        slot[mode if r["ok"] else "failed"].append(r)
                        if not r["ok"]:
                            log("  %s %s %s failed: %s\n%s" % (mode, c.id, p.id, r.get("error"),
                                                             r["log_tail"][-600:]))
                        elif mode == "play":
                            if r.get("options") and p.id not in options_seen:
                                options_seen.add(p.id)
                                log("  %s: %s" % (p.id, r["options"]))
                            log("  play  %-14s %-14s cpu %.2f s  rss %.0f MB  drops %s  wall %.2f s" % (
                                c.id, p.id, r["cpu"], r["rss_mb"], r["drops"], r["wall"]))
                        else:
                            log("  first %-14s %-14s %.0f ms%s" % (c.id, p.id, r["first_ms"],
                                "  key to gone %.0f ms" % r["key_ms"] if "key_ms" in r else ""))
            if not args.tuning:
                floors["bare"].append(bare_window_first(sandbox)["first_ms"])

        elapsed = time.monotonic() - started
        rows = summarise(results, players, clips, refs)
        extra = [] if args.tuning else [
            ("bare X window (xprobe show: red 640x480 at 0,0)", median(floors["bare"])),
            ("ffmpeg alone, start to first frame decoded (-threads 1, all clips)", median(floors["decode"]))]
        title = "mpv option sets" if args.tuning else "Players"
        md_rows, term_rows = render(rows, ref_labels, extra, title)
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        cmd = "bench/run.sh" + (" --tuning" if args.tuning else "") + " --rounds %d" % args.rounds + (
            " --clips " + args.clips if args.clips else "") + (" --players " + args.players if args.players else "") + (
            " --selbrin-before BUILD" if args.selbrin_before else "") + (
            " --selbrin-options " + args.selbrin_options if args.selbrin_options else "") + (
            " --gpu-options " + args.gpu_options if args.gpu_options else "")
        md = ["Measured %s with `%s`: %d rounds, players alternating within each round (order rotated "
              "each round); every figure is the median over the rounds. The run took %.1f minutes." % (
                  stamp, cmd, args.rounds, elapsed / 60), ""]
        md += ["| machine | |", "|---|---|"] + ["| %s | %s |" % kv for kv in machine_description(sandbox, load_at_start)]
        md.append("")
        md += ["- " + n for n in notes]
        if notes:
            md.append("")
        md += md_rows
        report = os.path.join(OUT, "tuning.md" if args.tuning else "report.md")
        with open(report, "w") as f:
            f.write("\n".join(md) + "\n")
        if not args.clips and not args.players and not args.selbrin_before:
            update_readme(os.path.basename(report), "\n".join(md))
        print("\n".join(term_rows))
        for n in notes:
            print(n)
        log("\nReport: %s (%.1f minutes)" % (os.path.relpath(report, TOP), elapsed / 60))
    finally:
        sandbox.close()


if __name__ == "__main__":
    sys.exit(main())
