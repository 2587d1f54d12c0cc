#!/usr/bin/python3
"""Draws the program's pictures into ui/res (or the folder given).

    /usr/bin/python3 tools/gen_assets.py [output folder]

Writes background.png, the four button faces (*.png), the four small button
icons and the application icon (*.ico), and the second icon group of the
application icon (app_small.icogroup), which shares app.ico's images; and the
window's pictures drawn anew for 200 % (*_200.png: the background's wordmark
and emblem, the faces, the small icons). The output is byte-identical on every
run: shapes are rasterised by Pillow at a fixed oversampling and averaged
down, and the PNG and ICO containers are written here without any time
stamps or optional chunks. The files are committed; the build only reads them.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, ImageChops, ImageDraw

OVERSAMPLE = 8

# --------------------------------------------------------------------------
# Containers


def png_bytes(image):
    """An RGBA or RGB image as a PNG: colour type 6 or 2, 8 bits, not
    interlaced, stored as small as lossless deflate allows (see
    png_image_data)."""
    assert image.mode in ("RGBA", "RGB")
    width, height = image.size

    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    colour_type = 6 if image.mode == "RGBA" else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", png_image_data(image)) + chunk(b"IEND", b""))


def png_image_data(image):
    """The zlib stream of the image's filtered rows. Six ways of filtering are
    tried (each of the five filters on every row, and per row the filter with
    the smallest sum of magnitudes); the one that zlib packs smallest is
    packed again with zopfli (an exhaustive deflate encoder, Debian package
    zopfli), and the smaller stream is kept. Both encoders are deterministic."""
    width, height = image.size
    raw = image.tobytes()
    bpp = len(image.mode)
    stride = width * bpp
    rows = []
    prev = bytes(stride)
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        rows.append(filtered_rows(row, prev, bpp))
        prev = row
    ways = [b"".join(bytes([kind]) + r[kind][1] for r in rows) for kind in range(5)]
    # Per row the filter with the smallest sum, the lower filter on a tie.
    ways.append(b"".join(bytes([kind]) + r[kind][1]
                         for r in rows
                         for _, kind in [min((cost, k) for k, (cost, _) in enumerate(r))]))
    packed = [zlib.compress(way, 9) for way in ways]
    best = min(range(len(ways)), key=lambda i: (len(packed[i]), i))
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "rows")
        with open(path, "wb") as f:
            f.write(ways[best])
        zopfli = subprocess.run(["zopfli", "--zlib", "--i%d" % ZOPFLI_ITERATIONS, "-c", path],
                                capture_output=True, check=True).stdout
    assert zlib.decompress(zopfli) == ways[best]
    return min(packed[best], zopfli, key=len)


ZOPFLI_ITERATIONS = 60


def filtered_rows(row, prev, bpp):
    """The row under each of the five PNG filters: (sum of magnitudes, bytes)."""
    n = len(row)
    candidates = []
    for kind in range(5):
        out = bytearray(n)
        for i in range(n):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            out[i] = (row[i] - p) & 0xFF
        cost = sum(v if v < 128 else 256 - v for v in out)
        candidates.append((cost, bytes(out)))
    return candidates


def bitmap_info_header(width, height, bits, image_size, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size,
                       0, 0, colours, 0)


def and_mask(image, transparent):
    """The 1-bit AND mask of an icon image, bottom-up, rows padded to 4 bytes."""
    width, height = image.size
    stride = ((width + 31) // 32) * 4
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            if transparent(image.getpixel((x, y))):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def ico_image_32(image):
    """A BMP-in-ICO image at 32 bits (BGRA, bottom-up) with its AND mask."""
    width, height = image.size
    xor = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b, a = image.getpixel((x, y))
            xor += bytes((b, g, r, a)) if a else bytes(4)
    mask = and_mask(image, lambda p: p[3] == 0)
    header = bitmap_info_header(width, height * 2, 32, len(xor) + len(mask))
    return header + bytes(xor) + mask


def ico_bytes(entries):
    """An ICO file. entries: (width, height, bits, data) in directory order;
    data is a BMP-in-ICO image or a PNG file."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for width, height, bits, data in entries:
        colours = 0 if bits >= 8 else 1 << bits
        out += struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, colours, 0, 1,
                           bits, len(data), offset)
        offset += len(data)
    for entry in entries:
        out += entry[3]
    return out


