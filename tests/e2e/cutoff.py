#!/usr/bin/python3
# test-timeout: 900
"""Runs cut off halfway, as a power cut, a crash, Task Manager or a deployment
tool's time-out ends them, and the run that finishes them.

Each row stages the product afresh (bystanders beside it, the program the
uninstall entry starts in the install directory) and starts the real
cleanup.exe from the install directory, as the uninstall entry does: it
relocates and the copy runs the uninstall. The cut_off fixture watches for
the row's moment (a line of the log, or a folder of the install directory
emptying) and ends every cleanup.exe at once (or, for some rows, only the
relocated copy, with a chosen exit code: its waiting starter then ends by
itself). Then:
- whatever of the product is left, its uninstall entry and install record
  are still there, and so is the program the entry starts while anything
  else of the install directory is; the record goes after the entry, so a
  cut between the two leaves the record alone;
- a second run, started as the user would (from the uninstall entry's
  program, or from the copy when only the entry and the record, or the
  record alone, are left),
  removes the rest: nothing of the product is left, every bystander is
  intact, and its log reports no failure beyond the usual lines of steps
  whose item was already gone.

usage: cutoff.py --list | <build dir> cutoff.<variant> [<row>...]
variants: unattended (first runs with /S), interactive (first runs pressed in
the window)
"""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
import session as e2e  # noqa: E402
from rows import ITEMS, RUN_LIMIT_MS, SCALE, Row  # noqa: E402

INSTALL = rows.INSTALL_DIR
ENTRY_PROGRAM = INSTALL + "\\cleanup.exe"
BULK = INSTALL + "\\bulk"
BULK_FILES = 400
# The lines a run logs at ERROR for a step whose item is already gone, or for
# a program that is not running: all a second run may report at ERROR.
ALLOWED_ERRORS = ("remove temp data failed", "remove desktop link failed", "remove startmenu link failed",
                  "remove app dir failed", "remove AppUninstall link failed", "Terminate ")


def copy_path(ctx):
    return e2e.appdata_win(ctx.s) + "\\Tavrin\\cleanup.exe"


def present_items(s):
    return {label for kind, present, label in s.report() if kind == "product" and present}


def has_item(items, key):
    return any(label.startswith(ITEMS[key]) for label in items)


