#!/usr/bin/python3
# test-timeout: 1500
"""DLLs and redirections planted beside the relocated copy, against the real
cleanup.exe: a user can write to %APPDATA%\Tavrin, where the program,
started from the install directory, copies itself and starts the copy.
Nothing planted there is loaded; a .local folder and a manifest are gone
before the copy starts, and one that can't be removed keeps the run in
place.

usage: planted_dlls.py --list | <build dir> planted_dlls [<row>...]
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
import session as e2e  # noqa: E402
from fixtures import no_copy_anywhere, one_copy_at, write_host_file  # noqa: E402
from rows import Row  # noqa: E402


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


ROWS = [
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


if __name__ == "__main__":
    sys.exit(rows.main("planted_dlls", ROWS))
