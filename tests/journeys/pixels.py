"""Reads the program's screenshots (8-bit RGB or RGBA PNG, not interlaced) on the standard
library, so that a journey can compare what two screens show in one part of the window."""

import struct
import zlib


class Picture:
    def __init__(self, width, height, channels, rows):
        self.width, self.height, self.channels, self.rows = width, height, channels, rows

    def pixel(self, x, y):
        """(r, g, b) at x, y."""
        at = x * self.channels
        return tuple(self.rows[y][at:at + 3])

    def region(self, left, top, right, bottom):
        """The RGB bytes of a rectangle (clipped to the picture), row by row."""
        right, bottom = min(right, self.width), min(bottom, self.height)
        out = bytearray()
        for y in range(max(top, 0), bottom):
            row = self.rows[y]
            for x in range(max(left, 0), right):
                out += row[x * self.channels:x * self.channels + 3]
        return bytes(out)

    def colours(self, left, top, right, bottom):
        """How many different colours the rectangle holds (1: a plain area)."""
        data = self.region(left, top, right, bottom)
        return len({data[i:i + 3] for i in range(0, len(data), 3)})


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path, max_rows=None):
    """The picture; only its first `max_rows` rows when given (a band at the top is quicker)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    at, idat = 8, b""
    width = height = channels = 0
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if tag == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: only 8-bit RGB(A) pictures are read")
            channels = 3 if colour == 2 else 4
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height if max_rows is None else min(height, max_rows)):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return Picture(width, len(rows), channels, rows)
