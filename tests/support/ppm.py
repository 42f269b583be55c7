"""Binary P6 pictures without comments, as kvex-render and ImageMagick write them.

parse_ppm(data) gives (width, height, pixels): the header's size and the bytes
after it, three a pixel, rows from the top.
"""


def parse_ppm(data):
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum, then one blank before the pixels
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or not all(f.isdigit() for f in fields[1:]):
        raise ValueError("no P6 picture")
    width, height, pixels = int(fields[1]), int(fields[2]), data[at + 1:]
    if len(pixels) != width * height * 3:
        raise ValueError(f"a P6 picture of {width}x{height} with {len(pixels)} bytes of pixels")
    return width, height, pixels
