#!/usr/bin/env python3
"""layoutcheck against layoutrun on generated scripts, program to program.

Valid scripts are damaged a few bytes at a time (bytes that mean something
to the reader and some that mean nothing). For each: layoutrun's loading
passes accept it exactly when layoutcheck reports no error, and layoutcheck's
first error carries the FATAL ERROR line layoutrun printed. Every script
keeps ':0:' as its first line, so an accepted one comes home at once and
layoutrun -h 1 ends.

Usage: layoutcheck-property.py --bin-dir DIR [--count N] [--seed S]
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

BASES = [
    b":0:\n M 1;\n D 1 2;\n T 4 2;\n U;\n S 10;\n ? 1 5;\n J 0;\n:1:\n R 20 1 2 3;\n"
    b" X 10 5;\n A 3 1;\n Z 25;\n $ 0 3 1;\n# note\n J 1;\n/\n",
    b":0:\r\n\tM 1;\r\n:2:\r\n $ 2 4 0;\r\n J 0;\r\n/\r\n",
    b":0:\r M 0;\r ? 0 10;\r J 0;\r/\r",
    b":0:\n J0;\n",
]
DAMAGE = b" \t\x0b\n\r:;/#,.-+0123456789JMDTURXASZ?$jqx\xff\xc3"


def damage(script, rng):
    s = bytearray(script)
    for _ in range(rng.choice((0, 1, 1, 1, 2, 3))):
        at = rng.randint(4, len(s))  # line 1 stays ':0:'
        b = DAMAGE[rng.randrange(len(DAMAGE))]
        kind = rng.choice((0, 0, 0, 1, 1, 1, 2, 2, 2, 3))
        if kind == 0:
            s.insert(at, b)
        elif at < len(s):
            if kind == 1:
                del s[at]
            elif kind == 2:
                s[at] = b
            else:
                del s[at:]
    if rng.randrange(40) == 0:
        s += b"#" * 8200
    return bytes(s)


def unescape(text):
    out = bytearray()
    i = 0
    raw = text.encode("latin-1")
    while i < len(raw):
        if raw[i] == 0x5C and i + 1 < len(raw):
            c = chr(raw[i + 1])
            if c == "x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}[c]
            i += 2
            continue
        out.append(raw[i])
        i += 1
    return bytes(out)


def pass_report(out):
    """layoutrun's FATAL ERROR line from the loading passes, or None."""
    head = out.split(b"PASS 3: EXECITION...", 1)
    if len(head) == 2:
        return None
    at = head[0].find(b"FATAL ERROR")
    assert at >= 0, "layoutrun stopped in its passes without a FATAL ERROR line"
    return head[0][at:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1217)
    opts = ap.parse_args()
    layoutrun = os.path.join(opts.bin_dir, "layoutrun")
    layoutcheck = os.path.join(opts.bin_dir, "layoutcheck")
    rng = random.Random(opts.seed)
    failures = 0
    rejected = 0
    with tempfile.TemporaryDirectory(prefix="layoutcheck-property-") as tmp:
        paths = []
        for i in range(opts.count):
            path = os.path.join(tmp, "s%04d.txt" % i)
            with open(path, "wb") as f:
                f.write(damage(BASES[i % len(BASES)], rng))
            paths.append(path)
        check = subprocess.run([layoutcheck, "--json"] + paths, stdout=subprocess.PIPE, timeout=300)
        report = json.loads(check.stdout)
        files = {f["file"]: f for f in report["files"]}
        found = False
        for path in paths:
            run = subprocess.run([layoutrun, "-r", "0", "-h", "1", path], stdout=subprocess.PIPE,
                                 timeout=30)
            want = pass_report(run.stdout)
            got = files[path]
            # The loading passes' errors; the sweep's findings ("finding") come after.
            errors = [d for d in got["diagnostics"] if d["severity"] == "error" and "pass" in d]
            found = found or any("finding" in d for d in got["diagnostics"])
            problem = None
            if want is None and errors:
                problem = "layoutrun accepts it, layoutcheck reports %s" % errors[0]["controller"]
            elif want is not None:
                rejected += 1
                if not errors:
                    problem = "layoutrun stops with %r, layoutcheck reports no error" % want
                elif unescape(errors[0]["controller"]) + b"\n" != want:
                    problem = "layoutrun stops with %r, layoutcheck first reports %r" % (
                        want, errors[0]["controller"])
            if problem:
                failures += 1
                with open(path, "rb") as f:
                    print("%s: %s\n  script: %r" % (os.path.basename(path), problem, f.read()[:200]))
        want_status = 1 if rejected or found else 0
        if check.returncode != want_status:
            print("layoutcheck exit status %d, expected %d" % (check.returncode, want_status))
            failures += 1
    print("%d scripts, %d rejected by layoutrun, %d failures" % (opts.count, rejected, failures))
    if rejected < opts.count // 4:
        print("too few rejected scripts for the comparison to mean much")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
