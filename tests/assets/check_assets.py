#!/usr/bin/python3
"""Checks the committed pictures of ui/res.

    /usr/bin/python3 tests/assets/check_assets.py <repository root>

1. tools/gen_assets.py, run into a temporary folder, gives byte for byte the
   committed files, and no others.
2. Each file has its format and size, and its colours at their places:
   the background's frame, panel, separator, lower band, wordmark and
   emblem; the button faces' borders, corners, gradients and row 34, and
   their pixels as a whole (the colours and hashes of
   tests/support/button_faces.h, which the Windows tests check in what GDI+
   decodes and the program draws); the small icons' glyph boxes, grey ramp,
   light line and pressed offsets; the application icon's four images
   (32-bit bitmaps first, for Windows XP), and the second group naming the
   same four images.
3. The pictures drawn for 200 % (*_200.png): the faces' lines two pixels
   thick at twice the places, their gradients over twice the rows; the small
   icons' glyphs at twice their boxes; the wordmark and the emblem filling
   their boxes at twice the size.

The files are read with the decoders below (standard library only), not with
the drawing library the generator uses.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

GENERATED = [
    "background.png", "cancel.png", "cancel_pressed.png", "uninstall.png",
    "uninstall_pressed.png", "min.ico", "min_pressed.ico", "close.ico",
    "close_pressed.ico", "app.ico", "app_small.icogroup",
    "wordmark_200.png", "emblem_200.png", "cancel_200.png", "cancel_pressed_200.png", "uninstall_200.png",
    "uninstall_pressed_200.png", "min_200.png", "min_pressed_200.png", "close_200.png", "close_pressed_200.png",
]
HAND_WRITTEN = ["cleanup.rc", "cleanup.manifest", "gdiplus_assembly.manifest"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


# --------------------------------------------------------------------------
# Decoders


def decode_png(data, name, colour_type=6):
    """(width, height, rows of (r, g, b, a), or of (r, g, b) for colour type
    2); records format faults."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", name + ": PNG signature")
    at = 8
    chunks = []
    idat = b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        check(zlib.crc32(kind + body) & 0xFFFFFFFF == crc, name + ": CRC of " + kind.decode())
        chunks.append(kind)
        if kind == b"IDAT":
            idat += body
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        at += 12 + length
    check(at == len(data), name + ": nothing after the last chunk")
    check(chunks[0] == b"IHDR" and chunks[-1] == b"IEND", name + ": IHDR first, IEND last")
    check(set(chunks) <= {b"IHDR", b"IDAT", b"IEND"}, name + ": no other chunks: %r" % chunks)
    width, height, depth, colour, compression, filtering, interlace = header
    check((depth, colour) == (8, colour_type), name + ": 8 bits, colour type %d" % colour_type)
    bpp = 4 if colour_type == 6 else 3
    check((compression, filtering, interlace) == (0, 0, 0), name + ": not interlaced")
    raw = zlib.decompress(idat)
    stride = width * bpp
    check(len(raw) == height * (stride + 1), name + ": image data size")
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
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
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            else:
                check(False, name + ": filter type %d" % kind)
                p = 0
            line[i] = (line[i] + p) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + bpp]) for x in range(width)])
        prev = line
    return width, height, rows


def bitmap_header(data, at=0):
    fields = struct.unpack_from("<IiiHHIIiiII", data, at)
    keys = ("size", "width", "height", "planes", "bits", "compression", "image_size",
            "xppm", "yppm", "colours_used", "colours_important")
    return dict(zip(keys, fields))