def icon_group_bytes(ico, first_id):
    """The icon-group resource (GRPICONDIR) of an ICO file whose images are
    stored as the icon resources first_id, first_id + 1, ...: the file's
    directory with each image's offset replaced by its resource id."""
    count = struct.unpack_from("<H", ico, 4)[0]
    out = ico[:6]
    for i in range(count):
        entry = ico[6 + 16 * i:6 + 16 * i + 12]
        out += entry + struct.pack("<H", first_id + i)
    return out


# --------------------------------------------------------------------------
# Drawing: shapes are filled into an oversampled coverage mask, averaged
# down and laid over the picture with their colour.


class Canvas:
    """A picture of width x height pixels; shapes and clips are given in
    units of the 100 % picture, multiplied by scale."""

    def __init__(self, width, height, background, scale=1):
        self.size = (width, height)
        self.scale = scale
        self.image = Image.new("RGBA", self.size, background)

    def shape(self):
        return Shape(self.size, self.scale)

    def paint(self, shape, fill, opacity=1.0, clip=None):
        """Lays shape over the picture. fill is an (r, g, b) colour or a
        function of the pixel centre (x, y) giving one. clip, a box
        (x0, y0, x1, y1) of inclusive pixel bounds, cuts the shape off."""
        cover = shape.coverage()
        if clip:
            box = Image.new("L", self.size, 0)
            x0, y0, x1, y1 = clip
            ImageDraw.Draw(box).rectangle([scaled(x0, self.scale), scaled(y0, self.scale),
                                           scaled(x1 + 1, self.scale) - 1, scaled(y1 + 1, self.scale) - 1],
                                          fill=255)
            cover = ImageChops.darker(cover, box)
        if opacity != 1.0:
            cover = cover.point(lambda v: int(v * opacity + 0.5))
        layer = Image.new("RGBA", self.size, (0, 0, 0, 0))
        bbox = cover.getbbox()
        if not bbox:
            return
        for y in range(bbox[1], bbox[3]):
            for x in range(bbox[0], bbox[2]):
                a = cover.getpixel((x, y))
                if a:
                    rgb = fill if isinstance(fill, tuple) else fill((x + 0.5) / self.scale,
                                                                    (y + 0.5) / self.scale)
                    layer.putpixel((x, y), tuple(rgb) + (a,))
        self.image = Image.alpha_composite(self.image, layer)


