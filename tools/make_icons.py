#!/usr/bin/env python3
"""Draws the program's window icon and background tile.

Writes resources/icon/icon_BKF_1.ico (16 to 256 pixels, with transparency) and
resources/icon/bg_BKF_1.jpg (a seamless dark tile, 384 x 384). The art is a bracken frond with its
tip still curled into a fiddlehead, in the window's cyan on a dark rounded square.

Needs Python 3 (standard library only) and ImageMagick's `convert` (Debian: imagemagick).
Run from anywhere: python3 tools/make_icons.py
The results are committed, so the build does not need this script or ImageMagick.
"""

import math
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "resources" / "icon"

CYAN = "#18e4f8"
DEEP = "#0a0d12"
CANVAS = 1024  # the icon is drawn large and scaled down
ICON_SIZES = (256, 128, 64, 48, 32, 24, 16)
TILE = 384


def convert(*args):
    tool = shutil.which("magick") or shutil.which("convert")
    if tool is None:
        sys.exit("make_icons: ImageMagick's convert is needed (apt-get install imagemagick)")
    subprocess.run([tool, *map(str, args)], check=True)


def bezier(p0, p1, p2, t):
    u = 1 - t
    return (u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0], u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1])


def bezier_tangent(p0, p1, p2, t):
    dx = 2 * (1 - t) * (p1[0] - p0[0]) + 2 * t * (p2[0] - p1[0])
    dy = 2 * (1 - t) * (p1[1] - p0[1]) + 2 * t * (p2[1] - p1[1])
    length = math.hypot(dx, dy)
    return dx / length, dy / length


def points(pts):
    return " ".join(f"{x:.1f},{y:.1f}" for x, y in pts)


def leaflet(base, direction, length, width):
    """A pointed leaf from `base` along `direction`, as a closed outline."""
    dx, dy = direction
    nx, ny = -dy, dx
    left, right = [], []
    steps = 24
    for i in range(steps + 1):
        s = i / steps
        half = width * math.sin(math.pi * s) ** 0.9 * (1 - 0.35 * s)
        cx, cy = base[0] + dx * length * s, base[1] + dy * length * s
        left.append((cx + nx * half, cy + ny * half))
        right.append((cx - nx * half, cy - ny * half))
    return left + right[::-1]


def frond_mvg(bold):
    """The frond: a curved stem, pairs of leaflets and a fiddlehead spiral at the tip. The bold
    form, for the smallest sizes, has thicker strokes, fewer leaflets and a looser curl."""
    start, control, tip = (440, 910), (470, 620), (470, 400)
    stem = [bezier(start, control, tip, i / 60) for i in range(61)]

    radius0, turns = (170, 0.8) if bold else (150, 1.15)
    centre = (tip[0] + radius0, tip[1])
    spiral = []
    steps = 120
    for i in range(steps + 1):
        a = math.pi + 2 * math.pi * turns * i / steps
        r = radius0 * (0.16 ** (i / steps))
        spiral.append((centre[0] + r * math.cos(a), centre[1] + r * math.sin(a)))

    leaves = []
    for t in (0.18, 0.45, 0.7) if bold else (0.12, 0.3, 0.47, 0.63, 0.78):
        p = bezier(start, control, tip, t)
        tx, ty = bezier_tangent(start, control, tip, t)
        length = 300 * (1 - 0.62 * t)
        for side in (-1, 1):
            nx, ny = -ty * side, tx * side
            dx, dy = nx * 0.92 + tx * 0.42, ny * 0.92 + ty * 0.42
            norm = math.hypot(dx, dy)
            leaves.append(leaflet(p, (dx / norm, dy / norm), length, length * (0.3 if bold else 0.2)))

    mvg = [f"fill none stroke {CYAN} stroke-linecap round stroke-linejoin round"]
    mvg.append(f"stroke-width {90 if bold else 44} polyline {points(stem)}")
    mvg.append(f"stroke-width {84 if bold else 40} polyline {points(spiral)}")
    mvg.append(f"stroke none fill {CYAN}")
    for leaf in leaves:
        mvg.append(f"polygon {points(leaf)}")
    return "\n".join(mvg) + "\n"


