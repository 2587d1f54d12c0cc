#!/usr/bin/python3
"""The window at the display's scale: Wine under Xvfb with the system's dots
per inch set in the prefix (the user's LogPixels and the machine's font
LogPixels, which Wine's GDI reports as LOGPIXELSY), 96, 120, 144 and 192.
At each: the window's size and place, its frame, panel, separator and band
pixel for pixel, the wordmark, the emblem, the button faces and the small
icons compared with the pictures drawn for that scale (tools/gen_assets.py's
files, scaled down as the program scales them between 100 and 200 %), the
headline, the captions and a waiting ending's final words read back, no
text cut by its box, and a click at each button's scaled place doing what
it does at 100 %. English cases end in the restart ending (Later), Chinese
ones in the failure ending (Close).

own_pixels_144: the pixels at 144 dpi are the program's own drawing for
150 %, not its 100 % picture stretched by the system; Wine 8 never
stretches, a Wine that stretches programs unaware of the scale (as Windows
does) shows whether the manifest's awareness takes.

usage: scale.py <build dir> <case> [--exe <program> <label>]
       scale.py --list      the cases, one a line (CTest's e2e.<case>)

Screenshots of each case in <build>/e2e-artifacts/<case>/ (idle.png and
idle-window.png, ending-window.png, the clicks' pictures).
"""
# test-timeout: 600

import io
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, HERE)
from PIL import Image  # noqa: E402
from session import ROOT, cases_main, hexrgb, parse_log, place_dll, start_holder  # noqa: E402
import window  # noqa: E402

RES = os.path.join(ROOT, "ui", "res")
FRAME, PANEL, SEPARATOR, BAND = "ABABAB", "F9F9F9", "B0B0B0", "EBEBEB"


def scaled(value, dpi):
    """A 100 % place or length at dpi, rounded half away from zero, as the
    program's layout rounds it."""
    v = abs(value) * dpi
    r = (v + 48) // 96
    return r if value >= 0 else -r


def rect_at(rect, dpi):
    """(x, y, w, h) of the 100 % layout at dpi: its edges scaled."""
    x, y, w, h = rect
    x0, y0 = scaled(x, dpi), scaled(y, dpi)
    return (x0, y0, scaled(x + w, dpi) - x0, scaled(y + h, dpi) - y0)


def window_size(dpi):
    return scaled(342, dpi), scaled(224, dpi)


def buttons(dpi):
    """The four buttons' rectangles, by their 100 % distances from the right
    edge and from the bottom (the small ones from the top)."""
    w, h = window_size(dpi)
    out = {}
    for name, (right, y, bw, bh, small) in {"minimise": (44, 10, 14, 14, True), "close": (24, 10, 14, 14, True),
                                            "uninstall": (170, 43, 80, 35, False),
                                            "cancel": (85, 43, 80, 35, False)}.items():
        x0, x1 = w - scaled(right, dpi), w - scaled(right - bw, dpi)
        y0, y1 = (scaled(y, dpi), scaled(y + bh, dpi)) if small else (h - scaled(y, dpi), h - scaled(y - bh, dpi))
        out[name] = (x0, y0, x1 - x0, y1 - y0)
    return out