class Shape:
    """A coverage mask drawn in picture pixels (floats), kept oversampled."""

    def __init__(self, size, scale=1):
        self.size = size
        self.k = OVERSAMPLE * scale  # mask pixels to a unit of the 100 % picture
        self.mask = Image.new("L", (size[0] * OVERSAMPLE, size[1] * OVERSAMPLE), 0)
        self.draw = ImageDraw.Draw(self.mask)

    def coverage(self):
        return self.mask.reduce(OVERSAMPLE)

    def _pt(self, p):
        return (p[0] * self.k, p[1] * self.k)

    def disc(self, cx, cy, r, value=255):
        s = self.k
        self.draw.ellipse([(cx - r) * s, (cy - r) * s, (cx + r) * s - 1, (cy + r) * s - 1],
                          fill=value)
        return self

    def polygon(self, points, value=255):
        self.draw.polygon([self._pt(p) for p in points], fill=value)
        return self

    def rect(self, x0, y0, x1, y1, value=255):
        s = self.k
        self.draw.rectangle([x0 * s, y0 * s, x1 * s - 1, y1 * s - 1], fill=value)
        return self

    def segment(self, p, q, width, value=255):
        """A stroke from p to q with round ends."""
        dx, dy = q[0] - p[0], q[1] - p[1]
        length = math.hypot(dx, dy)
        if length > 0:
            nx, ny = -dy / length * width / 2, dx / length * width / 2
            self.polygon([(p[0] + nx, p[1] + ny), (q[0] + nx, q[1] + ny),
                          (q[0] - nx, q[1] - ny), (p[0] - nx, p[1] - ny)], value)
        self.disc(p[0], p[1], width / 2, value)
        self.disc(q[0], q[1], width / 2, value)
        return self

    def polyline(self, points, width, value=255):
        for p, q in zip(points, points[1:]):
            self.segment(p, q, width, value)
        return self

    def add(self, other):
        """Adds other's coverage to this shape."""
        self.mask = ImageChops.lighter(self.mask, other.mask)
        self.draw = ImageDraw.Draw(self.mask)
        return self

    def intersect(self, other):
        """Keeps only what other covers as well."""
        self.mask = ImageChops.darker(self.mask, other.mask)
        self.draw = ImageDraw.Draw(self.mask)
        return self

    def erase(self, other):
        """Removes other's coverage from this shape."""
        self.mask = ImageChops.subtract(self.mask, other.mask)
        self.draw = ImageDraw.Draw(self.mask)
        return self


def scaled(value, scale):
    """A place or length of the 100 % picture at a scale, rounded half up, as
    the program rounds its layout."""
    return int(math.floor(value * scale + 0.5))


def scaled_box(box, scale):
    """An inclusive pixel box (x0, y0, x1, y1) of the 100 % picture at a
    scale, as a crop box (x0, y0, x1 + 1, y1 + 1) with its edges scaled."""
    x0, y0, x1, y1 = box
    return (scaled(x0, scale), scaled(y0, scale), scaled(x1 + 1, scale), scaled(y1 + 1, scale))


def line_width(scale):
    """A one-pixel line at a scale: whole pixels, never less than one."""
    return max(1, int(scale))


def mix(c0, c1, t):
    return tuple(int(a + (b - a) * t + 0.5) for a, b in zip(c0, c1))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def vertical_gradient(y0, y1, c0, c1):
    def fill(_x, y):
        t = min(1.0, max(0.0, (y - y0) / (y1 - y0)))
        return mix(c0, c1, t)
    return fill


# --------------------------------------------------------------------------
# The product emblem: a blue disc with three linked white nodes.

EMBLEM_TOP = hex_colour("4BA6F7")
EMBLEM_BOTTOM = hex_colour("1659CF")
EMBLEM_RIM = hex_colour("104AAE")

# The glyph in units of the disc's radius, from its centre.
NODES = [(-0.40, -0.27, 0.175), (0.42, -0.08, 0.155), (-0.12, 0.43, 0.165)]
LINK_WIDTH = 0.085


def draw_emblem(canvas, cx, cy, r, clip=None, small=False):
    """The emblem centred at (cx, cy) with radius r (picture pixels)."""
    disc = canvas.shape().disc(cx, cy, r)
    canvas.paint(disc, vertical_gradient(cy - r, cy + r, EMBLEM_TOP, EMBLEM_BOTTOM), clip=clip)
    # A faint darker rim keeps the edge crisp on light backgrounds.
    rim = canvas.shape().disc(cx, cy, r).erase(canvas.shape().disc(cx, cy, r - max(1.0, r * 0.03)))
    canvas.paint(rim, EMBLEM_RIM, opacity=0.35, clip=clip)
    # A soft sheen over the upper part.
    sheen = canvas.shape().disc(cx, cy - r * 0.62, r * 0.92)
    sheen.intersect(canvas.shape().disc(cx, cy, r - 1.0))
    canvas.paint(sheen, (255, 255, 255), opacity=0.10, clip=clip)

    link_width = max(r * LINK_WIDTH, 0.9 if small else 0)
    glyph = canvas.shape()
    points = [(cx + nx * r, cy + ny * r) for nx, ny, _ in NODES]
    for i in range(3):
        glyph.segment(points[i], points[(i + 1) % 3], link_width)
    for (nx, ny, nr), p in zip(NODES, points):
        glyph.disc(p[0], p[1], max(nr * r, 1.2 if small else 0))
    canvas.paint(glyph, (255, 255, 255), clip=clip)


