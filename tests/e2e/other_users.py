#!/usr/bin/python3
# test-timeout: 1500
"""Other users of the PC, against the real cleanup.exe: their product items
go with the run (signed out: the hive loaded from its file; signed in:
under HKEY_USERS), and nothing of theirs steers it: folder settings that
lead outside their profile, folder links on the way to an item, registry
links at the product's keys or at their folder settings. Each row stages
a bystander beside the items and checks what is left behind or not
followed, with the exit code.

usage: other_users.py --list | <build dir> other_users [<row>...]
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
import session as e2e  # noqa: E402
from fixtures import (SHARED, SOMEONE_ELSE, USER_B, USER_C, both, key_removed, loaded_from_file, stage_user,
        steps, unstage_users, user_items, write_host_file)  # noqa: E402
from rows import Row  # noqa: E402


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


def hive_second_name(user):
    """The user's NTUSER.DAT given a second name (a hard link) in their
    profile: a file that is also another, which the run must not load."""
    def step(ctx):
        os.link(ctx.unix(user[1] + "\\NTUSER.DAT"), ctx.unix(user[1] + "\\second.dat"))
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
        Row("another user signed out: hive loaded from its file", programs=False, prepare=stage_user(b),
            cleanup=unstage_users(b), check=user_items(b),
            log_has=[loaded_from_file(b), key_removed(b)] + ok),
        Row("another user signed in: hive under HKEY_USERS", programs=False, prepare=stage_user(b, "loaded"),
            cleanup=unstage_users(b), check=user_items(b, loaded=True), log_has=[key_removed(b)] + ok),
        Row("Chinese shortcut and group names", programs=False, prepare=stage_user(b, "chinese", "name", "Orvanta"),
            cleanup=unstage_users(b), check=user_items(b), log_has=[loaded_from_file(b)] + ok),
        Row("a damaged hive: left behind, the next user cleaned", programs=False,
            prepare=steps(stage_user(b, "damaged"), stage_user(c)), cleanup=unstage_users(b, c),
            check=both(user_items(b, kept=("user application data", "user desktop", "user program")), user_items(c)),
            log_has=["uninstall failed", loaded_from_file(c)],
            error_names=["cannot load the registry of user %s from %s\\NTUSER.DAT" % b]),
        Row("a hive file with a second name: not loaded, the next user cleaned", programs=False,
            prepare=steps(stage_user(b), hive_second_name(b), stage_user(c)), cleanup=unstage_users(b, c),
            check=both(user_items(b, kept=("user application data", "user desktop", "user program")), user_items(c)),
            log_has=["uninstall failed", loaded_from_file(c),
                     "the registry of user %s is not loaded from %s\\NTUSER.DAT: it is no plain file with one name "
                     "in the profile folder, their items are left behind" % b],
            log_lacks=[loaded_from_file(b)], error_names=["%s\\NTUSER.DAT" % b[1]]),
        # Folder settings that lead outside the user's own profile are not
        # followed: nothing there is touched, nothing counts as left behind.
        Row("application data set to the Windows folder", programs=False,
            prepare=stage_user(b, "appdata", "C:\\windows"), cleanup=unstage_users(b),
            protect=["C:\\windows\\Tavrin", "C:\\windows\\Bystander"],
            check=user_items(b, kept=("user application data",)),
            log_has=["uninstall ok", outside(b, "AppData", "C:\\windows")]),
        Row("application data set to another user's documents", programs=False,
            prepare=stage_user(b, "appdata", lambda ctx: ctx.long("documents")), cleanup=unstage_users(b),
            protect=[lambda ctx: ctx.long("documents")], check=user_items(b, kept=("user application data",)),
            log_has=["uninstall ok"], log_lacks=["refuse to delete"]),
        Row("application data set to a team's folder elsewhere on the drive", programs=False,
            prepare=stage_user(b, "appdata", SHARED), cleanup=unstage_users(b), protect=[SHARED],
            check=user_items(b, kept=("user application data",)),
            log_has=["uninstall ok", outside(b, "AppData", SHARED)]),
        Row("programs set to a folder inside the profile other than the standard one", programs=False,
            prepare=stage_user(b, "programs", "%USERPROFILE%\\Roaming2\\Programs"), cleanup=unstage_users(b),
            check=user_items(b), log_has=["uninstall ok"], log_lacks=["leads outside"]),
        # A link on the way to an item stops that item: nothing behind the
        # link is touched, and the item counts as left behind.
        Row("a folder in the middle of the application-data path is a link", programs=False,
            prepare=steps(stage_user(b), link_in_profile(b, "AppData\\Roaming")), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user application data", "user program")), someone_else_intact),
            log_has=["uninstall failed",
                     link_on_way(b, "AppData\\Roaming\\Tavrin\\Lumivane", "AppData\\Roaming")]),
        Row("the maker folder is a link", programs=False,
            prepare=steps(stage_user(b), link_in_profile(b, "AppData\\Roaming\\Tavrin")), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user application data",)), someone_else_intact),
            log_has=["uninstall failed",
                     link_on_way(b, "AppData\\Roaming\\Tavrin\\Lumivane", "AppData\\Roaming\\Tavrin")]),
        Row("the desktop folder is a link", programs=False,
            prepare=steps(stage_user(b), link_in_profile(b, "Desktop")), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user desktop",)), someone_else_intact),
            log_has=["uninstall failed", link_on_way(b, "Desktop\\Orvanta.lnk", "Desktop")]),
        Row("the programs folder is a link", programs=False,
            prepare=steps(stage_user(b), link_in_profile(b, PROGRAMS)), cleanup=unstage_users(b),
            check=both(user_items(b, kept=("user program",)), someone_else_intact),
            log_has=["uninstall failed", link_on_way(b, PROGRAMS + "\\Orvanta", PROGRAMS)]),
        # Registry links in the user's own hive (both users signed in: Wine
        # follows a link from one user's hive into another's).
        Row("the product key is a registry link to another user's key", programs=False,
            prepare=steps(stage_user(b, "loaded"), stage_user(c, "loaded"),
                          reg_link(b, "Software\\Tavrin\\Lumivane", c, "Software\\Bystander")),
            cleanup=unstage_users(b, c), check=both(user_items(b, loaded=True), user_items(c, loaded=True)),
            log_has=["uninstall ok"]),
        # An empty key of the other user's: the maker key's removal when
        # empty would take it.
        Row("the maker key is a registry link to another user's empty key", programs=False,
            prepare=steps(stage_user(b, "loaded"), stage_user(c, "loaded"), reg_key(c, "Software\\Empty"),
                          reg_link(b, "Software\\Tavrin", c, "Software\\Empty")),
            cleanup=unstage_users(b, c), check=both(user_items(c, loaded=True), key_stays(c, "Software\\Empty")),
            log_has=["uninstall ok"]),
        Row("the folder settings key is a registry link to another user's", programs=False,
            prepare=steps(stage_user(b, "loaded"), stage_user(c, "loaded", "appdata", SHARED),
                          reg_link(b, SHELL_FOLDERS, c, SHELL_FOLDERS)),
            cleanup=unstage_users(b, c), protect=[SHARED],
            check=both(user_items(b, kept=("user application data", "user desktop", "user program"), loaded=True),
                       user_items(c, kept=("user application data",), loaded=True)),
            log_has=["uninstall ok", "the folder settings of user %s are a registry link: not read, not followed"
                     % b[0]]),
        # Wine can't remove a host link from Windows code: it stays, and
        # counts as left behind; nothing behind it is touched.
        Row("the user's Tavrin\\Lumivane a link to someone else's files", programs=False,
            prepare=steps(stage_user(b, "appdata", "%USERPROFILE%\\linked"), link_to_someone_else),
            cleanup=unstage_users(b), check=both(user_items(b, kept=("user application data",)), someone_else_intact),
            log_has=[b[1] + "\\linked\\Tavrin\\Lumivane is a link: the link could not be removed, nothing behind it "
                     "touched", "uninstall failed"]),
    ]


ROWS = users_rows()


if __name__ == "__main__":
    sys.exit(rows.main("other_users", ROWS))
