"""The row runner of the end-to-end tables: one Row, one way to run it, one
run_table, one command line. A table file (tests/e2e/<behaviour>.py) is a
list of rows and the helpers only its rows use; it ends with

    sys.exit(rows.main("<table>", ROWS))

or, for a table run in several prefixes, rows.main("<table>", {"<variant>":
(rows, session options), ...}). Its command line is then

    <table>.py --list                      the names CTest runs (e2e.<name>)
    <table>.py <build dir> <name> [<row>...]

Each row stages the product afresh (and bystanders next to it), starts the
real cleanup.exe, presses Uninstall in its window or lets it run silently,
and checks what every row shares: no crash, no hang (a bounded wait), the
exit code, the copies of the program, every bystander intact, the protected
trees whole, the log whole and well-formed; then its own outcome: which
product items go and which stay, which log lines appear, its own checks.
The rows of a table share one prefix; when a row leaves a protected folder
damaged, the next row starts in a fresh one. Rows that need a behaviour the
program does not have yet (needs=...) are skipped unless E2E_ALL=1.
"""

import os
import re
import shutil
import sys
import threading
import time

import session as e2e

# Waits stretch by E2E_TIME_SCALE on a machine that runs Wine slowly (under
# emulation, say); they bound a hang, they do not time the program.
SCALE = max(1.0, float(os.environ.get("E2E_TIME_SCALE", "1")))
RUN_LIMIT_MS = int(150000 * SCALE)

INSTALL_DIR = "C:\\Program Files\\Orvanta"

# Product items by the start of their report label.
ITEMS = {
    "record": "install record",
    "hkcu": "product key HKCU",
    "run": "start-up value",
    "uninst": "uninstall entry",
    "dir": "install directory",
    "appdata": "application data",
    "desk": "desktop shortcut (user)",
    "desk-all": "desktop shortcut (all users)",
    "group": "program group (user)",
    "group-all": "program group (all users)",
    "orvanta": "running Orvanta.exe",
    "udp": "running OrvantaUdp.exe",
    "lumivane": "running Lumivane.exe",
    "extra": "running program of the install directory",
    "tray": "tray window",
}
ALL = set(ITEMS)

# The silent switch, in each spelling the program takes.
SILENT = ("/s", "-s", "/quiet", "-quiet")

# Paths (lower case, "/" separators, relative to drive_c) that a run may
# legitimately remove or change inside a protected folder: the product's own
# items, the log and the relocated copy (also under the unique name it takes
# for its removal at restart).
PRODUCT_PARTS = ("tavrin/lumivane", "/orvanta.lnk", "/programs/orvanta/", "/programs/orvanta",
                 "temp/tavrin", "tavrin/cleanup.exe", "tavrin/~cleanup-", "program files/orvanta", "windows/temp/")
REMOVAL_NAME = re.compile(r"~cleanup-[0-9a-f]{8}\.del$")