def decode_ico(data, name):
    """[(directory entry dict, image bytes)]."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check(reserved == 0 and kind == 1, name + ": icon file header")
    entries = []
    end = 6 + 16 * count
    for i in range(count):
        w, h, colours, res, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data,
                                                                            6 + 16 * i)
        entry = dict(width=w or 256, height=h or 256, colours=colours, planes=planes, bits=bits,
                     size=size, offset=offset)
        check(res == 0 and planes == 1, name + ": entry %d planes" % i)
        check(offset == end, name + ": entry %d follows the one before" % i)
        end = offset + size
        entries.append((entry, data[offset:offset + size]))
    check(end == len(data), name + ": the last image ends the file")
    return entries


def decode_ico_bitmap(image, entry, name):
    """(pixels as rows of (r, g, b, a or None), and-mask rows of 0/1)."""
    h = bitmap_header(image)
    width, height, bits = entry["width"], entry["height"], entry["bits"]
    check(h["size"] == 40, name + ": BITMAPINFOHEADER")
    check(h["width"] == width and h["height"] == 2 * height, name + ": size (height doubled)")
    check(h["planes"] == 1 and h["bits"] == bits, name + ": %d bits" % bits)
    check(h["compression"] == 0, name + ": uncompressed")
    at = 40
    palette = []
    if bits == 8:
        check(h["colours_used"] in (0, 256), name + ": 256-colour table")
        for i in range(256):
            b, g, r, _ = image[at + 4 * i:at + 4 * i + 4]
            palette.append((r, g, b))
        at += 1024
    stride = ((width * bits + 31) // 32) * 4
    mask_stride = ((width + 31) // 32) * 4
    check(len(image) == at + stride * height + mask_stride * height, name + ": data size")
    rows, mask = [], []
    for y in range(height):
        base = at + (height - 1 - y) * stride
        mbase = at + stride * height + (height - 1 - y) * mask_stride
        row, mrow = [], []
        for x in range(width):
            if bits == 32:
                b, g, r, a = image[base + 4 * x:base + 4 * x + 4]
                row.append((r, g, b, a))
            else:
                index = image[base + x]
                row.append(palette[index] + (None,))
            mrow.append((image[mbase + x // 8] >> (7 - x % 8)) & 1)
        rows.append(row)
        mask.append(mrow)
    return rows, mask


# --------------------------------------------------------------------------
# Checks


def check_generator(root):
    res = os.path.join(root, "ui", "res")
    with tempfile.TemporaryDirectory() as out:
        result = subprocess.run([sys.executable, os.path.join(root, "tools", "gen_assets.py"), out],
                                capture_output=True, text=True)
        if not check(result.returncode == 0, "generator failed: " + result.stderr[-2000:]):
            return
        check(sorted(os.listdir(out)) == sorted(GENERATED),
              "generator writes exactly the pictures: %s" % sorted(os.listdir(out)))
        for name in GENERATED:
            with open(os.path.join(out, name), "rb") as f:
                fresh = f.read()
            path = os.path.join(res, name)
            committed = open(path, "rb").read() if os.path.exists(path) else b""
            check(fresh == committed, name + ": committed file differs from the generator's")
    known = set(GENERATED + HAND_WRITTEN)
    extra = sorted(set(os.listdir(res)) - known)
    check(not extra, "unexpected files in ui/res: %s" % extra)


def check_background(path):
    width, height, rows = decode_png(open(path, "rb").read(), "background.png")
    if not check((width, height) == (342, 224), "background.png: 342 x 224"):
        return
    px = lambda x, y: rows[y][x][:3]
    check(all(rows[y][x][3] == 255 for y in range(height) for x in range(width)),
          "background.png: every pixel opaque")
    frame, panel, separator, band = rgb("ABABAB"), rgb("F9F9F9"), rgb("B0B0B0"), rgb("EBEBEB")
    edges = ([(x, 0) for x in range(width)] + [(x, height - 1) for x in range(width)] +
             [(0, y) for y in range(height)] + [(width - 1, y) for y in range(height)])
    check(all(px(x, y) == frame for x, y in edges), "background.png: frame #ABABAB")
    wordmark = (19, 14, 89, 24)
    emblem = (54, 68, 126, 140)
    inside = lambda box, x, y: box[0] <= x <= box[2] and box[1] <= y <= box[3]
    stray = [(x, y) for y in range(1, 172) for x in range(1, width - 1)
             if px(x, y) != panel and not inside(wordmark, x, y) and not inside(emblem, x, y)]
    check(not stray, "background.png: panel #F9F9F9 outside wordmark and emblem: %s" % stray[:5])
    check(all(px(x, 172) == separator for x in range(1, width - 1)),
          "background.png: separator row 172 #B0B0B0")
    check(all(px(x, y) == band for y in range(173, 223) for x in range(1, width - 1)),
          "background.png: lower band rows 173-222 #EBEBEB")

    # The wordmark: dark grey on the panel, solid in its stems, antialiased
    # between, using the box from end to end.
    ink = [(x, y) for y in range(14, 25) for x in range(19, 90) if px(x, y) != panel]
    check(all(px(x, y)[0] == px(x, y)[1] == px(x, y)[2] and 0x5E <= px(x, y)[0] <= 0xF9
              for x, y in ink), "background.png: wordmark is grey between #5E5E5E and the panel")
    solid = sum(1 for x, y in ink if px(x, y) == rgb("5E5E5E"))
    check(solid >= 60, "background.png: wordmark has solid #5E5E5E strokes (%d)" % solid)
    check(len(ink) - solid >= 20, "background.png: wordmark is antialiased")
    if check(ink, "background.png: wordmark present"):
        xs = [x for x, _ in ink]
        ys = [y for _, y in ink]
        check(min(xs) == 19 and max(xs) >= 85, "background.png: wordmark spans x 19-89")
        check(min(ys) == 14 and max(ys) == 24, "background.png: wordmark spans y 14-24")

    # The emblem: a disc touching the box on all four sides, blue, with white
    # inside it, and the box's corners left to the panel.
    cx, cy = 90, 104
    row = [x for x in range(54, 127) if px(x, cy) != panel]
    col = [y for y in range(68, 141) if px(cx, y) != panel]
    check(row and (row[0], row[-1]) == (54, 126), "background.png: disc spans x 54-126")
    check(col and (col[0], col[-1]) == (68, 140), "background.png: disc spans y 68-140")
    for corner in ((54, 68), (126, 68), (54, 140), (126, 140), (60, 74), (120, 134)):
        check(px(*corner) == panel, "background.png: emblem corner %s is panel" % (corner,))
    disc = [(x, y) for y in range(68, 141) for x in range(54, 127)
            if (x + 0.5 - 90.5) ** 2 + (y + 0.5 - 104.5) ** 2 < 34 ** 2]
    blue = sum(1 for x, y in disc if px(x, y)[2] > px(x, y)[0] + 80)
    white = sum(1 for x, y in disc if min(px(x, y)) >= 0xF0)
    check(blue > len(disc) * 0.6, "background.png: emblem disc is blue")
    check(white > 150, "background.png: emblem glyph is white (%d pixels)" % white)
    # 73 pixels across: the outermost pixels on each axis are mostly disc.
    for edge in ((54, cy), (126, cy), (cx, 68), (cx, 140)):
        check(px(*edge)[2] - px(*edge)[0] > 80, "background.png: disc covers %s" % (edge,))


# A row of kButtonFaces in tests/support/button_faces.h: resource id, border,
# line under the top border (kNoTopLine: none), face top, face bottom, row 34,
# and the FNV-1a hash of the pixels (R, G, B, top row first) as the faces were
# when they were stored as bitmaps: the PNGs hold exactly those pixels.
FACE_ROW = re.compile(r"\s*\{(IDB_[A-Z_]+), +0x([0-9A-F]{6}), +(kNoTopLine|0x[0-9A-F]{6}), +"
                      r"0x([0-9A-F]{6}), +0x([0-9A-F]{6}), +0x([0-9A-F]{6}), +0x([0-9A-F]{8})\},")
# The face's file, from the resource script: IDB_CANCEL PNG "cancel.png".
FACE_FILE = re.compile(r'(IDB_[A-Z_]+) PNG "([a-z_]+\.png)"')


def read_faces(root):
    """{file name: (border, line under the top border or None, face top,
    face bottom, row 34, hash)} from the C++ table the Windows tests use.
    Exits at once when the table is not four rows of the expected form: the
    face checks would otherwise pass over what they can't read."""
    header = os.path.join(root, "tests", "support", "button_faces.h")
    script = os.path.join(root, "ui", "res", "cleanup.rc")
    rows = []
    for number, line in enumerate(open(header, encoding="utf-8"), 1):
        if "IDB_" not in line:
            continue
        match = FACE_ROW.fullmatch(line.rstrip("\n"))
        if not match:
            sys.exit("FAIL: %s:%d: not a face row of the expected form: %s" % (header, number, line.strip()))
        rows.append(match.groups())
    ids = [row[0] for row in rows]
    if len(rows) != 4 or len(set(ids)) != 4:
        sys.exit("FAIL: %s: %d face rows (%s), not four different faces" % (header, len(rows), ", ".join(ids)))
    files = {}
    for line in open(script, encoding="utf-8"):
        match = FACE_FILE.fullmatch(line.strip())
        if match and match.group(1) in ids:
            files.setdefault(match.group(1), []).append(match.group(2))
    faces = {}
    for face_id, border, top_line, top, bottom, under, pixels_hash in rows:
        if len(files.get(face_id, [])) != 1:
            sys.exit("FAIL: %s: %s names %s files, not one" % (script, face_id, len(files.get(face_id, []))))
        top_line = None if top_line == "kNoTopLine" else top_line[2:]
        faces[files[face_id][0]] = (border, top_line, top, bottom, under, int(pixels_hash, 16))
    return faces


