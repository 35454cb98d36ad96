#!/usr/bin/python3
"""Holds a kept picture (docs/images) to the contact sheet a run of the player made.

    sheets.py KEPT MADE

Same size, and no channel of any pixel more than TOLERANCE levels apart: what a
rasteriser's rounding may change, where a sprite one pixel away, a colour or a
particle more or less changes many levels. Exits 1 saying where they differ."""
import sys

from PIL import Image, ImageChops

TOLERANCE = 8


def differs(kept_path, made_path):
    """None when they agree, else what differs, in words."""
    kept = Image.open(kept_path).convert("RGB")
    made = Image.open(made_path).convert("RGB")
    if kept.size != made.size:
        return f"{made.size[0]} x {made.size[1]} pixels, the kept one {kept.size[0]} x {kept.size[1]}"
    diff = ImageChops.difference(kept, made)
    worst = max(high for _, high in diff.getextrema())
    if worst <= TOLERANCE:
        return None
    over = diff.point(lambda v: 255 if v > TOLERANCE else 0).convert("L")
    count = sum(1 for v in over.getdata() if v)
    return f"{count} pixels differ by more than {TOLERANCE} levels (up to {worst}), within {over.getbbox()}"


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    problem = differs(sys.argv[1], sys.argv[2])
    if problem:
        print(f"{sys.argv[2]} is not {sys.argv[1]}: {problem}")
        sys.exit(1)
