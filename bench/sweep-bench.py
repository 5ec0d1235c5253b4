#!/usr/bin/env python3
"""Sweep benchmark: whole layoutcheck processes against stepping every seed.

Scripts, every seed at -h 2:
- the draw-heavy family: N labelled blocks, each with one '$' or '?' draw
  jumping one or two blocks ahead, a turnout and a run-until, 'J 0' at the
  end (N = 10, 20, 40, 63), and 63 blocks of three draws (close to 8 KiB);
- the home-positions family: a chain of k blocks, each of which goes home at
  an even chance, so that a seed comes home after a number of draws of its
  own, at one of k places of the script, in a state of that place's own
  (k = 32, 65, 130, 200, 245);
- the shipped examples, and a script whose every seed spins through all
  65,535 random states without coming home.
Then the near-8 KiB script at --homes 2, 10, 100 and 1000.

For each, medians of --runs, taking turns so that both sides see the same
moments of the machine, on the cores this process may use:
- sweep: a whole `layoutcheck` process with the default --jobs (all cores)
  and with --jobs 1; its CPU time (user + system) at --jobs 1;
- stepping: every seed stepped through the engine's run entry in-process
  (sweep-bench -d), on one thread and on all cores, timed over the whole
  process; seeds that loop through every random state, and the --homes
  rows past 10, are stepped on a sample of seeds and scaled to all;
- stepping / sweep on one thread and on all cores, and their CPU times'
  ratio on one thread (what each side costs on a machine others load);
- peak memory (maximum resident set) of the sweep's own process, as GNU
  time reports it for its child (/usr/bin/time -f %M).
Then the growth exponents fitted by least squares on log-log scales: the
sweep's CPU time against the script's size on the draw-heavy family, against
k on the home-positions family, and against the home visits from 10 to 1000.

Targets: the sweep faster than stepping on one thread and on all cores for
every script; against stepping on one thread at least 10x on the draw-heavy
family, 5x on the home-positions family, 100x on the shipped examples; CPU
growth at most N^1.2 on the draw-heavy family; --homes 1000 on the near-8
KiB script under 2 s; peak memory at most 64 MiB.

Usage: bench/sweep-bench.py [--build-dir build] [--runs 3] [--quick]
"""
import argparse
import math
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


def home_positions(k):
    """A chain of k blocks, each going home at an even chance: a seed comes
    home at one of k places, after a number of draws of its own. The home
    states differ by place: each run of the second half leaves a stop sensor
    of its own in the record's last parameter, which no statement of the
    first half (two parameters at most) overwrites, so that every state of
    the first half is met once per home place of the second (about k^2 / 4
    states in all)."""
    out = [" M 1;", ":0:", " D 1 1;", ":1:"]
    for i in range(1, k + 1):
        out.append(f" T {1 + i % 4} {1 + i % 2};")
        if i > k // 2:
            out.append(f" R {16 + i % 8} 1 {1 + i % 8} {1 + i % 255};")
        else:
            out.append(f" S {1 + i % 8};")
        out.append(" ? 0 5;")
    out += [" J 1;", "/"]
    return "\n".join(out) + "\n"