# --------------------------------------------------------------------------
# The maker's wordmark "Tavrin": a geometric sans drawn from straight stems
# on the pixel grid and circular bowls.

WORDMARK_COLOUR = hex_colour("5E5E5E")
CAP_TOP, X_TOP, BASELINE = 14.0, 17.0, 25.0
STROKE = 2.0


def ring(canvas, cx, cy, r, width):
    return canvas.shape().disc(cx, cy, r).erase(canvas.shape().disc(cx, cy, r - width))


def letter_t(canvas, x, w):
    s = canvas.shape()
    s.rect(x, CAP_TOP, x + w, CAP_TOP + STROKE)
    mid = x + w / 2
    s.rect(mid - STROKE / 2, CAP_TOP, mid + STROKE / 2, BASELINE)
    return s


def letter_a(canvas, x, w):
    d = BASELINE - X_TOP
    s = ring(canvas, x + d / 2, X_TOP + d / 2, d / 2, STROKE)
    s.rect(x + w - STROKE, X_TOP, x + w, BASELINE)
    return s


def letter_v(canvas, x, w):
    s = canvas.shape()
    mid = x + w / 2
    # Horizontal thickness of a stroke of STROKE width at this slant.
    slope = (mid - x) / (BASELINE - X_TOP)
    hw = STROKE * math.sqrt(1 + slope * slope)
    s.polygon([(x, X_TOP), (x + hw, X_TOP), (mid + hw / 2, BASELINE), (mid - hw / 2, BASELINE)])
    s.polygon([(x + w, X_TOP), (x + w - hw, X_TOP), (mid - hw / 2, BASELINE),
               (mid + hw / 2, BASELINE)])
    return s.intersect(canvas.shape().rect(x - 1, X_TOP, x + w + 1, BASELINE))


def letter_r(canvas, x, w):
    # The stem and the upper left quarter of a ring that ends in the shoulder.
    s = canvas.shape().rect(x, X_TOP, x + STROKE, BASELINE)
    r = w - STROKE / 2
    cx, cy = x + r, X_TOP + r
    arch = ring(canvas, cx, cy, r, STROKE)
    arch.intersect(canvas.shape().rect(x, X_TOP, x + w, cy))
    arch.intersect(canvas.shape().polygon([(x, cy), (x, X_TOP - 1), (x + w + 1, X_TOP - 1),
                                           (x + w + 1, X_TOP + 0.4), (cx, cy)]))
    return s.add(arch)


def letter_i(canvas, x, _w):
    s = canvas.shape().rect(x, X_TOP, x + STROKE, BASELINE)
    s.disc(x + STROKE / 2, CAP_TOP + STROKE / 2 + 0.05, STROKE * 0.62)
    return s


def letter_n(canvas, x, w):
    s = canvas.shape().rect(x, X_TOP, x + STROKE, BASELINE)
    r = w / 2
    arch = ring(canvas, x + r, X_TOP + r, r, STROKE)
    arch.intersect(canvas.shape().rect(x, X_TOP, x + w, X_TOP + r))
    s.add(arch)
    s.rect(x + w - STROKE, X_TOP + r, x + w, BASELINE)
    return s


# (letter, width, space after it): every stem starts on a whole pixel.
WORDMARK = [(letter_t, 12.0, 2.0), (letter_a, 10.0, 5.0), (letter_v, 10.0, 4.0),
            (letter_r, 7.0, 3.0), (letter_i, STROKE, 5.0), (letter_n, 10.0, 0.0)]
