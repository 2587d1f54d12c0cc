#!/usr/bin/python3
# test-timeout: 1500
"""Protected folders named as the install directory, against the real
cleanup.exe: each of the system's and the user's folders in another
spelling (its 8.3 name, a trailing dot, trailing backslashes, another case),
folders below a protected tree, and folders above one where redirection or
a folder link put it. Each stays whole, with a bystander's file in it, and
an ERROR line names it.

usage: protected_folders.py --list | <build dir> protected_folders [<row>...]
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
import session as e2e  # noqa: E402
from fixtures import checks, files_in, refused, steps, tool_step, write_host_file  # noqa: E402
from rows import Row  # noqa: E402


OTHER_SID = "S-1-5-21-1111-2222-3333-1001"
OTHER_PROFILE = "C:\\users\\othello"
DATA = "C:\\Data"
REDIRECTED_DOCS = DATA + "\\Docs"
LINKED_DATA = "C:\\Data2"
DOCS_LINK = "C:\\links\\docs"  # a folder link to LINKED_DATA\Docs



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
        rows.append(Row("%s (%s)" % (name, spelling.__name__), programs=False, record=spelling(name),
                        expect_kept={"dir"}, log_has=["remove app dir failed"],
                        error_names=(lambda f, sp: lambda ctx: [f(ctx), sp(ctx)])(folder, spelling(name)),
                        protect=[folder], prepare=(lambda f: lambda ctx: write_host_file(
                            os.path.join(ctx.unix(f(ctx)), "bystander-in-protected.txt")))(folder),
                        check=spelled_otherwise(folder, spelling(name))))
    return rows + tree_rows()



def tree_rows():
    """Folders below a protected tree, and above a redirected one: the Windows
    folder's own sub-folders, the user's pictures, another user's documents
    (a profile of ProfileList), and a folder above the documents where folder
    redirection put them, or where a folder link leads."""
    other_docs = OTHER_PROFILE + "\\Documents"
    return [
        Row("below the Windows folder (inf)", programs=False, record="C:\\Windows\\inf", expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=["C:\\windows\\inf"], prepare=files_in("C:\\windows\\inf"),
            check=refused("it lies inside the protected folder")),
        Row("pictures", programs=False, record=lambda ctx: ctx.long("pictures"), expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=[lambda ctx: ctx.long("pictures")],
            prepare=files_in(lambda ctx: ctx.long("pictures")), check=refused("protected folder")),
        Row("another profile's documents", programs=False, record=other_docs, expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=[OTHER_PROFILE],
            prepare=steps(files_in(other_docs), tool_step("profile", OTHER_SID, OTHER_PROFILE)),
            cleanup=tool_step("profile", OTHER_SID, ""), check=refused("it lies inside the protected folder")),
        Row("above the redirected documents", programs=False, record=DATA, expect_kept={"dir"},
            log_has=["remove app dir failed"], protect=[DATA],
            prepare=steps(files_in(REDIRECTED_DOCS), tool_step("shell-folder", "Personal", REDIRECTED_DOCS)),
            cleanup=tool_step("shell-folder", "Personal", lambda ctx: ctx.long("documents")),
            check=refused("it holds the protected folder")),
        # Documents reached through a folder link: their real place counts.
        # The documents folder itself replaced by a relative folder link into
        # the install record's folder, its shell-folder value left at the
        # default: the deletion meets the documents by their identity.
        Row("documents a relative folder link into the install directory", programs=False, record=DATA,
            expect_kept={"dir"}, protect=[LINKED_DOCS], prepare=docs_relative_link, cleanup=drop_docs_relative_link,
            check=checks(documents_intact, refused("protected folder"))),
        Row("above the documents' real place (a folder link)", programs=False, record=LINKED_DATA,
            expect_kept={"dir"}, log_has=["remove app dir failed"], protect=[LINKED_DATA],
            prepare=steps(files_in(LINKED_DATA + "\\Docs"), docs_link,
                          tool_step("shell-folder", "Personal", DOCS_LINK)),
            cleanup=steps(tool_step("shell-folder", "Personal", lambda ctx: ctx.long("documents")), drop_docs_link),
            check=refused("it holds the protected folder")),
    ]



ROWS = protected_rows()


if __name__ == "__main__":
    sys.exit(rows.main("protected_folders", ROWS))