def fnv1a(rows):
    h = 0x811C9DC5
    for row in rows:
        for pixel in row:
            for v in pixel[:3]:
                h = ((h ^ v) * 0x01000193) & 0xFFFFFFFF
    return h


def check_face(path, name, face):
    border, top_line, top, bottom, under, pixels_hash = face
    border, top, bottom, under = rgb(border), rgb(top), rgb(bottom), rgb(under)
    data = open(path, "rb").read()
    check(len(data) < 400, name + ": compressed (%d bytes)" % len(data))
    width, height, rows = decode_png(data, name, colour_type=2)
    if not check((width, height) == (80, 35), name + ": 80 x 35"):
        return
    check(fnv1a(rows) == pixels_hash, name + ": pixels as the bitmap had them (hash %08X)" % fnv1a(rows))
    px = lambda x, y: rows[y][x]
    white = (255, 255, 255)
    for corner in ((0, 0), (79, 0), (0, 33), (79, 33), (0, 34), (79, 34)):
        check(px(*corner) == white, name + ": corner %s white" % (corner,))
    check(all(px(x, 0) == border and px(x, 33) == border for x in range(2, 78)),
          name + ": border on rows 0 and 33")
    check(all(px(0, y) == border and px(79, y) == border for y in range(2, 32)),
          name + ": border on columns 0 and 79")
    check(all(px(x, 34) == under for x in range(1, 79)), name + ": light line on row 34")
    first = 1
    if top_line:
        check(all(px(x, 1) == rgb(top_line) for x in range(2, 78)),
              name + ": line under the top border")
        first = 2
    face = [px(40, y) for y in range(first, 33)]
    check(all(px(x, y) == px(40, y) for y in range(first, 33) for x in range(2, 78)),
          name + ": each face row is one colour")
    check(face[0] == top and face[-1] == bottom,
          name + ": gradient %s -> %s, got %s -> %s" % (top, bottom, face[0], face[-1]))
    for channel in range(3):
        steps = [b[channel] - a[channel] for a, b in zip(face, face[1:])]
        check(all(s >= 0 for s in steps) or all(s <= 0 for s in steps),
              name + ": gradient monotonic")
        check(all(abs(s) <= 2 for s in steps), name + ": gradient smooth")


