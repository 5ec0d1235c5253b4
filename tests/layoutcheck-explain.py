#!/usr/bin/env python3
"""layoutcheck --explain against layoutrun: from "*** EXECUTION TRACE" on and
without its annotation lines, the explanation of a seed is exactly what
`layoutrun -r SEED -h H SCRIPT` prints from there. Runs the shipped examples and generated scripts
under seeds from the whole period.

Usage: layoutcheck-explain.py --bin-dir DIR [--scripts N]
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = "  > "
MAX_STEPS = 20000


def generated_script(rng):
    """A script that passes both passes: labels 0..n-1, statements of every
    kind, conditional jumps anywhere, and a 'J' before the '/'."""
    labels = rng.randint(1, 5)
    lines = [" M 1;"]
    for label in range(labels):
        lines.append(":%d:" % label)
        for _ in range(rng.randint(1, 6)):
            kind = rng.choice("?$MDTURXASZ")
            target = rng.randrange(labels)
            lines.append({
                "?": " ? %d %d;" % (target, rng.randint(0, 10)),
                "$": " $ %d %d %d;" % (target, rng.randint(1, 9), rng.randint(0, 1)),
                "M": " M %d;" % rng.randint(0, 1),
                "D": " D %d %d;" % (rng.randint(1, 2), rng.randint(1, 2)),
                "T": " T %d %d;" % (rng.randint(1, 21), rng.randint(1, 2)),
                "U": " U;",
                "R": " R %d %d %d %d;" % (rng.randint(1, 32), rng.randint(1, 4),
                                          rng.randint(1, 9), rng.randint(1, 9)),
                "X": " X %d %d;" % (rng.randint(1, 32), rng.randint(1, 9)),
                "A": " A %d %d;" % (rng.randint(1, 4), rng.randint(0, 1)),
                "S": " S %d;" % rng.randint(0, 32),
                "Z": " Z %d;" % rng.randint(0, 200),
            }[kind])
        if rng.random() < 0.3:
            lines.append("# a comment")
    lines.append(" J 0;")
    lines.append("/")
    return "\n".join(lines) + "\n"


def run(args):
    return subprocess.run(args, capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--scripts", type=int, default=20)
    opts = parser.parse_args()
    layoutcheck = os.path.join(opts.bin_dir, "layoutcheck")
    layoutrun = os.path.join(opts.bin_dir, "layoutrun")
    rng = random.Random(12)
    failures = 0
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        scripts = [os.path.join(REPO, "examples", name)
                   for name in ("ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt")]
        for i in range(opts.scripts):
            path = os.path.join(tmp, "gen-%02d.txt" % i)
            with open(path, "w") as f:
                f.write(generated_script(rng))
            scripts.append(path)
        for path in scripts:
            for seed in rng.sample(range(65535), 3) + [0, 65534]:
                homes = rng.randint(1, 4)
                explained = run([layoutcheck, "--explain", str(seed), "--homes", str(homes),
                                 "--max-steps", str(MAX_STEPS), path])
                if explained.returncode != 0:
                    # Never home, or stopped by a fatal error: layoutrun might
                    # run for ever, so only a run that came home is compared.
                    if explained.returncode != 1 or explained.stderr:
                        print("FAIL %s seed %d: status %d\n%s" % (path, seed, explained.returncode,
                                                                  explained.stderr))
                        failures += 1
                    continue
                # The checker's warnings come first; the run starts at its banner.
                trace = explained.stdout[explained.stdout.find("*** EXECUTION TRACE"):]
                kept = "".join(line for line in trace.splitlines(keepends=True)
                               if not line.startswith(MARK))
                traced = run([layoutrun, "-r", str(seed), "-h", str(homes), path]).stdout
                traced = traced[traced.find("*** EXECUTION TRACE"):]
                compared += 1
                if kept != traced:
                    print("FAIL %s seed %d -h %d: the explanation is not layoutrun's trace"
                          % (path, seed, homes))
                    failures += 1
    print("%d runs compared, %d failures" % (compared, failures))
    if compared < len(scripts) * 3:
        print("FAIL too few runs came home to compare")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
