#!/usr/bin/python3
# test-timeout: 1500
"""What the deletions meet, against the real cleanup.exe: a read-only file
and folder, a folder link to bystanders inside the install directory, the
install directory itself a link to another program's folder, a second name
of someone else's file, and product keys 50 levels deep and with 10,000
subkeys. What lies behind a link or another name stays; the install record
and the uninstall entry stay exactly when the install directory does.

usage: deletion.py --list | <build dir> deletion [<row>...]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
import session as e2e  # noqa: E402
from fixtures import checks, write_host_file  # noqa: E402
from rows import INSTALL_DIR, ITEMS, Row  # noqa: E402


def install_dir(ctx):
    return INSTALL_DIR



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


ROWS = [
    # Wine 8 keeps the read-only attribute of files (as the missing write
    # bits), not that of folders: the folder is staged read-only all the same.
    Row("read-only file and sub-folder", stage=["read-only-folder"], log_has=["remove app dir ok"]),
    # What lies behind the link stays. Wine can't remove a host symbolic
    # link (Windows removes the link itself): under Wine the link, the
    # folders that hold it and so the install directory stay, nor is the
    # link scheduled for the restart (a link on its path); the directory
    # is left behind, and the record and the entry with it.
    Row("folder link to bystanders", prepare=link_to_bystanders, check=checks(linked_bystanders_intact, record_follows_dir),
        expect_kept={"dir", "record", "uninst"},
        log_has=["delete dir " + INSTALL_DIR + " failed, cannot remove link " + INSTALL_DIR + "\\data\\linked",
                 "remove app dir failed", "left behind: install dir", "uninstall failed"]),
    # Only the link may go, never what it leads to. Wine can't remove a
    # host symbolic link: under Wine it stays and counts as left behind,
    # the record and the entry with it.
    Row("install directory is a link to another program's folder", prepare=install_dir_is_link,
        check=checks(other_program_intact, record_follows_dir), cleanup=install_dir_link_undo,
        expect_kept={"dir", "record", "uninst"},
        log_has=[INSTALL_DIR + " is a link: the link could not be removed, nothing behind it touched",
                 "remove app dir failed", "left behind: install dir", "uninstall failed"]),
    # Someone else's read-only file with a second name (a hard link) in the
    # install directory: only that name goes, the file keeps its content
    # and its read-only bit (Wine: the missing write bits).
    Row("second name of someone else's read-only file", prepare=second_name_of_theirs,
        check=theirs_intact, cleanup=drop_theirs, log_has=["remove app dir ok"]),
    Row("product key 50 levels deep", stage=["deep-key", "50"]),
    Row("product key with 10,000 subkeys", stage=["wide-key", "10000"]),
]


if __name__ == "__main__":
    sys.exit(rows.main("deletion", ROWS))