SMALL_ICONS = {
    # name: glyph box (x0, y0, x1, y1), the normal face it moves, if pressed
    "min.ico": ((2, 7, 11, 8), None),
    "min_pressed.ico": ((3, 8, 12, 9), "min.ico"),
    "close.ico": ((3, 3, 11, 10), None),
    "close_pressed.ico": ((4, 4, 12, 11), "close.ico"),
}


def small_icon_pixels(path, name):
    entries = decode_ico(open(path, "rb").read(), name)
    if not check(len(entries) == 1, name + ": one image"):
        return None
    entry, image = entries[0]
    check((entry["width"], entry["height"], entry["bits"]) == (14, 14, 32),
          name + ": 14 x 14 at 32 bits")
    rows, mask = decode_ico_bitmap(image, entry, name)
    check(all(p[3] == 255 for row in rows for p in row), name + ": every pixel opaque")
    check(all(m == 0 for row in mask for m in row), name + ": AND mask clear")
    return [[p[:3] for p in row] for row in rows]


def check_small_icon(res, name, icons):
    box, moves = SMALL_ICONS[name]
    rows = icons[name]
    panel = rgb("F9F9F9")
    glyph = [(x, y) for y in range(14) for x in range(14)
             if rows[y][x] != panel and max(rows[y][x]) < 0xF0]
    light = [(x, y) for y in range(14) for x in range(14)
             if rows[y][x] != panel and (x, y) not in glyph]
    xs, ys = [x for x, _ in glyph], [y for _, y in glyph]
    check(glyph and (min(xs), min(ys), max(xs), max(ys)) == box,
          name + ": glyph at %s" % (box,))
    check(all(rows[y][x][0] == rows[y][x][1] == rows[y][x][2] for x, y in glyph),
          name + ": glyph grey")
    check(all(rows[box[1]][x] == (0x57, 0x57, 0x57) for x, y in glyph if y == box[1]),
          name + ": darkest (0x57) along the top")
    for x in range(14):
        column = [rows[y][x][0] for y in range(14) if (x, y) in glyph]
        check(column == sorted(column), name + ": lighter downwards in column %d" % x)
    if box[3] - box[1] == 7:
        bottom = [rows[box[3]][x][0] for x, y in glyph if y == box[3]]
        check(all(abs(v - 0x9F) <= 4 for v in bottom), name + ": cross ends near 0x9F")
    # The light line: under every glyph pixel without glyph below it, lighter
    # than the panel, and nowhere else.
    under = {(x, y + 1) for x, y in glyph if (x, y + 1) not in glyph}
    check(set(light) == under, name + ": light line under the glyph")
    check(all(min(rows[y][x]) > 0xF9 for x, y in light), name + ": light line lighter than panel")
    if moves:
        normal = icons[moves]
        shifted = all(rows[y][x] == (normal[y - 1][x - 1] if x and y else panel)
                      for y in range(14) for x in range(14))
        check(shifted, name + ": the normal face moved one pixel right and down")
        check(all(normal[13][x] == panel for x in range(14)) and
              all(normal[y][13] == panel for y in range(14)),
              name + ": nothing of the normal face is lost by the move")


