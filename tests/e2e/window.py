#!/usr/bin/python3
"""The program driven through its window, as a person would: Wine under
Xvfb, real mouse and key input through xdotool, screenshots read back pixel
by pixel and with tesseract, the window read as an assistive tool reads it.
One case per behaviour of the window: its layout on two screens, a whole
uninstall in three languages, the ways out while idle and running, keys and
screen readers, dragging, the relocated copy, the restart and the endings
that wait in the window, and whole uninstalls on Windows XP and 64-bit
Windows 10.

usage: window.py <build dir> <case> [--exe <program> <label>]
       window.py --list      the cases, one a line (CTest's e2e.<case>)

Every case works in a fresh prefix of its own (<build>/wine/e2e-<case>) on
its own Xvfb screen, stages the product with the stage_tool fixture, and
keeps its screenshots in <build>/e2e-artifacts/<case>/.
Exit code 0 when every check passed, 1 otherwise.
"""

import collections
import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from session import (  # noqa: E402
    BUTTON_H, BUTTON_W, CANCEL_BTN, CLOSE_BTN, ENDING_WORDS_RECT, MARKERS, UNINSTALL_BTN, UNIQUE_NAME,
    WINDOW_H, WINDOW_W, appdata_win, button_centre, buttons_hidden, cases_main, click_uninstall, hexrgb,
    launch, launch_result, near, parse_log, parse_log_bytes, place_dll, remove_tree, renamed_in,
    start_holder, wait_ending, window_shown)

PROGRESS_ROW = 220
# The progress bar is wider than the window (481 pixels from its left edge,
# of which 340 show); each tick of its one-second timer, which starts with
# the run, moves it 9 points further, to 100 at most.
PROGRESS_WIDTH = 481
PROGRESS_STEP = 9
# An empty part of the picture to drag the window by: the upper panel right of
# the wordmark, clear of the minimise and close buttons.
DRAG_POINT = (220, 40)

TEXTS = {
    "en": {"headline": "Uninstall Orvanta", "uninstall": "Uninstall", "cancel": "Cancel",
           "running": "Uninstalling", "success": "Uninstall success",
           "restart": "Restart your PC to finish removing Orvanta", "failure": "Uninstall failure",
           "restart_now": "Restart now", "later": "Later", "close": "Close"},
    "zh": {"headline": "卸载奥万塔", "uninstall": "卸载", "cancel": "取消",
           "running": "正在卸载奥万塔", "success": "卸载奥万塔成功", "restart": "重启电脑以完成卸载奥万塔",
           "failure": "卸载奥万塔失败", "restart_now": "立即重启", "later": "稍后", "close": "关闭"},
}
# Milestones of a whole run, in this order.
RUN_MILESTONES = ["uninstall start", "stop main app", "remove temp data ok", "remove desktop link ok",
                  "remove startmenu link ok", "remove app dir ok", "remove AppUninstall link ok",
                  "uninstall ok"]


def fmt(pixel):
    return "#%02X%02X%02X" % tuple(pixel)


def is_cjk(ch):
    return "\u3400" <= ch <= "\u9fff" or "\uf900" <= ch <= "\ufaff"


def squeeze(text):
    return "".join(text.split())


# (x, y) relative to the window, expected colour, tolerance, what it is.
IDLE_PIXELS = (
    [((x, y), "ABABAB", 0, "frame") for x, y in
     [(0, 0), (170, 0), (341, 0), (0, 112), (341, 112), (0, 223), (170, 223), (341, 223)]] +
    [((x, y), "F9F9F9", 0, "upper panel") for x, y in [(1, 1), (30, 40), (150, 60), (200, 150), (340, 171)]] +
    [((x, 172), "B0B0B0", 0, "separator row 172") for x in (1, 170, 340)] +
    [((x, y), "EBEBEB", 0, "lower band") for x, y in [(1, 173), (5, 176), (160, 200), (100, 222), (340, 222)]] +
    [((172 + dx, 181 + dy), c, t, "Uninstall face") for (dx, dy), c, t in [
        ((0, 0), "FFFFFF", 0), ((40, 0), "5E8F4D", 0), ((0, 17), "5E8F4D", 0), ((79, 17), "5E8F4D", 0),
        ((3, 1), "92CB7D", 0), ((3, 2), "6EB951", 3), ((76, 2), "6EB951", 3), ((3, 32), "51A532", 3),
        ((40, 33), "5E8F4D", 0), ((40, 34), "F5F5F5", 0)]] +
    [((257 + dx, 181 + dy), c, t, "Cancel face") for (dx, dy), c, t in [
        ((0, 0), "FFFFFF", 0), ((40, 0), "C6C6C6", 0), ((0, 17), "C6C6C6", 0), ((3, 1), "FEFEFE", 3),
        ((3, 32), "E1E1E1", 3), ((40, 33), "C6C6C6", 0), ((40, 34), "E5E5E5", 0)]] +
    [((x, y), "575757", 12, "minimise and close glyphs") for x, y in [(300, 17), (321, 13)]]
)
CORNER_GLYPHS = IDLE_PIXELS[-2:]

PRESSED_PIXELS = [((172 + dx, 181 + dy), c, t, "pressed Uninstall face") for (dx, dy), c, t in [
    ((40, 0), "3F7D28", 0), ((3, 1), "98C686", 0), ((3, 2), "519E33", 3), ((76, 2), "519E33", 3),
    ((3, 32), "6DB851", 3)]]


# The status line's place in the lower band, left of the buttons and above
# the progress bar (x, y, width, height, relative to the window): while idle
# the picture's band shows there, pixel for pixel, whatever the controls over
# it (the status label draws nothing).
STATUS_LINE_REGION = (1, 173, 171, 45)
BAND_COLOUR = "EBEBEB"


def region_mismatches(frame, origin, region, colour):
    """Pixels of a window-relative rectangle that are not the colour: the
    count and the first few."""
    x0, y0, w, h = region
    want = hexrgb(colour)
    bad = []
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            p = frame.px(origin[0] + x, origin[1] + y)
            if p != want:
                bad.append((x, y, p))
    return ["%d of %d pixels of the status line's region differ from #%s, first %s" % (
        len(bad), w * h, colour, ", ".join("%s at (%d,%d)" % (fmt(p), x, y) for x, y, p in bad[:3]))] if bad else []


def pixel_mismatches(frame, origin, table):
    bad = []
    for (x, y), colour, tolerance, what in table:
        got = frame.px(origin[0] + x, origin[1] + y)
        if not near(got, hexrgb(colour), tolerance):
            bad.append("%s at (%d,%d): %s, expected #%s" % (what, x, y, fmt(got), colour))
    return bad


def emblem_ok(frame, origin):
    """The blue disc: most of the emblem's square is blue, its centre near (90,104)."""
    blue = 0
    sx = sy = 0
    for y in range(68, 141):
        for x in range(54, 127):
            r, g, b = frame.px(origin[0] + x, origin[1] + y)
            if b >= 150 and b - r >= 60 and b > g:
                blue += 1
                sx += x
                sy += y
    if blue < 3000:
        return False, "%d blue pixels in the emblem's square" % blue
    cx, cy = sx / blue, sy / blue
    return abs(cx - 90) <= 4 and abs(cy - 104) <= 4, "%d blue pixels centred at (%.0f,%.0f)" % (blue, cx, cy)


def dark_pixels(frame, origin, x0, y0, x1, y1):
    count = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            if max(frame.px(origin[0] + x, origin[1] + y)) < 0xB0:
                count += 1
    return count


def progress(frame, origin):
    """(shown, filled pixels) of the progress bar along row 220."""
    y = origin[1] + PROGRESS_ROW
    row = [frame.px(origin[0] + x, y) for x in range(1, WINDOW_W - 1)]
    green = sum(1 for p in row if near(p, hexrgb("538E3A"), 12))
    back = sum(1 for p in row if near(p, hexrgb("E2E2E2"), 6))
    return green + back >= len(row) - 4, green


# ---- reading texts back ----

# Ways to present a text to tesseract, tried in turn until one reads well:
# (image, enlargement). Small CJK glyphs read best at different sizes.
OCR_VARIANTS = [("ink", 400), ("ink", 300), ("ink", 200), ("grey", 100), ("grey", 200)]


def ocr_reads(session, frame, origin, rect, text_colour, lang, name, psm=7):
    """Readings of a text in a window-relative rectangle, one per variant.
    The "ink" image turns each pixel into dark ink on white by how far it
    goes from its row's background toward the text colour (so white captions
    on green read like dark print); "grey" is the plain crop in grey."""
    x0, y0, w, h = rect
    text = hexrgb(text_colour)
    out = bytearray()
    for y in range(h):
        row = [frame.px(origin[0] + x0 + x, origin[1] + y0 + y) for x in range(w)]
        bg = collections.Counter(row).most_common(1)[0][0]
        d = [t - b for t, b in zip(text, bg)]
        dd = sum(v * v for v in d) or 1
        for p in row:
            t = sum((c - b) * v for c, b, v in zip(p, bg, d)) / dd
            out.append(255 - int(255 * min(1.0, max(0.0, t))))
    sources = {"ink": b"P5\n%d %d\n255\n" % (w, h) + bytes(out)}
    base = os.path.join(session.artefacts, "ocr-" + name)
    session.save(frame, "ocr-" + name + "-crop", (w, h, origin[0] + x0, origin[1] + y0))
    with open(base + "-crop.png", "rb") as f:
        sources["grey"] = f.read()
    for kind, scale in OCR_VARIANTS:
        if kind == "grey" and text_colour == "FFFFFF":
            continue  # white on colour reads only as ink
        image = "%s-%s%d.png" % (base, kind, scale)
        subprocess.run(["convert", "-", "-colorspace", "Gray", "-resize", "%d%%" % scale,
                        "-bordercolor", "white", "-border", "24", image], input=sources[kind], check=True)
        r = subprocess.run(["tesseract", image, "stdout", "--psm", str(psm), "-l", lang], capture_output=True,
                           timeout=60)
        yield r.stdout.decode("utf-8", "replace").strip()


