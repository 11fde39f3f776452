"""The picture generators' one writer of picture files: uncompressed 24-bit
BMP and 8-bit RGBA PNG, from rows of pixels given top first. The generators
(resources/, the modules' tools/ folders) import it with this folder on
their path:

    sys.dont_write_bytecode = True  # no cache folder left beside this file
    sys.path.insert(0, <this folder>)
    import pictures
"""
import struct
import zlib


def on_rim(x, y, width, height):
    """Whether (x, y) lies on the picture's one-pixel edge."""
    return x == 0 or y == 0 or x == width - 1 or y == height - 1


def bmp(width, height, rows):
    """A 24-bit BMP file; rows: `height` sequences of `width` (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    data = b""
    for row in reversed(rows):  # bottom-up
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        data += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def png(width, height, rows):
    """An 8-bit RGBA PNG file; rows: `height` byte strings of width * 4 bytes."""
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def write_bmp(path, width, height, pixel):
    """Writes the BMP file of pixel(x, y) -> (r, g, b)."""
    rows = [[pixel(x, y) for x in range(width)] for y in range(height)]
    with open(path, "wb") as f:
        f.write(bmp(width, height, rows))
