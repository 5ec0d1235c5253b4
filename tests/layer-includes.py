#!/usr/bin/env python3
"""The layers point one way. The engine: emulator -> script -> control. The
companions: layoutcheck -> lsp -> report -> (sweep, check) -> session -> the
engine, and the page's engine (web/engine) on report and layout; the layout file's
reader (layout) stands on session, and layoutcheck and lsp use it. Only session/ includes
from script/, control/ or emulator/: it is the companions' one door into the
engine. Lists every include that points upwards or sideways.

Usage: layer-includes.py SOURCE_DIR
"""
import pathlib
import re
import sys

ENGINE = {"control", "script", "emulator"}
# Each folder and the folders it may include from (itself among them).
# platform/ and failure/ are below everything and may be included by any of them.
ALLOWED = {
    "control": {"control"},
    "script": {"script", "control"},
    "emulator": ENGINE | {"platform", "failure"},
    "session": {"session", "platform", "failure"} | ENGINE,
    "check": {"check", "session", "platform", "failure"},
    "sweep": {"sweep", "session", "platform", "failure"},
    "report": {"report", "check", "sweep", "session", "platform", "failure"},
    "lsp": {"lsp", "layout", "report", "check", "sweep", "session", "platform", "failure"},
    "layoutcheck": {"layoutcheck", "layout", "lsp", "report", "check", "sweep", "session", "platform", "failure"},
    "failure": {"failure"},
    "layout": {"layout", "session", "platform", "failure"},
    "web/engine": {"report", "check", "sweep", "session", "layout"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)/[^/"]+"')


def problems(root):
    bad = []
    for layer, allowed in ALLOWED.items():
        for path in sorted((root / layer).iterdir()):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text().splitlines(), 1):
                m = INCLUDE.match(line)
                if not m or m.group(1) in allowed:
                    continue
                folder = m.group(1)
                if folder in ENGINE and layer not in ENGINE:
                    why = "the engine, which only session/ includes"
                else:
                    why = f"a folder {layer}/ does not build on"
                bad.append(f"{path.relative_to(root)}:{number}: includes {folder}/, {why}")
    return bad


def main():
    bad = problems(pathlib.Path(sys.argv[1]))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
