#!/usr/bin/env python3
"""Writes the fuzzers' own seed files into fuzz/corpus/<target>/.

The seeds are small inputs made here, one per shape worth starting from; the shared BMP and
PNG suites are read in place by the fuzz tests and not copied. Run from anywhere:
    python3 fuzz/make_corpus.py
"""
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
INT_MIN, INT_MAX = -2**31, 2**31 - 1


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Region records --------------------------------------------------------------------------

def record(rects, dw_size=32, i_type=1, n_count=None, n_rgn_size=0, bound=(0, 0, 0, 0)):
    n = len(rects) if n_count is None else n_count
    out = struct.pack("<IIII4i", dw_size, i_type, n, n_rgn_size, *bound)
    for r in rects:
        out += struct.pack("<4i", *r)
    return out


def rgn_seeds():
    write("fuzz_rgn", "empty.rgn", record([]))
    write("fuzz_rgn", "one.rgn", record([(0, 0, 4, 3)], n_rgn_size=16, bound=(0, 0, 4, 3)))
    # Banded, top band first, as a save writes it.
    write("fuzz_rgn", "banded.rgn",
          record([(0, 0, 2, 1), (3, 0, 5, 1), (1, 1, 4, 3), (0, 3, 5, 4)], bound=(0, 0, 5, 4)))
    # Rows bottom first, as the builder's batches arrive.
    write("fuzz_rgn", "bottom_first.rgn",
          record([(0, 2, 3, 3), (4, 2, 6, 3), (1, 1, 2, 2), (0, 0, 6, 1)]))
    write("fuzz_rgn", "overlapping.rgn",
          record([(0, 0, 10, 10), (5, 5, 15, 15), (2, -3, 4, 20), (7, 7, 7, 9), (9, 9, 3, 3)]))
    write("fuzz_rgn", "extremes.rgn",
          record([(INT_MIN, INT_MIN, INT_MAX, INT_MAX), (INT_MAX - 1, 0, INT_MAX, 1),
                  (INT_MIN, -1, INT_MIN + 1, 0)]))
    write("fuzz_rgn", "trailing.rgn", record([(1, 1, 2, 2)]) + b"\x07\x07\x07")
    write("fuzz_rgn", "count_past_end.rgn", record([(1, 1, 2, 2)], n_count=2))
    write("fuzz_rgn", "count_overflows.rgn", record([(1, 1, 2, 2)], n_count=0x10000000))
    write("fuzz_rgn", "bad_size.rgn", record([(1, 1, 2, 2)], dw_size=40))
    write("fuzz_rgn", "bad_type.rgn", record([(1, 1, 2, 2)], i_type=2))
    write("fuzz_rgn", "short.rgn", record([])[:31])
    rng = random.Random(9)
    rects = []
    for _ in range(40):
        x, y = rng.randrange(-20, 40), rng.randrange(-20, 40)
        rects.append((x, y, x + rng.randrange(0, 12), y + rng.randrange(0, 12)))
    write("fuzz_rgn", "random40.rgn", record(rects))


def ops_seeds():
    rng = random.Random(17)
    for i in range(12):
        data = bytes([i & 1]) + bytes(rng.randrange(256) for _ in range(40 + 20 * i))
        write("fuzz_region_ops", "seed%02d" % i, data)


# Bitmaps ---------------------------------------------------------------------------------

def bmp(width, height, bits, compression, pixels, colours=None, clr_used=0, masks=b"",
        header_size=40, extra_header=b""):
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in (colours or []))
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                       len(pixels), 2835, 2835, clr_used, 0) + extra_header
    off = 14 + len(info) + len(masks) + len(table)
    head = struct.pack("<2sIHHI", b"BM", off + len(pixels), 0, 0, off)
    return head + info + masks + table + pixels


def rows(width, height, bpp, value):
    stride = (width * bpp + 31) // 32 * 4
    out = b""
    for y in range(height):
        row = bytes(value(x, y) & 255 for x in range(stride))
        out += row
    return out


GREY = [(i * 17, i * 17, i * 17) for i in range(16)]
PAL256 = [((i * 7) & 255, (i * 13) & 255, (i * 29) & 255) for i in range(256)]