def make_icon_form(work, bold):
    """The icon drawn large, in the normal or the bold form; returns the picture's path."""
    size, inset, corner = CANVAS, 48, 210
    convert("-size", f"{size}x{size}", f"gradient:#16303c-{DEEP}", work / "gradient.png")
    convert("-size", f"{size}x{size}", "xc:none", "-fill", "white",
            "-draw", f"roundrectangle {inset},{inset} {size - inset - 1},{size - inset - 1} {corner},{corner}",
            work / "mask.png")
    convert(work / "gradient.png", work / "mask.png", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
            "-fill", "none", "-stroke", "#18e4f866", "-strokewidth", "10",
            "-draw", f"roundrectangle {inset + 5},{inset + 5} {size - inset - 6},{size - inset - 6} "
                     f"{corner - 5},{corner - 5}",
            work / "plate.png")
    # Drawing commands go inline: Debian's ImageMagick policy refuses "@file" arguments.
    convert("-size", f"{size}x{size}", "xc:none", "-draw", frond_mvg(bold), work / "frond.png")
    # A soft glow under the frond, kept inside the plate.
    convert(work / "frond.png", "-channel", "A", "-evaluate", "multiply", "0.45", "+channel",
            "-blur", "0x22", work / "glow.png")
    convert(work / "plate.png", work / "glow.png", "-compose", "over", "-composite",
            work / "frond.png", "-compose", "over", "-composite",
            work / "mask.png", "-compose", "DstIn", "-composite", work / f"icon_large_{int(bold)}.png")
    return work / f"icon_large_{int(bold)}.png"


def make_icon(work):
    normal, bold = make_icon_form(work, False), make_icon_form(work, True)
    layers = []
    for px in ICON_SIZES:
        layer = work / f"icon_{px}.png"
        convert(bold if px <= 32 else normal, "-filter", "Lanczos", "-resize", f"{px}x{px}",
                "-depth", "8", "-define", "png:color-type=6", layer)
        layers.append(layer)
    convert(*layers, "-depth", "8", OUT / "icon_BKF_1.ico")


def make_tile(work):
    # Seamless soft clouds: blurred noise with wrap-around edges, mapped to deep blue-greys.
    convert("-size", f"{TILE}x{TILE}", "xc:gray50", "-seed", "1207", "+noise", "Random",
            "-virtual-pixel", "tile", "-blur", "0x28", "-colorspace", "Gray", "-auto-level", work / "clouds.png")
    convert("-size", "1x256", f"gradient:#111a22-{DEEP}", work / "palette.png")
    convert(work / "clouds.png", work / "palette.png", "-clut", work / "clouds_dark.png")
    # A faint diamond lattice whose period divides the tile, so the tile repeats without seams.
    period = TILE // 4
    lines = []
    for k in range(-8, 9):
        c = k * period
        lines.append(f"line {c},0 {c + TILE},{TILE}")
        lines.append(f"line {c},{TILE} {c + TILE},0")
    lattice = "fill none stroke #18e4f80b stroke-width 2\n" + "\n".join(lines) + "\n"
    convert(work / "clouds_dark.png", "-draw", lattice,
            "-attenuate", "0.18", "+noise", "Gaussian",
            "-sampling-factor", "4:4:4", "-quality", "90", "-strip", OUT / "bg_BKF_1.jpg")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="bkf-icons-") as tmp:
        work = pathlib.Path(tmp)
        make_icon(work)
        make_tile(work)
    print(f"wrote {OUT / 'icon_BKF_1.ico'} and {OUT / 'bg_BKF_1.jpg'}")


if __name__ == "__main__":
    main()
