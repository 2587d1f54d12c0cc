#!/usr/bin/python3
# test-timeout: 900
"""The unattended run, as a deployment tool uses it: started with the silent
switch, waited for, its exit code read. One run per row of a table against
the real cleanup.exe, each with the product staged afresh (and bystanders
next to it), on a screen that is watched the whole time: no window of the
program may appear at any moment. Every row checks the whole 32-bit exit
code (the stage tool's launcher prints it; a Unix exit status would keep
only its low 8 bits), that no copy of the program runs on after the process
the caller started has ended, the product's items, the bystanders, and the
log's last line, which names the code.

usage: unattended.py --list | <build dir> unattended.<variant> [<row>...]
variants: all (every row, the default prefix), winxp, win10_64 (one row each);
rows named on the command line alone, when given
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import fixtures as fx  # noqa: E402
import rows  # noqa: E402
import session as e2e  # noqa: E402
from rows import ALL, Row, read_host  # noqa: E402

INSTALL = rows.INSTALL_DIR


# ---- row helpers ----

def place_loaded_dll(ctx):
    """A DLL of the install directory kept loaded by another program."""
    path = INSTALL + "\\shell\\menu.dll"
    e2e.place_dll(ctx.s, path)
    ctx.holder = e2e.start_holder(ctx.s, path, "C:\\scratch\\held.ready")
    if ctx.holder is None:
        raise RuntimeError("held_file.exe did not load " + path)


def dll_scheduled(ctx, fail):
    rc, out = ctx.s.tool("report")
    pending = [line.split("\t", 1)[1] for line in out.splitlines() if line.startswith("pending\t")]
    fail.check(bool(e2e.renamed_in(pending, INSTALL + "\\shell")),
               "the DLL waits for the restart under a unique name (pending: %s)" % pending)
    holder = getattr(ctx, "holder", None)
    if holder:
        os.killpg(holder.pid, 9)
        holder.wait()
    rc, out = ctx.s.tool("unstage")
    fail.check(rc == 0, "the held DLL's folder goes once its holder has ended (%s)" % out.strip())


def second_start(ctx):
    """Another start with the switch while the run goes on: once the first
    run has logged a line past its start, it holds the single-instance
    guard (its tray requests still to come)."""
    s = ctx.s
    if not rows.wait_log_lines(s, 2, 60 * rows.SCALE):
        raise RuntimeError("the first run logged nothing past its start")
    out = os.path.join(s.artefacts, "second-output.txt")
    with open(out, "wb") as f:
        subprocess.run(["wine", "C:\\bin\\stage_tool.exe", "launch", "arg", "/S", "C:\\bin\\cleanup.exe",
                               "60000"], env=s.env, cwd=os.path.join(s.drive, "bin"), stdout=f,
                              stderr=subprocess.DEVNULL, timeout=120)
    with open(out, "rb") as f:
        ctx.result["second"] = f.read().decode("utf-8", "replace").replace("\r", "").strip()


def second_start_checks(ctx, fail):
    # The launcher then waits for the first run as well (a copy by name).
    fail.check((ctx.result.get("second") or "").split("\n")[0] == "exit\t1618",
               "the second start ends with 1618 (%r)" % ctx.result.get("second"))
    # The launcher of the second start waits for the first run too (a
    # process of the same name): the log tells when the second one ended.
    messages = ctx.result.get("messages", [])
    busy = "unattended run ends with exit code 1618"
    fail.check("another run is in progress: nothing done" in messages and busy in messages and
               messages.count("uninstall ok") == 1 and messages.index(busy) < messages.index("uninstall ok"),
               "the second start logs why it did nothing, before the first run completes")


def relocated(ctx, fail):
    messages = ctx.result.get("messages", [])
    launch = re.compile(r"LanchApp .*\\Tavrin\\cleanup\.exe /S bWait=true$", re.I)
    fail.check(any(launch.match(m) for m in messages), "the copy is started with /S and waited for")
    fail.check(messages.count("unattended run ends with exit code 0") == 2,
               "the copy and the first instance each end with code 0")


def documents(ctx):
    return ctx.long("documents")


def write_in_documents(ctx):
    fx.write_host_file(os.path.join(ctx.unix(documents(ctx)), "bystander-in-documents.txt"))


# ---- /LOG= and /KEEPDATA ----

LOGS = "C:\\logs"
LOG_FILE = LOGS + "\\cleanup.log"
SPACED = "C:\\Deploy Logs\\Orvanta cleanup.log"
OTHER_LOGS = "C:\\other-logs"
# A folder a user made at the drive's first level, a link to another
# program's folder (users may create folders there).
ACME = "C:\\Acme"
LEDGER = "Ledger\\ledger.log"
OLD_LINE = b"2000-01-01 00:00:00.000-INFO -0001-             cleanup-an earlier run\r\n"


def drop_logs(ctx):
    for path in (LOGS, OTHER_LOGS, ACME, os.path.dirname(SPACED.replace("\\", "/")).replace("/", "\\")):
        target = ctx.unix(path)
        if os.path.islink(target):
            os.remove(target)
        else:
            e2e.remove_tree(target)


def logs_folder(ctx):
    drop_logs(ctx)
    os.makedirs(ctx.unix(LOGS))
    os.makedirs(os.path.dirname(ctx.unix(SPACED)))


def earlier_log(ctx):
    """An earlier run's log in the file, a week old: it is continued."""
    logs_folder(ctx)
    with open(ctx.unix(LOG_FILE), "wb") as f:
        f.write(OLD_LINE)
    week_ago = time.time() - 7 * 86400
    os.utime(ctx.unix(LOG_FILE), (week_ago, week_ago))