class Row:
    """One run of the program and what must follow. Every field but the name
    is optional; a field may be a function of the context where it says so."""

    def __init__(self, name, args=(), code=0, stage=(), record=None, tray=None, programs=True,
                 prepare=None, during=None, check=None, cleanup=None, protect=(),
                 expect_kept=(), either=(), log_has=(), log_lacks=(), log_is=None, log_ends=None,
                 error_names=None, log="whole", log_at=None,
                 env=None, unset=(), cwd=None, inside=False, wine_env=None, hold=None, shipped=False,
                 via_cmd=False, needs=None,
                 cut=None, kill=None, then=None, bulk=False):
        self.name = name
        # -- what is staged --
        self.stage = stage          # stage_tool options, or a function of the context giving them
        self.record = record        # InstallDir text (or function), or None: the staged one
        self.tray = tray            # tray window closing after n requests (0: never)
        self.programs = programs    # False: the product's programs are not started (three program
                                    # starts less, for a row about where the run deletes)
        self.prepare = prepare      # Linux-side set-up after staging: prepare(ctx)
        self.cleanup = cleanup      # undoes what prepare did that staging can't: cleanup(ctx)
        self.protect = protect      # Windows paths (or functions) whose trees must stay whole
        # -- how the program starts --
        self.args = list(args)      # its arguments; with a silent switch no window may ever show,
                                    # without one the window opens and Uninstall is pressed
        self.env = env or {}        # environment of the program (values may be functions)
        self.unset = unset          # variables taken out of it
        self.cwd = cwd              # its working folder (C:\bin unless given)
        self.inside = inside        # started from inside the install directory (it relocates)
        self.wine_env = wine_env or {}  # Wine's own settings for the run, in the Linux environment of
                                    # the launch (Wine reads them there, not from the Windows one)
        self.hold = hold            # "<kind>:<name>": a named object the launcher makes before the
                                    # start and keeps to the end (stage_tool launch hold)
        self.shipped = shipped      # the shipped program with its whole pauses, for a row that
                                    # needs the run to last; every other row runs the same program
                                    # with its pauses shortened (bin/fast/cleanup.exe)
        self.via_cmd = via_cmd      # started by the prefix's cmd.exe running README's waiting
                                    # example; code: the %errorlevel% it shows
        self.during = during        # called once the run has started (the window: once pressed)
        # -- what must follow --
        self.code = code            # the exit code the caller sees
        self.expect_kept = set(expect_kept)  # product items that stay; every other staged one goes
        self.either = set(either)   # product items that may go or stay
        self.log = log              # "whole": a well-formed log of this run; "continued": the same
                                    # after an earlier run's lines; "none": no log written; "own":
                                    # the row's check looks at it
        self.log_at = log_at        # Windows path of the log (or function), when not the usual one
        self.log_has = log_has      # messages that must be logged
        self.log_lacks = log_lacks  # texts no message may contain
        self.log_is = log_is        # the exact messages, when the whole log is known
        self.log_ends = log_ends    # the last message (a silent run: always the line with its code)
        self.error_names = error_names  # an ERROR line must name one of these paths (or function)
        self.check = check          # further checks: check(ctx, fail)
        self.needs = needs          # a behaviour the program still lacks
        # -- runs cut off halfway (tests/e2e/cutoff.py) --
        self.cut = cut              # cut_off arguments before the ready file
        self.kill = kill            # cut_off's exit code and "copy" (the relocated copy alone), or
                                    # None: every cleanup.exe with 255
        self.then = then            # the second run: (how: "unattended"/"interactive", from:
                                    # "entry"/"copy")
        self.bulk = bulk            # a folder of many files in the install directory

    @property
    def silent(self):
        return any(a.lower() in SILENT for a in self.args)


# ---- the context: folders and paths of the prefix ----

class Context:
    def __init__(self, session):
        self.s = session
        self.result = {}

    def long(self, name):
        return self.s.folders()[name]

    def short(self, name):
        return self.s.folders(short=True)[name]

    def unix(self, win_path):
        """The host path of a C: path, each name matched without regard to case."""
        return self.s.host_path(win_path)


def value(ctx, v):
    return v(ctx) if callable(v) else v


# ---- snapshots of protected trees ----

def tree(root):
    """Relative paths (lower case, "/") of everything under root, root itself as "."."""
    found = {"."} if os.path.lexists(root) else set()
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        for name in dirs + files:
            found.add(os.path.normpath(os.path.join(rel, name)).lower().replace(os.sep, "/"))
    return found


def legitimately_gone(drive_rel):
    path = "/" + drive_rel + "/"
    return any(part in path for part in PRODUCT_PARTS)


def snapshot(ctx, win_paths):
    shots = {}
    for p in win_paths:
        root = ctx.unix(p)
        shots[p] = (root, tree(root))
    return shots


def missing_after(ctx, shots):
    gone = []
    for p, (root, before) in shots.items():
        after = tree(root)
        drive_rel = os.path.relpath(root, ctx.s.drive).lower().replace(os.sep, "/")
        for rel in sorted(before - after):
            if not legitimately_gone(drive_rel + "/" + rel):
                gone.append(p + ("" if rel == "." else "\\" + rel.replace("/", "\\")))
    return gone


