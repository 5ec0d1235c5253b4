#!/usr/bin/env python3
"""The engine's layers point one way: emulator -> script -> control. A file in
control/ includes nothing from script/ or emulator/, and a file in script/
nothing from emulator/. Lists every include that points upwards.

Usage: layer-includes.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Each layer and the folders below it that it may include from.
ALLOWED = {"control": {"control"}, "script": {"script", "control"}}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^/"]+)/')


def main():
    root = pathlib.Path(sys.argv[1])
    bad = []
    for layer, allowed in ALLOWED.items():
        for path in sorted((root / layer).iterdir()):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text().splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) not in allowed:
                    bad.append(f"{path.relative_to(root)}:{number}: includes {m.group(1)}/, a layer above {layer}/")
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
