#!/usr/bin/env python3
"""layoutcheck's files for the tools people already use: for each shipped
example, `genhtml` turns the --lcov file into a page of the script and
`dot -Tsvg` renders the --dot graph; the tracefile's counts of lines and
jump sides agree with the sweep's own JSON report.

Usage: layoutcheck-files.py --bin-dir DIR
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    opts = parser.parse_args()
    layoutcheck = os.path.join(opts.bin_dir, "layoutcheck")
    missing = [tool for tool in ("genhtml", "dot") if shutil.which(tool) is None]
    if missing:
        # CI installs them (lcov, graphviz); a developer's machine may not.
        print("SKIP: %s not installed" % ", ".join(missing))
        return 0
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for script in sorted(glob.glob(os.path.join(REPO, "examples", "*.txt"))):
            name = os.path.basename(script)
            info = os.path.join(tmp, name + ".info")
            graph = os.path.join(tmp, name + ".dot")
            run = subprocess.run([layoutcheck, "--seeds", "0-999", "--lcov", info, "--dot", graph,
                                  script], capture_output=True, text=True)
            if run.returncode not in (0, 1) or run.stderr:
                print("FAIL %s: status %d\n%s" % (name, run.returncode, run.stderr))
                failures += 1
                continue
            report = subprocess.run([layoutcheck, "--seeds", "0-999", "--json", script],
                                    capture_output=True, text=True)
            sweep = json.loads(report.stdout)["files"][0]["sweep"]
            text = open(info).read()
            # DA:line,seeds against the sweep's own count for that line.
            counts = {int(m.group(1)): int(m.group(2))
                      for m in re.finditer(r"^DA:(\d+),(\d+)$", text, re.M)}
            lines = {entry["line"]: entry["seeds"] for entry in sweep.get("lines", [])}
            for line, seeds in lines.items():
                if line in counts and counts[line] != seeds:
                    print("FAIL %s: line %d ran in %d seeds, the tracefile says %d"
                          % (name, line, seeds, counts[line]))
                    failures += 1
            # BRDA:line,0,side,seeds: side 0 the jump taken, side 1 not taken.
            sides = {(int(m.group(1)), int(m.group(2))): m.group(3)
                     for m in re.finditer(r"^BRDA:(\d+),0,(\d),(\S+)$", text, re.M)}
            for jump in sweep.get("jumps", []):
                for side, key in ((0, "taken"), (1, "not_taken")):
                    found = sides.get((jump["line"], side))
                    if found not in (str(jump[key]), "-" if jump[key] == 0 else None):
                        print("FAIL %s: line %d %s in %d seeds, the tracefile says %s"
                              % (name, jump["line"], key, jump[key], found))
                        failures += 1
            html = os.path.join(tmp, name + "-html")
            page = subprocess.run(["genhtml", "--quiet", "--branch-coverage", "--output-directory",
                                   html, info], capture_output=True, text=True)
            if page.returncode != 0 or not glob.glob(os.path.join(html, "**", name + ".gcov.html"),
                                                     recursive=True):
                print("FAIL %s: genhtml: %s" % (name, page.stderr))
                failures += 1
            svg = subprocess.run(["dot", "-Tsvg", graph], capture_output=True, text=True)
            if svg.returncode != 0 or svg.stderr or "<svg" not in svg.stdout:
                print("FAIL %s: dot -Tsvg: %s" % (name, svg.stderr))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
