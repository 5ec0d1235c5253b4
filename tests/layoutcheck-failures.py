#!/usr/bin/env python3
"""layoutcheck's sweep when it cannot be completed: out of memory (a limit on
the address space), and Ctrl-C or SIGTERM while it runs.

Out of memory ends the sweep with one message and status 2, never an abort,
whatever limit it meets (or the whole sweep completes), and leaves no --lcov
or --dot file. An interrupt ends a long sweep within a moment, with a message,
the status of the signal and no report file.

Usage: layoutcheck-failures.py --bin-dir DIR [--no-memory-limit]
"""

import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN_DIR = None
MEMORY_LIMIT = True


def family(blocks, draws):
    """Blocks each drawing `draws` times, jumping one or two blocks ahead."""
    out = [" M 1;", ":0:"]
    for i in range(1, blocks + 1):
        out.append(f":{i}:")
        for d in range(draws):
            k = i * draws + d
            target = i + 1 + k % 2
            target = target if target <= blocks else 0
            out.append(f" $ {target} 1 {k % 2};" if k % 3 == 0 else f" ? {target} {1 + k % 9};")
            out.append(f" T 1 {1 + k % 2};")
            out.append(f" R 20 1 2 3;")
    out += [" J 1;", "/"]
    return "\n".join(out) + "\n"


class Failures(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.script = os.path.join(self.dir.name, "blocks.txt")
        with open(self.script, "w") as f:
            f.write(family(63, 3))
        self.lcov = os.path.join(self.dir.name, "out.info")

    def tearDown(self):
        self.dir.cleanup()

    def layoutcheck(self, *args, **kw):
        return [os.path.join(BIN_DIR, "layoutcheck"), "--lcov", self.lcov, *args, self.script]

    def test_out_of_memory_is_reported(self):
        if not MEMORY_LIMIT:
            self.skipTest("an address-space limit does not suit this build")
        reported = 0
        for kib in (16000, 24000, 32000, 40000, 60000, 90000, 120000):
            def limit(kib=kib):
                resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
            p = subprocess.run(self.layoutcheck("--jobs", "8"), preexec_fn=limit,
                               capture_output=True, text=True, timeout=120)
            with self.subTest(limit_kib=kib):
                if p.returncode == 2:
                    self.assertIn("cannot run every seed: out of memory", p.stderr)
                    self.assertFalse(os.path.exists(self.lcov))
                    reported += 1
                else:
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIn("65535 home", p.stdout)
            if os.path.exists(self.lcov):
                os.unlink(self.lcov)
        # Some limit falls within the sweep's own needs.
        self.assertGreater(reported, 0)

    def test_interrupt_ends_a_long_sweep(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                p = subprocess.Popen(self.layoutcheck("--homes", "1000", "--jobs", "2"),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                time.sleep(1.0)
                self.assertIsNone(p.poll(), "the sweep ended before the signal")
                sent = time.monotonic()
                p.send_signal(sig)
                _, err = p.communicate(timeout=30)
                self.assertLess(time.monotonic() - sent, 5)
                self.assertEqual(p.returncode, -sig)
                self.assertIn("interrupted: the sweep was stopped before it was done", err)
                self.assertFalse(os.path.exists(self.lcov))


def main():
    global BIN_DIR, MEMORY_LIMIT
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--no-memory-limit", action="store_true")
    args, rest = ap.parse_known_args()
    BIN_DIR = args.bin_dir
    MEMORY_LIMIT = not args.no_memory_limit
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