# --------------------------------------------------------------------------
# The pictures drawn for 200 %: every line of the 100 % ones two pixels
# thick, in the same colours at twice the places.


def check_large_face(path, name, face):
    border, top_line, top, bottom, under, _ = face
    border, top, bottom, under = rgb(border), rgb(top), rgb(bottom), rgb(under)
    width, height, rows = decode_png(open(path, "rb").read(), name, colour_type=2)
    if not check((width, height) == (160, 70), name + ": 160 x 70"):
        return
    px = lambda x, y: rows[y][x]
    white = (255, 255, 255)
    for corner in ((0, 0), (159, 0), (0, 67), (159, 67), (0, 69), (1, 68), (159, 69)):
        check(px(*corner) == white, name + ": corner %s white" % (corner,))
    check(all(px(x, y) == border for y in (0, 1, 66, 67) for x in range(4, 156)),
          name + ": border on rows 0-1 and 66-67")
    check(all(px(x, y) == border for x in (0, 1, 158, 159) for y in range(4, 64)),
          name + ": border on columns 0-1 and 158-159")
    check(all(px(x, y) == under for y in (68, 69) for x in range(2, 158)), name + ": light line on rows 68-69")
    first = 2
    if top_line:
        check(all(px(x, y) == rgb(top_line) for y in (2, 3) for x in range(4, 156)),
              name + ": line under the top border, two rows")
        first = 4
    column = [px(80, y) for y in range(first, 66)]
    check(all(px(x, y) == px(80, y) for y in range(first, 66) for x in range(4, 156)),
          name + ": each face row is one colour")
    check(column[0] == top and column[-1] == bottom,
          name + ": gradient %s -> %s, got %s -> %s" % (top, bottom, column[0], column[-1]))
    for channel in range(3):
        steps = [b[channel] - a[channel] for a, b in zip(column, column[1:])]
        check(all(v >= 0 for v in steps) or all(v <= 0 for v in steps), name + ": gradient monotonic")
        check(all(abs(v) <= 1 for v in steps), name + ": gradient smooth, in twice the rows")


LARGE_ICONS = {
    "min_200.png": ((4, 14, 23, 17), None),
    "min_pressed_200.png": ((6, 16, 25, 19), "min_200.png"),
    "close_200.png": ((5, 6, 23, 21), None),
    "close_pressed_200.png": ((7, 8, 25, 23), "close_200.png"),
}


