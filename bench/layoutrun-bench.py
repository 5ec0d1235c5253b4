#!/usr/bin/env python3
"""Trace throughput and memory of layoutrun on a long built-in run.

Times `layoutrun -r 7 -h H -reverse | cat >/dev/null` against `cat` passing
the very same trace bytes into the same kind of pipe, median of several runs,
and reports the ratio. Then compares peak memory for a short and a long run
(needs GNU time, Debian package "time").

Usage: bench/layoutrun-bench.py [BUILD_DIR] [--homes H] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True)
    return time.perf_counter() - start


def peak_kib(args):
    """Peak resident set of one run, in KiB (output discarded), from GNU time."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--homes", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=7)
    opts = ap.parse_args()
    exe = os.path.abspath(os.path.join(opts.build, "layoutrun"))
    run = "%s -r 7 -h %d -reverse" % (exe, opts.homes)

    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "trace.txt")
        subprocess.run("%s > %s" % (run, trace), shell=True, check=True)
        size = os.path.getsize(trace)
        ours, ref = [], []
        for _ in range(opts.runs):
            ours.append(timed("%s | cat > /dev/null" % run))
            ref.append(timed("cat %s | cat > /dev/null" % trace))
    t_ours, t_ref = statistics.median(ours), statistics.median(ref)
    print("trace: %d bytes (%.1f MiB), H=%d" % (size, size / 2**20, opts.homes))
    print("layoutrun | cat : median %.3f s" % t_ours)
    print("cat trace | cat : median %.3f s" % t_ref)
    print("ratio           : %.2f (target: at most 3)" % (t_ours / t_ref))

    small = peak_kib([exe, "-r", "7", "-h", "1000", "-reverse"])
    large = peak_kib([exe, "-r", "7", "-h", str(opts.homes), "-reverse"])
    print("peak memory     : %d KiB at H=1000, %d KiB at H=%d" % (small, large, opts.homes))


if __name__ == "__main__":
    main()