# ---- copies of the program ----

def copy_files_on_drive(s):
    """{file: copy} for every copy of the program on the drive: a file named
    cleanup.exe, or one in a maker's folder (Tavrin) that bears the unique
    name a copy takes when it schedules its own removal, which counts as the
    cleanup.exe of its folder."""
    found = {}
    for base, dirs, files in os.walk(s.drive):
        if base == os.path.join(s.drive, "bin"):
            dirs[:] = []  # the build's programs
            continue
        for name in files:
            path = os.path.relpath(os.path.join(base, name), s.drive)
            if name.lower() == "cleanup.exe":
                found[path] = path
            elif REMOVAL_NAME.match(name) and os.path.basename(base).lower() == "tavrin":
                found[path] = os.path.join(os.path.dirname(path), "cleanup.exe")
    return found


def copies_on_drive(s):
    return set(copy_files_on_drive(s).values())


# ---- the checks every row shares ----

def check_items_after(ctx, fail, items, items_before, shots, expect_kept, either=()):
    """Each staged product item goes or stays as expected (either: may do
    both), every bystander stays, the protected trees are whole
    (ctx.result["damaged"] says when not)."""
    wrong = []
    for key, start in ITEMS.items():
        for kind, present, label in items:
            if kind != "product" or not label.startswith(start):
                continue
            if ("product" + label) not in items_before:
                continue  # not staged in this row (a tray window, say)
            if key in either:
                continue
            if present != (key in expect_kept):
                wrong.append("%s %s" % (label, "left" if present else "removed"))
    fail.check(not wrong, "product items go and stay as expected" + ("" if not wrong else ": " + "; ".join(wrong)))
    dead = [label for kind, present, label in items if kind == "canary" and not present]
    fail.check(not dead, "every bystander intact" + ("" if not dead else " (removed: %s)" % "; ".join(dead)))
    gone = missing_after(ctx, shots)
    ctx.result["damaged"] = bool(gone)
    fail.check(not gone, "protected folders whole%s" % ("" if not gone else " (gone: %s%s)" % (
        "; ".join(gone[:5]), " and %d more" % (len(gone) - 5) if len(gone) > 5 else "")))


def settled(s, origin):
    """The window's place once the first paint has moved it to the centre."""
    want = s.centred()
    end = time.time() + 10
    while time.time() < end and origin[:2] != want:
        time.sleep(0.2)
        found = s.windows()
        origin = found[0] if found else origin
    time.sleep(0.3)
    return origin[:2]


def press_uninstall(s, fail, what=""):
    """Waits for the window and presses Uninstall: the window's place, or
    None when either failed (a failed check)."""
    origin = s.wait_window(60 * SCALE)
    if not fail.check(origin is not None, what + "the window appears"):
        return None
    origin = settled(s, origin)
    if not fail.check(e2e.click_uninstall(s, origin), what + "Uninstall pressed: the run starts"):
        return None
    return origin


class Watcher:
    """Looks for a visible window of the program every 0.2 s while it runs."""

    def __init__(self, session):
        self.s = session
        self.seen = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            try:
                found = self.s.windows()
            except Exception:  # a screen that is going away sees nothing
                found = []
            if found:
                self.seen.append(found)
            time.sleep(0.2)

    def end(self):
        self.stop.set()
        self.thread.join(10)
        return self.seen


def wait_log_lines(s, count, timeout):
    """Waits until the usual log holds count lines; True when it does."""
    end = time.time() + timeout
    while time.time() < end:
        if s.log_lines().count(b"\n") >= count:
            return True
        time.sleep(0.2)
    return False


# ---- one row ----

def stage_row(ctx, row):
    """Stages the row's product and its own set-up; the items present before
    the run and the snapshots of its protected trees."""
    s = ctx.s
    stage = (["no-programs"] if not row.programs else []) + list(value(ctx, row.stage))
    if row.record is not None:
        stage += ["record", value(ctx, row.record)]
    if row.tray is not None:
        stage += ["tray", str(row.tray)]
    staged = s.stage(*stage)
    if row.prepare:
        row.prepare(ctx)
        staged = s.report()
    items_before = {kind + label for kind, present, label in staged if present}
    shots = snapshot(ctx, [value(ctx, p) for p in row.protect])
    return staged, items_before, shots


