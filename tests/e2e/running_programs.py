#!/usr/bin/python3
# test-timeout: 1500
"""What runs when the run starts, against the real cleanup.exe: a product
program that can't be opened (alone and beside the product's own), a
second cleanup.exe during the run, a tray window that never quits, the
single-instance guard's name taken first by a user, and programs the names
miss in the install directory (stopped by their path).

usage: running_programs.py --list | <build dir> running_programs [<row>...]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
import session as e2e  # noqa: E402
from fixtures import GUARD_NAME_MUTEX, GUARD_NAME_OTHER  # noqa: E402
from rows import Row  # noqa: E402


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


ROWS = [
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


if __name__ == "__main__":
    sys.exit(rows.main("running_programs", ROWS))
