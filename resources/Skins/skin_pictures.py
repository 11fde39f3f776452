"""The skins' picture generators' shared drawing: a picture given pixel by
pixel, written as an uncompressed 24-bit BMP file, and its one-pixel rim.
Imported by the generate*.py scripts in the skin folders."""
import struct


def on_rim(x, y, width, height):
    return x == 0 or y == 0 or x == width - 1 or y == height - 1


def write_bmp(name, width, height, pixel):
    """Writes the picture of pixel(x, y) -> (r, g, b), width x height."""
    row_bytes = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\x00" * (row_bytes - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(name, "wb") as f:
        f.write(header + info + data)
