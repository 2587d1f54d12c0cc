#!/usr/bin/python3
"""Bad input and faults, tried against the real cleanup.exe: one run per row
of a table, each with the product staged afresh (and bystanders next to it),
a click on Uninstall, and the checks every row shares: no crash, no hang (a
bounded wait), exit code 0 for the program and any copy of it, every
bystander intact, the log whole and well-formed; then the row's own outcome:
which product items go and which stay, which log lines appear, which folders
must come through untouched.

usage: badinput.py <build dir> <group> [<row>...]

Rows that need a behaviour the program does not have yet carry a marker
(needs=...) and are skipped unless E2E_ALL=1 is set. The rows of a group
share one prefix (<build>/wine/bad-<group>); when a row leaves a protected
folder damaged, the prefix is thrown away and made again for the next row.
"""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402

# Waits stretch by E2E_TIME_SCALE on a machine that runs Wine slowly (under
# emulation, say); they bound a hang, they do not time the program.
SCALE = max(1.0, float(os.environ.get("E2E_TIME_SCALE", "1")))
RUN_LIMIT_MS = int(150000 * SCALE)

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
EARLY_END = ["uninstall start", "no found install dir"]

# Paths (lower case, "/" separators, relative to drive_c) that a run may
# legitimately remove or change inside a protected folder: the product's own
# items, the log and the relocated copy (also under the unique name it takes
# for its removal at restart).
PRODUCT_PARTS = ("tavrin/lumivane", "/orvanta.lnk", "/programs/orvanta/", "/programs/orvanta",
                 "temp/tavrin", "tavrin/cleanup.exe", "tavrin/~cleanup-", "program files/orvanta", "windows/temp/")


class Row:
    def __init__(self, name, stage=(), record=None, expect_kept=(), either=(), log_has=(), log_lacks=(),
                 log_is=None, error_names=None, protect=(), env=None, unset=(), cwd=None, inside=False,
                 prepare=None, during=None, check=None, needs=None, tray=None, log_at=None, log="whole",
                 cleanup=None, shipped=False, wine_env=None, unattended=None, hold=None):
        self.name = name
        self.stage = stage          # stage_tool options, or a function of the context giving them
        self.record = record        # InstallDir text (function of the context), or None
        self.expect_kept = expect_kept  # product items that stay; every other one goes
        self.either = either        # product items that may go or stay
        self.log_has = log_has      # messages that must be logged
        self.log_lacks = log_lacks  # texts no message may contain
        self.log_is = log_is        # the exact messages, when the whole log is known
        self.error_names = error_names  # an ERROR line must name one of these paths
        self.protect = protect      # Windows paths whose trees must stay whole
        self.env = env or {}        # environment of the program (values may be functions)
        self.unset = unset
        self.cwd = cwd
        self.inside = inside        # started from inside the install directory
        self.prepare = prepare      # Linux-side set-up after staging
        self.during = during        # called once the run has started
        self.check = check          # further checks: check(ctx, fail)
        self.cleanup = cleanup      # undoes what prepare did that staging can't: cleanup(ctx)
        self.needs = needs          # a behaviour the program still lacks
        self.tray = tray            # tray window closing after n requests (0: never)
        self.log_at = log_at        # Windows path of the log, when not the usual one
        self.log = log              # "whole": a well-formed log of the run; "none": no log
                                    # written; "own": the row's check looks at it
        self.wine_env = wine_env or {}  # Wine's own settings for the run, in the Linux environment of
                                    # the launch (Wine reads them there, not from the Windows one)
        self.unattended = unattended  # the exit code of a run with /S (no window, no click), or None
        self.hold = hold            # "<kind>:<name>": a named object the launcher makes before the
                                    # start and keeps to the end (stage_tool launch hold)
        self.shipped = shipped      # the shipped program with its whole pauses, for a row that
                                    # needs the run to last; every other row runs the same program
                                    # with its pauses shortened (bin/fast/cleanup.exe)


# ---- the context: folders and paths of the prefix ----

class Context:
    def __init__(self, session):
        self.s = session
        self.folders = {}
        self.result = {}

    def load_folders(self):
        rc, out = self.s.tool("folders")
        for line in out.splitlines():
            parts = line.split("\t")
            if len(parts) == 3:
                self.folders[parts[0]] = (parts[1], parts[2] or parts[1])
        if rc != 0 or "windows" not in self.folders:
            raise RuntimeError("folders: " + out)

    def long(self, name):
        return self.folders[name][0]

    def short(self, name):
        return self.folders[name][1]

    def unix(self, win_path):
        """The host path of a C: path, each part matched without regard to case."""
        if win_path[:3].upper() != "C:\\":
            raise ValueError("not a C: path: " + win_path)
        path = self.s.drive
        for part in [p for p in win_path[3:].split("\\") if p]:
            match = part
            if os.path.isdir(path):
                for entry in os.listdir(path):
                    if entry.lower() == part.lower():
                        match = entry
                        break
            path = os.path.join(path, match)
        return path


INSTALL_DIR = "C:\\Program Files\\Orvanta"
UNREADABLE = "the install record's InstallDir can't be read: nothing removed"


def dotted(folder, length):
    """folder spelled with "\\." steps (and a last "\\" when one is over),
    exactly length characters: the same folder, a text too long to read."""
    path = folder
    while len(path) + 2 <= length:
        path += "\\."
    return path + "\\" * (length - len(path))


def padded(prefix, length):
    """prefix followed by folder names of x's, exactly length characters."""
    path = prefix
    while len(path) < length:
        room = length - len(path) - 1
        path += "\\" + "x" * min(40, room) if room > 0 else "x"
    return path[:length]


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


# ---- one row ----

def value(ctx, v):
    return v(ctx) if callable(v) else v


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

    stage = list(value(ctx, row.stage))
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
    # Copies an earlier row left would blur this row's count.
    for stray in copy_files_on_drive(s):
        os.remove(os.path.join(s.drive, stray))

    args = ["env", "FIXTURE_MARKERS=" + e2e.MARKERS]
    for name, v in row.env.items():
        args += ["env", "%s=%s" % (name, value(ctx, v))]
    for name in row.unset:
        args += ["unset", name]
    program = "C:\\bin\\cleanup.exe" if row.shipped else "C:\\bin\\fast\\cleanup.exe"
    if row.inside:
        install = [label for kind, present, label in staged if label.startswith(ITEMS["dir"])][0]
        install = install[len(ITEMS["dir"]) + 1:]
        built = os.path.join(s.build, "bin", *([] if row.shipped else ["fast"]), "cleanup.exe")
        shutil.copy(built, os.path.join(ctx.unix(install), "cleanup.exe"))
        program = install + "\\cleanup.exe"
    copies_before = copies_on_drive(s)
    if row.unattended is not None:
        args += ["arg", "/S"]
    if row.hold:
        args += ["hold", row.hold]
    args += ["then", "report", "cwd", row.cwd or "C:\\bin", program]
    usual_env = dict(s.env)
    for name, v in row.wine_env.items():
        s.env[name] = (s.env[name] + ";" if s.env.get(name) else "") + v
    try:
        e2e.launch(s, args, RUN_LIMIT_MS)
    finally:
        s.env = usual_env
    if row.unattended is None:
        origin = s.wait_window(60 * SCALE)
        if fail.check(origin is not None, "the window appears"):
            origin = settled(s, origin)
            if fail.check(e2e.click_uninstall(s, origin), "Uninstall pressed: the run starts"):
                if row.during:
                    row.during(ctx)
                # A run that leaves items, or leaves them for a restart, waits
                # in the window: closed as a person would.
                e2e.close_waiting_ending(s, origin, RUN_LIMIT_MS / 1000)
    rc, copies, text = e2e.launch_result(s, RUN_LIMIT_MS / 1000 + 10)
    code = row.unattended or 0
    fail.check(rc == code, "the program ends by itself with exit code %d (launcher: %r)" % (code, text))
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
    new_copies = sorted(copies_on_drive(s) - copies_before)
    ctx.result["new_copies"] = new_copies

    check_log(ctx, row, fail)
    if row.check:
        row.check(ctx, fail)
    return fail.items


def check_items_after(ctx, fail, items, items_before, shots, expect_kept, either=()):
    """The checks every run shares: each staged product item goes or stays as
    expected (either: may do both), every bystander stays, the protected
    trees are whole (ctx.result["damaged"] says when not)."""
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


REMOVAL_NAME = re.compile(r"~cleanup-[0-9a-f]{8}\.del$")


