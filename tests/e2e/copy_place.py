#!/usr/bin/python3
# test-timeout: 1500
"""Where the relocated copy goes: APPDATA as the program sees it, started
from inside the install directory (where relocation reads it), against the
real cleanup.exe. A copy is made and run only in an absolute, existing
folder whose path leaves room for the copy's; otherwise the run goes on in
place. The product's data stays where it was staged, under the real
APPDATA, unless the row stages it elsewhere.

usage: copy_place.py --list | <build dir> copy_place [<row>...]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
from fixtures import both, make_folder, no_copy_anywhere, one_copy_at, padded, refused  # noqa: E402
from rows import Row  # noqa: E402


# The exact boundary (236 characters fit the copy's path, 237 do not) is
# the relocation's own rows (native relocation_rules_test, win
# relocate_test); here, the whole run from the longest copy's path there is,
# and from a path far too long.
AD236 = padded("C:\\scratch\\appdata", 236)
AD300 = padded("C:\\scratch\\appdata", 300)

ROWS = [
    Row("missing", inside=True, unset=["APPDATA"], cwd="C:\\", expect_kept={"appdata"}, either={"dir"},
        log_has=["remove temp data failed"], check=no_copy_anywhere),
    Row("relative", inside=True, env={"APPDATA": "Roaming"}, cwd="C:\\", expect_kept={"appdata"},
        either={"dir"}, log_has=["remove temp data failed"], check=no_copy_anywhere),
    Row("236 characters, the longest path a copy fits in", inside=True, env={"APPDATA": AD236}, cwd="C:\\",
        expect_kept={"appdata"}, prepare=make_folder(AD236), check=one_copy_at(AD236),
        log_has=["remove temp data failed"]),
    Row("300 characters", inside=True, env={"APPDATA": AD300}, cwd="C:\\", expect_kept={"appdata"},
        either={"dir"}, prepare=make_folder(AD300), log_has=["remove temp data failed"],
        check=no_copy_anywhere),
    # Documents as APPDATA: nothing below the documents is a product's data,
    # so the product's folder there stays, refused, with all the rest of them.
    Row("a protected folder (Documents)", inside=True, env={"APPDATA": lambda ctx: ctx.long("documents")},
        cwd="C:\\", stage=lambda ctx: ["appdata", ctx.long("documents")], expect_kept={"appdata"},
        protect=[lambda ctx: ctx.long("documents")], check=both(
            one_copy_at(lambda ctx: ctx.long("documents")), refused("it lies inside the protected folder")),
        log_has=["remove temp data failed"]),
]


if __name__ == "__main__":
    sys.exit(rows.main("copy_place", ROWS))
