#!/usr/bin/python3
"""Prints the program's figures: size, start to visible window, own overhead
of a whole uninstall, tree deletion, logging and painting.

    /usr/bin/python3 tools/bench/bench.py <build dir> [runs]

Each timed figure is given as minimum / median / maximum over its runs and,
where it has a reference, with the reference measured in the same invocation
and the ratio of the medians. Everything that runs under Wine runs in a prefix
of its own (<build>/wine/prefix-bench) on its own Xvfb screen. The benchmark
judges only correctness problems it meets (a test case of bench_cases that
fails, a tree left behind, a run that does not end); the figures pass or fail
nothing. Their goals are printed beside them.
"""
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
import session as run_e2e  # noqa: E402  (the staging, the window and the log of the e2e tests)

PREFIX = "prefix-bench"
problems = []


def spread(values):
    values = sorted(values)
    return values[0], statistics.median(values), values[-1]


def show(name, values, unit, scale=1.0, digits=2):
    lo, mid, hi = (v * scale for v in spread(values))
    print("  %-34s min %10.*f  median %10.*f  max %10.*f %s  (%d runs)" %
          (name, digits, lo, digits, mid, digits, hi, unit, len(values)))
    return mid / scale


def ratio(name, mine, reference, goal):
    value = statistics.median(mine) / statistics.median(reference)
    print("  %-34s %.2f   (goal %s)" % (name, value, goal))
    return value


# ---------------------------------------------------------------------------
# 1. Size


