#!/usr/bin/env python3
"""Fails when a source file includes across the layers of the tree.

    check_layers.py SOURCE_ROOT QT_INCLUDE_DIR...

- src/engine/ is plain C++: no Qt header at all.
- Only src/platform/ talks to the operating system's services: X11, XCB, PulseAudio,
  libsecret, evdev/uinput.
- Qt Widgets and Qt Gui headers only in src/app/, src/<subsystem>/views/ and src/platform/.
- The account service (server/) uses no Qt at all.
- src/core/ and src/engine/ are the bottom of the tree: they include no header of another
  folder of src/. src/dictation/ (the controller and the interfaces it drives) and src/ui/
  (the kit every window draws with) stand on src/core/ alone.
- The windows are features apart: a folder's views/ are its own, and the rooms that are only
  windows (the overlay, the tray, the settings, the walkthrough) are included by nothing but
  themselves and src/app/, which puts the program together and is included by nothing.
  Only the key's panels (src/hotkey/views/) are shared between windows.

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


BOTTOM = {"engine": set(), "core": set(), "dictation": {"core"}, "ui": {"core"}}
WINDOW_ROOMS = {"overlay", "tray", "settings", "onboarding"}
# The key's panel and help are shown by every window that sets or explains the key.
SHARED_VIEWS = {"hotkey"}


def room_faults(parts, header, target):
    """Faults of src/<parts[1]>/ including a header of the other folder `target`."""
    here = parts[1]
    if here in BOTTOM and target not in BOTTOM[here]:
        allowed = ", ".join(f"src/{name}/" for name in sorted(BOTTOM[here])) or "nothing"
        return [f"src/{here}/ depends on {allowed} only"]
    if here == "app":
        return []
    if target == "app":
        return ["src/app/ puts the program together; nothing includes it"]
    if "/views/" in header and target not in SHARED_VIEWS:
        return [f"src/{target}/views/ are that window's own; src/app/ hands them in"]
    if target in WINDOW_ROOMS:
        return [f"src/{target}/ is a window; only src/app/ includes it"]
    return []


def layer_faults(relative, header, gui_headers, src_folders):
    parts = relative.parts
    faults = []
    first = header.split("/")[0]
    includes_src = parts[0] == "src" and "/" in header and first in src_folders
    own = includes_src and first == parts[1]
    if includes_src and not own:
        faults.extend(room_faults(parts, header, first))
    if parts[:2] == ("src", "engine") and is_qt(header):
        faults.append("the engine is plain C++ and includes no Qt")
    if parts[0] == "server" and is_qt(header):
        faults.append("the account service includes no Qt")
    if parts[:2] != ("src", "platform") and header.startswith(OS_SERVICE_PREFIXES):
        faults.append("only src/platform/ includes the operating system's services")
    may_draw = (parts[:2] in (("src", "app"), ("src", "platform"), ("src", "ui"))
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
