#!/usr/bin/env python3
"""Trace throughput and memory of layoutrun on a long built-in run.

Times `layoutrun -r 7 -h H -reverse | cat >/dev/null` against `cat` passing
the very same trace bytes into the same kind of pipe, median of several runs,
and reports the ratio. With --baseline, a second build (for instance of the
commit before a change) runs in the same rounds, so both ratios come from one
run of the script. Then compares peak memory for a short and a long run
(needs GNU time, Debian package "time").

Usage: bench/layoutrun-bench.py [BUILD_DIR] [--baseline BUILD_DIR] [--homes H] [--runs N]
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
    ap.add_argument("--baseline", help="build directory of the layoutrun to compare with")
    opts = ap.parse_args()
    exe = os.path.abspath(os.path.join(opts.build, "layoutrun"))
    run = "%s -r 7 -h %d -reverse" % (exe, opts.homes)
    base_run = None
    if opts.baseline:
        base_exe = os.path.abspath(os.path.join(opts.baseline, "layoutrun"))
        base_run = "%s -r 7 -h %d -reverse" % (base_exe, opts.homes)

    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "trace.txt")
        subprocess.run("%s > %s" % (run, trace), shell=True, check=True)
        size = os.path.getsize(trace)
        if base_run:
            base_trace = os.path.join(tmp, "base.txt")
            subprocess.run("%s > %s" % (base_run, base_trace), shell=True, check=True)
            with open(trace, "rb") as a, open(base_trace, "rb") as b:
                if a.read() != b.read():
                    raise SystemExit("the baseline prints a different trace")
        ours, ref, base = [], [], []
        for _ in range(opts.runs):
            ours.append(timed("%s | cat > /dev/null" % run))
            ref.append(timed("cat %s | cat > /dev/null" % trace))
            if base_run:
                base.append(timed("%s | cat > /dev/null" % base_run))
    t_ours, t_ref = statistics.median(ours), statistics.median(ref)
    print("trace: %d bytes (%.1f MiB), H=%d" % (size, size / 2**20, opts.homes))
    print("layoutrun | cat : median %.3f s" % t_ours)
    print("cat trace | cat : median %.3f s" % t_ref)
    print("ratio           : %.2f (target: at most 2)" % (t_ours / t_ref))
    if base_run:
        t_base = statistics.median(base)
        print("baseline | cat  : median %.3f s, ratio %.2f; this build / baseline: %.2f"
              % (t_base, t_base / t_ref, t_ours / t_base))

    small = peak_kib([exe, "-r", "7", "-h", "1000", "-reverse"])
    large = peak_kib([exe, "-r", "7", "-h", str(opts.homes), "-reverse"])
    print("peak memory     : %d KiB at H=1000, %d KiB at H=%d" % (small, large, opts.homes))


if __name__ == "__main__":
    main()
