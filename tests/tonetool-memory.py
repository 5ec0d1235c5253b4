#!/usr/bin/env python3
"""tonetool on sounds far larger than the memory it may take.

Each command runs under a limit on its address space (RLIMIT_AS, as
`ulimit -v` sets it) far below what holding the sound would take:

- `loops`, `split --auto` and `split --crossfade` on a sound several times
  the limit work in a fixed amount of memory and finish (status 0);
- a cross-fade longer than the memory allows ends with one message and
  status 1, never an abort, and leaves no output;
- a WAV file with more samples than a repeat image holds is refused at once,
  naming the limit; one with exactly that many is taken.

The sounds are sparse files: silence but for a tone at the start, so they
take no room on disk. Sanitizers reserve more address space than any such
limit allows: their builds pass --no-memory-limit, and these tests are
skipped there.

Usage: tonetool-memory.py --bin-dir DIR [--no-memory-limit]
"""

import argparse
import math
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BIN_DIR = None
MEMORY_LIMIT = True

# The address space a command may take, and a sound that holding once, let
# alone with its working copies, would not fit in.
LIMIT = 64 * 1024 * 1024
BIG = 80 * 1024 * 1024
# The most samples a repeat image holds: 32-bit addresses, a 28-byte header.
IMAGE_SAMPLES_MAX = 0xFFFFFFFF - 28


def sparse_wav(path, n, declared=None):
    """A WAV header for n samples (or `declared`), a 200 Hz tone over the first
    64 KiB and silence (zero bytes, a hole in the file) after it."""
    header = (b"RIFF" + struct.pack("<I", (36 + (declared or n)) & 0xFFFFFFFF) + b"WAVEfmt "
              + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 8000, 1, 8)
              + b"data" + struct.pack("<I", declared if declared is not None else n))
    tone = bytes(int(128 + 100 * math.sin(2 * math.pi * i / 40)) for i in range(min(n, 65536)))
    with open(path, "wb") as f:
        f.write(header + tone)
        f.truncate(len(header) + n)


class Memory(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.tmp = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, *args, memory=True, fsize=None, timeout=120):
        def limits():
            if memory:
                resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
            if fsize is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        return subprocess.run([os.path.join(BIN_DIR, "tonetool"), *args], cwd=self.tmp,
                              preexec_fn=limits, capture_output=True, text=True, timeout=timeout)

    def need_limit(self):
        if not MEMORY_LIMIT:
            self.skipTest("an address-space limit does not suit a sanitizer build")

    def assert_no_outputs(self, *names):
        self.assertEqual(sorted(os.listdir(self.tmp)), sorted(names))

    def test_large_sound_in_fixed_memory(self):
        self.need_limit()
        sparse_wav(os.path.join(self.tmp, "big.wav"), BIG)
        rows = [
            ("loops", ["loops", "big.wav", "--count", "2"], "big.wav: WAV file, %d samples" % BIG),
            ("split --auto", ["split", "--auto", "big.wav", "s.wav", "r.wav", "e.wav"],
             "--auto: best loop"),
            ("split --crossfade",
             ["split", "big.wav", "s.wav", "r.wav", "e.wav", "--loop", "1000:%d" % (BIG - 1000),
              "--crossfade", "64"], "loop 1000:%d (--loop)" % (BIG - 1000)),
        ]
        for name, args, first_line in rows:
            with self.subTest(name):
                p = self.run_tool(*args)
                parts = [os.path.join(self.tmp, w) for w in ("s.wav", "r.wav", "e.wav")]
                try:
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertTrue(p.stdout.startswith(first_line), p.stdout)
                    if name.startswith("split"):
                        # The parts hold the sound between them.
                        samples = []
                        for w in parts:
                            with open(w, "rb") as f:
                                samples.append(struct.unpack("<I", f.read(44)[40:])[0])
                        self.assertEqual(sum(samples), BIG, samples)
                finally:
                    for w in parts:
                        if os.path.exists(w):
                            os.unlink(w)

    def test_out_of_memory_is_a_message(self):
        # A cross-fade holds the samples it blends: 40 million of them do not fit.
        self.need_limit()
        sparse_wav(os.path.join(self.tmp, "big.wav"), BIG)
        p = self.run_tool("split", "big.wav", "s.wav", "r.wav", "e.wav",
                          "--loop", "40000000:%d" % (BIG - 1000), "--crossfade", "40000000")
        self.assertEqual((p.returncode, p.stderr), (1, "tonetool: error: out of memory\n"))
        self.assert_no_outputs("big.wav")

    def test_longer_than_any_image(self):
        # One sample more than a repeat image holds: refused before a sample is
        # read, under the memory limit and at once.
        too_long = IMAGE_SAMPLES_MAX + 1
        sparse_wav(os.path.join(self.tmp, "huge.wav"), too_long)
        message = ("huge.wav: error: %d samples: longer than a sound image holds (at most %d "
                   "samples in a repeat image, whose addresses are 32 bits)\n"
                   % (too_long, IMAGE_SAMPLES_MAX))
        for args in (["loops", "huge.wav"], ["split", "--auto", "huge.wav", "s.wav", "r.wav", "e.wav"]):
            with self.subTest(args[0]):
                started = time.monotonic()
                p = self.run_tool(*args, memory=MEMORY_LIMIT)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (1, "", message))
                self.assertLess(time.monotonic() - started, 10)
                self.assert_no_outputs("huge.wav")

    def test_as_long_as_an_image_holds(self):
        # Exactly the most: taken. The cut gets as far as writing the end part,
        # which a file-size limit then stops.
        sparse_wav(os.path.join(self.tmp, "full.wav"), IMAGE_SAMPLES_MAX)
        p = self.run_tool("split", "full.wav", "s.wav", "r.wav", "e.wav", "--loop", "1000:2000",
                          memory=MEMORY_LIMIT, fsize=1 << 20)
        self.assertEqual(p.returncode, 1)
        self.assertIn("loop 1000:2000 (--loop): 1000 samples", p.stdout)
        self.assertTrue(p.stderr.startswith("e.wav: error: cannot write"), p.stderr)
        self.assert_no_outputs("full.wav")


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
