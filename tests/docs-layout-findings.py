#!/usr/bin/env python3
"""The examples of docs/layout-file.md are what layoutcheck really prints.

Each example is a fenced block whose first line is `$ layoutcheck ARGS`,
followed by the output the guide shows; the HTML comment just before it names
the case file its fixtures come from, the fixtures, and the exit status:

    <!-- example: layout-findings.case line.toml line-buffer.txt; status 1 -->

The fixtures are taken from that case file under tests/cases/layoutcheck, so
the guide and the case table share one copy of each. Every `$ layoutcheck`
block of the guide must carry such a comment.

Usage: docs-layout-findings.py --bin-dir DIR
"""

import argparse
import importlib.util
import os
import re
import shlex
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GUIDE = os.path.join(REPO, "docs", "layout-file.md")
CASES = os.path.join(REPO, "tests", "cases", "layoutcheck")

_spec = importlib.util.spec_from_file_location(
    "run_cases", os.path.join(REPO, "tests", "run-cases.py"))
run_cases = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(run_cases)

COMMENT = re.compile(r"^<!-- example: (\S+\.case)((?: \S+)+); status (\d+) -->$")


def examples(text):
    """(line number, case file, fixtures, status, command, output) of each example."""
    lines = text.split("\n")
    found, problems = [], []
    for i, line in enumerate(lines):
        opens = line.startswith("```") and i + 1 < len(lines) and lines[i + 1].startswith("$ layoutcheck")
        if not opens:
            continue
        match = COMMENT.match(lines[i - 1]) if i > 0 else None
        if match is None:
            problems.append("%d: a layoutcheck example without its '<!-- example: ... -->'" % (i + 1))
            continue
        end = lines.index("```", i + 1)
        found.append((i + 1, match.group(1), match.group(2).split(), int(match.group(3)),
                      lines[i + 1][2:], "".join(l + "\n" for l in lines[i + 2:end])))
    return found, problems


def fixtures(case_name):
    """The '--- file' fixtures of a case file, by name."""
    _, sections = run_cases.parse_case(os.path.join(CASES, case_name))
    return {sec.words[0]: run_cases.section_bytes(sec, sec.words[1:])
            for sec in sections if sec.kind == "file"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    opts = parser.parse_args()
    with open(GUIDE, encoding="utf-8") as f:
        found, failures = examples(f.read())
    if not found:
        failures.append("no examples found in %s" % GUIDE)
    for line, case_name, names, status, command, shown in found:
        args = shlex.split(command)[1:]
        files = fixtures(case_name)
        with tempfile.TemporaryDirectory() as tmp:
            for name in names:
                if name not in files:
                    failures.append("%d: %s has no fixture %s" % (line, case_name, name))
                    continue
                with open(os.path.join(tmp, name), "wb") as out:
                    out.write(files[name])
            ran = subprocess.run([os.path.join(os.path.abspath(opts.bin_dir), "layoutcheck")] + args, cwd=tmp,
                                 capture_output=True, text=True, timeout=300)
        got = ran.stdout + ran.stderr
        if got != shown:
            failures.append("%d: `%s` prints\n%s\nwhere the guide shows\n%s" % (line, command, got, shown))
        if ran.returncode != status:
            failures.append("%d: `%s` ends with status %d, the guide says %d"
                            % (line, command, ran.returncode, status))
    for failure in failures:
        print("FAIL " + failure)
    print("%d examples, %d failures" % (len(found), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
