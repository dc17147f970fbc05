#!/usr/bin/env python3
"""Draws the demo catalog's preview pictures (small landscapes and emblems, our own art).

PNG pictures are written with the standard library only; the JPEG ones are converted from a PNG
with ImageMagick's `convert` (apt-get install imagemagick). Run from anywhere:

    python3 tools/steam_sim/make_previews.py
"""
import math
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 320, 180
OUT = Path(__file__).resolve().parent / "catalog" / "previews"


def write_png(path, pixels):
    """pixels: rows of (r, g, b) tuples."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def landscape(sky_top, sky_low, sun, hills, water=None):
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            colour = mix(sky_top, sky_low, y / HEIGHT)
            if math.hypot(x - 230, y - 70) < 26:
                colour = sun
            for i, (tone, base, amp, freq) in enumerate(hills):
                ridge = base + amp * math.sin(x * freq + i * 1.7) + amp * 0.4 * math.sin(x * freq * 3.1)
                if y > ridge:
                    colour = mix(tone, (0, 0, 0), (y - ridge) / 260)
            if water and y > water[1]:
                colour = mix(water[0], (255, 255, 255), 0.15 * (1 + math.sin(x * 0.3 + y * 0.9)) / 2)
            row.append(colour)
        rows.append(row)
    return rows


def emblem(background, ring, mark):
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            d = math.hypot(x - WIDTH / 2, y - HEIGHT / 2)
            colour = mix(background, (0, 0, 0), y / (HEIGHT * 3))
            if 58 < d < 70:
                colour = ring
            if abs(x - WIDTH / 2) + abs(y - HEIGHT / 2) < 40:
                colour = mark
            row.append(colour)
        rows.append(row)
    return rows


def stripes(a, b):
    return [[a if ((x + y) // 16) % 2 == 0 else b for x in range(WIDTH)] for y in range(HEIGHT)]


PICTURES = {
    "coastal_highway.png": landscape((38, 92, 170), (250, 180, 120), (255, 236, 170),
                                     [((70, 110, 60), 110, 14, 0.03), ((40, 80, 45), 128, 10, 0.05)],
                                     water=((30, 90, 140), 150)),
    "ironbark_siege.jpg": landscape((60, 50, 80), (200, 120, 90), (255, 210, 150),
                                    [((90, 80, 70), 95, 20, 0.02), ((55, 50, 45), 125, 12, 0.045)]),
    "classic_arena.png": emblem((40, 44, 60), (220, 170, 60), (200, 60, 50)),
    "stormcoast_weather.png": landscape((70, 80, 95), (150, 160, 170), (200, 205, 210),
                                        [((60, 75, 70), 120, 8, 0.04)], water=((50, 70, 90), 140)),
    "private_build.png": emblem((30, 30, 34), (120, 120, 130), (90, 90, 100)),
    "soundtrack_replacer.jpg": stripes((120, 30, 40), (60, 20, 25)),
    "placeholder_upload.png": stripes((200, 200, 200), (170, 170, 170)),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    convert = shutil.which("convert")
    for name, pixels in PICTURES.items():
        target = OUT / name
        if name.endswith(".png"):
            write_png(target, pixels)
            continue
        if not convert:
            sys.exit("ImageMagick's convert is needed for " + name)
        temporary = target.with_suffix(".tmp.png")
        write_png(temporary, pixels)
        subprocess.run([convert, str(temporary), "-strip", "-quality", "85", str(target)], check=True)
        temporary.unlink()
        print("wrote", target)


if __name__ == "__main__":
    main()