def background_parts(dpi):
    """Frame, panel, separator and band (x, y, w, h, colour), the wordmark's
    and emblem's boxes: the background as the program makes it above 100 %."""
    line = max(1, dpi // 96)
    w, h = window_size(dpi)
    sep = scaled(172, dpi)
    flats = [(0, 0, w, h, FRAME), (line, line, w - 2 * line, sep - line, PANEL),
             (line, sep, w - 2 * line, line, SEPARATOR), (line, sep + line, w - 2 * line, h - 2 * line - sep, BAND)]
    return flats, rect_at((19, 14, 71, 11), dpi), rect_at((54, 68, 73, 73), dpi)


def picture(name):
    return Image.open(os.path.join(RES, name)).convert("RGB")


def resampled(image, size):
    """The picture resampled as the program does it: each pixel the average
    of the area of the picture it covers (ui/picture_rules.cpp), the same
    integer arithmetic and rounding."""
    sw, sh = image.size
    dw, dh = size
    src = image.tobytes()
    out = bytearray(3 * dw * dh)
    total = sw * sh

    def spans(n, sn, dn):
        """For output pixel n: (source pixel, weight) along one axis."""
        a0, a1 = n * sn, n * sn + sn
        got = []
        c = a0 // dn
        while c * dn < a1:
            got.append((c, min(a1, c * dn + dn) - max(a0, c * dn)))
            c += 1
        return got

    columns = [spans(x, sw, dw) for x in range(dw)]
    for y in range(dh):
        rows = spans(y, sh, dh)
        for x in range(dw):
            acc = [0, 0, 0]
            for sy, wy in rows:
                for sx, wx in columns[x]:
                    o = 3 * (sy * sw + sx)
                    w = wy * wx
                    acc[0] += w * src[o]
                    acc[1] += w * src[o + 1]
                    acc[2] += w * src[o + 2]
            o = 3 * (y * dw + x)
            out[o:o + 3] = bytes((v + total // 2) // total for v in acc)
    return Image.frombytes("RGB", size, bytes(out))


def fitted(name, size):
    """A 200 % picture at size: itself, or resampled as the program does."""
    image = picture(name)
    return image if image.size == size else resampled(image, size)


def expected_window(dpi, ending=None):
    """The window without its texts, as drawn for dpi: at 96 the 100 %
    pictures, above it the plain shapes filled and the 200 % pictures."""
    w, h = window_size(dpi)
    b = buttons(dpi)
    if dpi == 96:
        image = picture("background.png")
    else:
        image = Image.new("RGB", (w, h))
        flats, wordmark, emblem = background_parts(dpi)
        for x, y, pw, ph, colour in flats:
            image.paste(hexrgb(colour), (x, y, x + pw, y + ph))
        for name, (x, y, pw, ph) in (("wordmark_200.png", wordmark), ("emblem_200.png", emblem)):
            image.paste(fitted(name, (pw, ph)), (x, y))
    faces = {"uninstall": "uninstall", "cancel": "cancel", "minimise": "min", "close": "close"}
    if ending == "failure":
        faces = {"cancel": "uninstall", "minimise": "min", "close": "close"}
    for place, face in faces.items():
        x, y, bw, bh = b[place]
        if dpi == 96:
            if face in ("min", "close"):
                icon = Image.open(os.path.join(RES, face + ".ico")).convert("RGB")
                image.paste(icon, (x, y))
            else:
                image.paste(picture(face + ".png"), (x, y))
        else:
            image.paste(fitted(face + "_200.png", (bw, bh)), (x, y))
    return image


def stretched_window(dpi):
    """The 100 % window stretched to dpi, as a system stretches a program
    unaware of the scale (bilinear)."""
    return expected_window(96).resize(window_size(dpi), Image.BILINEAR)


def grab(frame, origin, dpi):
    w, h = window_size(dpi)
    image = Image.open(io.BytesIO(frame.ppm)).convert("RGB")
    return image.crop((origin[0], origin[1], origin[0] + w, origin[1] + h))


def painted(session, origin, dpi, name, timeout=30):
    """A screenshot of the screen once the window's paint is whole: the
    window alike in two shots a fifth of a second apart (a paint draws
    pictures and words at once, so a paint in progress differs). Saved as
    name; None when it does not settle within timeout seconds."""
    end = time.time() + timeout
    last = None
    while time.time() < end:
        frame = session.shot()
        got = grab(frame, origin, dpi).tobytes()
        if got == last:
            session.save(frame, name)
            return frame
        last = got
        time.sleep(0.2)
    session.fail.check(False, "the window's paint at %d dpi settles within %d s" % (dpi, timeout))
    return None


def difference(got, want, box):
    """(mean, largest) difference of a channel over a box (x, y, w, h)."""
    x, y, w, h = box
    a = got.crop((x, y, x + w, y + h)).tobytes()
    b = want.crop((x, y, x + w, y + h)).tobytes()
    d = [abs(p - q) for p, q in zip(a, b)]
    return (sum(d) / len(d) if d else 0.0), max(d or [0])


def ring(box, width):
    """The four strips of a box's edge, width pixels deep: where a face shows
    its border and no caption."""
    x, y, w, h = box
    return [(x, y, w, width), (x, y + h - width, w, width), (x, y, width, h), (x + w - width, y, width, h)]


def compare(session, got, want, box, what, dpi):
    """Every pixel of the box as the picture drawn for dpi has it."""
    mean, largest = difference(got, want, box)
    ok = largest == 0
    session.fail.check(ok, "%s at %d dpi matches the picture drawn for it (mean difference %.2f, largest %d)" % (
        what, dpi, mean, largest))
    return mean


def flats_mismatches(got, dpi, skip):
    """Pixels of the frame, separator and plain panel and band that are not
    their colour, outside the boxes in skip."""
    w, h = window_size(dpi)
    flats, wordmark, emblem = background_parts(dpi)
    line = max(1, dpi // 96)
    sep = scaled(172, dpi)
    rows = [(0, FRAME), (h - 1, FRAME), (sep, SEPARATOR), (sep + line - 1, SEPARATOR), (line, PANEL),
            (sep - 1, PANEL), (sep + line, BAND), (h - 1 - line, BAND)]
    bad = []

    def skipped(x, y):
        return any(bx <= x < bx + bw and by <= y < by + bh for bx, by, bw, bh in skip)

    for y, colour in rows:
        for x in range(line, w - line):
            if not skipped(x, y) and got.getpixel((x, y)) != hexrgb(colour):
                bad.append("(%d,%d) %s not #%s" % (x, y, window.fmt(got.getpixel((x, y))), colour))
    for y in range(h):
        for x in (0, w - 1):
            if not skipped(x, y) and got.getpixel((x, y)) != hexrgb(FRAME):
                bad.append("(%d,%d) %s not the frame" % (x, y, window.fmt(got.getpixel((x, y)))))
    return bad


BASE_OCR_VARIANTS = list(window.OCR_VARIANTS)


def set_dpi(session, dpi):
    """The system's dots per inch, as the display settings write them: the
    user's and the machine's font LogPixels. The texts are read back at the
    enlargements that suit them at 100 % (they are dpi / 96 times larger)."""
    window.OCR_VARIANTS = [(kind, max(50, size * 96 // dpi)) for kind, size in BASE_OCR_VARIANTS] + \
        [v for v in BASE_OCR_VARIANTS if dpi > 96]
    for key in ("HKCU\\Control Panel\\Desktop",
                "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"):
        r = subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                           env=session.env, capture_output=True, timeout=120)
        if not session.fail.check(r.returncode == 0, "LogPixels %d set under %s" % (dpi, key)):
            return False
    # Windows' system DPI is a session's: a new one counts from the next
    # sign-in. Wine 10 keeps the screens' DPI from the start of the prefix's
    # session as well (GetDpiForWindow still answers the old one while
    # GetDeviceCaps answers the new), Wine 8 reads the setting in each
    # program; so the case's session starts anew with the scale set.
    session.kill_wine()
    return True


def wait_window(session, dpi, timeout=60):
    """The window once it has its size at dpi and stands at its centred place."""
    w, h = window_size(dpi)
    want = ((session.screen[0] - w) // 2, (session.screen[1] - h) // 2 - scaled(20, dpi))
    end = time.time() + timeout
    geo = None
    while time.time() < end:
        found = [g for g in session.windows() if g[2:] == (w, h)]
        geo = found[0] if found else geo
        if geo and geo[:2] == want:
            break
        if session.proc and session.proc.poll() is not None:
            break
        time.sleep(0.2)
    session.fail.check(geo == want + (w, h), "at %d dpi the window is %dx%d at %s on the %s screen (got %s; all: %s)"
                       % (dpi, w, h, want, session.size, geo, session.windows()))
    return geo[:2] if geo else None


def centre(box):
    return (box[0] + box[2] // 2, box[1] + box[3] // 2)


def caption_rect(box, dpi):
    return (box[0] + scaled(2, dpi), box[1] + scaled(2, dpi), box[2] - scaled(4, dpi), box[3] - scaled(5, dpi))


def ink_inside(session, got, box, limit, what):
    """The text's dark ink (limit None: white) lies inside box, clear of its
    edges (nothing cut)."""
    x, y, w, h = box
    xs, ys = [], []
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            p = got.getpixel((xx, yy))
            if (min(p) >= 0xF0 and max(p) - min(p) < 16) if limit is None else max(p) < limit:
                xs.append(xx)
                ys.append(yy)
    ok = bool(xs) and min(xs) > x and max(xs) < x + w - 1 and min(ys) > y and max(ys) < y + h - 1
    session.fail.check(ok, "%s: its ink lies whole inside %s (ink %s)" % (
        what, box, (min(xs), min(ys), max(xs), max(ys)) if xs else None))


def check_idle(session, dpi, lang, name="idle"):
    """The idle window at dpi: place, pictures, texts. Its origin."""
    s = session
    origin = wait_window(s, dpi)
    if not origin:
        return None
    want = expected_window(dpi)
    b = buttons(dpi)
    flats, wordmark, emblem = background_parts(dpi)
    frame = painted(s, origin, dpi, name)
    if not frame:
        return None
    w, h = window_size(dpi)
    s.save(frame, name + "-window", (w, h, origin[0], origin[1]))
    got = grab(frame, origin, dpi)
    text_boxes = [rect_at(window.HEADLINE_RECT, dpi)] + list(b.values())
    bad = flats_mismatches(got, dpi, text_boxes)
    s.fail.check(not bad, "at %d dpi the frame, panel, separator and band are their colours, lines %d pixel(s) "
                 "thick%s" % (dpi, max(1, dpi // 96), "" if not bad else ": %d wrong, first %s" % (len(bad), bad[:4])))
    compare(s, got, want, wordmark, "the wordmark (whole)", dpi)
    compare(s, got, want, emblem, "the emblem", dpi)
    for place in ("minimise", "close"):
        compare(s, got, want, b[place], "the %s icon" % place, dpi)
    for place in ("uninstall", "cancel"):
        edge = max(2, scaled(3, dpi))
        for strip in ring(b[place], edge):
            compare(s, got, want, strip, "the %s face's edge %s" % (place, (strip,)), dpi)
    headline = rect_at(window.HEADLINE_RECT, dpi)
    ink_inside(s, got, headline, 0xA0, "the headline at %d dpi" % dpi)
    window.check_text(s, frame, origin, headline, "555555", lang, "headline", name + "-headline")
    window.check_text(s, frame, origin, caption_rect(b["uninstall"], dpi), "FFFFFF", lang, "uninstall",
                      name + "-uninstall")
    window.check_text(s, frame, origin, caption_rect(b["cancel"], dpi), "555555", lang, "cancel", name + "-cancel")
    return origin


def wait_for_ending(session, origin, dpi, timeout=120):
    """After the Uninstall click: the buttons leave the band (the run), then
    come back (the waiting ending). The frame then, or None."""
    b = buttons(dpi)
    points = [(b[p][0] + scaled(dx, dpi), b[p][1] + scaled(dy, dpi)) for p in ("uninstall", "cancel")
              for dx, dy in ((3, 2), (40, 0), (76, 30))]
    ran = False
    end = time.time() + timeout
    while time.time() < end and session.proc.poll() is None:
        frame = session.shot()
        got = grab(frame, origin, dpi)
        hidden = all(got.getpixel(p) == hexrgb(BAND) for p in points)
        ran = ran or hidden
        if ran and not hidden:
            return painted(session, origin, dpi, "ending-settled")
        time.sleep(0.2)
    return None


def check_ending(session, origin, dpi, lang, kind):
    s = session
    frame = wait_for_ending(s, origin, dpi)
    if not s.fail.check(frame is not None, "at %d dpi the run ends in the %s ending" % (dpi, kind)):
        return False
    s.save(frame, "ending")
    w, h = window_size(dpi)
    s.save(frame, "ending-window", (w, h, origin[0], origin[1]))
    got = grab(frame, origin, dpi)
    want = expected_window(dpi, kind)
    b = buttons(dpi)
    flats, wordmark, emblem = background_parts(dpi)
    words = rect_at(window.ENDING_WORDS_RECT, dpi)
    line_box = (1, scaled(173, dpi), b["cancel"][0] - 2, h - scaled(173, dpi) - 1)
    # The progress bar, full, stays over the band's last rows and the frame's.
    bar = (0, scaled(218, dpi), w, h)
    bad = flats_mismatches(got, dpi, [words, line_box, bar] + list(b.values()))
    s.fail.check(not bad, "%s ending at %d dpi: frame, panel, separator and band untouched%s" % (
        kind, dpi, "" if not bad else ": %d wrong, first %s" % (len(bad), bad[:4])))
    compare(s, got, want, emblem, "the %s ending's emblem" % kind, dpi)
    green = "uninstall" if kind == "restart" else "cancel"
    faces = [green] + (["cancel"] if kind == "restart" else [])
    for place in faces:
        for strip in ring(b[place], max(2, scaled(3, dpi))):
            compare(s, got, want, strip, "the %s ending's %s face's edge %s" % (kind, place, (strip,)), dpi)
    ink_inside(s, got, words, 0xA0, "the %s ending's final words at %d dpi" % (kind, dpi))
    window.check_text(s, frame, origin, words, "555555", lang, kind, "ending-words", 6)
    if kind == "restart":
        window.check_text(s, frame, origin, caption_rect(b["uninstall"], dpi), "FFFFFF", lang, "restart_now",
                          "ending-restart-now")
        # Inside the face's border, corners and light line.
        x, y, bw, bh = b["uninstall"]
        m = scaled(3, dpi)
        ink_inside(s, got, (x + m, y + m, bw - 2 * m, bh - 2 * m), None, "Restart now's white caption")
        window.check_text(s, frame, origin, caption_rect(b["cancel"], dpi), "555555", lang, "later", "ending-later")
    else:
        window.check_text(s, frame, origin, caption_rect(b["cancel"], dpi), "FFFFFF", lang, "close", "ending-close")
        # The second line stands in the band, clear of Close.
        ink_inside(s, got, line_box, 0xA0, "the failure's second line at %d dpi" % dpi)
    return True


def iconic(session):
    """Whether the window is minimised, as another program asks it."""
    rc, out = session.tool("accessible", timeout=60)
    for line in out.splitlines():
        if line.startswith("window\t"):
            return line.split("\t")[1] == "iconic"
    return None


def click(session, origin, box):
    x, y = centre(box)
    session.click(origin, (x, y))


def gone(session, timeout=30):
    return session.wait_exit(timeout)


def case_scale(session, dpi, lang):
    """Idle window, then each button clicked at its scaled place: the close
    glyph and Cancel end the program, the minimise glyph hides the window,
    Uninstall runs; English runs end in the restart ending (Later), Chinese
    ones in the failure ending (Close)."""
    s = session
    if not set_dpi(s, dpi):
        return
    b = buttons(dpi)
    s.stage("tray", "3")
    s.start()
    origin = check_idle(s, dpi, lang)
    if not origin:
        return
    click(s, origin, b["close"])
    s.fail.check(gone(s) == 0, "the close glyph at its %d-dpi place ends the program with 0" % dpi)
    s.start()
    if wait_window(s, dpi):
        click(s, origin, b["cancel"])
        s.fail.check(gone(s) == 0, "Cancel at its %d-dpi place ends the program with 0" % dpi)
    s.start()
    if wait_window(s, dpi):
        before = iconic(s)
        click(s, origin, b["minimise"])
        end = time.time() + 10
        after = iconic(s)
        while time.time() < end and not after:
            time.sleep(0.3)
            after = iconic(s)
        s.shot("minimised")
        s.fail.check(before is False and after and s.proc.poll() is None,
                     "the minimise glyph at its %d-dpi place minimises the window, the program runs on (minimised "
                     "before: %s, after: %s)" % (dpi, before, after))
        os.killpg(s.proc.pid, signal.SIGKILL)
        s.proc.wait()
    kind = "restart" if lang == "en" else "failure"
    holder = None
    if kind == "restart":
        held = "C:\\Program Files\\Orvanta\\shell\\menu.dll"
        place_dll(s, held)
        holder = start_holder(s, held, "C:\\scratch\\held.ready")
        s.fail.check(holder is not None, "held_file.exe keeps %s loaded" % held)
    else:
        s.stage("tray", "3", "record", "C:\\" + "x" * 297)
    try:
        s.start()
        if not wait_window(s, dpi):
            return
        click(s, origin, b["uninstall"])
        if not check_ending(s, origin, dpi, lang, kind):
            return
        click(s, origin, b["cancel"])
        s.shot("after-ending")
        rc = gone(s)
        s.fail.check(rc == 0, "%s at its %d-dpi place ends the program with 0 (got %s)" % (
            "Later" if kind == "restart" else "Close", dpi, rc))
        if kind == "restart":
            messages, broken = parse_log(s)
            s.fail.check(messages[-1:] == ["restart left for later"],
                         "the log ends with \"restart left for later\" (last: %r)" % messages[-2:])
    finally:
        if holder:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()


def case_own_pixels(session, dpi):
    """At a scale above 100 % the window's pictures are the program's own
    drawing for that scale, not its 100 % window stretched: the wordmark,
    the emblem and the faces' edges lie much nearer the pictures drawn for
    the scale than the stretched ones."""
    s = session
    if not set_dpi(s, dpi):
        return
    s.stage("tray", "3")
    s.start()
    origin = wait_window(s, dpi)
    if not origin:
        return
    frame = painted(s, origin, dpi, "idle")
    if not frame:
        return
    w, h = window_size(dpi)
    s.save(frame, "idle-window", (w, h, origin[0], origin[1]))
    got = grab(frame, origin, dpi)
    own = expected_window(dpi)
    stretched = stretched_window(dpi)
    flats, wordmark, emblem = background_parts(dpi)
    b = buttons(dpi)
    boxes = [("wordmark", wordmark), ("emblem", emblem), ("separator", flats[2][:4])] + \
        [("%s face's top edge" % p, (b[p][0], b[p][1], b[p][2], max(2, scaled(3, dpi)))) for p in ("uninstall",
                                                                                                   "cancel")]
    for what, box in boxes:
        mine, largest = difference(got, own, box)
        other, _ = difference(got, stretched, box)
        s.fail.check(largest == 0 and other > 1.0,
                     "the %s is drawn for %d dpi, not stretched (mean difference %.2f, largest %d from the picture "
                     "drawn for it; %.2f from the 100 %% one stretched)" % (what, dpi, mine, largest, other))
    window.check_text(s, frame, origin, rect_at(window.HEADLINE_RECT, dpi), "555555", "en", "headline",
                      "idle-headline")
    click(s, origin, b["close"])
    s.fail.check(gone(s) == 0, "the close glyph ends the program with 0")


CASES = {}
for _dpi in (96, 120, 144, 192):
    CASES["scale.%d" % _dpi] = ("1920x1080" if _dpi == 192 else "1024x768", "en_US.UTF-8",
                                lambda s, d=_dpi: case_scale(s, d, "en"))
    CASES["scale.%d_zh" % _dpi] = ("1920x1080" if _dpi == 192 else "1024x768", "zh_CN.UTF-8",
                                   lambda s, d=_dpi: case_scale(s, d, "zh"))
CASES["scale.own_pixels_144"] = ("1024x768", "en_US.UTF-8", lambda s: case_own_pixels(s, 144))


def main():
    return cases_main("scale.py", CASES, sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