def program_of(ctx, row, staged):
    """The program the row starts: the build's (shipped or with its pauses
    shortened), or a copy of it in the install directory."""
    fast = [] if row.shipped else ["fast"]
    if not row.inside:
        return "C:\\bin\\" + "\\".join(fast + ["cleanup.exe"])
    install = [label for kind, present, label in staged if label.startswith(ITEMS["dir"])][0]
    install = install[len(ITEMS["dir"]) + 1:]
    shutil.copy(os.path.join(ctx.s.build, "bin", *fast, "cleanup.exe"), os.path.join(ctx.unix(install), "cleanup.exe"))
    return install + "\\cleanup.exe"


def run_row(ctx, row):
    try:
        return run_row_once(ctx, row)
    finally:
        if row.cleanup:
            row.cleanup(ctx)


def run_row_once(ctx, row):
    s = ctx.s
    fail = e2e.Failures()
    s.fail = fail
    ctx.result = {}
    e2e.remove_tree(s.log_dir())
    markers = os.path.join(s.drive, "scratch", "markers")
    e2e.remove_tree(markers)
    os.makedirs(markers)
    staged, items_before, shots = stage_row(ctx, row)
    # Copies an earlier row left would blur this row's count.
    for stray in copy_files_on_drive(s):
        os.remove(os.path.join(s.drive, stray))

    args = ["env", "FIXTURE_MARKERS=" + e2e.MARKERS]
    for name, v in row.env.items():
        args += ["env", "%s=%s" % (name, value(ctx, v))]
    for name in row.unset:
        args += ["unset", name]
    program = program_of(ctx, row, staged)
    copies_before = copies_on_drive(s)
    if row.via_cmd:
        program = write_waiting_example(ctx, program, row.args)
        args += ["arg", "/c", "arg", WAIT_SCRIPT]
    else:
        for a in row.args:
            args += ["arg", a]
    if row.hold:
        args += ["hold", row.hold]
    args += ["then", "report", "cwd", row.cwd or "C:\\bin", program]
    usual_env = dict(s.env)
    for name, v in row.wine_env.items():
        s.env[name] = (s.env[name] + ";" if s.env.get(name) else "") + v
    watcher = Watcher(s) if row.silent else None
    try:
        e2e.launch(s, args, RUN_LIMIT_MS)
    finally:
        s.env = usual_env
    if row.silent:
        if row.during:
            row.during(ctx)
    else:
        origin = press_uninstall(s, fail)
        if origin is not None:
            if row.during:
                row.during(ctx)
            # A run that leaves items, or leaves them for a restart, waits
            # in the window: closed as a person would.
            e2e.close_waiting_ending(s, origin, RUN_LIMIT_MS / 1000)
    rc, copies, text = e2e.launch_result(s, RUN_LIMIT_MS / 1000 + 10)
    seen = watcher.end() if watcher else []
    if row.via_cmd:
        rc = shown_errorlevel(ctx)
        fail.check(rc == row.code, "cmd.exe shows %%errorlevel%% %d (shown: %r)" % (row.code, rc))
    else:
        fail.check(rc == row.code, "the program ends by itself with exit code %d (launcher: %r)" % (row.code, text))
    if row.silent:
        # The caller's process ends with the uninstall: no copy runs on.
        fail.check(not copies, "no copy of the program runs on once the caller's process has ended (copies: %s)"
                   % copies)
        fail.check(not seen, "no window of the program at any moment" + ("" if not seen else " (seen: %s)" % seen[:3]))
    else:
        fail.check(all(c == 0 for c in copies) and len(copies) <= 1,
                   "at most one copy ran, with exit code 0 (copies: %s)" % copies)
    ctx.result["copies"] = copies

    # Items: each product item goes or stays as the row says; every bystander stays.
    items = e2e.items_after(s)
    ctx.result["items"] = items
    with open(os.path.join(s.artefacts, "items.txt"), "w") as f:
        for kind, present, label in items:
            f.write("%s\t%s\t%s\n" % (kind, "present" if present else "absent", label))
    check_items_after(ctx, fail, items, items_before, shots, row.expect_kept, row.either)
    ctx.result["new_copies"] = sorted(copies_on_drive(s) - copies_before)

    check_log(ctx, row, fail)
    if row.check:
        row.check(ctx, fail)
    return fail.items