def pe_sections(exe):
    """(name, size in the file) of each section with contents."""
    out = subprocess.run(["i686-w64-mingw32-objdump", "-h", exe], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    sections = []
    for i, line in enumerate(out):
        parts = line.split()
        if len(parts) >= 7 and parts[0].isdigit():
            flags = out[i + 1] if i + 1 < len(out) else ""
            if "CONTENTS" in flags:
                sections.append((parts[1], int(parts[2], 16)))
    return sections


def link_map(build):
    """Sizes of code and data by input file, from a second link of the
    program with a map (the shipped file is stripped)."""
    link = os.path.join(build, "CMakeFiles", "cleanup.dir", "link.txt")
    lines = [l for l in open(link).read().splitlines() if "-o bin/cleanup.exe" in l]
    if len(lines) != 1:
        return {}
    work = tempfile.mkdtemp()
    try:
        command = (lines[0].replace("-o bin/cleanup.exe", "-o " + os.path.join(work, "mapped.exe"))
                   .replace(" -s ", " ") + " -Wl,-Map=" + os.path.join(work, "cleanup.map"))
        if subprocess.run(command, shell=True, cwd=build, capture_output=True).returncode != 0:
            return {}
        text = open(os.path.join(work, "cleanup.map")).read().split("\n")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sizes = {}
    pattern = re.compile(r"^ (\.text|\.rdata|\.data|\.eh_frame|\.bss)\S*\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)")
    for i, line in enumerate(text):
        if re.match(r"^ \.\S+$", line) and i + 1 < len(text):
            line += text[i + 1]
        m = pattern.match(line)
        if m and m.group(1) != ".bss":
            kind = "code" if m.group(1) == ".text" else "data"
            source = re.sub(r".*/", "", m.group(3))
            source = re.sub(r"lib32_lib\w+_a-", "", source)
            source = re.sub(r"^libcleanupcore\.a\((.*)\.obj\)$", r"\1", source)
            sizes[(kind, source)] = sizes.get((kind, source), 0) + int(m.group(2), 16)
    return sizes


RESOURCE_TYPES = {2: "bitmap", 3: "icon image", 4: "menu", 6: "string table", 9: "accelerators",
                  14: "icon group", 16: "version information", 24: "manifest"}


def version_defines():
    """The resource compiler's version definitions, as the build passes them."""
    text = open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8").read()
    parts = re.search(r"project\(cleanup VERSION (\d+)\.(\d+)\.(\d+)\.(\d+)", text).groups()
    names = ("MAJOR", "MINOR", "PATCH", "TWEAK")
    return ["-DCLEANUP_VERSION=" + ".".join(parts)] + [
        "-DCLEANUP_VERSION_%s=%s" % (n, v) for n, v in zip(names, parts)]


def resources(build):
    """(what, bytes) of the resource script's resources, from a .res file."""
    work = tempfile.mkdtemp()
    try:
        res = os.path.join(work, "cleanup.res")
        subprocess.run(["i686-w64-mingw32-windres", "-I", ".."] + version_defines() +
                       ["-i", "cleanup.rc", "-O", "res", "-o", res],
                       cwd=os.path.join(ROOT, "ui", "res"), check=True)
        data = open(res, "rb").read()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def ident(at):
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", data, end)[0]:
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    groups = {}
    at = 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, nxt = ident(at + 8)
        name, _ = ident(nxt)
        if size:
            if kind == 3:
                what = "application icon, 4 images" if name <= 4 else "small button icons"
            elif kind == "PNG":
                what = "background picture (PNG)" if name == 140 else "button faces (PNG)"
            else:
                what = RESOURCE_TYPES.get(kind, str(kind))
            groups[what] = groups.get(what, 0) + size
        at = (at + header + size + 3) & ~3
    return sorted(groups.items(), key=lambda kv: -kv[1])


def size_figures(build):
    exe = os.path.join(build, "bin", "cleanup.exe")
    total = os.path.getsize(exe)
    sections = pe_sections(exe)
    code = sum(size for name, size in sections if name == ".text")
    res = sum(size for name, size in sections if name == ".rsrc")
    data = sum(size for name, size in sections if name not in (".text", ".rsrc"))
    print("1. Size of cleanup.exe: %d bytes (%.1f KB; limit 160 KiB, 163,840 bytes); exact, the same on every run"
          % (total, total / 1024.0))
    print("  code %d, data %d, resources %d, headers and alignment %d" %
          (code, data, res, total - code - data - res))
    print("  data by section: " + ", ".join("%s %d" % (n, s) for n, s in sections if n not in (".text", ".rsrc")))
    mapped = link_map(build)
    for kind in ("code", "data"):
        top = sorted(((size, src) for (k, src), size in mapped.items() if k == kind), reverse=True)[:6]
        if top:
            print("  largest %s: %s" % (kind, ", ".join("%s %d" % (src, size) for size, src in top)))
    print("  resources: " + ", ".join("%s %d" % kv for kv in resources(build)))


# ---------------------------------------------------------------------------
# Windows programs in the bench prefix


def run_windows(build, program, args=(), env=None, timeout=900):
    """Runs a program of the build under Wine; its figures by name."""
    full = dict(os.environ)
    full.update(env or {})
    prefix = os.path.join(build, "wine", PREFIX)
    proc = subprocess.run(["bash", os.path.join(ROOT, "tools", "wine-run.sh"), prefix,
                           os.path.join(build, "bin", program)] + list(args),
                          env=full, capture_output=True, text=True, timeout=timeout)
    figures = {}
    for line in proc.stdout.splitlines():
        parts = line.strip().split("\t")
        if len(parts) == 3 and parts[0] == "figure":
            figures.setdefault(parts[1], []).append(float(parts[2]))
    if proc.returncode != 0:
        problems.append("%s %s failed:\n%s" % (program, " ".join(args), proc.stdout[-3000:]))
    return figures


# ---------------------------------------------------------------------------
# 2. Start to visible window


def start_figures(build, runs):
    print("2. Start to visible window (CreateProcess to a visible top-level window), alternating:")
    f = run_windows(build, "bench_cases.exe", ["-tc=start to visible window"], {"BENCH_RUNS": str(runs)})
    if not f.get("start_cleanup_s") or not f.get("start_minimal_s"):
        print("  no figures")
        return
    show("cleanup.exe", f["start_cleanup_s"], "ms", 1000)
    show("minimal Win32 window", f["start_minimal_s"], "ms", 1000)
    ratio("ratio cleanup / minimal", f["start_cleanup_s"], f["start_minimal_s"], "<= 1.2")


# ---------------------------------------------------------------------------
# 3. Own overhead of a whole uninstall

LOG_LINE = re.compile(r"^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})-.{5}-\d+-(.{20})-(.*)$")
TRAY_QUITS = 1  # the staged tray window closes on the first quit request


def log_entries(raw):
    entries = []
    for line in raw.decode("latin-1").replace("\r", "").split("\n"):
        m = LOG_LINE.match(line)
        if m:
            h, mi, s, ms = (int(v) for v in m.group(4, 5, 6, 7))
            entries.append(((h * 60 + mi) * 60 + s + ms / 1000.0, m.group(8).strip(), m.group(9)))
    return entries


def prescribed_pauses(entries):
    """Seconds of the fixed pauses that this run's sequence took, from its log
    and the staged product."""
    messages = [m for _, _, m in entries]
    pauses = 1.0 * TRAY_QUITS                                    # a second after each quit request
    pauses += 0.1 * sum(1 for m in messages if m in ("Terminate Orvanta.exe failed",
                                                      "Terminate OrvantaUdp.exe failed"))
    if "netsh wlan stop hostednetwork" in messages:              # Windows 7 or later
        pauses += 0.5                                            # after the hosted-network helpers
    if any(m.startswith("LanchApp regsvr32") for m in messages):
        pauses += 1.0                                            # after the shell extension
    pauses += 0.5 * sum(1 for m in messages if m.startswith("begin to delete dir"))
    pauses += 1.0                                                # before the end
    return pauses


def started_programs(entries):
    """Seconds the sequence waited for programs it started and waited for
    (helpers, regsvr32): from each launch line to the next line."""
    total = 0.0
    for (t, _, m), (t2, _, _) in zip(entries, entries[1:]):
        if m.startswith("LanchApp") and m.endswith("bWait=true"):
            total += max(0.0, t2 - t)
    return total


def run_profile(entries, clicked, ended):
    """(seconds, what) from the click through the log lines to the process
    end, longest first. The log's clock is the host's local time."""
    def of_day(t):
        local = time.localtime(t)
        return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + (t % 1)
    marks = [(of_day(clicked), "click")] + [(t, m) for t, _, m in entries if t >= of_day(clicked) - 0.5]
    marks.append((of_day(ended), "process end seen by the host"))
    steps = [(b[0] - a[0], b[1]) for a, b in zip(marks, marks[1:])]
    return sorted(steps, reverse=True)


def uninstall_figures(build, runs):
    print("3. Own overhead of a whole uninstall (click to process end, minus the prescribed pauses):")
    walls, pauses, overheads, net = [], [], [], []
    profile = []
    session = run_e2e.Session(build, "bench-uninstall", prefix=PREFIX)
    try:
        for _ in range(runs):
            shutil.rmtree(session.log_dir(), ignore_errors=True)
            session.stage("tray", str(TRAY_QUITS))
            session.start()
            geo = session.wait_window()
            if not geo:
                problems.append("uninstall: the window did not show")
                break
            session.click(geo[:2], run_e2e.button_centre(run_e2e.UNINSTALL_BTN))
            clicked = time.time()
            rc = session.wait_exit(300)
            ended = time.time()
            if rc != 0:
                problems.append("uninstall: the program did not end by itself with 0 (%r)" % rc)
                break
            entries = log_entries(session.log_lines())
            if not any(m == "uninstall ok" for _, _, m in entries):
                problems.append("uninstall: no \"uninstall ok\" in the log")
                break
            wall = ended - clicked
            paused = prescribed_pauses(entries)
            waited = started_programs(entries)
            walls.append(wall)
            pauses.append(paused)
            overheads.append(100.0 * (wall - paused) / paused)
            net.append(100.0 * (wall - paused - waited) / paused)
            profile = run_profile(entries, clicked, ended)
            session.tool("unstage", timeout=120)
    finally:
        session.finish()
    if not walls:
        print("  no figures")
        return
    show("click to end", walls, "s")
    show("prescribed pauses", pauses, "s")
    show("overhead, % of the pauses", overheads, "%", digits=1)
    show("  without started programs' time", net, "%", digits=1)
    print("  (goal below 5%; the started programs are regsvr32 and the helpers, run and awaited as prescribed)")
    print("  where the last run's time went (seconds before each log line, the pauses included):")
    for gap, what in profile[:8]:
        print("    %6.2f  %s" % (gap, what))


# ---------------------------------------------------------------------------
# 4. Tree deletion


def make_tree(root, files, folders):
    """folders folders in two levels, files files spread over them, each a few bytes."""
    shutil.rmtree(root, ignore_errors=True)
    per_top = 20
    made = []
    for i in range(folders):
        if i % per_top == 0:
            top = os.path.join(root, "group%03d" % (i // per_top))
            os.makedirs(top, exist_ok=True)
            made.append(top)
        else:
            folder = os.path.join(top, "folder%04d" % i)
            os.makedirs(folder)
            made.append(folder)
    for j in range(files):
        with open(os.path.join(made[j % len(made)], "file%05d.dat" % j), "wb") as f:
            f.write(b"cleanup bench %d\n" % j)


def tree_figures(build, runs, files=20000, folders=2000):
    print("4. Tree deletion of %d files in %d folders (trees made on the host):" % (files, folders))
    drive = os.path.join(build, "wine", PREFIX, "drive_c")
    tree = os.path.join(drive, "scratch", "benchtree")
    own, cmd, host = [], [], []
    for _ in range(runs):
        for way, figures in (("own", own), ("cmd", cmd)):
            make_tree(tree, files, folders)
            f = run_windows(build, "bench_cases.exe", ["-tc=tree deletion"],
                            {"BENCH_TREE": "C:\\scratch\\benchtree", "BENCH_WAY": way})
            figures.extend(f.get("tree_%s_s" % way, []))
            if os.path.exists(tree):
                problems.append("tree deletion (%s): the tree is still there" % way)
        make_tree(tree, files, folders)
        start = time.time()
        subprocess.run(["rm", "-rf", tree], check=True)
        host.append(time.time() - start)
    if own:
        show("DeleteDirectoryTree", own, "s")
    if cmd:
        show("cmd /c rmdir /s /q", cmd, "s")
    show("host rm -rf (the floor)", host, "s", digits=3)
    if own and cmd:
        ratio("ratio DeleteDirectoryTree / rmdir", own, cmd, "<= 1.0")


# ---------------------------------------------------------------------------
# 5. Logging


def log_figures(build, lines, rounds):
    print("5. Logging, %d lines a round, LogInfo and fwrite + fflush per line in turn:" % lines)
    f = run_windows(build, "log_bench.exe", [str(lines), str(rounds)])
    if not f.get("log_lines_per_s"):
        print("  no figures")
        return
    show("LogInfo", f["log_lines_per_s"], "lines/s", digits=0)
    show("fwrite + fflush", f["fwrite_lines_per_s"], "lines/s", digits=0)
    ratio("ratio LogInfo / fwrite", f["log_lines_per_s"], f["fwrite_lines_per_s"], ">= 0.9")
    if f.get("log_clock_us"):
        show("  of a line: GetLocalTime", f["log_clock_us"], "us")
        show("  of a line: time stamp and line format", f["log_format_us"], "us")
    growth = f.get("log_heap_blocks_growth", [])
    print("  heap blocks allocated over the LogInfo lines: %s (goal 0 per message); private bytes growth %d" %
          (", ".join("%d" % g for g in growth), f.get("log_private_growth", [0])[0]))
    if any(g > 0 for g in growth):
        problems.append("logging: heap blocks grew while logging (%s)" % growth)


# ---------------------------------------------------------------------------
# 6. Painting


def paint_figures(build, repaints):
    print("6. Painting, %d forced repaints of the whole window:" % repaints)
    f = run_windows(build, "bench_cases.exe", ["-tc=painting"], {"BENCH_REPAINTS": str(repaints)})
    if not f.get("paint_s"):
        print("  no figures")
        return
    show("time per repaint", f["paint_s"], "ms", 1000, digits=3)
    gdi = (f["paint_gdi_before"][0], f["paint_gdi_after"][0])
    private = (f["paint_private_before"][0], f["paint_private_after"][0])
    print("  GDI objects before / after: %d / %d (growth %d, goal 0)" % (gdi[0], gdi[1], gdi[1] - gdi[0]))
    half = f.get("paint_private_half", [private[0]])[0]
    print("  private bytes before / after: %d / %d (growth %d, goal 0; %d over the first half, %d over the second)"
          % (private[0], private[1], private[1] - private[0], half - private[0], private[1] - half))
    parts = [(name, f[key][0]) for name, key in (
        ("background decode (GDI+)", "part_decode_growth"), ("decode and draw (GDI+)", "part_picture_growth"),
        ("status line and headline (GDI)", "part_texts_growth"), ("button faces (GDI)", "part_faces_growth"),
        ("placing and showing the window (USER)", "part_place_growth"))
        if f.get(key)]
    if parts:
        print("  private bytes growth of each part of a paint alone, as often: " +
              ", ".join("%s %d" % p for p in parts))


def main(argv):
    build = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.join(ROOT, "build")
    runs = int(argv[2]) if len(argv) > 2 else 3
    began = time.time()
    print("cleanup.exe benchmarks, %s, %s" % (time.strftime("%Y-%m-%d %H:%M"), os.uname().nodename))
    steps = [
        lambda: size_figures(build),
        lambda: start_figures(build, max(runs, 5)),
        lambda: uninstall_figures(build, runs),
        lambda: tree_figures(build, runs),
        lambda: log_figures(build, 20000, max(runs, 3)),
        lambda: paint_figures(build, 1000),
    ]
    only = os.environ.get("BENCH_ONLY")
    for number, step in enumerate(steps, 1):
        if only and str(number) not in only.split(","):
            continue
        t = time.time()
        step()
        print("  (%.0f s)" % (time.time() - t), flush=True)
    print("all figures in %.0f s" % (time.time() - began))
    for problem in problems:
        print("PROBLEM: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
