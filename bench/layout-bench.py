#!/usr/bin/env python3
"""Layout benchmark: the sweep of every seed with the train on its layout.

For each shipped example with its layout (examples/NAME.txt and
examples/NAME.layout.toml), every seed at -h 2:
- the sweep in-process (layout-bench), without the layout and with it,
  medians of --runs sweeps taken in turns, on one core (--jobs 1) and on
  all cores; their ratio;
- the whole `layoutcheck --layout F SCRIPT` process (reading, checks, the
  layout's comparison, the sweep and its report), median of --runs, on all
  cores.

Targets: the sweep with a layout within 10x the sweep without one, on one
core and on all; every whole process with --layout under 1 s.

Usage: bench/layout-bench.py [--build-dir build] [--runs 7]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = ["ato-reverse", "oval-crossing", "station-shuttle", "broken-never-home"]
RATIO_TARGET = 10.0
PROCESS_TARGET_S = 1.0


def process_s(cmd):
    """Wall time of one process; its status is that of a finished check (0 or 1)."""
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode not in (0, 1):
        sys.exit(f"layout-bench: {' '.join(cmd)} ended with status {done.returncode}")
    return elapsed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    subprocess.run(["cmake", "--build", str(build), "--target", "layout-bench", "layoutcheck"], check=True,
                   stdout=subprocess.DEVNULL)
    bench, layoutcheck = str(build / "layout-bench"), str(build / "layoutcheck")
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"cores allowed: {cores}, load average: {os.getloadavg()[0]:.1f}, medians of {args.runs}")
    pairs = []
    for name in EXAMPLES:
        pairs += [str(ROOT / "examples" / f"{name}.txt"), str(ROOT / "examples" / f"{name}.layout.toml")]
    sweeps = {}
    for jobs in ("1", "0"):
        out = subprocess.run([bench, "-j", jobs, "-n", str(args.runs), *pairs], check=True,
                             capture_output=True, text=True).stdout
        for line, name in zip(out.splitlines(), EXAMPLES):
            _, plain, timed = line.split()
            sweeps[(name, jobs)] = (float(plain), float(timed))
    header = ["example", "sweep ms, 1 core", "with layout", "ratio", "sweep ms, all cores", "with layout",
              "ratio", "layoutcheck --layout process ms"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    ok = True
    for name in EXAMPLES:
        script = str(ROOT / "examples" / f"{name}.txt")
        layout = str(ROOT / "examples" / f"{name}.layout.toml")
        whole = statistics.median(process_s([layoutcheck, "--layout", layout, script]) for _ in range(args.runs))
        ok = ok and whole < PROCESS_TARGET_S
        cells = [name]
        for jobs in ("1", "0"):
            plain, timed = sweeps[(name, jobs)]
            ratio = timed / max(plain, 1e-3)
            ok = ok and ratio <= RATIO_TARGET
            cells += [f"{plain:.2f}", f"{timed:.2f}", f"{ratio:.2f}"]
        cells.append(f"{whole * 1000:.1f}")
        print("| " + " | ".join(cells) + " |")
    print(f"targets: the sweep with a layout within {RATIO_TARGET:.0f}x the sweep without; "
          f"every process with --layout under {PROCESS_TARGET_S:.0f} s")
    print("all targets met" if ok else "some targets missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
