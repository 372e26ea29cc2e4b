"""Every frame: the frame recorder (frame_recorder.c, built into the build tree's tests/) run in
a Session, and the pictures it took."""

import itertools
import os
import signal
import struct
import subprocess

from basics import COMMAND_TIMEOUT, HarnessError, read_line, selbrin_bin
from image import Image

_recordings = itertools.count()


class Frame:
    """One picture of the recorded rectangle: t (time.monotonic), ops (drawing operations it
    follows), unseen and brief (screens before it that were drawn over before the recorder could
    take them, by the server's clock 2 ms or more, and less, before the next drawing), image (an
    Image of the rectangle)."""

    def __init__(self, t, ops, unseen, brief, image):
        self.t, self.ops, self.unseen, self.brief, self.image = t, ops, unseen, brief, image

    def __repr__(self):
        return f"Frame(t={self.t:.4f}, ops={self.ops}, unseen={self.unseen}, brief={self.brief})"


def frame_recorder_bin():
    build = os.environ.get("SELBRIN_BUILD_DIR") or os.path.dirname(selbrin_bin())
    path = os.path.join(build, "tests", "frame_recorder")
    if not os.access(path, os.X_OK):
        raise HarnessError(f"no frame recorder at {path} (it is built with the tests)")
    return path


class FrameRecorder:
    """Records every picture the X server shows in rect (x, y, w, h), from its start until
    stop(): a picture after each drawing, never a sample (see frame_recorder.c)."""
    _HEAD = struct.Struct("=qIII")

    def __init__(self, session, rect):
        self.rect = tuple(rect)
        self._path = os.path.join(session.root, f"frames-{next(_recordings)}.bin")
        x, y, w, h = self.rect
        env = session.x_env()
        if os.environ.get("FRAME_RECORDER_DEBUG"):  # each drawing operation into its log
            env["FRAME_RECORDER_DEBUG"] = "1"
        self._proc = session.start_process("frame-recorder", [frame_recorder_bin(), str(x), str(y), str(w), str(h),
                                                               self._path], env, stdout=subprocess.PIPE)
        line = read_line(self._proc.stdout.fileno(), 10.0, self._proc, "the frame recorder to start")
        if line != "ready":
            raise HarnessError(f"frame recorder: {line!r}")
        self._frames = None

    def discard(self):
        """Deletes the recording's file (its frames stay with stop's answer): a long session
        recording one movie after another need not keep every picture on disk."""
        self.stop()
        try:
            os.remove(self._path)
        except FileNotFoundError:
            pass

    def stop(self):
        """Ends the recording; returns its frames, in order."""
        if self._frames is None:
            if self._proc.poll() is None:
                self._proc.send_signal(signal.SIGTERM)
            try:
                status = self._proc.wait(timeout=COMMAND_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise HarnessError("the frame recorder did not stop") from None
            self._proc.stdout.close()
            if status != 0:
                raise HarnessError(f"the frame recorder failed ({status}); see its log")
            self._frames = self._read()
        return self._frames

    def _read(self):
        with open(self._path, "rb") as f:
            data = f.read()
        if data[:4] != b"FRM2":
            raise HarnessError("the recording has no header")
        width, height = struct.unpack_from("=II", data, 4)
        size, pos, frames = width * height * 4, 12, []
        while pos < len(data):
            t_ns, ops, unseen, brief = self._HEAD.unpack_from(data, pos)
            pos += self._HEAD.size
            if pos + size > len(data):
                raise HarnessError("the recording is truncated")
            pixels = data[pos:pos + size]
            rgb = bytearray(width * height * 3)  # from blue, green, red, unused
            rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
            frames.append(Frame(t_ns / 1e9, ops, unseen, brief, Image(width, height, bytes(rgb))))
            pos += size
        return frames


def record_frames(session, rect):
    """Starts a FrameRecorder over rect in the session (ended with it, if not stopped)."""
    return FrameRecorder(session, rect)
