#!/usr/bin/python3
"""Checks what a built cleanup.exe tells Windows about itself.

    /usr/bin/python3 tools/check_release.py <cleanup.exe> <source root> [<folder> ...]

- The version resource: fixed part and both string blocks (English 040904B0,
  Simplified Chinese 080404B0) with the maker, product, description, names,
  copyright and the version of the CMake project, and the translation list
  naming both blocks.
- The manifest: administrator rights, the five supported-system entries
  (Vista, 7, 8, 8.1, 10/11), the scale awareness (per monitor, v2 where
  offered; system-wide on Vista and 7) and no dependency (no common
  controls 6).
- The PE header carries no link time, and the file holds none of the folders
  given (the source and build folders), in narrow or wide characters.
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
# The scale settings' namespaces, known by their dated path (Windows reads
# dpiAware in the 2005 one, dpiAwareness in the 2016 one).
SMI_2005 = "/SMI/2005/WindowsSettings}"
SMI_2016 = "/SMI/2016/WindowsSettings}"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def project_version(root):
    text = open(root + "/CMakeLists.txt", encoding="utf-8").read()
    found = re.search(r"project\(cleanup VERSION (\d+)\.(\d+)\.(\d+)\.(\d+)", text)
    return tuple(int(v) for v in found.groups()) if found else None


def resource(pe, kind, ident):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for name in entry.directory.entries:
            if name.id == ident:
                data = name.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size), name.directory.entries[0].id
    return None, None


def check_version(pe, version):
    text = "%d.%d.%d.%d" % version
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    if not check(fixed is not None, "a version resource"):
        return
    got = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
           fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    check(got == version, "FILEVERSION %s, the project's %s" % (got, version))
    got = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
           fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    check(got == version, "PRODUCTVERSION %s, the project's %s" % (got, version))
    check(fixed.FileFlags == 0, "no debug, pre-release, patched or private build flag")
    check(fixed.FileOS == 0x40004 and fixed.FileType == 1, "an application for 32-bit Windows")
    common = {"CompanyName": "Tavrin", "ProductName": "Orvanta", "InternalName": "cleanup",
              "OriginalFilename": "cleanup.exe", "FileVersion": text, "ProductVersion": text,
              "LegalCopyright": "Copyright (C) 2026 Tavrin"}
    want = {"040904B0": dict(common, FileDescription="Orvanta Uninstaller"),
            "080404B0": dict(common, FileDescription="奥万塔卸载程序")}
    blocks = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                blocks[table.LangID.decode().upper()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    check(sorted(blocks) == sorted(want), "string blocks %s" % sorted(blocks))
    for lang, strings in want.items():
        check(blocks.get(lang) == strings, "block %s: %s" % (lang, blocks.get(lang)))
    # The translation list (pefile keeps only its last pair): the raw value.
    raw, _ = resource(pe, 16, 1)
    pairs = struct.pack("<HHHH", 0x0409, 1200, 0x0804, 1200)
    check(raw is not None and ("Translation".encode("utf-16-le") in raw) and pairs in raw,
          "Translation names 0409 and 0804, both Unicode (1200)")


def check_manifest(pe):
    raw, language = resource(pe, 24, 1)
    if not check(raw is not None, "a manifest (RT_MANIFEST 1)"):
        return
    root = ET.fromstring(raw)
    check(root.tag == ASM_V1 + "assembly" and root.get("manifestVersion") == "1.0", "an asm.v1 assembly")
    levels = root.findall(".//%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel" %
                          (ASM_V3, ASM_V3, ASM_V3, ASM_V3))
    check([(e.get("level"), e.get("uiAccess")) for e in levels] == [("requireAdministrator", "false")],
          "requireAdministrator, uiAccess false")
    ids = [e.get("Id") for e in root.findall("%scompatibility/%sapplication/%ssupportedOS" %
                                             (COMPAT, COMPAT, COMPAT))]
    check(sorted(ids) == sorted(SUPPORTED_OS), "supportedOS Vista, 7, 8, 8.1, 10/11: %s" % ids)
    # The scale awareness: per monitor (v2 where offered) for Windows 10,
    # per monitor on 8.1 and system-wide on Vista and 7 ("true/pm").
    settings = root.findall("%sapplication/%swindowsSettings" % (ASM_V3, ASM_V3))
    aware = [e.text for s in settings for e in s if e.tag.endswith(SMI_2005 + "dpiAware")]
    awareness = [e.text for s in settings for e in s if e.tag.endswith(SMI_2016 + "dpiAwareness")]
    check(aware == ["true/pm"] and awareness == ["PerMonitorV2, PerMonitor"],
          "scale awareness: dpiAware true/pm, dpiAwareness PerMonitorV2, PerMonitor (%s, %s)" % (aware, awareness))
    tags = sorted({e.tag.split("}")[1] for e in root.iter()})
    check(tags == ["application", "assembly", "compatibility", "dpiAware", "dpiAwareness",
                   "requestedExecutionLevel", "requestedPrivileges", "security", "supportedOS", "trustInfo",
                   "windowsSettings"],
          "nothing else in the manifest (no dependency, no other setting): %s" % tags)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    exe, root = argv[1], argv[2]
    pe = pefile.PE(exe)
    version = project_version(root)
    if check(version is not None, "CMakeLists.txt: project(cleanup VERSION a.b.c.d)"):
        check_version(pe, version)
    check_manifest(pe)
    check(pe.FILE_HEADER.TimeDateStamp == 0, "link time 0 (got %d)" % pe.FILE_HEADER.TimeDateStamp)
    data = open(exe, "rb").read()
    for folder in argv[2:]:
        folder = folder.rstrip("/")
        for form in (folder.encode(), folder.encode("utf-16-le")):
            check(form not in data, "the file names the folder %s" % folder)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("check_release: %s: version %s, Tavrin / Orvanta in English and Chinese, requireAdministrator, "
              "Vista to 11 declared, no link time, no build folder" % (exe, ".".join(map(str, version))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
