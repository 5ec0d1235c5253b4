#!/usr/bin/env python3
"""The layers point one way. The engine: emulator -> script -> control. The
companions: layoutcheck -> lsp -> report -> (sweep, check) -> session -> the
engine, and the page's engine (web/engine) on report. Only session/ includes
from script/, control/ or emulator/: it is the companions' one door into the
engine. Lists every include that points upwards or sideways.

Usage: layer-includes.py SOURCE_DIR
"""
import pathlib
import re
import sys

ENGINE = {"control", "script", "emulator"}
# Each folder and the folders it may include from (itself among them).
# platform/ is below everything and may be included by any of them.
ALLOWED = {
    "control": {"control"},
    "script": {"script", "control"},
    "emulator": ENGINE | {"platform"},
    "session": {"session", "platform"} | ENGINE,
    "check": {"check", "session", "platform"},
    "sweep": {"sweep", "session", "platform"},
    "report": {"report", "check", "sweep", "session", "platform"},
    "lsp": {"lsp", "report", "check", "sweep", "session", "platform"},
    "layoutcheck": {"layoutcheck", "lsp", "report", "check", "sweep", "session", "platform"},
    "web/engine": {"report", "check", "sweep", "session"},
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