def similarity(a, b):
    return difflib.SequenceMatcher(None, squeeze(a).lower(), squeeze(b).lower()).ratio()


def language_ok(read, lang, key):
    """Whether text read back is the expected text of lang rather than the
    other language's; tolerant of OCR slips, strict about the script."""
    expected = TEXTS[lang][key]
    other = TEXTS["zh" if lang == "en" else "en"][key]
    s = squeeze(read)
    cjk = sum(1 for ch in s if is_cjk(ch))
    if lang == "zh":
        script = cjk >= max(1, len(s) // 2)
        needed = 0.6
    else:
        script = cjk == 0 and sum(1 for ch in s if ch.isascii() and ch.isalpha()) >= len(s) * 0.7
        needed = 0.75
    sim = similarity(s, expected)
    return script and sim >= needed and sim > similarity(s, other), sim


def check_text(session, frame, origin, rect, colour, lang, key, name, psm=7):
    """psm: tesseract's page layout, 7 for one line, 6 for a block of lines."""
    reads = []
    ok = False
    sim = 0.0
    for read in ocr_reads(session, frame, origin, rect, colour, "chi_sim" if lang == "zh" else "eng", name, psm):
        reads.append(read)
        ok, sim = language_ok(read, lang, key)
        if ok:
            break
    session.fail.check(ok, "%s reads %r (expected %r, similarity %.2f%s)" % (
        name, reads[-1] if reads else "", TEXTS[lang][key], sim,
        "" if len(reads) < 2 else "; readings: %s" % reads))
    return ok


HEADLINE_RECT = (138, 82, 200, 32)
STATUS_RECT = (8, 183, 320, 26)
UNINSTALL_CAPTION_RECT = (UNINSTALL_BTN[0] + 2, UNINSTALL_BTN[1] + 2, 76, 30)
CANCEL_CAPTION_RECT = (CANCEL_BTN[0] + 2, CANCEL_BTN[1] + 2, 76, 30)


def status_signature(frame, origin):
    x0, y0, w, h = STATUS_RECT
    bits = bytearray()
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            bits.append(max(frame.px(origin[0] + x, origin[1] + y)) < 0xA0)
    return bytes(bits) if any(bits) else None


def read_status(session, frame, origin, lang, name):
    """Which status text the line shows: a key of TEXTS, or None."""
    best = None
    best_sim = 0.0
    best_read = ""
    for read in ocr_reads(session, frame, origin, STATUS_RECT, "555555", "chi_sim" if lang == "zh" else "eng",
                          name):
        for language in TEXTS:
            for key in ("running", "success", "restart"):
                sim = similarity(read, TEXTS[language][key])
                if sim > best_sim:
                    best, best_sim, best_read = (language, key), sim, read
        if best_sim >= 0.8:
            break
    return best_read, best, best_sim


# ---- checks shared by the cases ----

def check_idle_window(session, lang=None, name="idle"):
    """Waits for the window, checks its place and its picture; the origin."""
    s = session
    geo = s.wait_window()
    if not s.fail.check(geo is not None, "the window appears"):
        return None
    want = s.centred()
    # The first paint moves the window from its default place; give it time.
    end = time.time() + 10
    while time.time() < end and (geo[0], geo[1]) != want:
        time.sleep(0.2)
        found = s.windows()
        geo = found[0] if found else geo
    s.fail.check(geo == (want[0], want[1], WINDOW_W, WINDOW_H),
                 "window at %s size %dx%d on the %s screen (got %s)" % (want, WINDOW_W, WINDOW_H, s.size, geo))
    origin = (geo[0], geo[1])
    bad = ["no screenshot"]
    band = []
    headline = 0
    frame = None
    end = time.time() + 10
    # The first paint may still be under way in a screenshot (under Wine 10
    # one caught the frame and buttons drawn, the headline not yet): the
    # window is read once the whole idle picture is there, or at the limit.
    while (bad or band or headline < 60) and time.time() < end:
        frame = s.shot()
        bad = pixel_mismatches(frame, origin, IDLE_PIXELS)
        band = region_mismatches(frame, origin, STATUS_LINE_REGION, BAND_COLOUR)
        headline = dark_pixels(frame, origin, 140, 85, 330, 112)
        if bad or band or headline < 60:
            time.sleep(0.3)
    s.save(frame, name)
    s.save(frame, name + "-window", (WINDOW_W, WINDOW_H, origin[0], origin[1]))
    s.fail.check((frame.width, frame.height) == s.screen, "the screen is %dx%d" % s.screen)
    s.fail.check(not bad, "frame, panels, separator, band, button faces and glyphs" +
                 ("" if not bad else ": " + "; ".join(bad[:6])))
    ok, detail = emblem_ok(frame, origin)
    s.fail.check(ok, "blue emblem near (90,104): " + detail)
    s.fail.check(headline >= 60, "headline drawn right of the emblem")
    s.fail.check(dark_pixels(frame, origin, 10, 184, 165, 210) == 0, "status line empty while idle")
    s.fail.check(not band, "the status line's region (x %d-%d, y %d-%d) is the picture's band #%s" % (
        STATUS_LINE_REGION[0], STATUS_LINE_REGION[0] + STATUS_LINE_REGION[2] - 1, STATUS_LINE_REGION[1],
        STATUS_LINE_REGION[1] + STATUS_LINE_REGION[3] - 1, BAND_COLOUR) + ("" if not band else ": " + band[0]))
    shown, _ = progress(frame, origin)
    s.fail.check(not shown, "no progress bar while idle")
    if lang:
        check_text(s, frame, origin, HEADLINE_RECT, "555555", lang, "headline", name + "-headline")
        check_text(s, frame, origin, UNINSTALL_CAPTION_RECT, "FFFFFF", lang, "uninstall", name + "-uninstall")
        check_text(s, frame, origin, CANCEL_CAPTION_RECT, "555555", lang, "cancel", name + "-cancel")
    return origin


def check_items(session, removed, what, items=None):
    """items: as the staging gave them, or None for a report now."""
    items = items if items is not None else session.report()
    with open(os.path.join(session.artefacts, "items-%s.txt" % what), "w") as f:
        for kind, present, label in items:
            f.write("%s\t%s\t%s\n" % (kind, "present" if present else "absent", label))
    products = [(p, label) for kind, p, label in items if kind == "product"]
    canaries = [(p, label) for kind, p, label in items if kind == "canary"]
    if removed:
        left = [label for p, label in products if p]
        session.fail.check(not left, "%s: every product item removed%s" % (what, "" if not left else
                                                                            " (left: %s)" % "; ".join(left)))
    else:
        gone = [label for p, label in products if not p]
        session.fail.check(not gone, "%s: every product item still there%s" % (what, "" if not gone else
                                                                                 " (gone: %s)" % "; ".join(gone)))
    dead = [label for p, label in canaries if not p]
    session.fail.check(not dead, "%s: every canary survives%s" % (what, "" if not dead else
                                                                   " (removed: %s)" % "; ".join(dead)))


def check_whole_run_log(session):
    messages, broken = parse_log(session)
    s = session.fail
    s.check(not broken, "every log line whole" + ("" if not broken else ": %r" % broken[:3]))
    s.check(messages[:1] == ["uninstall start"], "log begins with \"uninstall start\"")
    # A relocated copy schedules its own file for the restart after the run.
    run = list(messages)
    while run and run[-1].startswith("remove at restart: "):
        run.pop()
    s.check(run[-1:] == ["uninstall ok"], "log ends with \"uninstall ok\" (last: %r)" % run[-1:])
    pos = 0
    missing = []
    for milestone in RUN_MILESTONES:
        try:
            pos = messages.index(milestone, pos) + 1
        except ValueError:
            missing.append(milestone)
    s.check(not missing, "log holds the whole run in order" +
            ("" if not missing else " (missing or out of order: %s)" % missing))
    return messages


def record_run(session, origin, lang, timeout=90):
    """Screenshots of the window, as fast as they come, until the program
    ends; then each is read: window shown, status text, buttons, progress
    bar. Returns (exit code, timeline entries)."""
    s = session
    frames = []
    end = time.time() + timeout
    t0 = time.time()
    while s.proc.poll() is None and time.time() < end:
        # The picture is taken somewhere between the call and its return:
        # both are kept, as the earliest and latest moment it can show.
        start = time.time() - t0
        frame = s.shot().crop(origin[0], origin[1], WINDOW_W, WINDOW_H)
        frames.append((start, time.time() - t0, frame))
    rc = s.wait_exit(max(1, end - time.time()))
    os.makedirs(os.path.join(s.artefacts, "run"), exist_ok=True)
    timeline = []
    seen = {}
    at = (0, 0)
    for n, (t, taken_by, frame) in enumerate(frames, 1):
        entry = {"t": t, "taken_by": taken_by, "n": n, "shown": window_shown(frame, at)}
        if entry["shown"]:
            entry["hidden"] = buttons_hidden(frame, at)
            entry["corner"] = not pixel_mismatches(frame, at, CORNER_GLYPHS)
            # The status line is read once the buttons have gone from the band.
            sig = status_signature(frame, at) if entry["hidden"] else None
            if sig is not None and sig not in seen and len(seen) < 8:
                seen[sig] = read_status(s, frame, at, lang, "status-%03d" % n)
            entry["status"] = seen.get(sig) if sig is not None else None
            entry["bar"] = progress(frame, at)
        s.save(frame, "run/%03d" % n)
        timeline.append(entry)
    with open(os.path.join(s.artefacts, "timeline.txt"), "w") as f:
        for e in timeline:
            st = e.get("status")
            f.write("%03d %6.2fs shown=%s status=%s hidden=%s bar=%s\n" % (
                e["n"], e["t"], e["shown"], st[0] if st else None, e.get("hidden"), e.get("bar")))
    return rc, timeline


def frame_step(entries):
    """The longest time between two screenshots in a row."""
    return max([b["t"] - a["t"] for a, b in zip(entries, entries[1:])] or [0.0])


def statuses(timeline):
    keys = []
    for e in timeline:
        st = e.get("status")
        if st and st[1] and st[2] >= 0.5 and (not keys or keys[-1] != st[1]):
            keys.append(st[1])
    return keys


# ---- the cases ----

def case_layout(session):
    s = session
    s.stage("tray", "3")
    s.start()
    origin = check_idle_window(s)
    if origin:
        s.click(origin, (CLOSE_BTN[0] + 7, CLOSE_BTN[1] + 7))
    s.fail.check(s.wait_exit(30) == 0, "closed, the program ends with exit code 0")


def case_uninstall(session, lang):
    s = session
    check_items(s, False, "before", s.stage("tray", "3"))
    s.start()
    origin = check_idle_window(s, lang)
    if not origin:
        return
    # Held down: the pressed face under the caption.
    s.press(origin, button_centre(UNINSTALL_BTN))
    # The face the press paints, looked for until it shows (bounded for a
    # loaded machine), rather than a pause that a late paint outlasts.
    end = time.time() + 10
    while True:
        frame = s.shot("pressed")
        bad = pixel_mismatches(frame, origin, PRESSED_PIXELS)
        if not bad or time.time() > end:
            break
        time.sleep(0.1)
    s.save(frame, "pressed-window", (WINDOW_W, WINDOW_H, origin[0], origin[1]))
    s.fail.check(not bad, "held down, Uninstall shows its pressed face (#519E33 on top)" +
                 ("" if not bad else ": " + "; ".join(bad)))
    s.release()
    rc, timeline = record_run(s, origin, lang)

    shown = [e for e in timeline if e["shown"]]
    seq = statuses(timeline)
    s.fail.check(seq[:1] == [(lang, "running")], "the status line reads %r first (read: %s)" % (
        TEXTS[lang]["running"], [e["status"][0] for e in shown if e.get("status")][:3]))
    running = [e for e in shown if e.get("status") and e["status"][1] == (lang, "running")]
    s.fail.check(bool(running) and all(e["hidden"] for e in running),
                 "Uninstall and Cancel hidden while it reads %r" % TEXTS[lang]["running"])
    s.fail.check(all(e["corner"] for e in shown), "minimise and close stay shown throughout")
    # Long enough to be read: a flash in the last moment before the window
    # closes is not enough.
    # The screenshots measure no finer than they come: the text stays about a
    # second, so two that read it lie at least half a second apart only when
    # screenshots come at least four a second. Slower (a loaded machine), the
    # last one before the end reading the text is what can be asked for.
    success = [e["t"] for e in shown if e.get("status") and e["status"][1] == (lang, "success")]
    step = frame_step(shown)
    fine = step < 0.25
    s.fail.check(seq[-1:] == [(lang, "success")] and len(success) >= (2 if fine else 1) and
                 success[-1] - success[0] >= (0.5 if fine else 0.0),
                 "the status line reads %r at the end, for at least half a second (statuses seen: %s; "
                 "%s shown for %.2fs in %d screenshots, one every %.2fs)" % (
                     TEXTS[lang]["success"], seq, TEXTS[lang]["success"],
                     success[-1] - success[0] if success else 0, len(success), step))
    other = "zh" if lang == "en" else "en"
    s.fail.check(not any(k[0] == other for k in seq), "no status text of the other language")
    with_bar = [e for e in shown if e["bar"][0]]
    fills = [e["bar"][1] for e in with_bar]
    s.fail.check(len(fills) > 0, "the progress bar shows along the bottom edge (%d screenshots)" % len(fills))
    check_bar_advance(s, with_bar, lang)
    s.fail.check(rc == 0, "the program ends by itself with exit code 0 (got %s)" % rc)
    check_items(s, True, "after")
    check_whole_run_log(s)


def bar_limit(seconds):
    """The most green pixels the bar can show this long after the click: no
    more ticks can have come than whole seconds have passed (a quarter of a
    second allowed for a timer that fires early)."""
    ticks = int(seconds + 0.25)
    position = min(100, PROGRESS_STEP * ticks)
    return min(WINDOW_W - 2, PROGRESS_WIDTH * position // 100 + 2)


def check_bar_advance(session, with_bar, lang):
    """What the program guarantees about the bar, whatever the machine is
    doing: it never goes back, and it moves no faster than its timer, so it
    is full only after enough ticks, or once the run has ended (the final
    status shown). How often the ticks come and how often the screenshots
    catch them depend on the machine's load, so a bar seen only once, or
    only full late in the run, is no fault."""
    fills = [e["bar"][1] for e in with_bar]
    session.fail.check(fills == sorted(fills), "the green bar never goes back (filled pixels seen: %s)" % fills)
    # Once the final status has shown, the run has ended: the bar is filled
    # after the pause, when the status line may already be repainting.
    ended_at = next((e["n"] for e in with_bar if e.get("status") and e["status"][1] == (lang, "success")),
                    float("inf"))
    ahead = ["%d px at %.2fs (at most %d)" % (e["bar"][1], e["taken_by"], bar_limit(e["taken_by"]))
             for e in with_bar if e["bar"][1] > bar_limit(e["taken_by"]) and e["n"] < ended_at]
    session.fail.check(not ahead, "the green bar moves no faster than its ticks, a second apart%s" % (
        "" if not ahead else " (ahead: %s)" % "; ".join(ahead)))


def case_idle_exit(session, button):
    s = session
    s.stage("tray", "3")
    s.start()
    origin = check_idle_window(s)
    if not origin:
        return
    point = button_centre(CANCEL_BTN) if button == "cancel" else (CLOSE_BTN[0] + 7, CLOSE_BTN[1] + 7)
    s.click(origin, point)
    rc = s.wait_exit(30)
    s.fail.check(rc == 0, "%s while idle: exit code 0 (got %s)" % (button, rc))
    s.shot("after")
    check_items(s, False, "after")
    messages, broken = parse_log(s)
    s.fail.check(messages == ["uninstall start"] and not broken,
                 "the log holds \"uninstall start\" only (got %r)" % messages)


def wait_running(session, origin, seconds=20):
    """Whether the run shows within seconds (buttons gone, a status line);
    the last screenshot is kept as "running"."""
    end = time.time() + seconds
    busy = False
    while time.time() < end and not busy:
        frame = session.shot()
        busy = buttons_hidden(frame, origin) and status_signature(frame, origin) is not None
    session.save(frame, "running")
    return busy


def window_state(session):
    """The program's window as Windows has it (stage_tool window, asked from
    another process): "shown", "hidden" or "none"."""
    rc, out = session.tool("window", timeout=30)
    for line in out.splitlines():
        kind, _, state = line.partition("\t")
        if kind == "window" and rc == 0:
            return state
    raise RuntimeError("stage_tool window: " + out.strip())


def case_close_running(session):
    s = session
    s.stage("tray", "3")
    s.start()
    origin = check_idle_window(s)
    if not origin:
        return
    s.click(origin, button_centre(UNINSTALL_BTN))
    # Close as soon as the run shows (the tray program holds it a few seconds).
    busy = wait_running(s, origin)
    s.fail.check(busy, "the run has started")
    s.click(origin, (CLOSE_BTN[0] + 7, CLOSE_BTN[1] + 7))
    t_close = time.time()
    gone_at = None
    while time.time() < t_close + 5 and gone_at is None:
        if window_state(s) != "shown":
            gone_at = time.time()
        else:
            time.sleep(0.05)
    log_at_hide = s.log_lines()
    s.shot("after-close")
    # Whether the window is hidden is asked of Windows (IsWindowVisible from
    # another process), which both Wines answer as Windows does. The X
    # screen differs between them, and Windows has none: with no window
    # manager, Wine 8 unmaps the hidden window after its 2-s wait for one,
    # Wine 10 may leave it mapped until the program ends.
    s.fail.check(gone_at is not None, "the window goes away (%s)" %
                 ("%.2fs after the click" % (gone_at - t_close) if gone_at else "still shown after 5 s"))
    s.fail.check(b"uninstall ok" not in log_at_hide,
                 "the window went away while the removal still ran")
    rc = s.wait_exit(90)
    s.fail.check(rc == 0, "the program finishes the removal and ends with exit code 0 (got %s)" % rc)
    check_whole_run_log(s)
    check_items(s, True, "after")


# ---- the keyboard, and what assistive tools read ----

# The buttons' names in z-order (minimise, close, Uninstall, Cancel).
BUTTON_NAMES = {"en": ["Minimize", "Close", "Uninstall", "Cancel"], "zh": ["最小化", "关闭", "卸载", "取消"]}


def read_accessible(session, tag):
    """The window's children as an assistive tool reads them from another
    process (stage_tool accessible), each a dict."""
    rc, out = session.tool("accessible", timeout=60)
    with open(os.path.join(session.artefacts, "accessible.txt"), "a") as f:
        f.write("---- %s (exit %d)\n%s\n" % (tag, rc, out))
    kids = []
    for line in out.splitlines():
        parts = line.split("\t")
        if parts[0] == "child" and len(parts) == 8:
            kids.append(dict(cls=parts[1].lower(), shown=parts[2] == "shown", focused=parts[3] == "focused",
                             text=parts[4], role=parts[5], name=parts[6], value=parts[7]))
    return kids


def focused(kids):
    return next((k["text"] for k in kids if k["focused"]), None)


def status_label(kids):
    return next((k["text"] for k in kids if k["cls"] == "static"), None)


def check_names(session, kids, lang):
    buttons = [k for k in kids if k["cls"] == "button"]
    session.fail.check([k["text"] for k in buttons] == BUTTON_NAMES[lang] and
                       [k["name"] for k in buttons] == BUTTON_NAMES[lang],
                       "read from another process, the buttons are named %s (texts %s, accessible names %s)" % (
                           BUTTON_NAMES[lang], [k["text"] for k in buttons], [k["name"] for k in buttons]))


def key(session, *keys):
    for k in keys:
        session.xdotool("key", k)
        time.sleep(0.3)


def changed_pixels(a, b):
    """Window-relative points where two window crops differ."""
    return [(x, y) for y in range(WINDOW_H) for x in range(WINDOW_W) if a.px(x, y) != b.px(x, y)]


def case_keyboard_idle(session):
    """Keys only: the focus starts on Uninstall; Tab and Shift+Tab move it
    round the buttons and back, and it shows only once a key is used;
    Escape closes the fresh window and removes nothing."""
    s = session
    s.stage("tray", "3")
    s.start()
    origin = check_idle_window(s, "en")
    if not origin:
        return
    idle = s.shot().crop(origin[0], origin[1], WINDOW_W, WINDOW_H)
    kids = read_accessible(s, "fresh")
    check_names(s, kids, "en")
    s.fail.check(focused(kids) == "Uninstall", "the focus starts on Uninstall (on %r)" % focused(kids))
    s.fail.check(status_label(kids) == "", "the status label is empty while idle (%r)" % status_label(kids))
    key(s, "Tab")
    # Read first: by the time the other process has answered, the button has
    # long been repainted.
    kids = read_accessible(s, "tab")
    tabbed = s.shot().crop(origin[0], origin[1], WINDOW_W, WINDOW_H)
    s.save(tabbed, "tab-window")
    s.fail.check(focused(kids) == "Cancel", "Tab moves the focus to Cancel (on %r)" % focused(kids))
    moved = changed_pixels(idle, tabbed)
    inside = [p for p in moved if CANCEL_BTN[0] <= p[0] < CANCEL_BTN[0] + BUTTON_W and
              CANCEL_BTN[1] <= p[1] < CANCEL_BTN[1] + BUTTON_H]
    s.fail.check(len(inside) >= 40 and len(inside) == len(moved),
                 "after Tab the focus shows on Cancel and nothing else changes (%d pixels changed, %d on Cancel)" %
                 (len(moved), len(inside)))
    key(s, "shift+Tab", "shift+Tab")
    kids = read_accessible(s, "shift-tab twice")
    s.fail.check(focused(kids) == "Close", "Shift+Tab twice moves it back past Uninstall to Close (on %r)" %
                 focused(kids))
    key(s, "Tab")
    kids = read_accessible(s, "tab again")
    s.fail.check(focused(kids) == "Uninstall", "Tab brings it back to Uninstall (on %r)" % focused(kids))
    key(s, "Escape")
    rc = s.wait_exit(30)
    s.fail.check(rc == 0, "Escape on the idle window: it closes, exit code 0 (got %s)" % rc)
    check_items(s, False, "after")
    messages, broken = parse_log(s)
    s.fail.check(messages == ["uninstall start"] and not broken,
                 "the log holds \"uninstall start\" only (got %r)" % messages)


def case_keyboard_run(session, lang):
    """Keys only: Enter on the fresh window runs the whole uninstall; Escape
    during the run does nothing; meanwhile an assistive tool reads the status
    and finds the focus on a button still shown."""
    s = session
    s.stage("tray", "3")
    s.start()
    origin = check_idle_window(s, lang)
    if not origin:
        return
    kids = read_accessible(s, "fresh")
    check_names(s, kids, lang)
    key(s, "Return")
    busy = wait_running(s, origin)
    s.fail.check(busy, "Enter on the fresh window starts the run")
    key(s, "Escape")
    kids = read_accessible(s, "after Escape")
    s.fail.check(status_label(kids) == TEXTS[lang]["running"],
                 "Escape during the run changes nothing: the window stays, its status label reads %r (%r)" %
                 (TEXTS[lang]["running"], status_label(kids)))
    shown = [k["text"] for k in kids if k["cls"] == "button" and k["shown"]]
    s.fail.check(shown == BUTTON_NAMES[lang][:2] and focused(kids) in shown,
                 "during the run the focus is on a button still shown (shown %s, focus on %r)" % (shown, focused(kids)))
    rc = s.wait_exit(90)
    s.fail.check(rc == 0, "the program ends by itself with exit code 0 (got %s)" % rc)
    check_items(s, True, "after")
    check_whole_run_log(s)


def wait_for_place(session, place, timeout):
    end = time.time() + timeout
    while time.time() < end:
        found = session.windows()
        if found and found[0][:2] == place:
            return True
        time.sleep(0.1)
    return False


def drag(session, origin, by):
    """Drags the window by an empty part of its picture, in ten steps."""
    start = (origin[0] + DRAG_POINT[0], origin[1] + DRAG_POINT[1])
    session.xdotool("mousemove", *start)
    time.sleep(0.2)
    session.xdotool("mousedown", 1)
    for i in range(1, 11):
        time.sleep(0.05)
        session.xdotool("mousemove", start[0] + by[0] * i // 10, start[1] + by[1] * i // 10)
    time.sleep(0.2)
    session.xdotool("mouseup", 1)
    time.sleep(0.5)


def case_drag(session):
    s = session
    s.stage("tray", "3")
    s.start()
    origin = check_idle_window(s)
    if not origin:
        return
    drag(s, origin, (-300, 150))
    found = s.windows()
    moved = found[0][:2] if found else None
    want = (origin[0] - 300, origin[1] + 150)
    frame = s.shot("dragged")
    s.fail.check(moved == want, "dragged by the picture, the window moves to %s (got %s)" % (want, moved))
    if moved:
        s.fail.check(window_shown(frame, moved) and not window_shown(frame, origin),
                     "the screenshot shows the picture at its new place")
    # The next paint of the window, the status repaint of the Uninstall
    # click, puts it back at the centred place. (Under Wine, uncovering the
    # window does not make it paint: the X server's copy is shown again.)
    s.click(moved or origin, button_centre(UNINSTALL_BTN))
    back = wait_for_place(s, origin, 10)
    frame = s.shot("repainted")
    s.fail.check(back, "at its next paint the window is back at %s (got %s)" % (origin, s.windows()))
    s.fail.check(window_shown(frame, origin) and buttons_hidden(frame, origin),
                 "the screenshot shows it back in place, running")
    # Dragged while the removal runs, it moves and the run goes on.
    drag(s, origin, (200, -100))
    found = s.windows()
    s.fail.check(bool(found) and found[0][:2] == (origin[0] + 200, origin[1] - 100),
                 "dragged while running, it moves (got %s)" % found)
    s.shot("dragged-running")
    rc = s.wait_exit(90)
    s.fail.check(rc == 0, "the run ends with exit code 0 (got %s)" % rc)
    check_items(s, True, "after")


def case_relocate(session):
    s = session
    s.stage("tray", "3")
    install = os.path.join(s.drive, "Program Files", "Orvanta")
    shutil.copy(os.path.join(s.build, "bin", "cleanup.exe"), os.path.join(install, "cleanup.exe"))
    appdata = s.appdata()
    copy = os.path.join(appdata, "Tavrin", "cleanup.exe") if appdata else None
    if copy and os.path.exists(copy):
        os.remove(copy)
    s.start("C:\\Program Files\\Orvanta\\cleanup.exe", cwd=s.drive)
    rc = s.wait_exit(60)
    s.fail.check(rc == 0, "started inside the install directory, it ends with exit code 0 (got %s)" % rc)
    with open(os.path.join(s.build, "bin", "cleanup.exe"), "rb") as f:
        original = f.read()
    same = False
    if copy and os.path.exists(copy):
        with open(copy, "rb") as f:
            same = f.read() == original
    s.fail.check(same, "%%APPDATA%%\\Tavrin\\cleanup.exe is a copy of the program (%s)" % copy)
    # The copy runs on: its exit code comes from a watcher in the prefix.
    watcher = subprocess.Popen(["wine", "C:\\bin\\stage_tool.exe", "wait", "cleanup.exe", "120000"],
                               env=s.env, cwd=os.path.join(s.drive, "bin"), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    s.proc = None
    origin = check_idle_window(s, name="copy-idle")
    if origin:
        s.click(origin, button_centre(UNINSTALL_BTN))
        end = time.time() + 90
        while time.time() < end and s.windows():
            time.sleep(0.3)
        s.shot("after")
    try:
        out = watcher.communicate(timeout=100)[0].decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        os.killpg(watcher.pid, signal.SIGKILL)
        out = watcher.communicate()[0].decode("utf-8", "replace")
    s.fail.check(out.strip() == "exit\t0", "the copy ends with exit code 0 (watcher: %r)" % out.strip())
    messages = check_whole_run_log(s)
    copied = [m for m in messages if m.startswith("copy as ")]
    s.fail.check(copied[:1] == ["copy as " + s.folders()["appdata"] + "\\Tavrin\\cleanup.exe"],
                 "the log names the copy (%r)" % copied)
    s.fail.check(messages.count("uninstall start") == 2, "two starts logged: the original and the copy")
    check_items(s, True, "after")
    s.fail.check(not os.path.exists(install), "the install directory is gone, with the original program in it")


def restart_prefix(session):
    """A restart of the prefix, its programs ended first: Wine carries out
    the removals pending for it. Raises when the restart fails or does not
    end, as the checks after it would then judge a prefix not restarted."""
    session.kill_wine()
    env = dict(session.env)
    r = subprocess.run(["wine", "wineboot", "-r"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       timeout=300)
    if r.returncode != 0:
        raise RuntimeError("wineboot -r ended with %d: %s" % (r.returncode, r.stderr.decode(errors="replace")[-500:]))
    r = subprocess.run(["timeout", "120", "wineserver", "-w"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        raise RuntimeError("the prefix's wineserver did not end within 120 s of the restart (%d)" % r.returncode)
    session.keep_desktop()


def restart_removes_product(session, install):
    """Restarts the prefix and checks what a restart that completes the
    uninstall leaves: no product item, every bystander, no install
    directory. The report after the restart."""
    s = session
    restart_prefix(s)
    after = report_groups(s, "after-restart")
    left = [label for present, label in after["product"] if present]
    s.fail.check(not left, "after the restart every product item is gone (left: %s)" % left)
    dead = [label for present, label in after["canary"] if not present]
    s.fail.check(not dead, "every bystander survives (removed: %s)" % dead)
    s.fail.check(not os.path.exists(install), "the install directory is gone")
    return after


def report_groups(session, what):
    """The stage tool's report: {kind: [(present, label)]} and the pending
    removals, kept in the artefacts."""
    rc, out = session.tool("report")
    groups = {"product": [], "canary": [], "maker": [], "pending": []}
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) == 3 and parts[0] in groups:
            groups[parts[0]].append((parts[1] == "present", parts[2]))
        elif len(parts) == 2 and parts[0] == "pending":
            groups["pending"].append(parts[1])
    with open(os.path.join(session.artefacts, "items-%s.txt" % what), "w") as f:
        f.write(out)
    if rc != 0 or not groups["product"]:
        raise RuntimeError("report failed: " + out.strip())
    return groups


def stage_held_install(session, install_win, options):
    """The product staged in install_win (stage options added) with the
    program in it, to be started from there, no relocated copy of an
    earlier run, and another program keeping the install directory's
    shell\\menu.dll loaded (as Explorer keeps a shell extension). The
    install directory's host path, the copy's, the DLL's Windows path and
    its holder (None, and a failed check, when it did not load the DLL)."""
    s = session
    s.stage("dir", install_win, *options)
    install = s.unix(install_win)
    shutil.copy(os.path.join(s.build, "bin", "cleanup.exe"), os.path.join(install, "cleanup.exe"))
    copy = os.path.join(s.appdata(), "Tavrin", "cleanup.exe")
    if os.path.exists(copy):
        os.remove(copy)
    held_win = install_win + "\\shell\\menu.dll"
    place_dll(s, held_win)
    holder = start_holder(s, held_win, "C:\\scratch\\held.ready")
    s.fail.check(holder is not None, "held_file.exe keeps %s loaded" % held_win)
    return install, copy, held_win, holder


def case_restart(session, alone):
    """Uninstall by the relocated copy while another program keeps a DLL of
    the install directory loaded (as Explorer keeps a shell extension); then
    a restart of the prefix. alone: the maker's folders and keys hold nothing
    of another product."""
    s = session
    install_win = "C:\\Program Files\\Tavrin\\Orvanta"
    install, copy, held_win, holder = stage_held_install(s, install_win, ["maker-alone"] if alone else [])
    shell_win = install_win + "\\shell"
    appdata = s.appdata()
    if holder is None:
        return
    try:
        s.start(install_win + "\\cleanup.exe", cwd=s.drive)
        rc = s.wait_exit(60)
        s.fail.check(rc == 0, "started inside the install directory, it ends with exit code 0 (got %s)" % rc)
        # The copy runs on: its end comes from a watcher in the prefix.
        watcher = subprocess.Popen(["wine", "C:\\bin\\stage_tool.exe", "wait", "cleanup.exe", "420000"],
                                   env=s.env, cwd=os.path.join(s.drive, "bin"), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        s.proc = None
        origin = check_idle_window(s, name="copy-idle")
        if not origin:
            os.killpg(watcher.pid, signal.SIGKILL)
            return
        s.click(origin, button_centre(UNINSTALL_BTN))
        s.fail.check(wait_ending(s, origin, 200) is not None, "the copy's window waits with its restart ending")
        messages, broken = parse_log(s)
        s.fail.check(not broken, "every log line whole")
        s.fail.check("uninstall ok" in messages and "uninstall failed" not in messages,
                     "the run logs \"uninstall ok\"")
        dll_line = re.compile(re.escape("remove at restart: " + held_win + ", renamed ") + r"~cleanup-[0-9a-f]{8}\.del$")
        s.fail.check(any(dll_line.match(m) for m in messages), "the log names the DLL and its new name")
        for line in ("remove app dir failed", "remove app dir completes at restart",
                     "remove at restart: " + shell_win, "remove at restart: " + install_win):
            s.fail.check(line in messages, "the log says %r" % line)
        before = report_groups(s, "before-restart")
        left = [label for present, label in before["product"] if present]
        s.fail.check(left == ["install directory " + install_win],
                     "before the restart only the install directory stays (left: %s)" % left)
        s.fail.check(not os.path.exists(s.unix(held_win)) and not os.path.exists(os.path.join(install, "readme.txt")),
                     "the DLL has its new name, the rest of the install directory is gone")
        pending = before["pending"]
        # The program the uninstall entry starts goes last of its folder.
        s.fail.check(len(pending) >= 4 and renamed_in(pending[:1], shell_win) and
                     pending[1].lower() == shell_win.lower() and renamed_in(pending[2:3], install_win) and
                     pending[3].lower() == install_win.lower(),
                     "the pending list begins with the renamed DLL, its folder, the entry's program under a "
                     "unique name and the install directory (pending: %s)" % pending)
        if not alone:
            # Restart now: as at a restart, the program that keeps the DLL
            # has ended first.
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()
            s.click(origin, button_centre(UNINSTALL_BTN))
        else:
            s.click(origin, button_centre(CANCEL_BTN))
        try:
            out = watcher.communicate(timeout=120)[0].decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            os.killpg(watcher.pid, signal.SIGKILL)
            out = watcher.communicate()[0].decode("utf-8", "replace")
        s.fail.check(out.strip() == "exit\t0", "%s: the copy ends with exit code 0 (watcher: %r)" % (
            "Later" if alone else "Restart now", out.strip()))
        messages, broken = parse_log(s)
        said = "restart left for later" if alone else "restart requested by the user"
        s.fail.check(said in messages, "the log says %r" % said)
        tail = messages[messages.index("uninstall ok") + 1:] if "uninstall ok" in messages else []
        copy_line = re.compile(r"remove at restart: .*\\tavrin\\cleanup\.exe, renamed ~cleanup-[0-9a-f]{8}\.del$")
        s.fail.check(any(copy_line.match(m.lower()) for m in tail),
                     "after the run the copy schedules its own file under a unique name (%r)" % tail)
        if alone:
            pending = report_groups(s, "after-later")["pending"]
            s.fail.check(bool(renamed_in(pending, appdata_win(s) + "\\Tavrin")) and
                         bool(renamed_in(pending, shell_win)),
                         "after Later nothing restarted: the DLL and the copy wait for the restart (pending: %s)" %
                         pending)
        else:
            # Under Wine the request runs the prefix's wineboot, which asks
            # the windows to end and carries out the pending removals.
            end = time.time() + 120
            while time.time() < end and os.path.exists(install):
                time.sleep(1)
            s.fail.check(not os.path.exists(install),
                         "the restart Restart now asked for removes the install directory")
    finally:
        # The program that keeps the DLL ends before the restart, as
        # programs do when Windows restarts.
        if holder.poll() is None:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()
    # A whole restart of the prefix: the copy, still running while the
    # request's removals ran, goes at this one.
    after = restart_removes_product(s, install)
    tavrin = os.path.join(appdata, "Tavrin")
    s.fail.check(not os.path.exists(copy) and not (os.path.isdir(tavrin) and any(
        UNIQUE_NAME.search(n) for n in os.listdir(tavrin))), "the relocated copy is gone")
    maker = dict((label, present) for present, label in after["maker"])
    for label, present in sorted(maker.items()):
        s.fail.check(present == (not alone), "%s %s" % (label, "stays: another product keeps something there"
                                                        if not alone else "is gone: it held nothing else"))
    s.fail.check(not after["pending"], "nothing is left pending (%s)" % after["pending"])


def case_restart_turned(session):
    """Between the run and the restart, the things a user could do to turn
    the removal: the product installed again (a new DLL where the old one,
    still loaded during the run, was), and a folder that waits for the
    restart swapped for a link to another program's folder that holds a DLL
    of the same name. After the restart both DLLs are there; what the run
    left is gone. The window says a restart finishes the removal."""
    s = session
    install_win = "C:\\Program Files\\Orvanta"
    s.stage("dir", install_win)
    shell_win = install_win + "\\shell"
    plugins_win = install_win + "\\plugins"
    other_win = "C:\\Program Files\\Other Program\\plugins"
    for dll in (shell_win + "\\menu.dll", plugins_win + "\\menu.dll"):
        place_dll(s, dll)
    other_dll = os.path.join(s.unix(other_win), "menu.dll")
    os.makedirs(os.path.dirname(other_dll), exist_ok=True)
    with open(other_dll, "wb") as f:
        f.write(b"another program's DLL\n")
    holders = []
    try:
        for n, dll in enumerate((shell_win + "\\menu.dll", plugins_win + "\\menu.dll")):
            holder = start_holder(s, dll, "C:\\scratch\\held%d.ready" % n)
            s.fail.check(holder is not None, "held_file.exe keeps %s loaded" % dll)
            if holder is None:
                return
            holders.append(holder)
        s.start()
        origin = check_idle_window(s)
        if not origin:
            return
        s.click(origin, button_centre(UNINSTALL_BTN))
        ending = wait_ending(s, origin)
        s.fail.check(ending is not None, "the window waits with its restart ending")
        if ending is not None:
            check_text(s, ending, origin, ENDING_WORDS_RECT, "555555", "en", "restart", "ending-words", 6)
        rc = end_by(s, origin, "escape")
        s.fail.check(rc == 0, "Escape ends cleanup.exe with exit code 0 (got %s)" % rc)
        messages, broken = parse_log(s)
        s.fail.check("uninstall ok" in messages and "remove app dir completes at restart" in messages,
                     "the run ends with \"uninstall ok\", the install directory completing at restart")
        before = report_groups(s, "before-restart")
        pending = before["pending"]
        s.fail.check(len(renamed_in(pending, shell_win)) == 1 and len(renamed_in(pending, plugins_win)) == 1,
                     "each DLL waits for the restart under a unique name (pending: %s)" % pending)
        s.fail.check(not any(p.lower().endswith("\\menu.dll") for p in pending),
                     "no pending item bears the DLL's own name (pending: %s)" % pending)

        # The product installed again: a new DLL of the old name.
        new_dll = s.unix(shell_win + "\\menu.dll")
        with open(new_dll, "wb") as f:
            f.write(b"the new installation's DLL\n")
        # The plugins folder swapped for a link to another program's folder.
        plugins = s.unix(plugins_win)
        moved = s.unix("C:\\scratch\\moved-plugins")
        remove_tree(moved)
        shutil.move(plugins, moved)
        os.symlink(os.path.relpath(s.unix(other_win), os.path.dirname(plugins)), plugins)
    finally:
        for holder in holders:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()
    restart_prefix(s)

    s.fail.check(os.path.isfile(new_dll) and open(new_dll, "rb").read() == b"the new installation's DLL\n",
                 "the new installation's DLL survives the restart")
    s.fail.check(os.path.isfile(other_dll) and open(other_dll, "rb").read() == b"another program's DLL\n",
                 "the other program's DLL of the same name survives the restart")
    left = [n for n in os.listdir(s.unix(shell_win)) if UNIQUE_NAME.search(n)] if os.path.isdir(
        s.unix(shell_win)) else []
    s.fail.check(not left, "the renamed DLL of the run is gone (left: %s)" % left)
    after = report_groups(s, "after-restart")
    dead = [label for present, label in after["canary"] if not present]
    s.fail.check(not dead, "every bystander survives (removed: %s)" % dead)
    if os.path.islink(plugins):
        os.remove(plugins)
# The failure's second line, as the status label carries it after the words.
DETAIL_LINE = re.compile(r"^(Items left|未删除的项目)")
GREEN_FACE = [((dx, dy), c, t) for (dx, dy), c, t in [
    ((0, 0), "FFFFFF", 0), ((40, 0), "5E8F4D", 0), ((0, 17), "5E8F4D", 0), ((79, 17), "5E8F4D", 0),
    ((3, 1), "92CB7D", 0), ((40, 33), "5E8F4D", 0), ((40, 34), "F5F5F5", 0)]]
GREY_FACE = [((dx, dy), c, t) for (dx, dy), c, t in [
    ((0, 0), "FFFFFF", 0), ((40, 0), "C6C6C6", 0), ((0, 17), "C6C6C6", 0), ((3, 1), "FEFEFE", 3),
    ((40, 33), "C6C6C6", 0), ((40, 34), "E5E5E5", 0)]]


def case_restart_from_elsewhere(session):
    """The relocated copy's window waits with its restart ending, and the
    person restarts Windows from elsewhere: the session's end comes as
    Windows sends it (WM_QUERYENDSESSION, WM_ENDSESSION) and the program is
    ended right after the second returns, as Windows may end it. The copy
    is pending before the session ends, and after the restart nothing of
    the product is left."""
    s = session
    install_win = "C:\\Program Files\\Tavrin\\Orvanta"
    install, copy, held_win, holder = stage_held_install(s, install_win, ["maker-alone"])
    tavrin = os.path.dirname(copy)
    if holder is None:
        return
    try:
        s.start(install_win + "\\cleanup.exe", cwd=s.drive)
        rc = s.wait_exit(60)
        s.fail.check(rc == 0, "started inside the install directory, it ends with exit code 0 (got %s)" % rc)
        s.proc = None
        origin = check_idle_window(s, name="copy-idle")
        if not origin:
            return
        s.click(origin, button_centre(UNINSTALL_BTN))
        s.fail.check(wait_ending(s, origin, 200) is not None, "the copy's window waits with its restart ending")
        pending = report_groups(s, "at-ending")["pending"]
        copies = renamed_in(pending, appdata_win(s) + "\\Tavrin")
        s.fail.check(len(copies) == 1 and pending[-1].lower() == (appdata_win(s) + "\\Tavrin").lower(),
                     "while the ending waits, the copy (once) and then its folder are already pending "
                     "(pending: %s)" % pending)
        # Programs end at a restart: the DLL's holder first.
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait()
        rc, out = s.tool("end-session")
        s.fail.check(rc == 0 and out.split() == ["query", "1", "end", "answered", "terminated", "yes"],
                     "the window answers the session's end, and the program is ended right after (%r)" % out)
        messages, broken = parse_log(s)
        s.fail.check(not broken, "every log line whole")
        s.fail.check("restart left for later" not in messages and "restart requested by the user" not in messages,
                     "the session's end is neither Later nor Restart now")
    finally:
        if holder.poll() is None:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()
    after = restart_removes_product(s, install)
    s.fail.check(not os.path.exists(tavrin), "the relocated copy and its folder %s are gone" % tavrin)
    maker = [label for present, label in after["maker"] if present]
    s.fail.check(not maker, "the maker's folders and keys are gone: they held nothing else (left: %s)" % maker)
    s.fail.check(not after["pending"], "nothing is left pending (%s)" % after["pending"])


def face_pixels(button, face, what):
    return [((button[0] + dx, button[1] + dy), c, t, what) for (dx, dy), c, t in face]


def ink_box(frame, origin, rect, limit=0xA0):
    """The bounding box (x0, y0, x1, y1) of the dark pixels in a
    window-relative rectangle, or None."""
    x0, y0, w, h = rect
    xs, ys = [], []
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            if max(frame.px(origin[0] + x, origin[1] + y)) < limit:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def check_ending(session, origin, kind, lang, name):
    """A waiting ending as the person sees it: the final words inside the
    upper panel right of the emblem and read back, the buttons' faces and
    captions, the separator whole, nothing drawn over anything else; as an
    assistive tool reads it: the buttons' names, the focus on the green one,
    the status label. kind: "restart" or "failure"."""
    s = session
    frame = s.shot()
    s.save(frame, name)
    s.save(frame, name + "-window", (WINDOW_W, WINDOW_H, origin[0], origin[1]))
    if kind == "restart":
        table = face_pixels(UNINSTALL_BTN, GREEN_FACE, "Restart now's green face") + \
            face_pixels(CANCEL_BTN, GREY_FACE, "Later's grey face")
    else:
        table = face_pixels(CANCEL_BTN, GREEN_FACE, "Close's green face") + \
            [((UNINSTALL_BTN[0] + dx, UNINSTALL_BTN[1] + dy), "EBEBEB", 0, "no button left of Close")
             for dx, dy in [(3, 2), (40, 0), (76, 30)]]
    table += [((x, 172), "B0B0B0", 0, "separator row 172") for x in range(1, WINDOW_W - 1)]
    table += [((x, y), "F9F9F9", 0, "upper panel") for x, y in [(1, 1), (30, 40), (150, 40), (200, 50), (340, 171)]]
    table += CORNER_GLYPHS
    bad = pixel_mismatches(frame, origin, table)
    s.fail.check(not bad, "%s ending: button faces, separator, panel and corner glyphs as drawn, nothing over "
                 "them%s" % (kind, "" if not bad else ": " + "; ".join(bad[:6])))
    ok, detail = emblem_ok(frame, origin)
    s.fail.check(ok, "%s ending: the emblem untouched: %s" % (kind, detail))
    # The final words: ink only inside their rectangle of the upper panel.
    inside = ink_box(frame, origin, ENDING_WORDS_RECT)
    above = ink_box(frame, origin, (136, 1, 160, 55))
    x0, y0, w, h = ENDING_WORDS_RECT
    s.fail.check(inside is not None and above is None and inside[0] >= x0 + 2 and inside[2] <= x0 + w - 3 and
                 inside[3] <= 168,
                 "%s ending: the final words lie right of the emblem, inside the upper panel (ink %s)" % (kind, inside))
    check_text(s, frame, origin, ENDING_WORDS_RECT, "555555", lang, kind, name + "-words", 6)
    if kind == "restart":
        band = ink_box(frame, origin, (1, 173, 168, 44))
        s.fail.check(band is None, "restart ending: nothing drawn in the band left of the buttons (ink %s)" % (band,))
        check_text(s, frame, origin, UNINSTALL_CAPTION_RECT, "FFFFFF", lang, "restart_now", name + "-restart-now")
        check_text(s, frame, origin, CANCEL_CAPTION_RECT, "555555", lang, "later", name + "-later")
    else:
        line = ink_box(frame, origin, (1, 173, 255, 44))
        s.fail.check(line is not None and line[2] <= 252 and line[1] >= 180,
                     "failure ending: the second line stands in the band, clear of Close (ink %s)" % (line,))
        check_text(s, frame, origin, (CANCEL_BTN[0] + 2, CANCEL_BTN[1] + 2, 76, 30), "FFFFFF", lang, "close",
                   name + "-close")
    kids = read_accessible(s, name)
    buttons = [k["text"] for k in kids if k["cls"] == "button" and k["shown"]]
    want = [TEXTS[lang]["restart_now"], TEXTS[lang]["later"]] if kind == "restart" else [TEXTS[lang]["close"]]
    s.fail.check(buttons == BUTTON_NAMES[lang][:2] + want and focused(kids) == want[0],
                 "%s ending: the buttons shown are named %s, the focus on %r (shown %s, focus on %r)" % (
                     kind, want, want[0], buttons, focused(kids)))
    label = status_label(kids) or ""
    s.fail.check(label.startswith(TEXTS[lang][kind]) and
                 (kind == "restart" or DETAIL_LINE.match(label[len(TEXTS[lang][kind]):].strip())),
                 "%s ending: the status label reads the final words%s (%r)" % (
                     kind, "" if kind == "restart" else " and the second line", label))
    return frame


def stage_held_dll(session):
    """The product with a DLL of its install directory kept loaded by
    held_file.exe: the run ends waiting for a restart. The holder, or None."""
    s = session
    s.stage("tray", "3")
    held_win = "C:\\Program Files\\Orvanta\\shell\\menu.dll"
    place_dll(s, held_win)
    holder = start_holder(s, held_win, "C:\\scratch\\held.ready")
    s.fail.check(holder is not None, "held_file.exe keeps %s loaded" % held_win)
    return holder


def stays(session, seconds):
    """Whether the program still runs and its window is still shown after
    that many seconds."""
    time.sleep(seconds)
    return session.proc.poll() is None and any(g[2:] == (WINDOW_W, WINDOW_H) for g in session.windows())


def end_by(session, origin, how):
    """Ends a waiting ending: "later" (the grey button), "close-button" (the
    window's close glyph), "escape", "enter" or "close" (the green face of
    the failure ending); the exit code."""
    if how == "later":
        session.click(origin, button_centre(CANCEL_BTN))
    elif how == "close":
        session.click(origin, button_centre(CANCEL_BTN))
    elif how == "close-button":
        session.click(origin, (CLOSE_BTN[0] + 7, CLOSE_BTN[1] + 7))
    else:
        key(session, "Escape" if how == "escape" else "Return")
    return session.wait_exit(30)


def case_ending_restart(session, lang, how):
    """The run leaves a held DLL for the restart: the window waits with the
    final words, Restart now and Later, still there seconds later; Later,
    the close glyph or Escape end it with nothing restarted and the removals
    still pending, logged "restart left for later"."""
    s = session
    holder = stage_held_dll(s)
    if holder is None:
        return
    try:
        s.start()
        origin = check_idle_window(s)
        if not origin:
            return
        s.click(origin, button_centre(UNINSTALL_BTN))
        s.fail.check(wait_ending(s, origin) is not None, "after the run the window shows its restart ending")
        s.fail.check(stays(s, 6), "the restart ending waits: the window is still there 6 s later")
        check_ending(s, origin, "restart", lang, "ending")
        if how == "later":
            # The single-instance guard is held while the window waits: a
            # second start ends at once, with no window of its own.
            second = subprocess.Popen(["wine", "C:\\bin\\cleanup.exe"], env=s.env,
                                      cwd=os.path.join(s.drive, "bin"), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                code = second.wait(timeout=90)
            except subprocess.TimeoutExpired:
                os.killpg(second.pid, signal.SIGKILL)
                code = None
            s.fail.check(code == 0 and len([g for g in s.windows() if g[2:] == (WINDOW_W, WINDOW_H)]) == 1,
                         "a second start while the window waits ends with 0 and shows no window (%s)" % code)
        rc = end_by(s, origin, how)
        s.fail.check(rc == 0, "%s ends the program with exit code 0 (got %s)" % (how, rc))
        messages, broken = parse_log(s)
        s.fail.check(not broken and messages[-1:] == ["restart left for later"] and
                     "restart requested by the user" not in messages,
                     "the log ends with \"restart left for later\", no restart asked (last: %r)" % messages[-3:])
        pending = report_groups(s, "after")["pending"]
        s.fail.check(bool(renamed_in(pending, "C:\\Program Files\\Orvanta\\shell")),
                     "nothing restarted: the DLL still waits for the restart (pending: %s)" % pending)
    finally:
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait()


def case_ending_failure(session, lang, how):
    """An InstallDir that can't be read: the run fails and keeps every item.
    The window waits with "Uninstall failure", the items left and the log's
    folder, and one Close button; Close or Enter end it."""
    s = session
    s.stage("tray", "3", "record", "C:\\" + "x" * 297)
    s.start()
    origin = check_idle_window(s)
    if not origin:
        return
    s.click(origin, button_centre(UNINSTALL_BTN))
    s.fail.check(wait_ending(s, origin) is not None, "after the run the window shows its failure ending")
    s.fail.check(stays(s, 6), "the failure ending waits: the window is still there 6 s later")
    check_ending(s, origin, "failure", lang, "ending")
    rc = end_by(s, origin, how)
    s.fail.check(rc == 0, "%s ends the program with exit code 0 (got %s)" % (how, rc))
    messages, broken = parse_log(s)
    s.fail.check(not broken and messages[-1:] == ["uninstall failed"],
                 "the log ends with \"uninstall failed\" (last: %r)" % messages[-2:])


# The system's part of a restart under Wine: ExitWindowsEx starts the
# prefix's wineboot.exe in the system folder ("--end-session" for a restart
# that is not forced).
WINEBOOT = "wineboot.exe"


def case_restart_request(session, system):
    """Restart now against a stand-in for the system's part: "missing" (no
    wineboot.exe: the request fails, the window stays, and a second try
    fails alike) or "recorded" (product_proc.exe as wineboot.exe records
    how it was started: the request reaches the system as a restart that
    closes the session's programs and forces none)."""
    s = session
    holder = stage_held_dll(s)
    if holder is None:
        return
    wineboot = s.host_path(s.folders()["system"] + "\\" + WINEBOOT)
    kept = wineboot + ".kept"
    runs = wineboot + ".runs"
    try:
        usual_env = dict(s.env)
        if system == "recorded":
            # Wine runs its built-in wineboot whatever file stands in the
            # system folder, unless the program's environment (which the
            # request's wineboot inherits) asks for the file's own code.
            s.env["WINEDLLOVERRIDES"] += ";wineboot.exe=n"
        s.start()
        s.env = usual_env
        origin = check_idle_window(s)
        if not origin:
            return
        s.click(origin, button_centre(UNINSTALL_BTN))
        s.fail.check(wait_ending(s, origin) is not None, "after the run the window shows its restart ending")
        # Only now: a wineserver starting anew runs wineboot.exe too.
        shutil.move(wineboot, kept)
        if system == "recorded":
            shutil.copy(os.path.join(s.build, "bin", "product_proc.exe"), wineboot)
            if os.path.exists(runs):
                os.remove(runs)
        key(s, "Return")  # the focus is on Restart now
        if system == "missing":
            # Pressed again once the first request has failed: its ERROR line.
            end = time.time() + 60
            while time.time() < end and not any(e.startswith("restart request failed")
                                                for e in parse_log_bytes(s.log_lines())[1]):
                time.sleep(0.2)
            s.click(origin, button_centre(UNINSTALL_BTN))
        s.fail.check(stays(s, 5), "the window stays after Restart now")
        messages, _ = parse_log(s)
        errors = parse_log_bytes(s.log_lines())[1]
        if system == "missing":
            # Wine's own code for a wineboot.exe it can't start is 1.
            failed = [e for e in errors if re.match(r"restart request failed, error [1-9][0-9]*$", e)]
            s.fail.check(len(failed) == 2 and "restart requested by the user" not in messages,
                         "each press logs \"restart request failed, error <n>\" at ERROR (errors: %r)" % errors[-3:])
        else:
            end = time.time() + 60
            while time.time() < end and not os.path.exists(runs):
                time.sleep(0.5)
            lines = open(runs, "rb").read().decode("latin-1").split() if os.path.exists(runs) else []
            s.fail.check("args=--end-session|show=-1" in " ".join(lines) or any(
                l.startswith("args=--end-session") for l in lines),
                "the request reaches the system as a restart that closes the programs, not forced (%r)" % lines)
            s.fail.check("restart requested by the user" in messages and not errors[-1:] == ["restart request failed"],
                         "the log says \"restart requested by the user\" (last: %r)" % messages[-3:])
        rc = end_by(s, origin, "close-button")
        s.fail.check(rc == 0, "the close glyph then ends the program with exit code 0 (got %s)" % rc)
    finally:
        if os.path.exists(kept):
            if os.path.exists(wineboot):
                os.remove(wineboot)
            shutil.move(kept, wineboot)
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait()


def marker_lines(session):
    """The marker files the helper and DLL fixtures left: name -> lines."""
    folder = os.path.join(session.drive, "scratch", "markers")
    found = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), "rb") as f:
            found[name.lower()] = f.read().decode("latin-1").replace("\r", "").splitlines()
    return found


def prefix_facts(session):
    """(bits, Windows product name) of the prefix, read from its registry files."""
    with open(os.path.join(session.prefix, "system.reg"), "rb") as f:
        text = f.read().decode("latin-1")
    bits = 64 if "#arch=win64" in text else 32
    m = re.search(r'\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\][^\[]*?"ProductName"="([^"]*)"', text)
    return bits, m.group(1) if m else "?"


# What each version must show: the prefix's bitness and product name, the
# install directory, the log lines that must and must not be there (in this
# order where listed in "ordered"), and the marker files with their lines.
VERSION_CASES = {
    "winxp": {
        "bits": 32, "product": "Windows XP", "dir": "C:\\Program Files\\Orvanta", "x64": False,
        "ordered": ['LanchApp regsvr32  /u /s "{dir}\\Menuhook_3\\Menuhook32.dll" bWait=true',
                    "unregister menuhook", "remove app dir ok", "uninstall ok"],
        "absent": ["Wlanbox", "Menuhook64", "netsh wlan stop hostednetwork"],
        "markers": {"menuhook_3-menuhook32.dll.calls":
                    ["DllUnregisterServer bits=32 host=C:\\windows\\system32\\regsvr32.exe"]},
    },
    "win10_64": {
        "bits": 64, "product": "Windows 10", "dir": "C:\\Program Files (x86)\\Orvanta", "x64": True,
        "ordered": ["Terminate Wlanbox32.exe ok", "Terminate Wlanbox64.exe ok",
                    "LanchApp {dir}\\Wlanbox_2\\Wlanbox64.exe /unregserver bWait=true",
                    "LanchApp {dir}\\Wlanbox_2\\Wlanbox32.exe /unregserver bWait=true",
                    'LanchApp regsvr32  /u /s "{dir}\\Menuhook_3\\Menuhook32.dll" bWait=true',
                    'LanchApp regsvr32  /u /s "{dir}\\Menuhook_3\\Menuhook64.dll" bWait=true',
                    "unregister menuhook", "remove app dir ok", "netsh wlan stop hostednetwork",
                    "uninstall ok"],
        "absent": [],
        # The helpers inherit the program's working folder: the system
        # folder it moves to, not C:\bin it was started in.
        "markers": {"wlanbox_2-wlanbox64.exe.runs": ["args=/unregserver|show=0"],
                    "wlanbox_2-wlanbox32.exe.runs": ["args=/unregserver|show=0"],
                    "wlanbox_2-wlanbox64.exe.cwd": ["C:\\windows\\system32"],
                    "wlanbox_2-wlanbox32.exe.cwd": ["C:\\windows\\system32"],
                    "menuhook_3-menuhook32.dll.calls":
                    ["DllUnregisterServer bits=32 host=C:\\windows\\syswow64\\regsvr32.exe"],
                    "menuhook_3-menuhook64.dll.calls":
                    ["DllUnregisterServer bits=64 host=C:\\windows\\system32\\regsvr32.exe"]},
    },
}


def case_windows_version(session, kind):
    s = session
    want = VERSION_CASES[kind]
    bits, product = prefix_facts(s)
    s.fail.check(bits == want["bits"] and want["product"] in product,
                 "the prefix is %d-bit %s (got %d-bit %r)" % (want["bits"], want["product"], bits, product))
    remove_tree(os.path.join(s.drive, "scratch", "markers"))
    os.makedirs(os.path.join(s.drive, "scratch", "markers"))
    check_items(s, False, "before", s.stage("tray", "3", "dir", want["dir"], *(["x64"] if want["x64"] else [])))
    launch(s, ["env", "FIXTURE_MARKERS=" + MARKERS, "C:\\bin\\cleanup.exe"])
    origin = check_idle_window(s)
    if not origin:
        return
    s.fail.check(click_uninstall(s, origin), "Uninstall pressed: the run starts")
    rc, copies, text = launch_result(s, 120)
    s.fail.check(rc == 0 and not copies, "the program ends by itself with exit code 0 (launcher: %r)" % text)
    check_items(s, True, "after")
    messages = check_whole_run_log(s)
    pos = 0
    missing = []
    for line in want["ordered"]:
        line = line.format(dir=want["dir"])
        try:
            pos = messages.index(line, pos) + 1
        except ValueError:
            missing.append(line)
    s.fail.check(not missing, "%s: the log holds its version's lines in order%s" %
                 (kind, "" if not missing else " (missing or out of order: %s)" % missing))
    if want["absent"]:
        present = [m for m in messages for a in want["absent"] if a in m]
        s.fail.check(not present, "%s: the log holds none of %s%s" % (kind, want["absent"], "" if not present else
                                                                       " (found: %s)" % present))
    got = marker_lines(s)
    s.fail.check(got == want["markers"], "%s: the fixtures ran as expected (markers: %s)" % (kind, got))


CASES = {
    "layout_1024": ("1024x768", "en_US.UTF-8", case_layout),
    "layout_1920": ("1920x1080", "en_US.UTF-8", case_layout),
    "uninstall.en_US": ("1024x768", "en_US.UTF-8", lambda s: case_uninstall(s, "en")),
    "uninstall.de_DE": ("1920x1080", "de_DE.UTF-8", lambda s: case_uninstall(s, "en")),
    "uninstall.zh_CN": ("1024x768", "zh_CN.UTF-8", lambda s: case_uninstall(s, "zh")),
    "cancel_idle": ("1024x768", "en_US.UTF-8", lambda s: case_idle_exit(s, "cancel")),
    "close_idle": ("1024x768", "en_US.UTF-8", lambda s: case_idle_exit(s, "close")),
    "close_running": ("1024x768", "en_US.UTF-8", case_close_running),
    "keyboard.idle": ("1024x768", "en_US.UTF-8", case_keyboard_idle),
    "keyboard.run_zh": ("1024x768", "zh_CN.UTF-8", lambda s: case_keyboard_run(s, "zh")),
    "drag": ("1920x1080", "en_US.UTF-8", case_drag),
    "relocate": ("1024x768", "en_US.UTF-8", case_relocate),
    "restart.shared": ("1024x768", "en_US.UTF-8", lambda s: case_restart(s, False)),
    "restart.alone": ("1024x768", "en_US.UTF-8", lambda s: case_restart(s, True)),
    "restart.turned": ("1024x768", "en_US.UTF-8", case_restart_turned),
    "restart.from_elsewhere": ("1024x768", "en_US.UTF-8", case_restart_from_elsewhere),
    "ending.restart_later": ("1024x768", "en_US.UTF-8", lambda s: case_ending_restart(s, "en", "later")),
    "ending.restart_escape_zh": ("1920x1080", "zh_CN.UTF-8", lambda s: case_ending_restart(s, "zh", "escape")),
    "ending.restart_close_zh": ("1024x768", "zh_CN.UTF-8", lambda s: case_ending_restart(s, "zh", "close-button")),
    "ending.failure_close": ("1920x1080", "en_US.UTF-8", lambda s: case_ending_failure(s, "en", "close")),
    "ending.failure_enter_zh": ("1024x768", "zh_CN.UTF-8", lambda s: case_ending_failure(s, "zh", "enter")),
    "restart.request_fails": ("1024x768", "en_US.UTF-8", lambda s: case_restart_request(s, "missing")),
    "restart.request_made": ("1024x768", "en_US.UTF-8", lambda s: case_restart_request(s, "recorded")),
    "winxp": ("1024x768", "en_US.UTF-8", lambda s: case_windows_version(s, "winxp"),
              {"arch": "win32", "winver": "winxp"}),
    "win10_64": ("1024x768", "en_US.UTF-8", lambda s: case_windows_version(s, "win10_64"),
                 {"arch": "win64", "winver": "win10"}),
}


def main():
    return cases_main("window.py", CASES, sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())