WORDMARK_LEFT = 19.0
WORDMARK_BOX = (19, 14, 89, 24)


def draw_wordmark(canvas):
    x = WORDMARK_LEFT
    for draw, width, gap in WORDMARK:
        canvas.paint(draw(canvas, x, width), WORDMARK_COLOUR, clip=WORDMARK_BOX)
        x += width + gap


# --------------------------------------------------------------------------
# The window background.

BACKGROUND_SIZE = (342, 224)
FRAME = hex_colour("ABABAB")
PANEL = hex_colour("F9F9F9")
SEPARATOR = hex_colour("B0B0B0")
BAND = hex_colour("EBEBEB")
SEPARATOR_ROW = 172
EMBLEM_BOX = (54, 68, 126, 140)


def background(scale=1):
    """The background at a scale: its lines (frame, separator) whole pixels
    thick, the places of the 100 % picture rounded as the program rounds its
    layout, the wordmark and emblem drawn anew at that size."""
    width, height = (scaled(v, scale) for v in BACKGROUND_SIZE)
    line = line_width(scale)
    separator = scaled(SEPARATOR_ROW, scale)
    canvas = Canvas(width, height, FRAME + (255,), scale)
    draw = ImageDraw.Draw(canvas.image)
    draw.rectangle([line, line, width - 1 - line, separator - 1], fill=PANEL + (255,))
    draw.rectangle([line, separator, width - 1 - line, separator + line - 1], fill=SEPARATOR + (255,))
    draw.rectangle([line, separator + line, width - 1 - line, height - 1 - line], fill=BAND + (255,))
    draw_wordmark(canvas)
    # 73 pixels across: the disc's edge runs just inside the box's outer
    # pixels, so nothing of it falls outside.
    x0, y0, x1, y1 = EMBLEM_BOX
    draw_emblem(canvas, (x0 + x1 + 1) / 2, (y0 + y1 + 1) / 2, (x1 + 1 - x0) / 2 - 0.05,
                clip=EMBLEM_BOX)
    return canvas.image


# --------------------------------------------------------------------------
# Button faces: 80 x 35, a 1-pixel border on rows 0 and 33 and columns 0 and
# 79 with white corners, the face between, a light line on row 34.

FACE_SIZE = (80, 35)
WHITE = (255, 255, 255)

# name: (border, line under the top border or None, face top, face bottom,
#        line on row 34)
FACES = {
    "cancel": ("C6C6C6", None, "FEFEFE", "E1E1E1", "E5E5E5"),
    "cancel_pressed": ("C6C6C6", "FFFFFF", "E5E5E5", "FEFEFE", "E5E5E5"),
    "uninstall": ("5E8F4D", "92CB7D", "6EB951", "51A532", "F5F5F5"),
    "uninstall_pressed": ("3F7D28", "98C686", "519E33", "6DB851", "F5F5F5"),
}


def button_face(border, top_line, face_top, face_bottom, under_line, scale=1):
    if scale != 1:
        return button_face_scaled(border, top_line, face_top, face_bottom, under_line, scale)
    width, height = FACE_SIZE
    border, face_top, face_bottom, under_line = (
        hex_colour(c) for c in (border, face_top, face_bottom, under_line))
    image = Image.new("RGB", FACE_SIZE, WHITE)
    bottom = height - 2  # row 33, the lower border
    first = 1
    rows = {}
    if top_line:
        rows[1] = hex_colour(top_line)
        first = 2
    last = bottom - 1
    for y in range(first, last + 1):
        rows[y] = mix(face_top, face_bottom, (y - first) / (last - first))
    for y, colour in rows.items():
        for x in range(1, width - 1):
            image.putpixel((x, y), colour)
    for x in range(width):
        image.putpixel((x, 0), border)
        image.putpixel((x, bottom), border)
        image.putpixel((x, height - 1), under_line)
    for y in range(bottom + 1):
        image.putpixel((0, y), border)
        image.putpixel((width - 1, y), border)
    # Rounded corners: the corner pixels white, their neighbours blended.
    for cx, cy, sx, sy in ((0, 0, 1, 1), (width - 1, 0, -1, 1),
                           (0, bottom, 1, -1), (width - 1, bottom, -1, -1)):
        image.putpixel((cx, cy), WHITE)
        image.putpixel((cx + sx, cy), mix(border, WHITE, 0.3))
        image.putpixel((cx, cy + sy), mix(border, WHITE, 0.3))
        inner = image.getpixel((cx + 2 * sx, cy + sy))
        image.putpixel((cx + sx, cy + sy), mix(border, inner, 0.55))
    image.putpixel((0, height - 1), WHITE)
    image.putpixel((width - 1, height - 1), WHITE)
    return image