def other_program_log(ctx):
    """Another program's folder with its log, which must stay as it is."""
    logs_folder(ctx)
    os.makedirs(ctx.unix(OTHER_LOGS))
    with open(ctx.unix(OTHER_LOGS + "\\theirs.log"), "wb") as f:
        f.write(OLD_LINE)


def second_name(ctx):
    """The file asked for is a second name (hard link) of the other program's
    log. (A host symbolic link to a file shows to Wine as a plain file.)"""
    other_program_log(ctx)
    os.link(ctx.unix(OTHER_LOGS + "\\theirs.log"), ctx.unix(LOGS + "\\second.log"))


def linked_folder(ctx):
    """The folder asked for is a folder link to the other program's folder."""
    other_program_log(ctx)
    os.symlink(os.path.relpath(ctx.unix(OTHER_LOGS), ctx.unix(LOGS)), ctx.unix(LOGS + "\\linked"))


def other_ledger(ctx):
    """The other program's folder holds Ledger\\ledger.log too: the file a
    log followed through a link two levels above it would write."""
    other_program_log(ctx)
    os.makedirs(ctx.unix(OTHER_LOGS + "\\Ledger"))
    with open(ctx.unix(OTHER_LOGS + "\\" + LEDGER), "wb") as f:
        f.write(OLD_LINE)


def linked_above(ctx):
    """The folder two levels above the file asked for is a folder link to the
    other program's folder."""
    other_ledger(ctx)
    os.symlink(ctx.unix(OTHER_LOGS), ctx.unix(LOGS + "\\linked"))


def linked_first_folder(ctx):
    """The drive's first folder on the way to the file asked for is a folder
    link to the other program's folder."""
    other_ledger(ctx)
    os.symlink(ctx.unix(OTHER_LOGS), ctx.unix(ACME))


def ledger_intact(ctx, fail):
    fail.check(read_host(ctx.unix(OTHER_LOGS + "\\" + LEDGER)) == OLD_LINE, "the other program's ledger is unchanged")
    fail.check(sorted(os.listdir(ctx.unix(OTHER_LOGS))) == ["Ledger", "theirs.log"] and
               os.listdir(ctx.unix(OTHER_LOGS + "\\Ledger")) == ["ledger.log"],
               "nothing new in the other program's folders")


