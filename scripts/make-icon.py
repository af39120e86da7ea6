#!/usr/bin/python3
"""Writes assets/talvento.ico from assets/talvento-16/32/48.png, and the setup program's pictures
from the 48-pixel one: the header of its pages (150 x 57) and the side of its welcome and finish
pages (164 x 314), as NSIS's Modern UI takes them (24-bit bitmaps).

Each size is stored three times, as Windows expects of a program's icon: 16 colours (the standard
VGA palette, for the oldest displays and high-contrast themes), 256 colours (a palette of the
image's own) and 32-bit with an alpha channel. All are plain bitmaps with a transparency mask, so
that every Windows and every icon reader takes them.

    scripts/make-icon.py            (Debian's python3-pil, which scripts/deps.sh installs)
"""

import struct
import sys
from pathlib import Path

from PIL import Image

ASSETS = Path(__file__).resolve().parent.parent / "assets"
SIZES = (16, 32, 48)

# The 16 colours of the VGA palette, in Windows' order.
VGA = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]


def row_bytes(width, bits):
    # Bitmap rows are padded to whole 32-bit words.
    return (width * bits + 31) // 32 * 4


def pack_rows(rows, width, bits):
    """Packs rows of pixel values (indices, or 4-byte BGRA tuples for 32 bits) bottom-up."""
    out = bytearray()
    stride = row_bytes(width, bits)
    for row in reversed(rows):
        line = bytearray()
        if bits == 32:
            for pixel in row:
                line += bytes(pixel)
        else:
            per_byte = 8 // bits
            for start in range(0, width, per_byte):
                value = 0
                for offset in range(per_byte):
                    x = start + offset
                    index = row[x] if x < width else 0
                    value |= index << (8 - bits * (offset + 1))
                line.append(value)
        line += bytes(stride - len(line))
        out += line
    return bytes(out)


def bitmap(size, bits, pixels, mask, palette):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + colours + pack_rows(pixels, size, bits) + pack_rows(mask, size, 1)


def images(size):
    source = Image.open(ASSETS / f"talvento-{size}.png").convert("RGBA")
    rgba = list(source.getdata())
    # The mask: a pixel that is more than half transparent shows what lies behind the icon.
    clear = [a < 128 for *_, a in rgba]
    mask = [[int(clear[y * size + x]) for x in range(size)] for y in range(size)]
    rgb = source.convert("RGB")

    result = []
    for bits in (4, 8):
        if bits == 4:
            palette = list(VGA)
            indices = [nearest(palette, pixel) for pixel in rgb.getdata()]
        else:
            # One entry is left for the black that the clear pixels take.
            quantized = rgb.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
            flat = quantized.getpalette()[: 3 * 255]
            palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
            palette += [(0, 0, 0)] * (256 - len(palette))
            indices = list(quantized.getdata())
        # Where the mask shows the background, the colour must be black: Windows combines it with
        # the background by exclusive or.
        black = palette.index((0, 0, 0)) if (0, 0, 0) in palette else None
        if black is None:
            black = len(palette) - 1
            palette[black] = (0, 0, 0)
        pixels = [[black if clear[y * size + x] else indices[y * size + x] for x in range(size)]
                  for y in range(size)]
        result.append((bits, 16 if bits == 4 else 0, bitmap(size, bits, pixels, mask, palette)))

    bgra = [[(b, g, r, a) if a else (0, 0, 0, 0) for r, g, b, a in rgba[y * size:(y + 1) * size]]
            for y in range(size)]
    result.append((32, 0, bitmap(size, 32, bgra, mask, [])))
    return result


def nearest(palette, colour):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def main():
    entries = [(size, colours, bits, data) for size in SIZES for bits, colours, data in images(size)]
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(directory) + 16 * len(entries)
    table = b""
    body = b""
    for size, colours, bits, data in entries:
        table += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits, len(data), offset + len(body))
        body += data
    target = ASSETS / "talvento.ico"
    target.write_bytes(directory + table + body)
    print(f"{target}: {len(entries)} images, {target.stat().st_size} bytes", file=sys.stderr)


def setup_pictures():
    icon = Image.open(ASSETS / "talvento-48.png").convert("RGBA")
    # The header: white, as the page below it, the icon at its right end.
    header = Image.new("RGB", (150, 57), (255, 255, 255))
    header.paste(icon, (150 - 48 - 6, (57 - 48) // 2), icon)
    # The side: the icon twice its size near the top, on a pale band of the icon's own colour.
    tint = icon.convert("RGB").resize((1, 1), Image.Resampling.BOX).getpixel((0, 0))
    side = Image.new("RGB", (164, 314), tuple(255 - (255 - c) // 8 for c in tint))
    large = icon.resize((96, 96), Image.Resampling.LANCZOS)
    side.paste(large, ((164 - 96) // 2, 40), large)
    for name, picture in (("talvento-setup-header.bmp", header), ("talvento-setup-side.bmp", side)):
        target = ASSETS / name
        picture.save(target, "BMP")
        print(f"{target}: {picture.size[0]} x {picture.size[1]}", file=sys.stderr)


if __name__ == "__main__":
    main()
    setup_pictures()
