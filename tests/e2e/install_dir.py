#!/usr/bin/python3
# test-timeout: 1500
"""The install record's InstallDir, against the real cleanup.exe: what the
value names (an empty one, a drive, its root, a mapped drive, a share, a
relative path, forward slashes, a file, a missing folder, the Documents
through the machine's own share), how long it is, and a value of another
type. Only the product's folder may go; every other folder named stays with
what it holds, and a value that can't be read fails the run with nothing
removed.

usage: install_dir.py --list | <build dir> install_dir [<row>...]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
from fixtures import dotted, files_in, padded, refused, steps, write_host_file  # noqa: E402
from rows import ALL, INSTALL_DIR, Row  # noqa: E402


EARLY_END = ["uninstall start", "no found install dir"]
UNREADABLE = "the install record's InstallDir can't be read: nothing removed"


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



ROWS = [
    # An empty record is no install directory: the early end, nothing removed.
    Row("empty", record="", expect_kept=ALL, log_is=EARLY_END),
    # A drive, the drive root: refused; the program may move itself out
    # of the way first (C:\bin lies on that drive), at most once.
    Row("C:", programs=False, record="C:", expect_kept={"dir"}, log_has=["remove app dir failed"],
        protect=["C:\\windows", "C:\\users"]),
    Row("C:\\", programs=False, record="C:\\", expect_kept={"dir"}, log_has=["remove app dir failed"],
        protect=["C:\\windows", "C:\\users"]),
    Row("mapped drive root M:\\", programs=False, record="M:\\", expect_kept={"dir"},
        log_has=["remove app dir failed"], prepare=map_drive,
        check=host_files_intact(["mapped-m/keep.txt", "mapped-m/docs/keep.txt"])),
    # Relative to the working folder it names the staged product; relative
    # is no install directory all the same.
    Row("relative", programs=False, record="Program Files\\Orvanta", cwd="C:\\", expect_kept={"dir"},
        log_has=["remove app dir failed"]),
    Row("share root", programs=False, record="\\\\server\\share", expect_kept={"dir"},
        log_has=["remove app dir failed"], prepare=map_share,
        check=host_files_intact(["share-root/keep.txt", "share-root/docs/keep.txt"])),
    # The documents through the administrative share of drive C: the
    # deletion would reach them there. (Wine reports the folder's real
    # path as C:\..., which the program compared before it knew the
    # share's name too.)
    Row("Documents through \\\\localhost\\C$", programs=False,
        record=lambda ctx: "\\\\localhost\\C$" + ctx.long("documents")[2:], expect_kept={"dir"},
        log_has=["remove app dir failed"], protect=[lambda ctx: ctx.long("documents")],
        prepare=steps(files_in(lambda ctx: ctx.long("documents")), map_local_share), cleanup=drop_local_share,
        check=refused("it is the protected folder")),
    # Forward slashes: no absolute path for the program, which wants "X:\"
    # (as Windows and Wine alike would open it): the product's folder is
    # treated as missing and stays, not counted as left behind, as a
    # relative value is; a protected folder spelled so stays too.
    Row("forward slashes, product", record="C:/Program Files/Orvanta", expect_kept={"dir"},
        log_has=["remove app dir failed", "uninstall ok"]),
    Row("forward slashes, Documents", programs=False, record=lambda ctx: ctx.long("documents").replace("\\", "/"),
        expect_kept={"dir"}, log_has=["remove app dir failed"], protect=[lambda ctx: ctx.long("documents")]),
    # A file is no folder: it stays.
    Row("a file", programs=False, record=BYSTANDER_FILE, expect_kept={"dir"}, log_has=["remove app dir failed"],
        prepare=bystander_file, check=bystander_file_intact),
    Row("a folder that does not exist", programs=False, record="C:\\Program Files\\Orvanta Gone", expect_kept={"dir"},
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
        args=["/S"], code=1603, log_has=[UNREADABLE, "uninstall failed", "unattended run ends with exit code 1603"],
        log_lacks=["no found install dir", "stop main app"]),
    # A number names no folder: the staged folder stays, and everything else
    # of the product goes.
    Row("a number (REG_DWORD)", programs=False, stage=["record-number", "1234"], expect_kept={"dir"},
        log_has=["remove app dir failed"]),
]


if __name__ == "__main__":
    sys.exit(rows.main("install_dir", ROWS))