def other_log_intact(ctx, fail):
    fail.check(read_host(ctx.unix(OTHER_LOGS + "\\theirs.log")) == OLD_LINE, "the other program's log is unchanged")
    fail.check(os.listdir(ctx.unix(OTHER_LOGS)) == ["theirs.log"], "nothing new in the other program's folder")


def refused(file, why):
    """The run logs to its usual place; its line after "uninstall start" is
    an ERROR naming the file asked for and why."""
    line = "the log %s asked for with /LOG is not written: %s" % (file, why)

    def check(ctx, fail):
        messages, errors, broken = e2e.parse_log_bytes(ctx.s.log_lines())
        fail.check(messages[:2] == ["uninstall start", line] and line in errors,
                   "the usual log's second line, at ERROR: %r (got %r)" % (line, messages[:2]))
    return check


def nothing_at(path):
    def check(ctx, fail):
        fail.check(not os.path.lexists(ctx.unix(path)), "nothing made at %s" % path)
    return check


def continued(ctx, fail):
    raw = read_host(ctx.unix(LOG_FILE)) or b""
    fail.check(raw.startswith(OLD_LINE) and raw.count(b"uninstall start") == 1,
               "the earlier run's line stays first, this run's follow")


def one_file_in_order(ctx, fail):
    """The starter's lines, then the copy's whole run, then the starter's
    last line, all in the one file."""
    m = ctx.result.get("messages", [])
    launch = re.compile(r'LanchApp .*\\Tavrin\\cleanup\.exe /S /LOG="C:\\logs\\cleanup\.log" bWait=true$', re.I)
    at = [i for i, x in enumerate(m) if launch.match(x)]
    starts = [i for i, x in enumerate(m) if x == "uninstall start"]
    ends = [i for i, x in enumerate(m) if x == "unattended run ends with exit code 0"]
    copied = [i for i, x in enumerate(m) if x.startswith("copy as ")]
    ok = (len(at) == 1 and len(starts) == 2 and len(ends) == 2 and len(copied) == 1 and starts[0] == 0 and
          copied[0] < at[0] < starts[1] < m.index("uninstall ok") < ends[0] and ends[1] == len(m) - 1)
    fail.check(ok, "the copy is started with the same /LOG and its run lies between the starter's lines")


def current_user_kept(ctx, fail):
    m = ctx.result.get("messages", [])
    keep = "keep %s\\Tavrin\\Lumivane (/KEEPDATA)" % ctx.long("appdata")
    fail.check(keep in m and "keep HKCU\\Software\\Tavrin\\Lumivane (/KEEPDATA)" in m,
               "the running account's application data and key are logged as kept")
    fail.check(not [x for x in m if x.startswith("left behind") or x.startswith("remove temp data")],
               "neither is removed nor left behind")


def user_kept(user):
    return ["keep HKU\\%s\\Software\\Tavrin\\Lumivane (/KEEPDATA)" % user[0],
            "keep %s\\AppData\\Roaming\\Tavrin\\Lumivane (/KEEPDATA)" % user[1]]


USER_KEPT = ("user application data", "user product key")