def start_cutter(ctx, row):
    s = ctx.s
    ready = "C:\\scratch\\cut.ready"
    ready_unix = ctx.unix("C:\\scratch") + "/cut.ready"
    os.makedirs(os.path.dirname(ready_unix), exist_ok=True)
    if os.path.exists(ready_unix):
        os.remove(ready_unix)
    s.keep_desktop()
    out = open(os.path.join(s.artefacts, "cut-output.txt"), "wb")
    proc = subprocess.Popen(["wine", "C:\\bin\\cut_off.exe"] + row.cut + [ready, str(RUN_LIMIT_MS)] +
                            list(row.kill or []), env=s.env,
                            cwd=os.path.join(s.drive, "bin"), stdout=out, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    out.close()
    end = time.time() + 60 * SCALE
    while time.time() < end and not os.path.exists(ready_unix) and proc.poll() is None:
        time.sleep(0.2)
    if not os.path.exists(ready_unix):
        raise RuntimeError("cut_off.exe did not start watching")
    return proc


def run_program(ctx, fail, program, how, what):
    """One run of the program at program, unattended or pressed in its window;
    the launcher's (exit code, text)."""
    s = ctx.s
    args = ["arg", "/S"] if how == "unattended" else []
    e2e.launch(s, args + ["cwd", "C:\\bin", program], RUN_LIMIT_MS)
    if how == "interactive":
        origin = rows.press_uninstall(s, fail, what + ": ")
        if origin is not None:
            # A run that leaves items, or leaves them for a restart, waits
            # in the window: closed as a person would.
            e2e.close_waiting_ending(s, origin, RUN_LIMIT_MS / 1000)
    rc, copies, text = e2e.launch_result(s, RUN_LIMIT_MS / 1000 + 10)
    return rc, text


def run_row(ctx, row):
    s = ctx.s
    fail = e2e.Failures()
    s.fail = fail
    e2e.remove_tree(s.log_dir())
    staged = s.stage(*row.stage)
    shutil.copy(os.path.join(s.build, "bin", "fast", "cleanup.exe"), ctx.unix(INSTALL) + "/cleanup.exe")
    if row.bulk:
        bulk = ctx.unix(INSTALL) + "/bulk"
        os.makedirs(bulk, exist_ok=True)
        for i in range(BULK_FILES):
            with open(os.path.join(bulk, "part%03d.dat" % i), "wb") as f:
                f.write(b"x" * 64)
    for stray in rows.copy_files_on_drive(s):
        if not stray.lower().startswith("program files"):
            os.remove(os.path.join(s.drive, stray))
    items_before = {kind + label for kind, present, label in staged if present}
    shots = rows.snapshot(ctx, [])

    # The first run, cut off.
    cutter = start_cutter(ctx, row)
    rc, text = run_program(ctx, fail, ENTRY_PROGRAM, "unattended" if row.silent else "interactive", "first run")
    ctx.first_rc = rc
    try:
        cutter.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(cutter.pid, signal.SIGKILL)
        cutter.wait()
    with open(os.path.join(s.artefacts, "cut-output.txt"), "rb") as f:
        cut_text = f.read().decode("utf-8", "replace").strip()
    fail.check(cut_text.startswith("cut ") and cut_text != "cut 0",
               "the run is cut off at its moment (cut_off: %r, launcher: %r)" % (cut_text, text))
    left = present_items(s)
    with open(os.path.join(s.artefacts, "items-after-cut.txt"), "w") as f:
        f.write("\n".join(sorted(left)) + "\n")
    first_log = s.log_lines()
    messages, _, _ = e2e.parse_log_bytes(first_log)
    ctx.cut_left = left
    ctx.first_messages = messages
    print("  cut after %r; left: %s" % (messages[-1] if messages else None,
                                         ", ".join(sorted(k for k in ITEMS if has_item(left, k)))), flush=True)
    others = [k for k in ITEMS if k not in ("record", "uninst") and has_item(left, k)]
    if others:
        fail.check(has_item(left, "record") and has_item(left, "uninst"),
                   "with %s left, the install record and the uninstall entry are still there" % others)
    install_unix = ctx.unix(INSTALL)
    entries = sorted(os.listdir(install_unix)) if os.path.isdir(install_unix) else []
    if [e for e in entries if e.lower() != "cleanup.exe"]:
        fail.check("cleanup.exe" in [e.lower() for e in entries],
                   "while the install directory holds anything else, the entry's program is there (%s)"
                   % entries[:5])
    if row.check:
        row.check(ctx, fail)

    # The second run, as the user would start it.
    how, source = row.then
    program = ENTRY_PROGRAM if source == "entry" else copy_path(ctx)
    fail.check(os.path.exists(ctx.unix(program)), "the second run's program %s is there" % program)
    rc, text = run_program(ctx, fail, program, how, "second run")
    fail.check(rc == 0, "the second run ends with exit code 0 (launcher: %r)" % text)

    rows.check_items_after(ctx, fail, s.report(), items_before, shots, ())
    raw = s.log_lines()
    with open(os.path.join(s.artefacts, "cleanup.log"), "wb") as f:
        f.write(raw)
    # The second run continues the log of the first.
    messages, errors, broken = e2e.parse_log_bytes(raw[len(first_log):])
    fail.check(not broken, "every log line whole")
    if has_item(left, "record"):
        fail.check("uninstall ok" in messages and "uninstall failed" not in messages,
                   "the second run logs \"uninstall ok\"")
    else:
        fail.check("no found install dir" in messages, "the second run finds nothing to remove")
    # ERROR lines of the second run: only the usual ones of steps whose item
    # had gone already.
    allowed = ALLOWED_ERRORS + (() if has_item(left, "record") else ("no found install dir",))
    unexpected = [m for m in errors if not m.startswith(allowed)]
    fail.check(not unexpected, "the second run reports no new failure (%s)" % unexpected)
    if has_item(left, "appdata"):
        fail.check("remove temp data ok" in messages, "the application data left behind is removed")
    copies = rows.copy_files_on_drive(s)
    stray = [c for c in copies if not c.lower().replace("\\", "/").split("/")[-2:-1] == ["tavrin"]]
    fail.check(not stray, "no copy of the program is left outside the maker's folder (%s)" % stray)
    return fail.items


# ---- checks at particular cuts ----

def entry_program_stays(ctx, fail):
    """Cut inside the deletion: the entry's program is still there to finish."""
    fail.check(os.path.exists(ctx.unix(ENTRY_PROGRAM)),
               "inside the install directory's deletion, the entry's program is still there")
    bulk = ctx.unix(INSTALL) + "/bulk"
    n = len(os.listdir(bulk)) if os.path.isdir(bulk) else 0
    fail.check(n > 0, "the cut came inside the deletion (%d of %d files of bulk left)" % (n, BULK_FILES))


def only_entry_and_record(ctx, fail):
    """Cut as the original leaves the install directory: nothing else of it
    was left."""
    left = ctx.cut_left
    others = [k for k in ITEMS if k not in ("record", "uninst", "dir") and has_item(left, k)]
    fail.check(not others, "only the install directory, the record and the entry are left (also: %s)" % others)


def record_outlives_entry(ctx, fail):
    """Cut as the install record goes, right after the uninstall entry: the
    record is still there for the next run, the entry is not."""
    left = ctx.cut_left
    fail.check(has_item(left, "record") and not has_item(left, "uninst"),
               "the install record is still there and the uninstall entry gone (left: %s)" % sorted(left))


def starter_reports(line):
    """Only the relocated copy was ended: its waiting starter ends by itself
    with 1603 and says why."""
    def check(ctx, fail):
        fail.check(ctx.first_rc == 1603, "the waiting starter ends with 1603 (got %r)" % ctx.first_rc)
        messages = ctx.first_messages
        fail.check(messages[-2:] == [line, "unattended run ends with exit code 1603"],
                   "the starter's last lines are %r and its end (got %r)" % (line, messages[-2:]))
    return check


ROWS_UNATTENDED = [
    Row("after the programs are stopped", ["/S"], cut=["line", "stop main app"], then=("unattended", "entry")),
    Row("right after the install record used to go", ["/S"], cut=["line", "remove temp data ok"],
        then=("interactive", "entry")),
    Row("after the program groups, where the entry used to go", ["/S"], cut=["line", "remove startmenu link ok"],
        then=("unattended", "entry")),
    Row("inside the install directory's deletion", ["/S"], cut=["fewer", BULK, str(BULK_FILES - 20)],
        then=("unattended", "entry"), bulk=True, check=entry_program_stays),
    # The last steps follow within milliseconds: the cut may come after the
    # entry went too, and the copy then finds nothing left to do.
    Row("as the waiting original leaves the install directory (finished from the copy)", ["/S"],
        cut=["line", "out of the install dir"], then=("unattended", "copy"), check=only_entry_and_record),
    # The record (a product key with 10,000 subkeys: its removal takes a
    # while) goes after the entry: a cut between the two leaves the record,
    # and the next run still finds the product and finishes.
    Row("right after the uninstall entry went, as the install record goes (finished from the copy)", ["/S"],
        cut=["line", "remove AppUninstall link ok"], then=("unattended", "copy"), stage=["wide-key", "10000"],
        check=record_outlives_entry),
    # Only the copy is ended, as Task Manager (1) or a kill with 0 would:
    # its waiting starter must not pass that code on.
    Row("the relocated copy alone ended with 0", ["/S"], cut=["line", "stop main app"], then=("unattended", "entry"),
        kill=["0", "copy"],
        check=starter_reports("the copy ended with exit code 0 before its run's end: reported as 1603")),
    Row("the relocated copy alone ended with 1, as by Task Manager", ["/S"], cut=["line", "stop main app"],
        then=("unattended", "entry"), kill=["1", "copy"],
        check=starter_reports("the copy ended with exit code 1: reported as 1603")),
]

ROWS_INTERACTIVE = [
    Row("pressed in the window, after the desktop shortcuts", cut=["line", "remove desktop link ok"],
        then=("unattended", "entry")),
    Row("pressed in the window, inside the install directory's deletion", cut=["fewer", BULK, str(BULK_FILES - 20)],
        then=("interactive", "entry"), bulk=True, check=entry_program_stays),
]

VARIANTS = {"unattended": (ROWS_UNATTENDED, {}), "interactive": (ROWS_INTERACTIVE, {})}



if __name__ == "__main__":
    sys.exit(rows.main("cutoff", VARIANTS, run_row))