def button_face_scaled(border, top_line, face_top, face_bottom, under_line, k):
    """The face drawn at a whole scale k: lines k pixels thick, the gradient
    over every pixel row between them, the corners rounded at that size."""
    width, height = FACE_SIZE[0] * k, FACE_SIZE[1] * k
    border, face_top, face_bottom, under_line = (
        hex_colour(c) for c in (border, face_top, face_bottom, under_line))
    image = Image.new("RGB", (width, height), WHITE)
    draw = ImageDraw.Draw(image)
    bottom = height - 2 * k  # the lower border's first row
    draw.rectangle([0, 0, width - 1, bottom + k - 1], fill=border)
    draw.rectangle([0, height - k, width - 1, height - 1], fill=under_line)
    first = k
    if top_line:
        draw.rectangle([k, k, width - 1 - k, 2 * k - 1], fill=hex_colour(top_line))
        first = 2 * k
    last = bottom - 1
    for y in range(first, last + 1):
        draw.line([(k, y), (width - 1 - k, y)], fill=mix(face_top, face_bottom, (y - first) / (last - first)))
    # Rounded corners: a quarter ring of the border's colour over white,
    # its outer edge a disc of radius 2k, smoothed by oversampling.
    corner = Canvas(2 * k, 2 * k, WHITE + (255,))
    corner.paint(corner.shape().disc(2 * k, 2 * k, 2 * k), border)
    outer = corner.image.convert("RGB")
    for cx, cy, flip in ((0, 0, None), (width - 2 * k, 0, Image.FLIP_LEFT_RIGHT),
                         (0, bottom + k - 2 * k, Image.FLIP_TOP_BOTTOM),
                         (width - 2 * k, bottom + k - 2 * k, Image.ROTATE_180)):
        piece = outer if flip is None else outer.transpose(flip)
        # Keep the face's own pixels inside the ring: only what lies outside
        # the border's inner edge is replaced.
        region = image.crop((cx, cy, cx + 2 * k, cy + 2 * k))
        inner = Canvas(2 * k, 2 * k, (0, 0, 0, 0))
        inner.paint(inner.shape().disc(2 * k, 2 * k, k), (0, 0, 0))
        mask = inner.image.split()[3]
        if flip is not None:
            mask = mask.transpose(flip)
        image.paste(Image.composite(region, piece, mask), (cx, cy))
    for x in (0, width - k):
        draw.rectangle([x, height - k, x + k - 1, height - 1], fill=WHITE)
    return image


# --------------------------------------------------------------------------
# Small button icons: 14 x 14 on the panel colour, a grey glyph that lightens
# downwards from 0x57 to 0x9F over the cross's eight rows, and a white line
# one pixel under it. The pressed faces move everything one pixel right and
# one pixel down.

ICON_SIZE = 14
GLYPH_TOP_GREY = 0x57
GLYPH_BOTTOM_GREY = 0x9F
GLYPH_RAMP_ROWS = 8


def glyph_bar(k=1):
    return {(x, y) for x in range(2 * k, 12 * k) for y in range(7 * k, 9 * k)}