def run(cmd):
    """Wall seconds, CPU seconds (user + system) and peak MiB of one process.
    GNU time starts it: a child forked by Python would report at least
    Python's own resident size, which the kernel carries across exec."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%U %S %M"] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if p.returncode not in (0, 1):
            raise SystemExit(f"{' '.join(cmd)}: status {p.returncode}")
        user, system, kib = report.read().split()[-3:]
    return wall, float(user) + float(system), int(kib) / 1024


def fit(xs, ys):
    """Exponent b of y = a x^b, least squares on log-log scales."""
    lx, ly = [math.log(x) for x in xs], [math.log(y) for y in ys]
    mx, my = statistics.mean(lx), statistics.mean(ly)
    return sum((a - mx) * (b - my) for a, b in zip(lx, ly)) / sum((a - mx) ** 2 for a in lx)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--quick", action="store_true", help="skip the --homes 1000 row")
    args = ap.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    subprocess.run(["cmake", "--build", str(build), "--target", "sweep-bench", "layoutcheck"], check=True,
                   stdout=subprocess.DEVNULL)
    bench, layoutcheck = str(build / "sweep-bench"), str(build / "layoutcheck")
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    print(f"cores allowed: {cores}, load average: {os.getloadavg()[0]:.1f}, medians of {args.runs}")

    work = pathlib.Path(tempfile.mkdtemp(prefix="sweep-bench."))
    draw_heavy = [(f"draw-heavy N={n}", family(n)) for n in (10, 20, 40, 63)]
    draw_heavy.append(("63 blocks x 3 draws", family(63, 3, notes=True)))
    homes_family = [(f"home positions k={k}", home_positions(k)) for k in (32, 65, 130, 200, 245)]
    examples = [(name, (ROOT / "examples" / name).read_text()) for name in EXAMPLES]
    rows = [(name, text, 2) for name, text in draw_heavy + homes_family + examples + [("spin", SPIN)]]
    big = draw_heavy[-1]
    for homes in (10, 100) + (() if args.quick else (1000,)):
        rows.append((f"{big[0]} --homes {homes}", big[1], homes))

    header = ("script", "bytes", "homes", "sweep ms", "sweep ms --jobs 1", "sweep CPU s", "stepping ms 1 thread",
              f"stepping ms {cores} cores", "stepping/sweep 1 thread", f"stepping/sweep {cores} cores",
              "stepping/sweep CPU 1 thread", "peak MiB")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    ok = True
    measured = {}
    for name, text, homes in rows:
        path = work / (name.split(" --")[0].replace(" ", "-").replace("=", "") +
                       ("" if name.endswith(".txt") else ".txt"))
        path.write_text(text)
        # Seeds that never come home step through every random state; long
        # runs at many home visits: stepped on a sample, scaled to every seed.
        sampled = name in ("broken-never-home.txt", "spin") or homes > 10
        seeds = ["-s", f"0-{SAMPLE - 1}"] if sampled else []
        scale = 65535 / SAMPLE if sampled else 1
        sweep_all, sweep_one, cpu, step_one, step_all, step_cpu, peak = [], [], [], [], [], [], 0.0
        for _ in range(args.runs):
            w, _, m = run([layoutcheck, "--homes", str(homes), str(path)])
            sweep_all.append(w)
            peak = max(peak, m)
            w, c, m = run([layoutcheck, "--jobs", "1", "--homes", str(homes), str(path)])
            sweep_one.append(w)
            cpu.append(c)
            peak = max(peak, m)
            step = [bench, "-n", "1", "-d", "-h", str(homes)] + seeds
            w, c, _ = run(step + ["-j", "1", str(path)])
            step_one.append(w * scale)
            step_cpu.append(c * scale)
            step_all.append(run(step + ["-j", str(cores), str(path)])[0] * scale)
        s_all, s_one, c_one = statistics.median(sweep_all), statistics.median(sweep_one), statistics.median(cpu)
        d_one, d_all = statistics.median(step_one), statistics.median(step_all)
        measured[name] = (len(text.encode()), homes, s_all, s_one, c_one)
        r_one, r_all = d_one / s_one, d_all / s_all
        # CPU against CPU: on a machine others load, what each side costs
        # (GNU time counts in hundredths: a sweep's is at least that).
        r_cpu = statistics.median(step_cpu) / max(c_one, 0.01)
        print(f"| {name} | {len(text.encode())} | {homes} | {s_all * 1000:.0f} | {s_one * 1000:.0f} | {c_one:.3f} | "
              f"{d_one * 1000:.0f} | {d_all * 1000:.0f} | {r_one:.1f} | {r_all:.1f} | {r_cpu:.1f} | {peak:.1f} |",
              flush=True)
        ok = ok and r_one > 1 and r_all > 1 and peak <= 64
        if any(name == n for n, _ in draw_heavy):
            ok = ok and r_one >= 10
        if any(name == n for n, _ in homes_family):
            ok = ok and r_one >= 5
        if name in EXAMPLES[:3]:
            ok = ok and r_one >= 100
        if homes == 1000:
            ok = ok and s_all < 2
    size = [measured[n][0] for n, _ in draw_heavy]
    size_exp = fit(size, [measured[n][4] for n, _ in draw_heavy])
    ks = [int(n.split("=")[1]) for n, _ in homes_family]
    k_exp = fit(ks, [measured[n][4] for n, _ in homes_family])
    print(f"sweep CPU against script size, draw-heavy family: exponent {size_exp:.2f} (target <= 1.2)")
    print(f"sweep CPU against k, home-positions family: exponent {k_exp:.2f}")
    ok = ok and size_exp <= 1.2
    home_rows = [(h, measured[n][4]) for n, (b, h, *_rest) in measured.items() if n.startswith(big[0]) and h >= 10]
    if len(home_rows) >= 2:
        print(f"sweep CPU against --homes from 10 on, near-8 KiB script: exponent "
              f"{fit([h for h, _ in home_rows], [c for _, c in home_rows]):.2f} (stepping: 1)")
    print("all targets met" if ok else "some targets missed")
    for p in work.iterdir():
        p.unlink()
    work.rmdir()
    return 0


if __name__ == "__main__":
    sys.exit(main())
