"""Set-up steps and checks that rows of more than one table use: files on
the host side of the prefix, steps and checks made of several, the copy's
place, the single-instance guard's name taken first, and other users of the
PC (their profiles and hives, staged by the stage tool). A row's own helpers
stay in its table's file.
"""

import os

import session as e2e
from rows import value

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




def write_host_file(path, text="bystander\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)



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



def checks(*each):
    """A row's check made of several."""
    def run(ctx, fail):
        for c in each:
            c(ctx, fail)
    return run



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



# A user without administrator rights who takes the single-instance guard's
# name before the program starts: as a mutex (no event can be made under
# that name) or as an event of their own account (stage_tool makes it owned
# by another user of the PC, which Wine allows). Neither is a run of the
# program: the run goes on and says why.
GUARD_NAME_MUTEX = ("the single-instance guard's name Orvanta.CleanUP is taken by an object this run can't use "
                    "(error 6): going on without the guard")
GUARD_NAME_OTHER = ("the single-instance guard's name Orvanta.CleanUP is held by another account "
                    "(owner S-1-5-21-1-2-3-1001): going on without the guard")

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


SHARED = "C:\\Shared"
