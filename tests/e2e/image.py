"""Screenshots as the end-to-end tests read them: an RGB image from a PPM (what ImageMagick's
import writes), its pixels and regions, and a PNG of it for a failure's artifacts."""

import struct
import zlib

from basics import HarnessError


class Image:
    """An RGB screenshot: pixel access, region statistics, PNG output (for failure artifacts)."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        # P6 header: magic, width, height, maxval, each separated by white space (comments allowed)
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError(f"unexpected screenshot format {fields!r}")
        width, height = int(fields[1]), int(fields[2])
        pixels = data[pos + 1:pos + 1 + width * height * 3]
        if len(pixels) != width * height * 3:
            raise HarnessError("screenshot is truncated")
        return cls(width, height, pixels)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def _clip(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return x0, y0, x1, y1

    def count(self, rect, predicate):
        """Number of pixels in rect (x, y, w, h) whose (r, g, b) satisfies predicate."""
        x0, y0, x1, y1 = self._clip(rect)
        n = 0
        for y in range(y0, y1):
            row = self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
            for i in range(0, len(row), 3):
                if predicate(row[i], row[i + 1], row[i + 2]):
                    n += 1
        return n

    def dark_pixels(self, rect, threshold=96):
        """Pixels in rect darker than threshold in every channel: text ink on a light face."""
        return self.count(rect, lambda r, g, b: r < threshold and g < threshold and b < threshold)

    def ink_box(self, rect, threshold=96):
        """Bounding box (x, y, w, h) of the dark pixels in rect, or None."""
        x0, y0, x1, y1 = self._clip(rect)
        xs, ys = [], []
        for y in range(y0, y1):
            for x in range(x0, x1):
                r, g, b = self.pixel(x, y)
                if r < threshold and g < threshold and b < threshold:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def colours(self, rect):
        """Distinct colours in rect with their counts."""
        x0, y0, x1, y1 = self._clip(rect)
        seen = {}
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = self.pixel(x, y)
                seen[p] = seen.get(p, 0) + 1
        return seen

    def crop(self, rect):
        x0, y0, x1, y1 = self._clip(rect)
        rows = [self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3] for y in range(y0, y1)]
        return Image(x1 - x0, y1 - y0, b"".join(rows))

    def save_png(self, path):
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        stride = self.width * 3
        raw = b"".join(b"\x00" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            out.write(chunk(b"IEND", b""))
