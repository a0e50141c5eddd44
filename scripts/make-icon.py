#!/usr/bin/python3
"""Generates the app's icon for desktop menus from the panel's own artwork
(ui/img/paper1.jpg and ui/img/butterfly2_bw.png): the butterfly on a tile of
the paper, in the hicolor theme's sizes.

    /usr/bin/python3 scripts/make-icon.py

Writes packaging/icons/hicolor/NxN/apps/audio.calvenor.wrenlow.png (committed,
like the artwork); run it again after changing the artwork. Needs Debian's
python3-numpy and python3-pil (scripts/install-deps.sh assets). It reads only
committed files and draws nothing at random, so the same numpy/PIL write the
same bytes.
"""

from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw

ROOT = Path(__file__).resolve().parent.parent
PAPER_PATH = ROOT / "ui" / "img" / "paper1.jpg"
BUTTERFLY_PATH = ROOT / "ui" / "img" / "butterfly2_bw.png"
OUT = ROOT / "packaging" / "icons" / "hicolor"
NAME = "audio.calvenor.wrenlow"
SIZES = (16, 24, 32, 48, 64, 128, 256)

MASTER = 1024
# Where the butterfly sits in its 800x1280 canvas (scripts/make-artwork.py's BOX).
BUTTERFLY_BOX = (52, 536, 758, 990)
MARGIN = 0.06        # of the size, around the tile, as hicolor icons leave
CORNER = 0.17        # radius of the tile's corners
BORDER = 0.022       # the tile's ink edge
INK = (74, 58, 42)   # the panel's dark brown
WASH = (245, 230, 211, 0.25)
FIGURE_WIDTH = 0.80  # of the tile


def tile_mask(size, inset=0.0):
    """The rounded tile as an 8-bit mask, drawn large and scaled down for soft edges."""
    big = size * 4
    m = Image.new("L", (big, big), 0)
    edge = (MARGIN + inset) * big
    ImageDraw.Draw(m).rounded_rectangle((edge, edge, big - 1 - edge, big - 1 - edge),
                                        radius=(CORNER - inset) * big, fill=255)
    return m.resize((size, size), Image.LANCZOS)


def master():
    paper = Image.open(PAPER_PATH).convert("RGB")
    side = min(paper.size)
    left, top = (paper.width - side) // 2, (paper.height - side) // 2
    ground = np.asarray(paper.crop((left, top, left + side, top + side)).resize((MASTER, MASTER), Image.LANCZOS),
                        np.float32)
    ground = ground * (1 - WASH[3]) + np.array(WASH[:3], np.float32) * WASH[3]

    fly = Image.open(BUTTERFLY_PATH).convert("RGBA").crop(BUTTERFLY_BOX)
    inner = MASTER * (1 - 2 * MARGIN)
    width = round(inner * FIGURE_WIDTH)
    height = round(fly.height * width / fly.width)
    fly = np.asarray(fly.resize((width, height), Image.LANCZOS), np.float32)
    x, y = (MASTER - width) // 2, (MASTER - height) // 2 + round(MASTER * 0.02)
    a = fly[..., 3:4] / 255.0
    part = ground[y:y + height, x:x + width]
    ground[y:y + height, x:x + width] = part * (1 - a) + fly[..., :3] * a

    outer = np.asarray(tile_mask(MASTER), np.float32)[..., None] / 255.0
    inside = np.asarray(tile_mask(MASTER, BORDER), np.float32)[..., None] / 255.0
    rgb = ground * inside + np.array(INK, np.float32) * (1 - inside)
    rgba = np.concatenate([rgb, outer * 255.0], axis=2)
    return Image.fromarray(np.clip(np.rint(rgba), 0, 255).astype(np.uint8), "RGBA")


def main():
    big = master()
    for size in SIZES:
        path = OUT / f"{size}x{size}" / "apps" / f"{NAME}.png"
        path.parent.mkdir(parents=True, exist_ok=True)
        big.resize((size, size), Image.LANCZOS).save(path, optimize=True)
        print(f"{path.relative_to(ROOT)}: {path.stat().st_size} bytes")


if __name__ == "__main__":
    main()
