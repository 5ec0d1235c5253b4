#!/usr/bin/env python3
"""Round-trip property test of tonetool with tonepack, over generated sounds.

From a fixed seed, for one-shot and repeat sounds whose part sizes include 0,
1 and other odd and even lengths:
  - unpack: tonepack of the WAV files that `tonetool unpack` writes gives the
    image back byte for byte, and each WAV holds exactly its part's samples;
  - play: the WAV holds start + N x repeat + end (the one sound once);
  - split: `tonetool split` at a random loop (given with --loop, or read from
    a smpl chunk), then tonepack, gives an image whose parts are the input's
    samples cut at the loop, joining to the input exactly.

Usage: tonetool-property.py --bin-dir DIR [--count N] [--seed S]
"""

import argparse
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casegen import chunk, fmt, le32, riff, smpl, wav, wav_samples  # noqa: E402
from scratch import Scratch  # noqa: E402

SIZES = [0, 1, 2, 3, 7, 64, 255, 1000, 4097]


class Runner(Scratch):
    """The scratch folder, and the failures found in it."""

    def __init__(self, bin_dir, tmp):
        super().__init__(bin_dir, tmp)
        self.failures = []

    def check(self, label, ok, detail=""):
        if not ok:
            self.failures.append("%s %s" % (label, detail))


def one_trial(r, rng, trial):
    r.clear()
    repeat = trial % 2 == 0
    parts = [bytes(rng.randrange(256) for _ in range(rng.choice(SIZES)))
             for _ in range(3 if repeat else 1)]
    names = ["p%d.wav" % i for i in range(len(parts))]
    for name, part in zip(names, parts):
        r.write(name, wav(data=part))
    label = "trial %d (%s %s)" % (trial, "repeat" if repeat else "one-shot", [len(p) for p in parts])
    made = r.run("tonepack", *names, "image.bin")
    r.check(label, made.returncode == 0, "tonepack: %r" % made.stdout)
    image = r.read("image.bin")

    outs = ["u%d.wav" % i for i in range(len(parts))]
    unpacked = r.run("tonetool", "unpack", "image.bin", *outs)
    r.check(label, unpacked.returncode == 0 and not unpacked.stdout and not unpacked.stderr,
            "unpack: %d %r" % (unpacked.returncode, unpacked.stderr))
    if unpacked.returncode != 0:
        return
    for out, part in zip(outs, parts):
        r.check(label, wav_samples(r.read(out)) == part, "unpack: %s samples differ" % out)
    again = r.run("tonepack", *outs, "again.bin")
    r.check(label, again.returncode == 0 and r.read("again.bin") == image,
            "tonepack of the unpacked WAVs is not the image")

    loops = rng.randrange(5)
    played = r.run("tonetool", "play", "image.bin", "play.wav", "--loops", str(loops))
    r.check(label, played.returncode == 0, "play: %r" % played.stderr)
    if played.returncode != 0:
        return
    want = parts[0] + parts[1] * loops + parts[2] if repeat else parts[0]
    r.check(label, wav_samples(r.read("play.wav")) == want, "play --loops %d differs" % loops)


def split_trial(r, rng, trial):
    r.clear()
    n = rng.choice([1, 2, 3, 50, 999, 4096])
    sound = bytes(rng.randrange(256) for _ in range(n))
    start = rng.randrange(n)
    end = rng.randrange(start, n)  # inclusive, as a smpl chunk stores it
    use_chunk = trial % 2 == 0
    label = "split trial %d (%d samples, loop %d..%d, %s)" % (
        trial, n, start, end, "smpl chunk" if use_chunk else "--loop")
    if use_chunk:
        extra = [(rng.randrange(n), rng.randrange(n))] if rng.random() < 0.5 else []
        chunks = [chunk("fmt ", fmt()), chunk("data", sound), chunk("smpl", smpl(*([(start, end)] + extra)))]
        if rng.random() < 0.5:  # a smpl chunk ahead of the samples is found as well
            chunks = [chunks[0], chunks[2], chunks[1]]
        r.write("in.wav", riff(*chunks))
        args = []
    else:
        r.write("in.wav", wav(data=sound))
        args = ["--loop", "%d:%d" % (start, end + 1)]
    cut = r.run("tonetool", "split", "in.wav", "s.wav", "r.wav", "e.wav", *args)
    r.check(label, cut.returncode == 0, "split: %d %r" % (cut.returncode, cut.stderr))
    if cut.returncode != 0:
        return
    made = r.run("tonepack", "s.wav", "r.wav", "e.wav", "image.bin")
    r.check(label, made.returncode == 0, "tonepack: %r" % made.stdout)
    image = r.read("image.bin")
    s1, s2, s3 = struct.unpack_from("<I", image, 8)[0], struct.unpack_from("<I", image, 16)[0], \
        struct.unpack_from("<I", image, 24)[0]
    r.check(label, image[28:] == sound, "the image's parts do not join to the input")
    r.check(label, (s1, s2, s3) == (start, end + 1 - start, n - end - 1),
            "parts %r" % ((s1, s2, s3),))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--seed", type=int, default=13)
    opts = ap.parse_args()
    rng = random.Random(opts.seed)
    with tempfile.TemporaryDirectory(prefix="tonetool-property-") as tmp:
        r = Runner(os.path.abspath(opts.bin_dir), tmp)
        for trial in range(opts.count):
            one_trial(r, rng, trial)
            split_trial(r, rng, trial)
    for f in r.failures[:20]:
        print(f)
    print("tonetool-property: %d trials, %d failures" % (opts.count, len(r.failures)))
    return 1 if r.failures else 0


if __name__ == "__main__":
    sys.exit(main())