def read_host(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def check_log(ctx, row, fail):
    s = ctx.s
    usual = os.path.join(s.log_dir(), "cleanup.log")
    path = ctx.unix(value(ctx, row.log_at)) if row.log_at else usual
    raw = read_host(path)
    if raw is not None:
        with open(os.path.join(s.artefacts, "cleanup.log"), "wb") as f:
            f.write(raw)
    if row.log == "none":
        fail.check(raw is None, "no log is written (%s)" % path)
        return
    if row.log_at:
        fail.check(read_host(usual) is None, "nothing in the usual log's place")
    if row.log == "own":
        return
    if not fail.check(raw is not None, "the log is written (%s)" % path):
        return
    messages, errors, broken = e2e.parse_log_bytes(raw)
    if row.log == "continued" and "uninstall start" in messages:
        messages = messages[messages.index("uninstall start"):]
    ctx.result["messages"] = messages
    fail.check(not broken, "every log line whole" + ("" if not broken else ": %r" % broken[:3]))
    fail.check(messages[:1] == ["uninstall start"], "the log begins with \"uninstall start\"")
    last = "unattended run ends with exit code %d" % row.code if row.silent else row.log_ends
    if last is not None:
        fail.check(messages[-1:] == [last], "the log's last line is %r (got %r)" % (last, messages[-1:]))
    if row.log_is is not None:
        fail.check(messages == row.log_is, "the log is %r (got %r)" % (row.log_is, messages))
    missing = [m for m in row.log_has if m not in messages]
    fail.check(not missing, "the log holds %s%s" % (list(row.log_has), "" if not missing else
                                                    " (missing: %s)" % missing))
    found = [m for m in messages for t in row.log_lacks if t in m]
    fail.check(not found, "no log line holds %s%s" % (list(row.log_lacks), "" if not found else
                                                     " (found: %s)" % found))
    if row.error_names is not None:
        names = [n.lower() for n in value(ctx, row.error_names)]
        named = [e for e in errors if any(n in e.lower() for n in names)]
        fail.check(bool(named), "an ERROR line names the path (%s; errors: %s)" % (names, errors))


# README's waiting example, as a client would run it (Row(via_cmd=True)).
WAIT_SCRIPT = "C:\\scratch\\wait.cmd"
README_SCRIPT = "C:\\scratch\\readme-wait.cmd"
SHOWN = "C:\\scratch\\shown.txt"


def write_waiting_example(ctx, program, arguments):
    """README's waiting example as a batch file of its own, called by another
    that keeps what it shows; returns the program to launch (cmd.exe)."""
    with open(ctx.unix(README_SCRIPT), "wb") as f:
        f.write(("@echo off\r\nstart \"\" /wait \"%s\" %s\r\necho %%errorlevel%%\r\n" %
                 (program, " ".join(arguments))).encode("latin-1"))
    with open(ctx.unix(WAIT_SCRIPT), "wb") as f:
        f.write(("@echo off\r\ncall %s > %s\r\n" % (README_SCRIPT, SHOWN)).encode("latin-1"))
    if os.path.exists(ctx.unix(SHOWN)):
        os.remove(ctx.unix(SHOWN))
    return ctx.long("system") + "\\cmd.exe"


def shown_errorlevel(ctx):
    text = (read_host(ctx.unix(SHOWN)) or b"").decode("latin-1").strip()
    try:
        return int(text)
    except ValueError:
        return text


# ---- a table ----

def run_one_row(session, ctx, row, run, artefacts):
    """Runs one row with run(ctx, row), its artefacts in a folder of their
    own; a row that breaks off fails. Returns (name, outcome)."""
    session.artefacts = artefacts
    e2e.remove_tree(artefacts)
    os.makedirs(artefacts)
    started = time.time()
    try:
        failed = run(ctx, row)
    except Exception as e:  # a broken step fails the row; the next one still runs
        failed = ["the row ran to its end (%s: %s)" % (type(e).__name__, e)]
        print("  FAIL  " + failed[0], flush=True)
    if failed:
        session.kill_wine()
    return row.name, ("pass" if not failed else "FAIL") + " (%.0fs)" % (time.time() - started)


def report(session, outcomes, title):
    """Prints the table of outcomes and removes the session's prefix when no
    row failed; 0 then, 1 otherwise."""
    count = {word: sum(1 for o in outcomes if o[1].startswith(word)) for word in ("pass", "FAIL", "skipped")}
    if not count["FAIL"]:
        session.discard()
    width = max([len(name) for name, _ in outcomes] + [len(title) + 6]) + 1
    print("\n%-*s %s" % (width, "row (" + title + ")", "outcome"))
    for name, outcome in outcomes:
        print("%-*s %s" % (width, name, outcome))
    print("%d passed, %d failed" % (count["pass"], count["FAIL"])
          + (", %d skipped" % count["skipped"] if count["skipped"] else ""))
    return 1 if count["FAIL"] else 0


def run_table(build, name, rows, options, run=run_row):
    """Runs each row with run(ctx, row) in the prefix e2e-<name>, and the next
    one even when a row fails; a row that leaves a protected folder damaged
    hands the next one a fresh prefix. Prints the table of outcomes; 0 when
    every row passed (the prefix is then removed)."""
    run_all = os.environ.get("E2E_ALL") == "1"
    session = e2e.Session(build, name, **options)
    base_artefacts = session.artefacts
    ctx = Context(session)
    outcomes = []
    damaged = False
    try:
        session.folders()
        for n, row in enumerate(rows, 1):
            if row.needs and not run_all:
                print("SKIP %s: needs %s" % (row.name, row.needs), flush=True)
                outcomes.append((row.name, "skipped, needs " + row.needs))
                continue
            if damaged:
                # Nothing a damaged prefix holds may decide the next row: the
                # new session starts from a fresh copy.
                session.finish()
                session = e2e.Session(build, name, keep_artefacts=True, **options)
                ctx = Context(session)
                session.folders()
                damaged = False
            print("ROW %s%s" % (row.name, " (needs %s, run as E2E_ALL=1)" % row.needs if row.needs else ""),
                  flush=True)
            outcomes.append(run_one_row(session, ctx, row, run, os.path.join(base_artefacts, "%02d" % n)))
            damaged = damaged or bool(ctx.result.get("damaged"))
    finally:
        session.artefacts = base_artefacts
        session.finish()
    with open(os.path.join(base_artefacts, "rows.txt"), "w") as f:
        for row_name, outcome in outcomes:
            f.write("%s\t%s\n" % (row_name, outcome))
    return report(session, outcomes, name)


def main(table, tables, run=run_row):
    """The command line of a table file. tables: the rows, or {variant:
    (rows, session options)}; the names CTest runs are <table> or
    <table>.<variant>."""
    if not isinstance(tables, dict):
        tables = {None: (tables, {})}
    names = {(table + "." + v if v else table): v for v in tables}
    args = sys.argv[1:]
    if args == ["--list"]:
        print("\n".join(names))
        return 0
    if len(args) < 2 or args[1] not in names:
        print("usage: %s <build dir> <name> [<row>...] | --list; names: %s"
              % (os.path.basename(sys.argv[0]), " ".join(names)))
        return 2
    build, name, only = args[0], args[1], args[2:]
    rows, options = tables[names[name]]
    unknown = [o for o in only if o not in [r.name for r in rows]]
    if unknown:
        print("no such row: %s" % unknown)
        return 2
    return run_table(build, name, [r for r in rows if not only or r.name in only], options, run)