ROWS = [
    Row("/S from the install directory (it relocates)", ["/S"], 0, inside=True, check=relocated),
    Row("/quiet", ["/quiet"], 0),
    Row("-S", ["-S"], 0),
    Row("-quiet", ["-quiet"], 0),
    Row("/s, another case", ["/s"], 0),
    Row("-QUIET, another case", ["-QUIET"], 0),
    Row("a DLL kept loaded: gone at restart", ["/S"], 3010, expect_kept={"dir"}, prepare=place_loaded_dll,
        check=dll_scheduled, log_has=["remove app dir completes at restart"]),
    Row("install record naming Documents", ["/S"], 1603, expect_kept={"dir"},
        stage=lambda ctx: ["record", documents(ctx)], prepare=write_in_documents, protect=[documents],
        log_has=["left behind: install dir", "uninstall failed"]),
    # No install record: the product counts as not installed, and nothing
    # else of it is touched either.
    Row("nothing installed (no install record)", ["/S"], 0, stage=["record", ""], expect_kept=ALL,
        log_has=["no found install dir"]),
    Row("an unknown argument: nothing touched", ["/S", "/norestart"], 1639, expect_kept=ALL,
        log_has=["unknown argument /norestart: nothing done"]),
    Row("a second start during the run", ["/S"], 0, stage=["tray", "3"], during=second_start,
        check=second_start_checks, shipped=True),
    # The guard's name taken first by a user is no run of the program: the
    # run goes on (not 1618) and says why.
    Row("the guard's name taken first as a mutex", ["/S"], 0, hold="mutex:Orvanta.CleanUP",
        log_has=[fx.GUARD_NAME_MUTEX, "uninstall ok"]),
    Row("the guard's name taken first as another user's event", ["/S"], 0, hold="event:Orvanta.CleanUP",
        log_has=[fx.GUARD_NAME_OTHER, "uninstall ok"]),
    # The product's items of every user go with one run, as a deployment
    # tool's run as the system account needs: one user signed out (the hive
    # loaded from its file), one signed in.
    Row("two other users' items go with one /S run", ["/S"], 0,
        prepare=fx.steps(fx.stage_user(fx.USER_B), fx.stage_user(fx.USER_C, "loaded")),
        cleanup=fx.unstage_users(fx.USER_B, fx.USER_C),
        check=fx.checks(fx.user_items(fx.USER_B), fx.user_items(fx.USER_C, loaded=True)),
        log_has=[fx.loaded_from_file(fx.USER_B), fx.key_removed(fx.USER_B), fx.key_removed(fx.USER_C),
                 "uninstall ok"]),
    Row("another user's hive can't be loaded: 1603", ["/S"], 1603,
        prepare=fx.steps(fx.stage_user(fx.USER_B, "damaged"), fx.stage_user(fx.USER_C)),
        cleanup=fx.unstage_users(fx.USER_B, fx.USER_C),
        check=fx.checks(fx.user_items(fx.USER_B, kept=("user application data", "user desktop", "user program")),
                         fx.user_items(fx.USER_C)),
        log_has=["uninstall failed", fx.loaded_from_file(fx.USER_C)]),
    # /LOG=<file>: the run's log where a deployment tool collects it.
    Row("/LOG= to a new file", ["/S", "/LOG=" + LOG_FILE], 0, prepare=logs_folder, cleanup=drop_logs,
        log_at=LOG_FILE, log_has=["uninstall start", "uninstall ok"]),
    Row("/LOG= to an existing file: appended", ["-s", "-log=" + LOG_FILE], 0, prepare=earlier_log,
        cleanup=drop_logs, log_at=LOG_FILE, log="continued", check=continued),
    Row("/LOG= to a path with spaces", ["/S", "/LOG=" + SPACED], 0, prepare=logs_folder, cleanup=drop_logs,
        log_at=SPACED, log_has=["uninstall ok"]),
    Row("/LOG= to a second name of another program's log", ["/S", "/LOG=" + LOGS + "\\second.log"], 0,
        prepare=second_name, cleanup=drop_logs,
        check=fx.checks(refused(LOGS + "\\second.log", "it has more than one name"), other_log_intact)),
    Row("/LOG= in a folder that is a link", ["/S", "/LOG=" + LOGS + "\\linked\\theirs.log"], 0,
        prepare=linked_folder, cleanup=drop_logs,
        check=fx.checks(refused(LOGS + "\\linked\\theirs.log", "its folder is a link"), other_log_intact)),
    # Every folder on the way counts, not only the file's own.
    Row("/LOG= with a folder link two levels above the file", ["/S", "/LOG=" + LOGS + "\\linked\\" + LEDGER], 0,
        prepare=linked_above, cleanup=drop_logs,
        check=fx.checks(refused(LOGS + "\\linked\\" + LEDGER, "its folder is a link"), ledger_intact)),
    Row("/LOG= with a folder link at the drive's first folder", ["/S", "/LOG=" + ACME + "\\" + LEDGER], 0,
        prepare=linked_first_folder, cleanup=drop_logs,
        check=fx.checks(refused(ACME + "\\" + LEDGER, "its folder is a link"), ledger_intact)),
    Row("/LOG= to a missing folder", ["/S", "/LOG=" + LOGS + "\\missing\\cleanup.log"], 0,
        prepare=logs_folder, cleanup=drop_logs,
        check=fx.checks(refused(LOGS + "\\missing\\cleanup.log", "its folder does not exist"),
                         nothing_at(LOGS + "\\missing"))),
    Row("/LOG= from the install directory: one file, in order", ["/S", "/LOG=" + LOG_FILE], 0, inside=True,
        prepare=logs_folder, cleanup=drop_logs, log_at=LOG_FILE, check=one_file_in_order),
    Row("/LOG= alone: an unknown argument", ["/S", "/LOG="], 1639, expect_kept=ALL,
        log_has=["unknown argument /LOG=: nothing done"]),
    # /KEEPDATA: every user's settings stay, everything else goes.
    Row("/KEEPDATA with two other users", ["/S", "/KEEPDATA"], 0, expect_kept={"hkcu", "appdata"},
        prepare=fx.steps(fx.stage_user(fx.USER_B), fx.stage_user(fx.USER_C, "loaded")),
        cleanup=fx.unstage_users(fx.USER_B, fx.USER_C),
        check=fx.checks(current_user_kept, fx.user_items(fx.USER_B, kept=USER_KEPT),
                         fx.user_items(fx.USER_C, kept=USER_KEPT, loaded=True)),
        log_has=user_kept(fx.USER_B) + user_kept(fx.USER_C) + ["uninstall ok"]),
    Row("/KEEPDATA with the window", ["/KEEPDATA"], 0, expect_kept={"hkcu", "appdata"}, log_ends="uninstall ok",
        check=current_user_kept),
    Row("/KEEPDATA with /LOG=", ["/KEEPDATA", "/S", "/LOG=" + LOG_FILE], 0, expect_kept={"hkcu", "appdata"},
        prepare=logs_folder, cleanup=drop_logs, log_at=LOG_FILE, check=current_user_kept),
    # README's waiting example, as a client would run it: cmd.exe's start
    # /wait on the program in the install directory, which relocates.
    Row("cmd.exe start /wait with /LOG=: 0", ["/S", "/LOG=" + LOG_FILE], 0, inside=True, via_cmd=True,
        prepare=logs_folder, cleanup=drop_logs, log_at=LOG_FILE, check=one_file_in_order),
    Row("cmd.exe start /wait, a DLL kept loaded: 3010", ["/S", "/LOG=" + LOG_FILE], 3010, inside=True,
        via_cmd=True, expect_kept={"dir"}, prepare=fx.steps(logs_folder, place_loaded_dll), cleanup=drop_logs,
        log_at=LOG_FILE, check=dll_scheduled, log_has=["remove app dir completes at restart"]),
]

# The whole table on Wine's default system; the relocating row on Windows XP
# and on 64-bit Windows 10 as well.
VARIANTS = {
    "all": (ROWS, {}),
    "winxp": (ROWS[:1], {"winver": "winxp"}),
    "win10_64": (ROWS[:1], {"arch": "win64", "winver": "win10"}),
}



if __name__ == "__main__":
    sys.exit(rows.main("unattended", VARIANTS))
