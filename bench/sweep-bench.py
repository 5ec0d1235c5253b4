#!/usr/bin/env python3
"""Sweep benchmark: every seed of each shipped example at -h 2, measured in one run.

Figures (medians of several runs, as ratios):
- the sweep on all cores against one layoutrun process per seed over all cores
  (xargs -P nproc; timed on --ref-seeds seeds and scaled to 65,535): target <= 1/500;
- the sweep on all cores against the sweep on one thread: target >= 0.6 x cores
  (each the median of --runs sweeps in a process, then the median over
  --processes processes; the first sweep of a process, which starts the
  threads and touches fresh memory, is shown apart);
- a script whose every seed ends in a loop drawing all 65,535 random values,
  against the sweep of ato-reverse.txt: target <= 10;
- peak memory of a sweep of 65,535 seeds against one of 1,000 seeds, per seed.

Usage: bench/sweep-bench.py [--build-dir build] [--ref-seeds 2000] [--runs 7] [--processes 5]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = ["ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt"]
# After the first home visit every seed spins in a '$' loop that never passes
# label 0 and draws a value each time round.
SPIN = ":0:\n M 1;\n:1:\n $ 2 1 1;\n J 1;\n:2:\n J 1;\n/\n"


def sweep_ms(bench, script, jobs, runs, seeds=None, homes=2):
    """Median wall time of one sweep in milliseconds over `runs` sweeps in one process."""
    cmd = [str(bench), "-j", str(jobs), "-h", str(homes), "-n", str(runs)]
    if seeds is not None:
        cmd += ["-s", seeds]
    out = subprocess.run(cmd + [str(script)], check=True, capture_output=True, text=True).stdout
    return float(out.split()[1])


def sweep_pair_ms(bench, script, jobs_a, jobs_b, runs, processes, homes=2):
    """Medians over several processes of sweep_ms with jobs_a and with jobs_b.

    The two take turns, a process each, so that both see the same moments of
    a machine shared with other work; a process's speed also depends on where
    its memory lands, which several processes average out."""
    a, b = [], []
    for _ in range(processes):
        a.append(sweep_ms(bench, script, jobs_a, runs, homes=homes))
        b.append(sweep_ms(bench, script, jobs_b, runs, homes=homes))
    return statistics.median(a), statistics.median(b)


def reference_s(layoutrun, script, seeds, jobs):
    """Seconds for one layoutrun process per seed, `seeds` seeds over `jobs` processes."""
    seed_list = "\n".join(str(s) for s in range(seeds)) + "\n"
    start = time.perf_counter()
    subprocess.run(["xargs", "-P", str(jobs), "-I{}", str(layoutrun), "-r", "{}", "-h", "2", str(script)],
                   input=seed_list, check=True, text=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_kib(bench, script, seeds):
    # In a process of its own: ru_maxrss of children is that of the largest child.
    out = subprocess.run([sys.executable, "-c",
                          "import resource,subprocess,sys;"
                          "subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL);"
                          "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)",
                          str(bench), "-j", "1", "-n", "1", "-s", seeds, str(script)],
                         check=True, capture_output=True, text=True).stdout
    return int(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--ref-seeds", type=int, default=2000)
    ap.add_argument("--runs", type=int, default=7, help="sweeps per process")
    ap.add_argument("--processes", type=int, default=5, help="processes per figure")
    args = ap.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    subprocess.run(["cmake", "--build", str(build), "--target", "sweep-bench", "layoutrun"], check=True,
                   stdout=subprocess.DEVNULL)
    bench, layoutrun = build / "sweep-bench", build / "layoutrun"
    cores = os.cpu_count() or 1
    print(f"cores: {cores}, load average: {os.getloadavg()[0]:.1f}")

    ok = True
    ato_all = None
    for name in EXAMPLES:
        script = ROOT / "examples" / name
        all_cores, one = sweep_pair_ms(bench, script, cores, 1, args.runs, args.processes)
        # For information: the first sweep of a fresh process, which also
        # starts the threads and touches its memory for the first time.
        cold_all, cold_one = sweep_pair_ms(bench, script, cores, 1, 1, args.processes)
        ref = reference_s(layoutrun, script, args.ref_seeds, cores) * 65535 / args.ref_seeds
        if name == "ato-reverse.txt":
            ato_all = all_cores
        ratio_ref = all_cores / 1000 / ref
        speedup = one / all_cores
        print(f"{name}: sweep {all_cores:.2f} ms on {cores} threads, {one:.2f} ms on 1; "
              f"layoutrun per seed {ref:.1f} s (scaled from {args.ref_seeds} seeds)")
        print(f"  sweep / process per seed = 1/{1 / ratio_ref:.0f} (target <= 1/500)")
        print(f"  1 thread / {cores} threads = {speedup:.2f} (target >= {0.6 * cores:.1f})")
        print(f"  first sweep of a process: {cold_all:.2f} ms on {cores} threads, {cold_one:.2f} ms on 1: "
              f"{cold_one / cold_all:.2f} x (for information)")
        ok = ok and ratio_ref <= 1 / 500 and (cores < 4 or speedup >= 0.6 * cores)

    # The same with 20 times the work per seed: how the threads scale once
    # starting them and their first page faults weigh less.
    script = ROOT / "examples" / "ato-reverse.txt"
    all_cores, one = sweep_pair_ms(bench, script, cores, 1, args.runs, args.processes, homes=40)
    print(f"ato-reverse.txt at -h 40: {one:.1f} ms on 1 thread, {all_cores:.1f} ms on {cores}: "
          f"{one / all_cores:.2f} x (for information)")

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(SPIN)
        spin = f.name
    try:
        spin_ms = sweep_ms(bench, spin, cores, args.runs)
        print(f"every seed in a loop through all random states: {spin_ms:.1f} ms = "
              f"{spin_ms / ato_all:.2f} x ato-reverse.txt (target <= 10)")
        ok = ok and spin_ms <= 10 * ato_all
    finally:
        os.unlink(spin)

    script = ROOT / "examples" / "ato-reverse.txt"
    small, full = peak_kib(bench, script, "0-999"), peak_kib(bench, script, "0-65534")
    print(f"peak memory: {small} KiB for 1000 seeds, {full} KiB for 65535: "
          f"{(full - small) * 1024 / 64535:.1f} bytes per seed")
    print("all targets met" if ok else "some targets missed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
