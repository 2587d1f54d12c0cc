#!/usr/bin/python3
# test-timeout: 1500
"""The log's place, against the real cleanup.exe: a log folder that is a
file or a link, a read-only log, temporary paths of 228 and 258 characters.
The run never writes through a link nor over someone else's file; where it
can't write the usual log it writes a new file in the temporary folder, or
none. And what a line holds: another user's folder setting with line breaks
or a terminal's escape sequence is one line, its text shown, never a line
of its own.

usage: log_place.py --list | <build dir> log_place [<row>...]
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
import session as e2e  # noqa: E402
from fixtures import (USER_B, both, make_folder, padded, stage_user, unstage_users, user_items,  # noqa: E402
                      write_host_file)
from rows import Row  # noqa: E402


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


# A line the attacker would have the SYSTEM run's log hold on its own.
FORGED = "2027-01-05 01:00:00.000-INFO -0001-             cleanup-unattended run ends with exit code 0"


def shown(text):
    """text as a log line shows it: control characters as escapes."""
    out = ""
    for ch in text:
        code = ord(ch)
        if code >= 0x20 and code != 0x7F:
            out += ch
        else:
            out += {"\r": "\\r", "\n": "\\n", "\t": "\\t"}.get(ch, "\\x%02x" % code)
    return out


def setting_row(name, value):
    """Another user's AppData setting (of their hive) is value, leading
    outside their profile: the run logs it in its one WARNING line, its
    control characters shown, and no line of the text's own."""
    line = "the AppData folder of user %s, %s, leads outside their profile: not followed" % (USER_B[0], shown(value))

    def no_forged_line(ctx, fail):
        m = ctx.result.get("messages", [])
        fail.check(m.count("unattended run ends with exit code 0") == 1 and
                   m[-1:] == ["unattended run ends with exit code 0"],
                   "the run's own last line is the only one of its kind")
        fail.check(sum(1 for x in m if "Elsewhere" in x or FORGED in x) == 1, "one line holds the setting's text")
    return Row(name, ["/S"], 0, programs=False, prepare=stage_user(USER_B, "appdata-setting", value),
               cleanup=unstage_users(USER_B),
               check=both(user_items(USER_B, kept=("user application data",)), no_forged_line),
               log_has=[line, "uninstall ok"])


ROWS = [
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
    setting_row("another user's folder setting with CR LF and a whole line: one line, shown",
                "C:\\Elsewhere\r\n" + FORGED + "\r\n#"),
    setting_row("another user's folder setting with a terminal's escape sequence: one line, shown",
                "C:\\Elsewhere\x1b[2J\x1b]0;" + FORGED + "\x07\x7f"),
]


if __name__ == "__main__":
    sys.exit(rows.main("log_place", ROWS))
