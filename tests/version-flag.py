#!/usr/bin/env python3
"""PROGRAM --version prints "PROGRAM VERSION" and a line end, status 0, where
VERSION is the version of this build as the generated header has it.

Usage: version-flag.py --bin-dir DIR --version-header FILE PROGRAM...
"""

import argparse
import os
import re
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--version-header", required=True)
    ap.add_argument("programs", nargs="+")
    opts = ap.parse_args()
    with open(opts.version_header) as f:
        found = re.search(r'^#define TOOLS_VERSION "([^"]+)"$', f.read(), re.M)
    if not found:
        print("%s: no TOOLS_VERSION" % opts.version_header)
        return 1
    ok = True
    for program in opts.programs:
        exe = os.path.join(os.path.abspath(opts.bin_dir), program)
        proc = subprocess.run([exe, "--version"], capture_output=True, stdin=subprocess.DEVNULL)
        want = ("%s %s\n" % (program, found.group(1))).encode()
        if (proc.returncode, proc.stdout, proc.stderr) != (0, want, b""):
            print("%s --version: status %d, stdout %r, stderr %r; expected status 0, stdout %r"
                  % (program, proc.returncode, proc.stdout, proc.stderr, want))
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