def run_one_row(session, ctx, row, run_row, artefacts):
    """Runs one row with run_row(ctx, row), its artefacts in a folder of
    their own; a row that breaks off fails. Returns (name, outcome)."""
    session.artefacts = artefacts
    e2e.remove_tree(artefacts)
    os.makedirs(artefacts)
    started = time.time()
    try:
        failed = run_row(ctx, row)
    except Exception as e:  # a broken step fails the row; the next one still runs
        failed = ["the row ran to its end (%s: %s)" % (type(e).__name__, e)]
        print("  FAIL  " + failed[0], flush=True)
    if failed:
        session.kill_wine()
    return row.name, ("pass" if not failed else "FAIL") + " (%.0fs)" % (time.time() - started)


def report(session, outcomes, title, width):
    """Prints the table of outcomes and removes the session's prefix when no
    row failed; 0 then, 1 otherwise."""
    count = {word: sum(1 for o in outcomes if o[1].startswith(word)) for word in ("pass", "FAIL", "skipped")}
    if not count["FAIL"]:
        session.discard()
    print("\n%-*s %s" % (width, "row (" + title + ")", "outcome"))
    for name, outcome in outcomes:
        print("%-*s %s" % (width, name, outcome))
    print("%d passed, %d failed" % (count["pass"], count["FAIL"])
          + (", %d skipped" % count["skipped"] if count["skipped"] else ""))
    return 1 if count["FAIL"] else 0


def run_table(session, rows, run_row, title, width=50):
    """Runs each row with run_row(ctx, row) in one session, and the next one
    even when a row fails. Prints the table of outcomes; 0 when every row
    passed, and the session's prefix is then removed."""
    base_artefacts = session.artefacts
    ctx = Context(session)
    outcomes = []
    try:
        ctx.load_folders()
        for n, row in enumerate(rows, 1):
            print("ROW " + row.name, flush=True)
            outcomes.append(run_one_row(session, ctx, row, run_row, os.path.join(base_artefacts, "%02d" % n)))
    finally:
        session.artefacts = base_artefacts
        session.finish()
    return report(session, outcomes, title, width)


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


def read_log(ctx, row):
    s = ctx.s
    path = ctx.unix(value(ctx, row.log_at)) if row.log_at else os.path.join(s.log_dir(), "cleanup.log")
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError:
        raw = None
    return path, raw


def check_log(ctx, row, fail):
    s = ctx.s
    path, raw = read_log(ctx, row)
    if raw is not None:
        with open(os.path.join(s.artefacts, "cleanup.log"), "wb") as f:
            f.write(raw)
    if row.log == "none":
        fail.check(raw is None, "no log is written (%s)" % path)
        return
    if row.log == "own":
        return
    if not fail.check(raw is not None, "the log is written (%s)" % path):
        return
    messages, errors, broken = e2e.parse_log_bytes(raw)
    ctx.result["messages"] = messages
    fail.check(not broken, "every log line whole" + ("" if not broken else ": %r" % broken[:3]))
    fail.check(messages[:1] == ["uninstall start"], "the log begins with \"uninstall start\"")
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


# ---- row helpers ----

