#!/usr/bin/env python3
"""Fails when a source file includes across the layers of the tree.

    check_layers.py SOURCE_ROOT QT_INCLUDE_DIR...

- src/engine/ is plain C++: no Qt header at all.
- Only src/platform/ talks to the operating system's services: X11, XCB, PulseAudio,
  libsecret, evdev/uinput.
- Qt Widgets and Qt Gui headers only in src/app/, src/<subsystem>/views/ and src/platform/.
- The account service (server/) uses no Qt at all.
- src/core/ (outside its views) and src/engine/ are the bottom of the tree: they include no
  header of another folder of src/.

The Qt include directories (from the Qt6::Gui and Qt6::Widgets targets) say which header
names belong to Qt Gui and Qt Widgets, so a new class name needs no edit here.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}
OS_SERVICE_PREFIXES = ("X11/", "xcb/", "pulse/", "libsecret/", "libevdev", "linux/input",
                       "linux/uinput")


def gui_header_names(include_dirs):
    names = set()
    for directory in include_dirs:
        path = pathlib.Path(directory)
        if path.name in ("QtGui", "QtWidgets") and path.is_dir():
            names.update(entry.name for entry in path.iterdir())
            names.update(f"{path.name}/{entry.name}" for entry in path.iterdir())
            names.add(path.name)
    return names


def is_qt(header):
    return re.match(r"^Qt[A-Za-z]*/", header) or re.match(r"^Q[A-Z][A-Za-z]*$", header)


def layer_faults(relative, header, gui_headers, src_folders):
    parts = relative.parts
    faults = []
    is_bottom = parts[:2] == ("src", "engine") or (
        parts[:2] == ("src", "core") and "views" not in parts)
    first = header.split("/")[0]
    if is_bottom and "/" in header and first in src_folders and first != parts[1]:
        faults.append(f"src/{parts[1]}/ depends on nothing above it")
    if parts[:2] == ("src", "engine") and is_qt(header):
        faults.append("the engine is plain C++ and includes no Qt")
    if parts[0] == "server" and is_qt(header):
        faults.append("the account service includes no Qt")
    if parts[:2] != ("src", "platform") and header.startswith(OS_SERVICE_PREFIXES):
        faults.append("only src/platform/ includes the operating system's services")
    may_draw = (parts[:2] in (("src", "app"), ("src", "platform"))
                or (len(parts) > 3 and parts[0] == "src" and parts[2] == "views"))
    if parts[0] in ("src", "server") and not may_draw and header in gui_headers:
        faults.append("Qt Gui and Widgets headers belong to src/app, src/*/views or src/platform")
    return faults


def main():
    root = pathlib.Path(sys.argv[1])
    gui_headers = gui_header_names(sys.argv[2:])
    if not gui_headers:
        print("no QtGui or QtWidgets include directory among the arguments", file=sys.stderr)
        return 2
    src_folders = {entry.name for entry in (root / "src").iterdir() if entry.is_dir()}
    found = 0
    for top in ("src", "server"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root)
            for header in INCLUDE.findall(path.read_text(errors="replace")):
                for fault in layer_faults(relative, header, gui_headers, src_folders):
                    print(f"{relative}: includes <{header}>: {fault}")
                    found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
