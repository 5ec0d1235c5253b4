#!/usr/bin/env python3
"""The case runner refuses what it does not know.

A misspelt section kind, section option or header key would otherwise be
skipped, and a case that checks nothing would pass. Each row below is a small
case file for tonepack's usage text; the correct one must pass, every
misspelling must fail with a message naming the line.

Usage: run-cases-test.py --bin-dir DIR
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

GOOD = """# tonepack without arguments prints its usage
program: tonepack
args:
status: 1
--- no-file out.bin
--- stdout
tonepack - Generates a sound EEPROM image file
Usage (Oneshot type): tonepack WAV FILE
Usage (Repeart type): tonepack WAV-START WAV-REPEAT WAV-END FILE
Example 1: tonepack chime.wav chime.bin
Example 2: tonepack bell-1.wav bell-2.wav bell-3.wav bell.bin
"""

# (name, text replaced, replacement, message expected in the report)
ROWS = [
    ("section kind", "--- no-file out.bin", "--- no-flie out.bin", "unknown section kind 'no-flie'"),
    ("expect-file", "--- no-file out.bin", "--- expect-flie out.bin", "unknown section kind 'expect-flie'"),
    ("section option", "--- stdout\n", "--- stdout escpaed\n", "unknown option 'escpaed'"),
    ("missing name", "--- no-file out.bin", "--- no-file", "'--- no-file' needs 1 name"),
    ("header key", "status: 1", "stauts: 1", "unknown header line 'stauts: 1'"),
    ("header line", "status: 1", "status 1", "unknown header line 'status 1'"),
    ("row key", "--- no-file out.bin", "--- row one\nargz: x\n--- no-file out.bin",
     "unknown header line 'argz: x'"),
]


def run(bin_dir, tmp, name, text):
    path = os.path.join(tmp, name + ".case")
    with open(path, "w") as f:
        f.write(text)
    return subprocess.run([sys.executable, os.path.join(HERE, "run-cases.py"), "--bin-dir", bin_dir,
                           path], capture_output=True, text=True, timeout=60)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    opts = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="run-cases-test-") as tmp:
        proc = run(opts.bin_dir, tmp, "good", GOOD)
        if proc.returncode != 0:
            failures.append("the correct case fails: %s" % proc.stdout)
        for name, old, new, message in ROWS:
            assert old in GOOD, name
            proc = run(opts.bin_dir, tmp, name.replace(" ", "-"), GOOD.replace(old, new, 1))
            if proc.returncode == 0:
                failures.append("%s: the runner passes it" % name)
            elif message not in proc.stdout:
                failures.append("%s: no %r in %r" % (name, message, proc.stdout))
    for f in failures:
        print(f)
    print("%d rows, %d failed" % (len(ROWS) + 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
