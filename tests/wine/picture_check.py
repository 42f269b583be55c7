#!/usr/bin/python3
"""Checks a screenshot of the demo's full-screen picture against where it should stand.

usage: picture_check.py SCREENSHOT X Y WIDTH HEIGHT [CHECK...]
  CHECK: --blocks KX KY | --runs KX | --smooth F | --sharp F | --sharp-down F

The screenshot (any picture ImageMagick's convert reads) is taken while the
frame has no black pixel (the rotozoom scene). X Y WIDTH HEIGHT is the
picture's rectangle (pictureRect); then:
  always      every pixel outside the rectangle is black, and none inside it:
              the bars stand where they should and the picture fills its place
  --blocks    nearest neighbour at whole factors: every pixel equals the first
              one of its KX by KY block, exactly
  --runs      every pixel equals the first one of its run of KX along the row,
              exactly: a nearest enlargement by KX shown at its own width
  --smooth    a smooth enlargement by F (the picture's width over the frame's):
              fewer pixels equal their left neighbour than half of what nearest
              neighbour by F makes, 1 - 1/F (a blend at almost every pixel)
  --sharp     whole-pixel runs blended at their edges: fewer pixels equal their
              left neighbour than nearest neighbour by F makes, but at least
              half as many (a smooth enlargement makes far fewer)
  --sharp-down  the same down the columns, F the picture's height over the frame's
Prints what it found; exit code 1 when a check fails.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import parse_ppm  # noqa: E402


def read_ppm(name):
    data = subprocess.run(["convert", name, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE, check=True).stdout
    width, height, pixels = parse_ppm(data)
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    width, height, rows = read_ppm(argv[1])
    x, y, w, h = (int(v) for v in argv[2:6])
    mode = argv[6:]
    failures = []
    black = bytes(3)

    bars_lit = 0
    picture_black = 0
    for row_index, row in enumerate(rows):
        inside_rows = y <= row_index < y + h
        left, right = (row[:x * 3], row[(x + w) * 3:]) if inside_rows else (row, b"")
        bars_lit += sum(1 for i in range(0, len(left + right), 3) if (left + right)[i:i + 3] != black)
        if inside_rows:
            middle = row[x * 3:(x + w) * 3]
            picture_black += sum(1 for i in range(0, len(middle), 3) if middle[i:i + 3] == black)
    print(f"{width}x{height}: picture {w}x{h} at {x},{y}; lit pixels in the bars {bars_lit}, "
          f"black pixels in the picture {picture_black}")
    if bars_lit:
        failures.append("the bars are not black")
    if picture_black:
        failures.append("the picture does not fill its rectangle")

    picture = [row[x * 3:(x + w) * 3] for row in rows[y:y + h]]
    while mode:
        check, mode = mode[0], mode[1:]
        if check == "--blocks":
            (kx, ky), mode = (int(v) for v in mode[:2]), mode[2:]
            wrong = 0
            for r, row in enumerate(picture):
                first = picture[r - r % ky]
                expected = b"".join(first[i:i + 3] * kx for i in range(0, len(first), kx * 3))
                wrong += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] != expected[i:i + 3])
            print(f"pixels unlike the first of their {kx}x{ky} block: {wrong}")
            if wrong:
                failures.append(f"not nearest neighbour at {kx}x{ky}")
        elif check == "--runs":
            kx, mode = int(mode[0]), mode[1:]
            wrong = 0
            for row in picture:
                expected = b"".join(row[i:i + 3] * kx for i in range(0, len(row), kx * 3))
                wrong += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] != expected[i:i + 3])
            print(f"pixels unlike the first of their run of {kx}: {wrong}")
            if wrong:
                failures.append(f"not runs of {kx} along the rows")
        elif check in ("--smooth", "--sharp", "--sharp-down"):
            factor, mode = mode[0], mode[1:]
            nearest = 1 - 1 / float(factor)
            if check == "--sharp-down":
                same = sum(1 for r in range(1, h) for i in range(0, w * 3, 3)
                           if picture[r][i:i + 3] == picture[r - 1][i:i + 3])
                share, neighbour = same / max(1, (h - 1) * w), "the one above"
            else:
                same = sum(1 for row in picture for i in range(3, len(row), 3) if row[i:i + 3] == row[i - 3:i])
                share, neighbour = same / max(1, h * (w - 1)), "their left neighbour"
            print(f"pixels equal to {neighbour}: {share:.3f} (nearest neighbour by {factor}: {nearest:.3f})")
            if check == "--smooth" and share >= nearest / 2:
                failures.append("not smooth")
            if check != "--smooth" and not nearest / 2 <= share < nearest:
                failures.append("not whole pixels blended at their edges")
        else:
            print(f"picture_check: unknown check {check}", file=sys.stderr)
            return 2
    for failure in failures:
        print(f"picture_check: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