def check_large_icons(res):
    icons = {}
    panel = rgb("F9F9F9")
    for name, (box, moves) in LARGE_ICONS.items():
        width, height, rows = decode_png(open(os.path.join(res, name), "rb").read(), name, colour_type=2)
        if not check((width, height) == (28, 28), name + ": 28 x 28"):
            continue
        icons[name] = rows
        glyph = {(x, y) for y in range(28) for x in range(28) if max(rows[y][x]) < 0xF0}
        light = {(x, y) for y in range(28) for x in range(28) if rows[y][x] != panel and (x, y) not in glyph}
        xs, ys = [x for x, _ in glyph], [y for _, y in glyph]
        check(glyph and (min(xs), min(ys), max(xs), max(ys)) == box, name + ": glyph at %s" % (box,))
        check(all(rows[y][x][0] == rows[y][x][1] == rows[y][x][2] for x, y in glyph), name + ": glyph grey")
        check(all(rows[box[1]][x] == (0x57, 0x57, 0x57) for x, y in glyph if y == box[1]),
              name + ": darkest (0x57) along the top")
        for x in range(28):
            column = [rows[y][x][0] for y in range(28) if (x, y) in glyph]
            check(column == sorted(column), name + ": lighter downwards in column %d" % x)
        under = {(x, y + d) for x, y in glyph for d in (1, 2) if (x, y + d) not in glyph}
        check(light == under, name + ": light line two pixels deep under the glyph")
        if moves and moves in icons:
            normal = icons[moves]
            check(all(rows[y][x] == (normal[y - 2][x - 2] if x > 1 and y > 1 else panel)
                      for y in range(28) for x in range(28)), name + ": the normal face moved two pixels")


def check_large_background(res):
    panel = rgb("F9F9F9")
    width, height, rows = decode_png(open(os.path.join(res, "wordmark_200.png"), "rb").read(), "wordmark_200.png",
                                     colour_type=2)
    if check((width, height) == (142, 22), "wordmark_200.png: 142 x 22, the 100 % box's twice"):
        ink = [(x, y) for y in range(height) for x in range(width) if rows[y][x] != panel]
        check(all(rows[y][x][0] == rows[y][x][1] == rows[y][x][2] for x, y in ink),
              "wordmark_200.png: the wordmark is grey")
        check(sum(1 for x, y in ink if rows[y][x] == rgb("5E5E5E")) >= 240,
              "wordmark_200.png: solid #5E5E5E strokes, twice as wide")
        xs, ys = [x for x, _ in ink], [y for _, y in ink]
        check(ink and min(xs) == 0 and max(xs) >= 132 and min(ys) == 0 and max(ys) == 21,
              "wordmark_200.png: the wordmark spans the box")
    width, height, rows = decode_png(open(os.path.join(res, "emblem_200.png"), "rb").read(), "emblem_200.png",
                                     colour_type=2)
    if check((width, height) == (146, 146), "emblem_200.png: 146 x 146, the 100 % box's twice"):
        row = [x for x in range(146) if rows[73][x] != panel]
        col = [y for y in range(146) if rows[y][73] != panel]
        check(row and (row[0], row[-1]) == (0, 145) and col and (col[0], col[-1]) == (0, 145),
              "emblem_200.png: the disc spans the box")
        for corner in ((0, 0), (145, 0), (0, 145), (145, 145), (12, 12), (133, 133)):
            check(rows[corner[1]][corner[0]] == panel, "emblem_200.png: corner %s is panel" % (corner,))
        disc = [(x, y) for y in range(146) for x in range(146) if (x + 0.5 - 73) ** 2 + (y + 0.5 - 73) ** 2 < 68 ** 2]
        blue = sum(1 for x, y in disc if rows[y][x][2] > rows[y][x][0] + 80)
        white = sum(1 for x, y in disc if min(rows[y][x]) >= 0xF0)
        check(blue > len(disc) * 0.6, "emblem_200.png: the disc is blue")
        check(white > 600, "emblem_200.png: the glyph is white (%d pixels)" % white)


APP_ICON_ENTRIES = [(48, 32), (32, 32), (16, 32), (256, 32)]


