#!/usr/bin/python3
# test-timeout: 1500
"""The version of the old main program (Lumivane.exe running outside the
install directory), against the real cleanup.exe: it is stopped exactly when
its version is older than 0.9.36.240 or can't be read (too long, binary).

usage: versions.py --list | <build dir> versions [<row>...]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rows  # noqa: E402
from rows import Row  # noqa: E402


ROWS = [
    # Lumivane.exe runs outside the install directory: stopped exactly
    # when the version is older than 0.9.36.240 or can't be read.
    Row("15 characters, newer", stage=["old-main-outside", "version", "1000.90.36.2400"],
        expect_kept={"lumivane"}, log_lacks=["Terminate Lumivane.exe"]),
    Row("16 characters, unreadable", stage=["old-main-outside", "version", "1000.90.36.24000"],
        log_has=["Terminate Lumivane.exe ok"]),
    Row("100 characters, unreadable", stage=["old-main-outside", "version", "1." + "0" * 98],
        log_has=["Terminate Lumivane.exe ok"]),
    Row("binary data, unreadable", stage=["old-main-outside", "version-bytes", "0102030405"],
        log_has=["Terminate Lumivane.exe ok"]),
    Row("0.9.4.0, older", stage=["old-main-outside", "version", "0.9.4.0"],
        log_has=["Terminate Lumivane.exe ok"]),
]


if __name__ == "__main__":
    sys.exit(rows.main("versions", ROWS))
