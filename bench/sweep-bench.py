#!/usr/bin/env python3
"""Sweep benchmark: every seed of each script at -h 2, measured in one run.

Scripts: a generated family (N labelled blocks, each with one '$' or '?' draw
jumping one or two blocks ahead, a turnout and a run-until, 'J 0' at the end;
N = 10, 20, 40, 63), a script of close to 8 KiB with three draws per block,
the shipped examples, and a script whose every seed spins through all 65,535
random states without coming home.

For each, on all cores (medians of --runs, one process per figure):
- sweep: one sweep in-process (sweep-bench), the median over 5 processes;
- direct: every seed stepped directly on the engine in-process, same cores
  (sweep-bench -d), and direct / sweep (for scripts whose seeds loop through
  every random state, timed on 512 seeds and scaled to 65,535);
- peak memory of a whole layoutcheck process, at --homes 2 and 1000;
- wall time of a whole layoutcheck process with the default --jobs, with
  --jobs 1 and with --no-run.

Targets: sweep <= direct for every script; direct / sweep >= 100 on the
examples; the spin script within 10 x the sweep of ato-reverse.txt; peak
memory <= 128 MiB; default --jobs <= 1.1 x --jobs 1.

Usage: bench/sweep-bench.py [--build-dir build] [--runs 5]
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
EXAMPLES = ["ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt", "broken-never-home.txt"]
# After the first home visit every seed spins in a '$' loop that never passes
# label 0 and draws a value each time round.
SPIN = ":0:\n M 1;\n:1:\n $ 2 1 1;\n J 1;\n:2:\n J 1;\n/\n"
# Scripts whose seeds loop through every random state: direct stepping is
# timed on SAMPLE seeds and scaled to all.
LOOPING = ("broken-never-home.txt", "spin")
SAMPLE = 512


def family(blocks, draws=1, notes=False):
    """N blocks; each draw jumps one or two blocks ahead (past the last: home)."""
    out = [" M 1;", ":0:", " D 1 1;"]
    for i in range(1, blocks + 1):
        out.append(f":{i}:")
        if notes:
            out.append(f" # block {i}: turnouts and runs")
        for d in range(draws):
            k = i * draws + d
            target = i + 1 + k % 2
            target = target if target <= blocks else 0
            if k % 3 == 0:
                out.append(f" $ {target} {1 + k % 8} {k % 2};")
            else:
                out.append(f" ? {target} {1 + k % 9};")
            out.append(f" T {1 + k % 4} {1 + k % 2};")
            out.append(f" R {16 + k % 8} 1 {1 + k % 8} {2 + k % 7};")
    out += [" J 0;", "/"]
    return "\n".join(out) + "\n"


def median_ms(cmd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def bench_ms(bench, script, runs, direct=False, homes=2, seeds=None, processes=1):
    """Median over `processes` processes of each one's median of `runs` runs:
    a process may land on a core that is slower for the moment (on a virtual
    machine, one of eight may run at two thirds of the others' pace)."""
    cmd = [str(bench), "-n", str(runs), "-h", str(homes)] + (["-d"] if direct else [])
    cmd += ["-s", seeds] if seeds else []
    return statistics.median(
        float(subprocess.run(cmd + [str(script)], check=True, capture_output=True, text=True).stdout.split()[1])
        for _ in range(processes))


def peak_mib(cmd):
    # In a process of its own: ru_maxrss of children is that of the largest child.
    out = subprocess.run([sys.executable, "-c",
                          "import resource,subprocess,sys;"
                          "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
                          "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"] + cmd,
                         check=True, capture_output=True, text=True).stdout
    return int(out) / 1024


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    subprocess.run(["cmake", "--build", str(build), "--target", "sweep-bench", "layoutcheck"], check=True,
                   stdout=subprocess.DEVNULL)
    bench, layoutcheck = build / "sweep-bench", build / "layoutcheck"
    cores = os.cpu_count() or 1
    print(f"cores: {cores}, load average: {os.getloadavg()[0]:.1f}, medians of {args.runs}")

    work = pathlib.Path(tempfile.mkdtemp(prefix="sweep-bench."))
    scripts = []
    for n in (10, 20, 40, 63):
        scripts.append((f"family N={n}", family(n)))
    scripts.append(("63 blocks x 3 draws", family(63, 3, notes=True)))
    for name in EXAMPLES:
        scripts.append((name, (ROOT / "examples" / name).read_text()))
    scripts.append(("spin", SPIN))

    header = ("script", "bytes", "sweep ms", "direct ms", "direct/sweep", "MiB -h2", "MiB -h1000",
              "process ms", "--jobs 1", "--no-run")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    ok = True
    sweeps = {}
    for name, text in scripts:
        path = work / (name.replace(" ", "-").replace("=", "") + ("" if name.endswith(".txt") else ".txt"))
        path.write_text(text)
        sweep = bench_ms(bench, path, args.runs, processes=5)
        if name in LOOPING:
            # Each seed that never comes home steps through every random state
            # several times before its state repeats: timed on a sample, scaled.
            direct = bench_ms(bench, path, 1, direct=True, seeds=f"0-{SAMPLE - 1}") * 65535 / SAMPLE
        else:
            direct = bench_ms(bench, path, max(1, args.runs // 2), direct=True)
        sweeps[name] = sweep
        mem2 = peak_mib([str(layoutcheck), str(path)])
        mem1000 = peak_mib([str(layoutcheck), "--homes", "1000", str(path)])
        whole, one, none = [], [], []
        # Taking turns, so all three see the same moments of the machine; eight
        # times the runs, as a process of a few milliseconds varies by a fifth
        # with the core it lands on.
        for _ in range(8 * args.runs):
            whole.append(median_ms([str(layoutcheck), str(path)], 1))
            one.append(median_ms([str(layoutcheck), "--jobs", "1", str(path)], 1))
            none.append(median_ms([str(layoutcheck), "--no-run", str(path)], 1))
        whole, one, none = statistics.median(whole), statistics.median(one), statistics.median(none)
        ratio = direct / sweep
        print(f"| {name} | {len(text.encode())} | {sweep:.2f} | {direct:.1f} | {ratio:.0f} | {mem2:.1f} | "
              f"{mem1000:.1f} | {whole:.1f} | {one:.1f} | {none:.1f} |")
        ok = ok and sweep <= direct and max(mem2, mem1000) <= 128
        if name in EXAMPLES[:3]:
            ok = ok and ratio >= 100
        ok = ok and whole <= 1.1 * one
    spin_ratio = sweeps["spin"] / sweeps["ato-reverse.txt"]
    print(f"spin / ato-reverse.txt sweep: {spin_ratio:.2f} (target <= 10)")
    ok = ok and spin_ratio <= 10
    print("all targets met" if ok else "some targets missed")
    for p in work.iterdir():
        p.unlink()
    work.rmdir()
    return 0


if __name__ == "__main__":
    sys.exit(main())