def bmp_seeds():
    write("fuzz_bmp", "rgb24.bmp", bmp(5, 3, 24, 0, rows(5, 3, 24, lambda x, y: (x * 40 + y) & 255)))
    write("fuzz_bmp", "rgb32.bmp", bmp(3, 2, 32, 0, rows(3, 2, 32, lambda x, y: x * 20 + y)))
    write("fuzz_bmp", "topdown24.bmp",
          bmp(4, -3, 24, 0, rows(4, 3, 24, lambda x, y: (x * y * 31) & 255)))
    write("fuzz_bmp", "pal1.bmp",
          bmp(9, 3, 1, 0, rows(9, 3, 1, lambda x, y: 0xA5 ^ y), [(0, 0, 0), (255, 255, 255)]))
    write("fuzz_bmp", "pal4_clrused5.bmp",
          bmp(7, 2, 4, 0, rows(7, 2, 4, lambda x, y: 0x12 + x + y), GREY[:5], clr_used=5))
    write("fuzz_bmp", "pal8.bmp", bmp(6, 4, 8, 0, rows(6, 4, 8, lambda x, y: x * 37 + y), PAL256))
    masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    write("fuzz_bmp", "bitfields565.bmp",
          bmp(4, 2, 16, 3, rows(4, 2, 16, lambda x, y: x * 51 + y), masks=masks565))
    write("fuzz_bmp", "rgb555.bmp", bmp(4, 2, 16, 0, rows(4, 2, 16, lambda x, y: x * 29 + y)))
    masks32 = struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF)
    write("fuzz_bmp", "bitfields32.bmp",
          bmp(2, 2, 32, 3, rows(2, 2, 32, lambda x, y: x * 90 + y), masks=masks32))
    # A V5 header: masks inside the header, then the colour space and profile fields.
    v5_extra = struct.pack("<IIII", 0xF800, 0x07E0, 0x001F, 0) + b"BGRs" + bytes(48) + \
        struct.pack("<IIII", 4, 0, 0, 0)
    write("fuzz_bmp", "v5_565.bmp",
          bmp(3, 2, 16, 3, rows(3, 2, 16, lambda x, y: x * 7 + y), header_size=124,
              extra_header=v5_extra))
    # RLE8: runs, an absolute run with its pad byte, a delta, end of line and end of bitmap.
    rle8 = bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 0, 4, 9, 0, 1])
    write("fuzz_bmp", "rle8.bmp", bmp(8, 4, 8, 1, rle8, PAL256[:16], clr_used=16))
    # RLE4: runs of alternating nibbles, an absolute run, a delta, end of bitmap.
    rle4 = bytes([5, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 2, 2, 1, 3, 0x77, 0, 1])
    write("fuzz_bmp", "rle4.bmp", bmp(8, 3, 4, 2, rle4, GREY))
    # A run past the row's end and a delta that leaves the picture.
    write("fuzz_bmp", "rle8_hostile.bmp",
          bmp(4, 2, 8, 1, bytes([9, 1, 0, 2, 9, 9, 3, 2]), PAL256[:4], clr_used=4))
    # The memory-hungry shape: a few bytes of RLE8 for a picture of 32767 x 8192.
    write("fuzz_bmp", "rle8_huge.bmp",
          bmp(32767, 8192, 8, 1, bytes([255, 1, 0, 0, 255, 2, 0, 1]), PAL256[:4], clr_used=4))
    write("fuzz_bmp", "header_only.bmp", bmp(1, 1, 24, 0, b"")[:54])
    write("fuzz_bmp", "truncated.bmp", bmp(16, 16, 24, 0, rows(16, 16, 24, lambda x, y: x))[:100])


# PNG files ----------------------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, raw_rows, extra=b"", interlace=0):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw_rows)) + chunk(b"IEND", b""))


def png_rows(width, height, bytes_per_pixel, value):
    out = b""
    for y in range(height):
        out += b"\x00" + bytes(value(x, y, c) & 255
                                for x in range(width) for c in range(bytes_per_pixel))
    return out


def png_seeds():
    # A sprite on a transparent background with a soft edge, and one that shows magenta.
    write("fuzz_png", "rgba8.png",
          png(6, 4, 8, 6, png_rows(6, 4, 4, lambda x, y, c: (x * 40 + c * 9) if c < 3 else
                                    (0 if x == 0 else 100 if x == 1 else 255))))
    write("fuzz_png", "rgba8_magenta.png",
          png(3, 2, 8, 6, bytes([0, 255, 0, 255, 255, 0, 0, 0, 0, 1, 2, 3, 200,
                                 0, 9, 9, 9, 127, 255, 0, 255, 128, 4, 5, 6, 0])))
    write("fuzz_png", "rgba16.png", png(2, 2, 16, 6, png_rows(2, 2, 8, lambda x, y, c: x * 97 + c)))
    write("fuzz_png", "grey1.png", png(9, 2, 1, 0, bytes([0, 0xA5, 0x80, 0, 0x5A, 0x00])))
    write("fuzz_png", "grey_trns.png",
          png(4, 1, 8, 0, bytes([0, 1, 7, 9, 7]), chunk(b"tRNS", b"\x00\x07")))
    write("fuzz_png", "ga8.png", png(3, 1, 8, 4, bytes([0, 10, 0, 20, 127, 30, 255])))
    write("fuzz_png", "rgb_trns.png",
          png(2, 1, 8, 2, bytes([0, 1, 2, 3, 4, 5, 6]), chunk(b"tRNS", b"\x00\x04\x00\x05\x00\x06")))
    plte = chunk(b"PLTE", bytes([255, 0, 255, 10, 20, 30, 40, 50, 60]))
    write("fuzz_png", "pal2_trns.png",
          png(5, 2, 2, 3, bytes([0, 0b00011011, 0b01000000, 0, 0b10100100, 0b11000000]),
              plte + chunk(b"tRNS", b"\x00\x80")))
    write("fuzz_png", "pal8_interlaced.png",
          png(3, 3, 8, 3, bytes([0, 0, 0, 0, 2, 0, 0, 1, 0, 2, 1, 0, 0, 1, 2, 0]), plte,
              interlace=1))
    write("fuzz_png", "rgb8_interlaced.png",
          png(2, 2, 8, 2, bytes([0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12]), interlace=1))
    # Hostile shapes: a header at the side limit with a few bytes of data, and a file cut short.
    write("fuzz_png", "huge_header.png", png(32767, 2, 8, 6, b"\x00\x00\x00"))
    write("fuzz_png", "truncated.png", png(6, 4, 8, 6, png_rows(6, 4, 4, lambda x, y, c: x))[:60])


if __name__ == "__main__":
    rgn_seeds()
    ops_seeds()
    bmp_seeds()
    png_seeds()