def glyph_cross(k=1):
    """Two diagonals, each two pixels wide at 100 %; at a whole scale k the
    same strokes on the finer grid, 2k pixels wide in each of the 8k rows."""
    pixels = set()
    for r in range(8 * k):
        for d in range(2 * k):
            for c in (r + d, 8 * k - 1 - r + d):
                pixels.add((2 * k + 1 + c, 3 * k + r))
    return pixels


def small_icon(glyph, offset, scale=1):
    size = ICON_SIZE * scale
    image = Image.new("RGBA", (size, size), PANEL + (255,))
    pixels = {(x + offset * scale, y + offset * scale) for x, y in glyph}
    top = min(y for _, y in pixels)
    for x, y in sorted(pixels):
        for d in range(1, scale + 1):
            if (x, y + d) not in pixels:
                image.putpixel((x, y + d), WHITE + (255,))
    for x, y in sorted(pixels):
        t = (y - top) / (GLYPH_RAMP_ROWS * scale - 1)
        grey = int(GLYPH_TOP_GREY + (GLYPH_BOTTOM_GREY - GLYPH_TOP_GREY) * t + 0.5)
        image.putpixel((x, y), (grey, grey, grey, 255))
    return image


SMALL_ICONS = {
    "min": (glyph_bar, 0),
    "min_pressed": (glyph_bar, 1),
    "close": (glyph_cross, 0),
    "close_pressed": (glyph_cross, 1),
}


# --------------------------------------------------------------------------
# The application icon: the emblem rising out of an open white carton. The
# scene is laid out on a 256 grid and drawn anew at each size.

CARTON_LINE = hex_colour("8E99A8")
CARTON_FRONT_TOP = hex_colour("FFFFFF")
CARTON_FRONT_BOTTOM = hex_colour("E3E8EF")
CARTON_INSIDE_BACK = hex_colour("C3CCD7")
CARTON_INSIDE_FRONT = hex_colour("9AA6B6")
CARTON_FLAP = hex_colour("F4F6F9")
CARTON_FLAP_SHADE = hex_colour("DCE2EA")

# Carton and emblem on the 256 grid. At 16 pixels the flaps and the ground
# shadow would only blur, so the carton is a plain open box, wider, and the
# emblem larger; at 32 the emblem grows a little so its glyph stays readable.
LARGE_SCENE = {
    "front": [(46, 150), (210, 150), (203, 236), (53, 236)],
    "opening": [(46, 150), (210, 150), (190, 124), (66, 124)],
    "flaps": [[(66, 124), (190, 124), (181, 94), (75, 94)],
              [(46, 150), (66, 124), (36, 100), (10, 126)],
              [(210, 150), (190, 124), (220, 100), (246, 126)]],
    "shadow": True,
    "emblem": (92, 63),
}
SCENES = {
    16: dict(LARGE_SCENE, front=[(14, 158), (242, 158), (234, 250), (22, 250)],
             opening=[(14, 158), (242, 158), (218, 132), (38, 132)], flaps=[],
             shadow=False, emblem=(82, 82)),
    32: dict(LARGE_SCENE, emblem=(88, 70)),
}