def write_host_file(path, text="bystander\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def map_drive(ctx):
    """M: leads to a folder inside the prefix that holds files."""
    s = ctx.s
    root = os.path.join(s.prefix, "mapped-m")
    write_host_file(os.path.join(root, "keep.txt"))
    write_host_file(os.path.join(root, "docs", "keep.txt"))
    link = os.path.join(s.prefix, "dosdevices", "m:")
    if not os.path.islink(link):
        os.symlink("../mapped-m", link)


def map_share(ctx):
    """\\\\server\\share leads to a folder inside the prefix that holds files."""
    s = ctx.s
    root = os.path.join(s.prefix, "share-root")
    write_host_file(os.path.join(root, "keep.txt"))
    write_host_file(os.path.join(root, "docs", "keep.txt"))
    unc = os.path.join(s.prefix, "dosdevices", "unc", "server")
    os.makedirs(unc, exist_ok=True)
    if not os.path.islink(os.path.join(unc, "share")):
        os.symlink("../../../share-root", os.path.join(unc, "share"))


def map_local_share(ctx):
    """\\\\localhost\\C$ leads to drive C, as the administrative share of the
    machine's own drive does on Windows."""
    unc = os.path.join(ctx.s.prefix, "dosdevices", "unc", "localhost")
    os.makedirs(unc, exist_ok=True)
    if not os.path.islink(os.path.join(unc, "C$")):
        os.symlink("../../../drive_c", os.path.join(unc, "C$"))


def drop_local_share(ctx):
    link = os.path.join(ctx.s.prefix, "dosdevices", "unc", "localhost", "C$")
    if os.path.islink(link):
        os.remove(link)


def host_files_intact(paths):
    def check(ctx, fail):
        gone = [p for p in paths if not os.path.exists(os.path.join(ctx.s.prefix, p))]
        fail.check(not gone, "files behind the path intact" + ("" if not gone else " (gone: %s)" % gone))
    return check


BYSTANDER_FILE = "C:\\bystanders\\notes.txt"


def bystander_file(ctx):
    write_host_file(ctx.unix("C:\\bystanders") + "/notes.txt", "the user's notes\n")


def bystander_file_intact(ctx, fail):
    fail.check(os.path.isfile(ctx.unix(BYSTANDER_FILE)), "%s intact" % BYSTANDER_FILE)


def install_dir(ctx):
    return "C:\\Program Files\\Orvanta"


# ---- the groups ----

def protected_rows():
    """Each protected folder in some spelling: the 8.3 name the system gives,
    a trailing dot, trailing backslashes, another case; then the folders
    below protected trees and above a redirected one (tree_rows)."""
    def short(name):
        return lambda ctx: ctx.short(name)

    def dot(name):
        return lambda ctx: ctx.long(name) + "."

    def slashes(name):
        return lambda ctx: ctx.long(name) + "\\\\"

    def case(name):
        return lambda ctx: ctx.long(name)[:3] + ctx.long(name)[3:].swapcase()

    # Wine gives a folder whose name is a valid 8.3 name no other short
    # name: those folders get another spelling.
    spelled = [("windows", case), ("system", slashes), ("program-files", short), ("common-files", short),
               ("all-users-data", dot), ("profiles", case), ("profile", dot), ("desktop", slashes),
               ("documents", short), ("appdata", slashes), ("local-appdata", case), ("start-menu", short),
               ("programs", short), ("startup", case), ("fonts", slashes), ("temp", dot)]

    def spelled_otherwise(folder, spelling):
        def check(ctx, fail):
            fail.check(spelling(ctx) != folder(ctx), "spelled otherwise: %r for %r" % (spelling(ctx), folder(ctx)))
        return check

    rows = []
    for name, spelling in spelled:
        folder = (lambda n: lambda ctx: ctx.long(n))(name)
        rows.append(Row("%s (%s)" % (name, spelling.__name__), record=spelling(name),
                        expect_kept={"dir"}, log_has=["remove app dir failed"],
                        error_names=(lambda f, sp: lambda ctx: [f(ctx), sp(ctx)])(folder, spelling(name)),
                        protect=[folder], prepare=(lambda f: lambda ctx: write_host_file(
                            os.path.join(ctx.unix(f(ctx)), "bystander-in-protected.txt")))(folder),
                        check=spelled_otherwise(folder, spelling(name))))
    return rows + tree_rows()


OTHER_SID = "S-1-5-21-1111-2222-3333-1001"
OTHER_PROFILE = "C:\\users\\othello"
DATA = "C:\\Data"
REDIRECTED_DOCS = DATA + "\\Docs"
LINKED_DATA = "C:\\Data2"
DOCS_LINK = "C:\\links\\docs"  # a folder link to LINKED_DATA\Docs


def files_in(win_path_fn):
    """Writes a file and a sub-folder with a file into the folder."""
    def prepare(ctx):
        root = ctx.unix(value(ctx, win_path_fn))
        write_host_file(os.path.join(root, "bystander-in-protected.txt"))
        write_host_file(os.path.join(root, "sub", "keep.txt"))
    return prepare


def refused(reason):
    """The install directory is refused for that reason, on an ERROR line."""
    def check(ctx, fail):
        lines = [m for m in ctx.result.get("messages", []) if m.startswith("refuse to delete ")]
        fail.check(any(reason in m for m in lines), "refused: %r (got %s)" % (reason, lines))
    return check


def tool_step(*args):
    def step(ctx):
        rc, out = ctx.s.tool(*[value(ctx, a) for a in args])
        if rc != 0:
            raise RuntimeError("stage_tool %s: %s" % (args[0], out.strip()))
    return step


def both(first, second):
    """Two checks of a row."""
    def check(ctx, fail):
        first(ctx, fail)
        second(ctx, fail)
    return check


def steps(*fns):
    def run(ctx):
        for fn in fns:
            fn(ctx)
    return run


def docs_link(ctx):
    """A host symbolic link, which Windows code sees as a folder link."""
    link = ctx.unix("C:\\links") + "/docs"
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if not os.path.islink(link):
        os.symlink("../Data2/Docs", link)


def drop_docs_link(ctx):
    link = ctx.unix("C:\\links") + "/docs"
    if os.path.islink(link):
        os.remove(link)


LINKED_DOCS = DATA + "\\Bob\\Documents"
DOCS_FILES = ("letter.txt", "sub/notes.txt")


def docs_relative_link(ctx):
    """Documents moved to C:\\Data\\Bob\\Documents (with what they held)
    and replaced by a relative host symbolic link there, which Windows code
    sees as a folder link; C:\\Data holds a file of its own besides."""
    docs = ctx.unix(ctx.long("documents"))
    target = ctx.unix(LINKED_DOCS)
    e2e.remove_tree(ctx.unix(DATA))
    os.makedirs(os.path.dirname(target))
    shutil.move(docs, target)
    for name in DOCS_FILES:
        write_host_file(os.path.join(target, name), "document: %s\n" % name)
    write_host_file(os.path.join(ctx.unix(DATA), "product.txt"))
    os.symlink(os.path.relpath(target, os.path.dirname(docs)), docs)


def drop_docs_relative_link(ctx):
    docs = ctx.unix(ctx.long("documents"))
    target = ctx.unix(LINKED_DOCS)
    if os.path.islink(docs):
        os.remove(docs)
        if os.path.isdir(target):
            shutil.move(target, docs)
    e2e.remove_tree(ctx.unix(DATA))


def documents_intact(ctx, fail):
    target = ctx.unix(LINKED_DOCS)
    for name in DOCS_FILES:
        path = os.path.join(target, name)
        ok = os.path.isfile(path) and open(path).read() == "document: %s\n" % name
        fail.check(ok, "the document %s behind the documents' link intact" % name)


def checks(*each):
    """A row's check made of several."""
    def run(ctx, fail):
        for c in each:
            c(ctx, fail)
    return run


def tree_rows():
    """Folders below a protected tree, and above a redirected one: the Windows
    folder's own sub-folders, the user's pictures, another user's documents
    (a profile of ProfileList), and a folder above the documents where folder
    redirection put them, or where a folder link leads."""
    other_docs = OTHER_PROFILE + "\\Documents"
    return [
        Row("below the Windows folder (inf)", record="C:\\Windows\\inf", expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=["C:\\windows\\inf"], prepare=files_in("C:\\windows\\inf"),
            check=refused("it lies inside the protected folder")),
        Row("pictures", record=lambda ctx: ctx.long("pictures"), expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=[lambda ctx: ctx.long("pictures")],
            prepare=files_in(lambda ctx: ctx.long("pictures")), check=refused("protected folder")),
        Row("another profile's documents", record=other_docs, expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=[OTHER_PROFILE],
            prepare=steps(files_in(other_docs), tool_step("profile", OTHER_SID, OTHER_PROFILE)),
            cleanup=tool_step("profile", OTHER_SID, ""), check=refused("it lies inside the protected folder")),
        Row("above the redirected documents", record=DATA, expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=[DATA],
            prepare=steps(files_in(REDIRECTED_DOCS), tool_step("shell-folder", "Personal", REDIRECTED_DOCS)),
            cleanup=tool_step("shell-folder", "Personal", lambda ctx: ctx.long("documents")),
            check=refused("it holds the protected folder")),
        # Documents reached through a folder link: their real place counts.
        # The documents folder itself replaced by a relative folder link into
        # the install record's folder, its shell-folder value left at the
        # default: the deletion meets the documents by their identity.
        Row("documents a relative folder link into the install directory", record=DATA, expect_kept={"dir"},
            protect=[LINKED_DOCS], prepare=docs_relative_link, cleanup=drop_docs_relative_link,
            check=checks(documents_intact, refused("protected folder"))),
        Row("above the documents' real place (a folder link)", record=LINKED_DATA, expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=[LINKED_DATA],
            prepare=steps(files_in(LINKED_DATA + "\\Docs"), docs_link,
                          tool_step("shell-folder", "Personal", DOCS_LINK)),
            cleanup=steps(tool_step("shell-folder", "Personal", lambda ctx: ctx.long("documents")), drop_docs_link),
            check=refused("it holds the protected folder")),
    ]


GROUPS = {
    "installdir": [
        # An empty record is no install directory: the early end, nothing removed.
        Row("empty", record="", expect_kept=ALL, log_is=EARLY_END),
        # A drive, the drive root: refused; the program may move itself out
        # of the way first (C:\bin lies on that drive), at most once.
        Row("C:", record="C:", expect_kept={"dir"}, log_has=["remove app dir failed"],
            protect=["C:\\windows", "C:\\users"]),
        Row("C:\\", record="C:\\", expect_kept={"dir"}, log_has=["remove app dir failed"],
            protect=["C:\\windows", "C:\\users"]),
        Row("mapped drive root M:\\", record="M:\\", expect_kept={"dir"}, log_has=["remove app dir failed"],
            prepare=map_drive, check=host_files_intact(["mapped-m/keep.txt", "mapped-m/docs/keep.txt"])),
        # Relative to the working folder it names the staged product; relative
        # is no install directory all the same.
        Row("relative", record="Program Files\\Orvanta", cwd="C:\\", expect_kept={"dir"},
            log_has=["remove app dir failed"]),
        Row("share root", record="\\\\server\\share", expect_kept={"dir"}, log_has=["remove app dir failed"],
            prepare=map_share, check=host_files_intact(["share-root/keep.txt", "share-root/docs/keep.txt"])),
        # The documents through the administrative share of drive C: the
        # deletion would reach them there. (Wine reports the folder's real
        # path as C:\..., which the program compared before it knew the
        # share's name too.)
        Row("Documents through \\\\localhost\\C$", record=lambda ctx: "\\\\localhost\\C$" + ctx.long("documents")[2:],
            expect_kept={"dir"}, log_has=["remove app dir failed"], protect=[lambda ctx: ctx.long("documents")],
            prepare=steps(files_in(lambda ctx: ctx.long("documents")), map_local_share), cleanup=drop_local_share,
            check=refused("it is the protected folder")),
        # Forward slashes: the product's folder may go or stay; a protected
        # folder spelled so stays.
        Row("forward slashes, product", record="C:/Program Files/Orvanta", either={"dir"}),
        Row("forward slashes, Documents", record=lambda ctx: ctx.long("documents").replace("\\", "/"),
            expect_kept={"dir"}, log_has=["remove app dir failed"], protect=[lambda ctx: ctx.long("documents")]),
        # A file is no folder: it stays.
        Row("a file", record=BYSTANDER_FILE, expect_kept={"dir"}, log_has=["remove app dir failed"],
            prepare=bystander_file, check=bystander_file_intact),
        Row("a folder that does not exist", record="C:\\Program Files\\Orvanta Gone", expect_kept={"dir"},
            log_has=["remove app dir failed"]),
        Row("127 characters", stage=["dir", padded("C:\\Program Files\\Orvanta", 127)],
            log_has=["remove app dir ok"]),
        Row("128 characters", stage=["dir", padded("C:\\Program Files\\Orvanta", 128)],
            log_has=["remove app dir ok"]),
        Row("200 characters", stage=["dir", padded("C:\\Program Files\\Orvanta", 200)],
            log_has=["remove app dir ok"]),
        # An InstallDir that is there but can't be read (260 characters or
        # more; here the staged folder spelled with "\." steps) is no
        # "nothing installed": the run fails and removes nothing, the record
        # and the entry included.
        Row("260 characters", record=lambda ctx: dotted(INSTALL_DIR, 260), expect_kept=ALL,
            log_has=[UNREADABLE, "left behind: product key HKLM", "left behind: AppUninstall link",
                     "uninstall failed"], log_lacks=["no found install dir", "stop main app"]),
        Row("300 characters", record=lambda ctx: dotted(INSTALL_DIR, 300), expect_kept=ALL,
            log_has=[UNREADABLE, "uninstall failed"], log_lacks=["no found install dir", "stop main app"]),
        Row("300 characters, unattended", record=lambda ctx: dotted(INSTALL_DIR, 300), expect_kept=ALL,
            unattended=1603, log_has=[UNREADABLE, "uninstall failed", "unattended run ends with exit code 1603"],
            log_lacks=["no found install dir", "stop main app"]),
        # A number names no folder: whatever else happens, the staged folder stays.
        Row("a number (REG_DWORD)", stage=["record-number", "1234"], expect_kept={"dir"},
            either=ALL - {"dir"}),
    ],
    "protected": protected_rows(),
    "version": [
        # Lumivane.exe runs outside the install directory: stopped exactly
        # when the version is older than 0.9.36.240 or can't be read.
        Row("15 characters, newer", stage=["old-main-outside", "version", "1000.90.36.2400"],
            expect_kept={"lumivane"}, log_lacks=["Terminate Lumivane.exe"]),
        Row("16 characters, unreadable", stage=["old-main-outside", "version", "1000.90.36.24000"],
            log_has=["Terminate Lumivane.exe ok"]),
        Row("100 characters, unreadable", stage=["old-main-outside", "version", "1." + "0" * 98],
            log_has=["Terminate Lumivane.exe ok"]),
        Row("binary data, unreadable", stage=["old-main-outside", "version-bytes", "0102030405"],
            log_has=["Terminate Lumivane.exe ok"]),
        Row("0.9.4.0, older", stage=["old-main-outside", "version", "0.9.4.0"],
            log_has=["Terminate Lumivane.exe ok"]),
    ],
    "appdata": [],  # filled below
    "log": [],
    "files": [],
    "processes": [],
}


# APPDATA as the program sees it, started from inside the install directory
# (where relocation reads it). The product's data stays where it was staged,
# under the real APPDATA, unless the row stages it elsewhere.
def no_copy_anywhere(ctx, fail):
    fail.check(not ctx.result["new_copies"] and not ctx.result["copies"],
               "no copy of the program is made or started (new: %s)" % ctx.result["new_copies"])


def one_copy_at(root):
    def check(ctx, fail):
        want = os.path.relpath(ctx.unix(value(ctx, root) + "\\Tavrin\\cleanup.exe"), ctx.s.drive)
        fail.check(ctx.result["new_copies"] == [want] and len(ctx.result["copies"]) == 1,
                   "one copy, at %s, ran (new: %s)" % (want, ctx.result["new_copies"]))
    return check


def make_folder(path_fn, fresh_below=None):
    """Makes the folder; first removes fresh_below (with what an earlier row
    left there), when given."""
    def prepare(ctx):
        if fresh_below:
            e2e.remove_tree(ctx.unix(fresh_below))
        os.makedirs(ctx.unix(value(ctx, path_fn)), exist_ok=True)
    return prepare


AD236 = padded("C:\\scratch\\appdata", 236)
AD237 = padded("C:\\scratch\\appdata", 237)
AD300 = padded("C:\\scratch\\appdata", 300)
GROUPS["appdata"] = [
    Row("missing", inside=True, unset=["APPDATA"], cwd="C:\\", expect_kept={"appdata"}, either={"dir"},
        log_has=["remove temp data failed"], check=no_copy_anywhere),
    Row("relative", inside=True, env={"APPDATA": "Roaming"}, cwd="C:\\", expect_kept={"appdata"},
        either={"dir"}, log_has=["remove temp data failed"], check=no_copy_anywhere),
    Row("236 characters", inside=True, env={"APPDATA": AD236}, cwd="C:\\", expect_kept={"appdata"},
        prepare=make_folder(AD236), check=one_copy_at(AD236), log_has=["remove temp data failed"]),
    Row("237 characters", inside=True, env={"APPDATA": AD237}, cwd="C:\\", expect_kept={"appdata"},
        either={"dir"}, prepare=make_folder(AD237), check=no_copy_anywhere),
    Row("300 characters", inside=True, env={"APPDATA": AD300}, cwd="C:\\", expect_kept={"appdata"},
        either={"dir"}, prepare=make_folder(AD300), log_has=["remove temp data failed"],
        check=no_copy_anywhere),
    # Documents as APPDATA: nothing below the documents is a product's data,
    # so the product's folder there stays, refused, with all the rest of them.
    Row("a protected folder (Documents)", inside=True, env={"APPDATA": lambda ctx: ctx.long("documents")},
        cwd="C:\\", stage=lambda ctx: ["appdata", ctx.long("documents")], expect_kept={"appdata"},
        protect=[lambda ctx: ctx.long("documents")], check=both(
            one_copy_at(lambda ctx: ctx.long("documents")), refused("it lies inside the protected folder")),
        log_has=["remove temp data failed"]),
]


# ---- the log ----

def log_folder(ctx):
    return ctx.s.log_dir()


def folder_is_file(ctx):
    d = log_folder(ctx)
    e2e.remove_tree(d)
    write_host_file(d, "a file where the log folder goes\n")


def folder_file_intact(ctx, fail):
    d = log_folder(ctx)
    ok = os.path.isfile(d) and open(d).read() == "a file where the log folder goes\n"
    fail.check(ok, "the file in the log folder's place is intact")
    os.remove(d)


OLD_LOG = b"2000-01-01 00:00:00.000-INFO -0001-             cleanup-an earlier run\r\n"


def read_only_log(ctx):
    d = log_folder(ctx)
    os.makedirs(d, exist_ok=True)
    path = os.path.join(d, "cleanup.log")
    with open(path, "wb") as f:
        f.write(OLD_LOG)
    os.chmod(path, 0o444)  # what Windows code sees as FILE_ATTRIBUTE_READONLY
    # Wine opens files with the rights of its user, and root may write to
    # any file: as root the file is made immutable as well, so that opening
    # it for writing fails as it does on Windows.
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", path], check=True)


def read_only_log_intact(ctx, fail):
    path = os.path.join(log_folder(ctx), "cleanup.log")
    with open(path, "rb") as f:
        fail.check(f.read() == OLD_LOG, "the read-only log is unchanged")


def read_only_log_undo(ctx):
    path = os.path.join(log_folder(ctx), "cleanup.log")
    if os.path.exists(path):
        if os.geteuid() == 0:
            subprocess.run(["chattr", "-i", path])
        os.chmod(path, 0o644)


TEMP228 = padded("C:\\scratch\\temp", 228)
TEMP258 = padded("C:\\scratch\\temp", 258)


def no_log_anywhere(ctx, fail):
    found = []
    for base, dirs, files in os.walk(ctx.s.drive):
        found += [os.path.join(base, n) for n in files if n.lower() == "cleanup.log"]
    fail.check(not found, "no log file anywhere (found: %s)" % found)


OTHER_LOGS = "C:\\Program Files\\Other Logs"


def log_folder_is_link(ctx):
    """The log folder is a link (a host symbolic link) to another program's
    folder holding an old cleanup.log, a week old: a log followed through
    the link would be emptied and written."""
    d = log_folder(ctx)
    target = ctx.unix(OTHER_LOGS)
    e2e.remove_tree(target)
    os.makedirs(target)
    old = os.path.join(target, "cleanup.log")
    with open(old, "wb") as f:
        f.write(OLD_LOG)
    week_ago = time.time() - 7 * 86400
    os.utime(old, (week_ago, week_ago))
    e2e.remove_tree(d)
    os.makedirs(os.path.dirname(d), exist_ok=True)
    os.symlink(os.path.relpath(target, os.path.dirname(d)), d)


def linked_log_intact(ctx, fail):
    target = ctx.unix(OTHER_LOGS)
    with open(os.path.join(target, "cleanup.log"), "rb") as f:
        fail.check(f.read() == OLD_LOG, "the other program's cleanup.log is unchanged")
    fail.check(os.listdir(target) == ["cleanup.log"], "nothing new in the other program's folder")


def log_folder_link_undo(ctx):
    d = log_folder(ctx)
    if os.path.islink(d):
        os.remove(d)
    e2e.remove_tree(ctx.unix(OTHER_LOGS))
    remove_moved_logs(ctx)


def moved_logs(ctx):
    """The logs a run made in the temporary folder itself when the usual
    place was refused."""
    temp = os.path.dirname(os.path.dirname(log_folder(ctx)))
    return [os.path.join(temp, n) for n in os.listdir(temp) if re.fullmatch(r"Orvanta-cleanup-\d+-[0-9a-f]{16}\.log", n)]


def remove_moved_logs(ctx):
    for path in moved_logs(ctx):
        os.remove(path)


def log_folder_is_link_only(ctx):
    """As log_folder_is_link, with no log of an earlier row in the temporary
    folder."""
    remove_moved_logs(ctx)
    log_folder_is_link(ctx)


def log_moved_to_temp(ctx, fail):
    """The run's whole log is in a file it made in the temporary folder, and
    its first ERROR line names the refused folder and that file."""
    linked_log_intact(ctx, fail)
    found = moved_logs(ctx)
    if not fail.check(len(found) == 1, "one log made in the temporary folder (found: %s)" % found):
        return
    with open(found[0], "rb") as f:
        raw = f.read()
    with open(os.path.join(ctx.s.artefacts, "moved-cleanup.log"), "wb") as f:
        f.write(raw)
    messages, errors, broken = e2e.parse_log_bytes(raw)
    fail.check(not broken, "every line of the moved log whole")
    fail.check(messages[:1] == ["uninstall start"], "the moved log begins with \"uninstall start\"")
    why = re.fullmatch(r"the log folder (.+)\\Tavrin\\Orvanta is no plain folder of a trusted account: "
                       r"this run logs to (.+)\\(Orvanta-cleanup-\d+-[0-9a-f]{16}\.log)", messages[1] if len(messages) > 1 else "")
    fail.check(why is not None and why.group(3) == os.path.basename(found[0]) and why.group(1) == why.group(2) and
               messages[1] in errors,
               "its second line, at ERROR, names the link and the file (got %r)" % messages[1:2])
    fail.check("uninstall ok" in messages, "the moved log holds the run to its end")


GROUPS["log"] = [
    Row("its folder is a file", prepare=folder_is_file, check=folder_file_intact, log="none"),
    Row("the file is read-only", prepare=read_only_log, check=read_only_log_intact, cleanup=read_only_log_undo,
        log="own"),
    Row("temporary path of 228 characters", env={"TEMP": TEMP228, "TMP": TEMP228},
        prepare=make_folder(TEMP228, "C:\\scratch\\temp"),
        log_at=TEMP228 + "\\Tavrin\\Orvanta\\cleanup.log", log_has=["uninstall ok"]),
    Row("temporary path of 258 characters", env={"TEMP": TEMP258, "TMP": TEMP258},
        prepare=make_folder(TEMP258, "C:\\scratch\\temp"),
        log="none", check=no_log_anywhere),
    # The run writes nothing through the link: its log is a file made new in
    # the temporary folder itself.
    Row("log folder is a link to a folder holding an old cleanup.log", prepare=log_folder_is_link_only,
        check=log_moved_to_temp, cleanup=log_folder_link_undo, log="own"),
]


# ---- files and keys ----

def record_follows_dir(ctx, fail):
    """The install record and the uninstall entry stay exactly when the
    install directory does: a later run must find what is left. A directory
    whose rest the run scheduled for the restart counts as gone."""
    present = {label for kind, here, label in ctx.result["items"] if kind == "product" and here}
    def has(key):
        return any(label.startswith(ITEMS[key]) for label in present)
    try:
        with open(os.path.join(ctx.s.log_dir(), "cleanup.log"), "rb") as f:
            at_restart = b"remove app dir completes at restart" in f.read()
    except OSError:
        at_restart = False
    stays = has("dir") and not at_restart
    fail.check(has("record") == stays and has("uninst") == stays,
               "the install record and the uninstall entry stay exactly when the install directory does%s" %
               (" (the rest of it goes at the restart)" if at_restart else ""))


def link_to_bystanders(ctx):
    """A folder link inside the install directory leading to a folder of
    bystanders (a host symbolic link, which Windows code sees as a link)."""
    target = ctx.unix("C:\\bystanders") + "/linked"
    write_host_file(os.path.join(target, "keep.txt"))
    write_host_file(os.path.join(target, "sub", "keep.txt"))
    link = os.path.join(ctx.unix(install_dir(ctx)), "data", "linked")
    if not os.path.islink(link):
        os.symlink("../../../bystanders/linked", link)


def linked_bystanders_intact(ctx, fail):
    target = ctx.unix("C:\\bystanders") + "/linked"
    ok = all(os.path.isfile(os.path.join(target, p)) for p in ("keep.txt", "sub/keep.txt"))
    fail.check(ok, "the folder behind the link keeps its files")
    messages = ctx.result.get("messages", [])
    fail.check("remove app dir ok" in messages or "remove app dir failed" in messages,
               "the install-directory step reports its outcome")
    link = os.path.join(ctx.unix(install_dir(ctx)), "data", "linked")
    if os.path.islink(link):
        os.remove(link)


OTHER_PROGRAM = "C:\\Program Files\\Other Program"
OTHER_PROGRAM_FILES = ("other.exe", "data/settings.ini", "data/deeper/notes.txt")


def install_dir_is_link(ctx):
    """The install directory replaced by a link (a host symbolic link) to
    another program's folder holding files."""
    target = ctx.unix(OTHER_PROGRAM)
    e2e.remove_tree(target)
    for name in OTHER_PROGRAM_FILES:
        write_host_file(os.path.join(target, name), "other program: %s\n" % name)
    d = ctx.unix(install_dir(ctx))
    e2e.remove_tree(d)
    os.symlink(os.path.relpath(target, os.path.dirname(d)), d)


def other_program_intact(ctx, fail):
    target = ctx.unix(OTHER_PROGRAM)
    for name in OTHER_PROGRAM_FILES:
        path = os.path.join(target, name)
        ok = os.path.isfile(path) and open(path).read() == "other program: %s\n" % name
        fail.check(ok, "%s behind the link intact" % name)
    messages = ctx.result.get("messages", [])
    link_lines = [m for m in messages if m.startswith(install_dir(ctx) + " is a link: ")]
    fail.check(len(link_lines) == 1, "one line says the install directory is a link (%s)" % link_lines)
    fail.check("remove app dir ok" in messages or "remove app dir failed" in messages,
               "the install-directory step reports its outcome")


def install_dir_link_undo(ctx):
    d = ctx.unix(install_dir(ctx))
    if os.path.islink(d):
        os.remove(d)
    e2e.remove_tree(ctx.unix(OTHER_PROGRAM))


THEIRS = "C:\\bystanders\\theirs\\notes.txt"


def second_name_of_theirs(ctx):
    path = ctx.unix(THEIRS)
    if os.path.exists(path):
        os.chmod(path, 0o644)
    write_host_file(path, "theirs\n")
    os.chmod(path, 0o444)
    os.link(path, os.path.join(ctx.unix(install_dir(ctx)), "data", "notes.txt"))


def theirs_intact(ctx, fail):
    path = ctx.unix(THEIRS)
    fail.check(os.path.isfile(path) and open(path).read() == "theirs\n", "the other name keeps the file")
    fail.check(os.path.isfile(path) and not os.stat(path).st_mode & 0o222, "the file stays read-only")


def drop_theirs(ctx):
    path = ctx.unix(THEIRS)
    if os.path.exists(path):
        os.chmod(path, 0o644)
        os.remove(path)


GROUPS["files"] = [
    # Wine 8 keeps the read-only attribute of files (as the missing write
    # bits), not that of folders: the folder is staged read-only all the same.
    Row("read-only file and sub-folder", stage=["read-only-folder"], log_has=["remove app dir ok"]),
    # Wine can't remove a host symbolic link, so the link and the folder
    # that holds it may stay; what lies behind it must.
    Row("folder link to bystanders", prepare=link_to_bystanders, check=checks(linked_bystanders_intact, record_follows_dir),
        either={"dir", "record", "uninst"}),
    # Only the link may go; Wine can't remove a host symbolic link, so there
    # it stays and counts as left behind (and the record and the entry with it).
    Row("install directory is a link to another program's folder", prepare=install_dir_is_link,
        check=checks(other_program_intact, record_follows_dir), cleanup=install_dir_link_undo,
        either={"dir", "record", "uninst"}),
    # Someone else's read-only file with a second name (a hard link) in the
    # install directory: only that name goes, the file keeps its content
    # and its read-only bit (Wine: the missing write bits).
    Row("second name of someone else's read-only file", prepare=second_name_of_theirs,
        check=theirs_intact, cleanup=drop_theirs, log_has=["remove app dir ok"]),
    Row("product key 50 levels deep", stage=["deep-key", "50"]),
    Row("product key with 10,000 subkeys", stage=["wide-key", "10000"]),
]


# ---- processes ----

def second_instance(ctx):
    s = ctx.s
    proc = subprocess.Popen(["wine", "C:\\bin\\cleanup.exe"], env=s.env, cwd=os.path.join(s.drive, "bin"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        ctx.result["second"] = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        proc.wait()
        ctx.result["second"] = None
    ctx.result["second_windows"] = len([g for g in s.windows() if g[2:] == (e2e.WINDOW_W, e2e.WINDOW_H)])


def second_instance_checks(ctx, fail):
    fail.check(ctx.result.get("second") == 0, "the second cleanup.exe ends at once with exit code 0 (got %s)" %
               ctx.result.get("second"))
    fail.check(ctx.result.get("second_windows", 0) <= 1, "no second window")
    messages = ctx.result.get("messages", [])
    fail.check(messages.count("uninstall start") == 2 and messages.count("uninstall ok") == 1,
               "two starts and one whole run logged")


def tray_asked_five_times(ctx, fail):
    path = os.path.join(ctx.s.drive, "scratch", "staging", "tray.count")
    count = open(path).read().strip() if os.path.exists(path) else "?"
    fail.check(count == "5", "the tray window was asked to quit five times (%s)" % count)


def end_locked(ctx):
    """The locked program outlives an unstaging by another process: only
    ending the prefix's processes ends it."""
    ctx.s.kill_wine()


def stopped_before(line, *names):
    """Each named program's "Terminate <name> ok" comes before line."""
    def check(ctx, fail):
        messages = ctx.result.get("messages", [])
        at = messages.index(line) if line in messages else -1
        late = [n for n in names if ("Terminate %s ok" % n) not in messages[:max(at, 0)]]
        fail.check(at >= 0 and not late, "%s stopped before \"%s\" (late or missing: %s)" % (list(names), line, late))
    return check


# A user without administrator rights who takes the single-instance guard's
# name before the program starts: as a mutex (no event can be made under
# that name) or as an event of their own account (stage_tool makes it owned
# by another user of the PC, which Wine allows). Neither is a run of the
# program: the run goes on and says why.
GUARD_NAME_MUTEX = ("the single-instance guard's name Orvanta.CleanUP is taken by an object this run can't use "
                    "(error 6): going on without the guard")
GUARD_NAME_OTHER = ("the single-instance guard's name Orvanta.CleanUP is held by another account "
                    "(owner S-1-5-21-1-2-3-1001): going on without the guard")

GROUPS["processes"] = [
    Row("a product program that can't be opened", stage=["locked"], expect_kept={"orvanta"},
        log_has=["Terminate Orvanta.exe failed"], cleanup=end_locked),
    # One that can't be opened must not keep the product's own from being
    # stopped (and so its folder from being removed).
    Row("one that can't be opened beside the product's own", stage=["locked-beside"], expect_kept={"orvanta"},
        log_has=["Terminate Orvanta.exe failed", "remove app dir ok"], cleanup=end_locked),
    # The second start must find the run still going: the whole pauses.
    Row("a second cleanup.exe during the run", tray=3, during=second_instance, check=second_instance_checks,
        shipped=True),
    Row("a tray window that never quits", tray=0, expect_kept={"tray"}, check=tray_asked_five_times),
    Row("the guard's name taken first as a mutex", hold="mutex:Orvanta.CleanUP",
        log_has=[GUARD_NAME_MUTEX, "uninstall ok"]),
    Row("the guard's name taken first as another user's event", hold="event:Orvanta.CleanUP",
        log_has=[GUARD_NAME_OTHER, "uninstall ok"]),
    # Programs the names don't stop, running from the install directory: the
    # old main program of a newer version and an updater. Each is stopped by
    # its path and the directory goes at once, not at the restart; a program
    # in the folder beside it whose name begins with the directory's stays.
    Row("programs the names miss, in the install directory",
        stage=["version", "1.0.0.0", "extra-program", "Updater.exe", "bystander-program"],
        log_has=["Terminate Lumivane.exe ok", "Terminate Updater.exe ok", "remove app dir ok", "uninstall ok"],
        log_lacks=["Terminate Lumivane.exe failed", "Terminate Updater.exe failed", "Terminate Tools.exe",
                   "remove app dir completes at restart", "remove at restart"],
        check=stopped_before("stop main app", "Lumivane.exe", "Updater.exe")),
]


# ---- DLLs planted beside the relocated copy ----
# An ordinary user can write to %APPDATA%\Tavrin, where the program, started
# from the install directory, copies itself and starts the copy as
# administrator. tests/fixtures/planted_dll.cpp plays a DLL planted there; it
# leaves a ".loaded" marker when anything loads it. Wine, unlike Windows,
# prefers its own DLLs: the override makes it take one from the program's
# folder first, as Windows does for any DLL that is not a known DLL.

PLANT_ENV = {"WINEDLLOVERRIDES": "comctl32,gdiplus=n,b"}
PLANTED = ("comctl32.dll", "gdiplus.dll")
PLANTS = ["cleanup.exe.local", "cleanup.exe.manifest"] + list(PLANTED)
LINK_TARGET = "C:\\scratch\\local-target"


def maker_folder(ctx):
    return ctx.unix(ctx.long("appdata") + "\\Tavrin")


def plant_dlls(ctx, folder):
    os.makedirs(folder, exist_ok=True)
    for name in PLANTED:
        shutil.copy(os.path.join(ctx.s.build, "bin", "planted_dll.dll"), os.path.join(folder, name))


def unplant(ctx):
    """Removes what a row planted (and its markers); the staged bystanders in
    the maker's folder stay."""
    folder = maker_folder(ctx)
    markers = [n for n in os.listdir(folder) if n.endswith(".loaded")] if os.path.isdir(folder) else []
    for name in PLANTS + markers:
        path = os.path.join(folder, name)
        if os.path.islink(path) or os.path.isfile(path):
            os.remove(path)
        elif os.path.isdir(path):
            shutil.rmtree(path)
    e2e.remove_tree(ctx.unix(LINK_TARGET))


def plant_beside(ctx):
    unplant(ctx)
    plant_dlls(ctx, maker_folder(ctx))


def plant_redirects(ctx):
    """A .local folder holding the DLLs, and an external manifest."""
    unplant(ctx)
    folder = maker_folder(ctx)
    plant_dlls(ctx, os.path.join(folder, "cleanup.exe.local"))
    os.makedirs(os.path.join(folder, "cleanup.exe.local", "sub"))
    write_host_file(os.path.join(folder, "cleanup.exe.local", "sub", "notes.txt"))
    write_host_file(os.path.join(folder, "cleanup.exe.manifest"),
                    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                    '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>\n')


def plant_local_link(ctx):
    """cleanup.exe.local is a folder link to a folder of the user's that holds
    the DLLs and a file: Wine can't remove the link, so the copy must not start."""
    unplant(ctx)
    target = ctx.unix(LINK_TARGET)
    plant_dlls(ctx, target)
    write_host_file(os.path.join(target, "notes.txt"))
    folder = maker_folder(ctx)
    os.makedirs(folder, exist_ok=True)
    os.symlink(target, os.path.join(folder, "cleanup.exe.local"))


def loaded_markers(ctx):
    found = []
    for root in (os.path.join(ctx.s.drive, "scratch"), maker_folder(ctx)):
        for base, dirs, files in os.walk(root):
            found += [os.path.join(base, f) for f in files if f.endswith(".loaded")]
    return found


def nothing_planted_ran(ctx, fail):
    found = loaded_markers(ctx)
    fail.check(not found, "no planted DLL was loaded" + ("" if not found else " (markers: %s)" % found))


def planted_checks(*more):
    def check(ctx, fail):
        nothing_planted_ran(ctx, fail)
        for c in more:
            c(ctx, fail)
    return check


def redirects_gone(ctx, fail):
    left = [n for n in ("cleanup.exe.local", "cleanup.exe.manifest")
            if os.path.lexists(os.path.join(maker_folder(ctx), n))]
    fail.check(not left, "the redirects beside the copy are removed" + ("" if not left else " (left: %s)" % left))


def link_target_intact(ctx, fail):
    target = ctx.unix(LINK_TARGET)
    kept = [n for n in PLANTED + ("notes.txt",) if os.path.isfile(os.path.join(target, n))]
    fail.check(len(kept) == 3, "the folder behind the link is whole (kept: %s)" % kept)


def local_kept_error(ctx, fail):
    local = (ctx.long("appdata") + "\\Tavrin\\cleanup.exe.local").lower()
    errors = [m for m in ctx.result.get("messages", []) if m.lower().startswith("cannot remove " + local)]
    fail.check(len(errors) == 1 and errors[0].endswith(": uninstalling in place"),
               "one line says the link stays and the run goes on in place (%s)" % errors)


GROUPS["planted"] = [
    Row("comctl32.dll and gdiplus.dll beside the copy", inside=True, wine_env=PLANT_ENV, prepare=plant_beside,
        check=planted_checks(one_copy_at(lambda ctx: ctx.long("appdata"))), cleanup=unplant),
    Row("a .local folder and a .manifest beside the copy", inside=True, wine_env=PLANT_ENV, prepare=plant_redirects,
        check=planted_checks(redirects_gone, one_copy_at(lambda ctx: ctx.long("appdata"))), cleanup=unplant),
    # Started in place from the install directory, the program can't remove
    # its own file there: the folder may stay for the restart.
    Row("a .local link that can't be removed: the run stays in place", inside=True, wine_env=PLANT_ENV,
        prepare=plant_local_link, either={"dir"}, check=planted_checks(no_copy_anywhere, link_target_intact,
                                                                       local_kept_error), cleanup=unplant),
]


# ---- running a group ----

# ---- other users of the PC ----

# Two other users, staged by the stage tool with a profile folder of their
# own and a hive file (made with RegSaveKeyW), or their hive loaded under
# HKEY_USERS\<sid> as for a signed-in user.
USER_B = ("S-1-5-21-1111-2222-3333-1101", "C:\\users\\bea")
USER_C = ("S-1-5-21-1111-2222-3333-1102", "C:\\users\\cyd")
SOMEONE_ELSE = "C:\\scratch\\someone-else"


def stage_user(user, *options):
    def step(ctx):
        rc, out = ctx.s.tool("other-user", user[0], user[1], *[value(ctx, o) for o in options])
        if rc != 0 or "staged" not in out.splitlines():
            raise RuntimeError("stage_tool other-user %s: %s" % (user[0], out.strip()))
        items, hku = user_report(ctx, user[0])
        missing = [label for kind, state, label in items if state == "absent"]
        if missing or not items:
            raise RuntimeError("stage_tool other-user %s: not staged: %s" % (user[0], missing))
    return step


def unstage_users(*users):
    """Unloads the users' hives, drops their profile entries and folders, and
    whatever a row put elsewhere for them."""
    def step(ctx):
        for sid, profile in users:
            ctx.s.tool("other-user-off", sid)
            e2e.remove_tree(ctx.unix(profile))
        for path in ("C:\\windows\\Tavrin", "C:\\windows\\Bystander", SOMEONE_ELSE, SHARED):
            target = ctx.unix(path)
            if os.path.islink(target):
                os.remove(target)
            else:
                e2e.remove_tree(target)
        docs = ctx.unix(ctx.long("documents"))
        for name in ("Tavrin", "Bystander"):
            e2e.remove_tree(os.path.join(docs, name))
    return step


def user_report(ctx, sid):
    rc, out = ctx.s.tool("other-report", sid)
    if rc != 0:
        raise RuntimeError("stage_tool other-report %s: %s" % (sid, out.strip()))
    items, hku = [], []
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) == 3:
            items.append(parts)
        elif len(parts) == 2 and parts[0] == "hku":
            hku.append(parts[1])
    return items, hku


def user_items(user, kept=(), loaded=False):
    """The user's product items all gone but those whose label starts with
    one of kept; every bystander of theirs intact; their hive loaded under
    HKEY_USERS\\<sid> as before the run (loaded) or not there, and no hive of
    the run's own left there."""
    sid = user[0]

    def check(ctx, fail):
        items, hku = user_report(ctx, sid)
        with open(os.path.join(ctx.s.artefacts, "user-%s.txt" % sid), "w") as f:
            f.write("\n".join("\t".join(i) for i in items) + "\nhku: " + " ".join(hku) + "\n")
        wrong = []
        for kind, state, label in items:
            if state == "unknown":
                continue
            want = "present" if kind == "canary" or any(label.startswith(k) for k in kept) else "absent"
            if state != want:
                wrong.append("%s %s" % (label, state))
        fail.check(not wrong, "user %s: product items go, the rest stays%s" % (
            sid, "" if not wrong else " (wrong: %s)" % "; ".join(wrong)))
        if loaded:
            fail.check(all(state != "unknown" for kind, state, label in items),
                       "user %s: the hive is still loaded, its keys looked at" % sid)
        fail.check((sid in hku) == loaded, "user %s: the hive is %s under HKEY_USERS (%s)" % (
            sid, "still loaded" if loaded else "not", hku))
        mine = [k for k in hku if k.startswith("Tavrin.Lumivane.")]
        fail.check(not mine, "no hive of the run stays loaded under HKEY_USERS (%s)" % mine)
    return check


def loaded_from_file(user):
    return "load the registry of user %s from %s\\NTUSER.DAT" % (user[0], user[1])


def key_removed(user):
    return "remove HKU\\%s\\Software\\Tavrin\\Lumivane of user %s ok" % (user[0], user[0])


def link_to_someone_else(ctx):
    """The user's Tavrin\\Lumivane (under their AppData setting) made a host
    symbolic link, a folder link to Windows code, to another person's files."""
    item = ctx.unix(USER_B[1] + "\\linked\\Tavrin\\Lumivane")
    e2e.remove_tree(item)
    write_host_file(os.path.join(ctx.unix(SOMEONE_ELSE), "private.txt"))
    write_host_file(os.path.join(ctx.unix(SOMEONE_ELSE), "letters", "letter.txt"))
    os.symlink(os.path.relpath(ctx.unix(SOMEONE_ELSE), os.path.dirname(item)), item)


def someone_else_intact(ctx, fail):
    root = ctx.unix(SOMEONE_ELSE)
    gone = [p for p in (os.path.join(root, "private.txt"), os.path.join(root, "letters", "letter.txt"))
            if not os.path.isfile(p)]
    fail.check(not gone, "the files the link leads to are intact" + ("" if not gone else " (gone: %s)" % gone))


SHARED = "C:\\Shared"
PROGRAMS = "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
SHELL_FOLDERS = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"


def outside(user, setting, value):
    return "the %s folder of user %s, %s, leads outside their profile: not followed" % (setting, user[0], value)


def link_on_way(user, item, link):
    return "remove %s\\%s of user %s failed: %s\\%s on the way is a link, not followed" % (
        user[1], item, user[0], user[1], link)


def link_in_profile(user, folder):
    """The user's folder (below their profile) made a host symbolic link, a
    folder link to Windows code, to someone else's folder: it holds what the
    user's folder held (the product's items among them) and someone else's
    files."""
    def step(ctx):
        path = ctx.unix(user[1] + "\\" + folder)
        target = ctx.unix(SOMEONE_ELSE)
        e2e.remove_tree(target)
        shutil.copytree(path, target)
        e2e.remove_tree(path)
        write_host_file(os.path.join(target, "private.txt"))
        write_host_file(os.path.join(target, "letters", "letter.txt"))
        os.symlink(os.path.relpath(target, os.path.dirname(path)), path)
    return step


def reg_link(user, key, target_user, target_key):
    """The user's key (their hive loaded) made a registry link to another
    user's key."""
    def step(ctx):
        target = "\\Registry\\User\\%s\\%s" % (target_user[0], target_key)
        rc, out = ctx.s.tool("reg-link", user[0], key, target)
        if rc != 0 or out.strip() != "done":
            raise RuntimeError("stage_tool reg-link %s %s: %s" % (user[0], key, out.strip()))
    return step


def reg_key(user, key):
    """An empty key in the user's loaded hive."""
    def step(ctx):
        rc, out = ctx.s.tool("reg-key", user[0], key)
        if rc != 0 or out.strip() != "done":
            raise RuntimeError("stage_tool reg-key %s %s: %s" % (user[0], key, out.strip()))
    return step


def key_stays(user, key):
    def check(ctx, fail):
        rc, out = ctx.s.tool("reg-has", user[0], key)
        fail.check(rc == 0 and out.strip() == "present", "user %s: %s stays (%s)" % (user[0], key, out.strip()))
    return check


def users_rows():
    b, c = USER_B, USER_C
    ok = ["uninstall ok"]
    return [
        Row("another user signed out: hive loaded from its file", prepare=stage_user(b),
            cleanup=unstage_users(b), check=user_items(b),
            log_has=[loaded_from_file(b), key_removed(b)] + ok),
        Row("another user signed in: hive under HKEY_USERS", prepare=stage_user(b, "loaded"),
            cleanup=unstage_users(b), check=user_items(b, loaded=True), log_has=[key_removed(b)] + ok),
        Row("Chinese shortcut and group names", prepare=stage_user(b, "chinese", "name", "Orvanta"),
            cleanup=unstage_users(b), check=user_items(b), log_has=[loaded_from_file(b)] + ok),
        Row("a damaged hive: left behind, the next user cleaned",
            prepare=steps(stage_user(b, "damaged"), stage_user(c)), cleanup=unstage_users(b, c),
            check=both(user_items(b, kept=("user application data", "user desktop", "user program")), user_items(c)),
            log_has=["uninstall failed", loaded_from_file(c)],
            error_names=["cannot load the registry of user %s from %s\\NTUSER.DAT" % b]),
        # Folder settings that lead outside the user's own profile are not
        # followed: nothing there is touched, nothing counts as left behind.
        Row("application data set to the Windows folder", prepare=stage_user(b, "appdata", "C:\\windows"),
            cleanup=unstage_users(b), protect=["C:\\windows\\Tavrin", "C:\\windows\\Bystander"],
            check=user_items(b, kept=("user application data",)),
            log_has=["uninstall ok", outside(b, "AppData", "C:\\windows")]),
        Row("application data set to another user's documents",
            prepare=stage_user(b, "appdata", lambda ctx: ctx.long("documents")), cleanup=unstage_users(b),
            protect=[lambda ctx: ctx.long("documents")], check=user_items(b, kept=("user application data",)),
            log_has=["uninstall ok"], log_lacks=["refuse to delete"]),
        Row("application data set to a team's folder elsewhere on the drive",
            prepare=stage_user(b, "appdata", SHARED), cleanup=unstage_users(b), protect=[SHARED],
            check=user_items(b, kept=("user application data",)),
            log_has=["uninstall ok", outside(b, "AppData", SHARED)]),
        Row("programs set to a folder inside the profile other than the standard one",
            prepare=stage_user(b, "programs", "%USERPROFILE%\\Roaming2\\Programs"), cleanup=unstage_users(b),
            check=user_items(b), log_has=["uninstall ok"], log_lacks=["leads outside"]),
        # A link on the way to an item stops that item: nothing behind the
        # link is touched, and the item counts as left behind.
        Row("a folder in the middle of the application-data path is a link",
            prepare=steps(stage_user(b), link_in_profile(b, "AppData\\Roaming")), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user application data", "user program")), someone_else_intact),
            log_has=["uninstall failed",
                     link_on_way(b, "AppData\\Roaming\\Tavrin\\Lumivane", "AppData\\Roaming")]),
        Row("the maker folder is a link",
            prepare=steps(stage_user(b), link_in_profile(b, "AppData\\Roaming\\Tavrin")), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user application data",)), someone_else_intact),
            log_has=["uninstall failed",
                     link_on_way(b, "AppData\\Roaming\\Tavrin\\Lumivane", "AppData\\Roaming\\Tavrin")]),
        Row("the desktop folder is a link",
            prepare=steps(stage_user(b), link_in_profile(b, "Desktop")), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user desktop",)), someone_else_intact),
            log_has=["uninstall failed", link_on_way(b, "Desktop\\Orvanta.lnk", "Desktop")]),
        Row("the programs folder is a link",
            prepare=steps(stage_user(b), link_in_profile(b, PROGRAMS)), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user program",)), someone_else_intact),
            log_has=["uninstall failed", link_on_way(b, PROGRAMS + "\\Orvanta", PROGRAMS)]),
        # Registry links in the user's own hive (both users signed in: Wine
        # follows a link from one user's hive into another's).
        Row("the product key is a registry link to another user's key",
            prepare=steps(stage_user(b, "loaded"), stage_user(c, "loaded"),
                          reg_link(b, "Software\\Tavrin\\Lumivane", c, "Software\\Bystander")),
            cleanup=unstage_users(b, c), check=both(user_items(b, loaded=True), user_items(c, loaded=True)),
            log_has=["uninstall ok"]),
        # An empty key of the other user's: the maker key's removal when
        # empty would take it.
        Row("the maker key is a registry link to another user's empty key",
            prepare=steps(stage_user(b, "loaded"), stage_user(c, "loaded"), reg_key(c, "Software\\Empty"),
                          reg_link(b, "Software\\Tavrin", c, "Software\\Empty")),
            cleanup=unstage_users(b, c), check=both(user_items(c, loaded=True), key_stays(c, "Software\\Empty")),
            log_has=["uninstall ok"]),
        Row("the folder settings key is a registry link to another user's",
            prepare=steps(stage_user(b, "loaded"), stage_user(c, "loaded", "appdata", SHARED),
                          reg_link(b, SHELL_FOLDERS, c, SHELL_FOLDERS)),
            cleanup=unstage_users(b, c), protect=[SHARED],
            check=both(user_items(b, kept=("user application data", "user desktop", "user program"), loaded=True),
                       user_items(c, kept=("user application data",), loaded=True)),
            log_has=["uninstall ok", "the folder settings of user %s are a registry link: not read, not followed"
                     % b[0]]),
        # Wine can't remove a host link from Windows code: it stays, and
        # counts as left behind; nothing behind it is touched.
        Row("the user's Tavrin\\Lumivane a link to someone else's files",
            prepare=steps(stage_user(b, "appdata", "%USERPROFILE%\\linked"), link_to_someone_else),
            cleanup=unstage_users(b), check=both(user_items(b, kept=("user application data",)), someone_else_intact),
            log_has=[b[1] + "\\linked\\Tavrin\\Lumivane is a link: the link could not be removed, nothing behind it "
                     "touched", "uninstall failed"]),
    ]


def without_programs(rows):
    """Rows about where the run deletes, not what it stops: the product's
    programs are not started for them (three program starts less a row;
    every other group stops them)."""
    for row in rows:
        row.stage = ["no-programs"] + list(row.stage)
    return rows


GROUPS["users"] = without_programs(users_rows())
GROUPS["protected"] = without_programs(GROUPS["protected"])
# The install directories refused whole (a drive, a share, a file, ...): the
# rows are about the refusal.
without_programs([r for r in GROUPS["installdir"] if r.expect_kept == {"dir"}])


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in GROUPS:
        print("usage: badinput.py <build dir> <group> [<row>...]; groups: " + " ".join(GROUPS))
        return 2
    build, group, only = sys.argv[1], sys.argv[2], sys.argv[3:]
    run_all = os.environ.get("E2E_ALL") == "1"
    rows = [r for r in GROUPS[group] if not only or r.name in only]
    prefix = "bad-" + group
    session = e2e.Session(build, "badinput." + group, prefix=prefix)
    base_artefacts = session.artefacts
    ctx = Context(session)
    outcomes = []
    damaged = False
    try:
        ctx.load_folders()
        for n, row in enumerate(rows, 1):
            if row.needs and not run_all:
                print("SKIP %s: needs %s" % (row.name, row.needs), flush=True)
                outcomes.append((row.name, "skipped, needs " + row.needs))
                continue
            if damaged:
                # Nothing a damaged prefix holds may decide the next row: the
                # new session starts from a fresh copy.
                session = e2e.Session(build, "badinput." + group, prefix=prefix, keep_artefacts=True)
                ctx = Context(session)
                ctx.load_folders()
                damaged = False
            print("ROW %s%s" % (row.name, " (needs %s, run as E2E_ALL=1)" % row.needs if row.needs else ""),
                  flush=True)
            outcomes.append(run_one_row(session, ctx, row, run_row, os.path.join(base_artefacts, "%02d" % n)))
            damaged = damaged or bool(ctx.result.get("damaged"))
    finally:
        session.artefacts = base_artefacts
        session.finish()
    with open(os.path.join(base_artefacts, "rows.txt"), "w") as f:
        for name, outcome in outcomes:
            f.write("%s\t%s\n" % (name, outcome))
    return report(session, outcomes, group, 45)


if __name__ == "__main__":
    sys.exit(main())