def check_app_icon(path):
    name = "app.ico"
    entries = decode_ico(open(path, "rb").read(), name)
    got = [(e["width"], e["bits"]) for e, _ in entries]
    if not check(got == APP_ICON_ENTRIES, name + ": images %s" % got):
        return
    images = {}
    for entry, image in entries:
        label = "%s %dx%d/%d" % (name, entry["width"], entry["width"], entry["bits"])
        check(entry["width"] == entry["height"], label + ": square")
        check(entry["colours"] == 0, label + ": colour count 0")
        if entry["width"] == 256:
            width, height, rows = decode_png(image, label)
            check((width, height) == (256, 256), label + ": PNG of 256 x 256")
            mask = [[1 if p[3] == 0 else 0 for p in row] for row in rows]
        else:
            rows, mask = decode_ico_bitmap(image, entry, label)
        images[(entry["width"], entry["bits"])] = (rows, mask)

    for (size, bits), (rows, mask) in images.items():
        label = "%s %dx%d/%d" % (name, size, size, bits)
        visible = [rows[y][x] for y in range(size) for x in range(size) if not mask[y][x]]
        check(mask[0][0] == 1 and mask[0][size - 1] == 1, label + ": top corners transparent")
        check(len(visible) > size * size * 0.35, label + ": the picture fills the icon")
        blue = [p for p in visible if p[2] > p[0] + 80 and p[2] > 150]
        carton = [p for p in visible if min(p[:3]) >= 0xD8]
        check(len(blue) > size * size * 0.08, label + ": blue emblem")
        check(len(carton) > size * size * 0.08, label + ": white carton")
        # The emblem rises above the carton: blue rows start above the white ones.
        top_blue = min(y for y in range(size) for x in range(size)
                       if not mask[y][x] and rows[y][x][2] > rows[y][x][0] + 80)
        top_white = min(y for y in range(size) for x in range(size // 3, 2 * size // 3)
                        if not mask[y][x] and min(rows[y][x][:3]) >= 0xD8 and
                        abs(rows[y][x][0] - rows[y][x][2]) < 24)
        check(top_blue < top_white, label + ": emblem above the carton's front")
        check(all(mask[y][x] == (1 if rows[y][x][3] == 0 else 0)
                  for y in range(size) for x in range(size)),
              label + ": AND mask marks the fully transparent pixels")
        partial = sum(1 for row in rows for p in row if 0 < p[3] < 255)
        check(partial >= size, label + ": antialiased edges (%d)" % partial)


def check_app_icon_group(res):
    """IDI_APP_SMALL's group names app.ico's images as icon resources 1 to 4,
    the numbers the resource compiler gives the script's first icon."""
    name = "app_small.icogroup"
    ico = open(os.path.join(res, "app.ico"), "rb").read()
    group = open(os.path.join(res, name), "rb").read()
    count = struct.unpack_from("<H", ico, 4)[0]
    if not check(len(group) == 6 + 14 * count and group[:6] == ico[:6],
                 name + ": header of app.ico and %d entries" % count):
        return
    for i in range(count):
        entry = group[6 + 14 * i:6 + 14 * (i + 1)]
        check(entry[:12] == ico[6 + 16 * i:6 + 16 * i + 12], name + ": entry %d as in app.ico" % i)
        check(struct.unpack_from("<H", entry, 12)[0] == i + 1, name + ": entry %d is icon %d" % (i, i + 1))
    script = open(os.path.join(res, "cleanup.rc"), encoding="utf-8").read()
    icons = [line.split()[0] for line in script.splitlines()
             if len(line.split()) >= 3 and line.split()[1] == "ICON"]
    check(icons[:1] == ["IDI_APP"], "cleanup.rc: app.ico (IDI_APP) is the first icon")


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    res = os.path.join(root, "ui", "res")
    check_generator(root)
    check_background(os.path.join(res, "background.png"))
    for name, face in read_faces(root).items():
        check_face(os.path.join(res, name), name, face)
    icons = {name: small_icon_pixels(os.path.join(res, name), name) for name in SMALL_ICONS}
    for name in SMALL_ICONS:
        if icons[name] is not None and (SMALL_ICONS[name][1] is None or
                                        icons[SMALL_ICONS[name][1]] is not None):
            check_small_icon(res, name, icons)
    for name, face in read_faces(root).items():
        large = name.replace(".png", "_200.png")
        check_large_face(os.path.join(res, large), large, face)
    check_large_icons(res)
    check_large_background(res)
    check_app_icon(os.path.join(res, "app.ico"))
    check_app_icon_group(res)
    for failure in failures:
        print("FAIL:", failure)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