def app_icon(size):
    scene = SCENES.get(size, LARGE_SCENE)
    k = size / 256.0
    canvas = Canvas(size, size, (0, 0, 0, 0))
    line = max(2.5 * k, 0.75)

    def pts(points):
        return [(x * k, y * k) for x, y in points]

    def outlined(points, fill):
        canvas.paint(canvas.shape().polygon(pts(points)), fill)
        outline = canvas.shape().polyline(pts(points + points[:1]), line)
        canvas.paint(outline, CARTON_LINE)

    def ellipse(cx, cy, rx, ry):
        shape = canvas.shape()
        s = k * OVERSAMPLE
        shape.draw.ellipse([(cx - rx) * s, (cy - ry) * s, (cx + rx) * s, (cy + ry) * s], fill=255)
        return shape

    if scene["shadow"]:
        for rx, ry, alpha in ((104, 13, 0.10), (96, 10, 0.12), (86, 7, 0.16)):
            canvas.paint(ellipse(128, 238, rx, ry), (40, 50, 64), opacity=alpha)
    for flap, fill in zip(scene["flaps"], (CARTON_FLAP_SHADE, CARTON_FLAP, CARTON_FLAP)):
        outlined(flap, fill)
    opening = scene["opening"]
    top = min(y for _, y in opening)
    edge = max(y for _, y in opening)
    canvas.paint(canvas.shape().polygon(pts(opening)),
                 vertical_gradient(top * k, edge * k, CARTON_INSIDE_BACK, CARTON_INSIDE_FRONT))
    # The emblem's shadow inside the carton, then the emblem.
    shade = ellipse(128, edge - 1, 60, 11).intersect(canvas.shape().polygon(pts(opening)))
    canvas.paint(shade, (30, 40, 60), opacity=0.35)
    cy, radius = scene["emblem"]
    draw_emblem(canvas, 128 * k, cy * k, radius * k, small=size < 64)
    front = scene["front"]
    outlined(front, vertical_gradient(edge * k, front[2][1] * k, CARTON_FRONT_TOP,
                                      CARTON_FRONT_BOTTOM))
    return canvas.image


# --------------------------------------------------------------------------

# 32-bit images (alpha; Windows XP and later) at the sizes Explorer, the
# taskbar and Alt+Tab use from Windows XP on, and a 256 x 256 PNG that
# Windows Vista and later scale down for large views. Windows XP reads no PNG
# icons: it picks among the bitmaps, which come first. No 8-bit images: they
# served 256-colour screens only, where Windows reduces the 32-bit ones.
APP_ICON_SIZES_32BIT = (48, 32, 16)


def app_icon_file():
    images = {size: app_icon(size) for size in (256, 48, 32, 16)}
    entries = [(size, size, 32, ico_image_32(images[size])) for size in APP_ICON_SIZES_32BIT]
    entries.append((256, 256, 32, png_bytes(images[256])))
    return ico_bytes(entries)


# The scales, besides 100 %, the window's pictures are drawn for.
LARGER_SCALES = (2,)


def outputs():
    """Every generated file: name -> bytes."""
    files = {"background.png": png_bytes(background())}
    for name, colours in FACES.items():
        files[name + ".png"] = png_bytes(button_face(*colours))
    for name, (glyph, offset) in SMALL_ICONS.items():
        image = small_icon(glyph(), offset)
        files[name + ".ico"] = ico_bytes([(ICON_SIZE, ICON_SIZE, 32, ico_image_32(image))])
    # The window's pictures for 200 % and the scales between (the program
    # draws these scaled down there, never one scaled up), as PNGs
    # without alpha: the small icons' too, drawn through GDI+ like the faces.
    for scale in LARGER_SCALES:
        suffix = "_%d.png" % (scale * 100)
        # The background's plain shapes (frame, panel, separator, band) the
        # program fills itself at every scale: only its two drawings ship.
        whole = background(scale).convert("RGB")
        for name, box in (("wordmark", WORDMARK_BOX), ("emblem", EMBLEM_BOX)):
            files[name + suffix] = png_bytes(whole.crop(scaled_box(box, scale)))
        for name, colours in FACES.items():
            files[name + suffix] = png_bytes(button_face(*colours, scale=scale))
        for name, (glyph, offset) in SMALL_ICONS.items():
            files[name + suffix] = png_bytes(small_icon(glyph(scale), offset, scale).convert("RGB"))
    files["app.ico"] = app_icon_file()
    # IDI_APP_SMALL holds the same images as IDI_APP: its group points at the
    # icon resources the resource compiler numbers 1 to 4 for app.ico, the
    # script's first icon, so the images are stored once.
    files["app_small.icogroup"] = icon_group_bytes(files["app.ico"], 1)
    return files


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, "..", "ui", "res")
    os.makedirs(out_dir, exist_ok=True)
    for name, data in sorted(outputs().items()):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
