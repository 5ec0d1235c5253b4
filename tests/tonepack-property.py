#!/usr/bin/env python3
"""Property test of tonepack over a few hundred generated WAV inputs.

Inputs are valid WAVs with random chunk layouts, their mutations (bytes
overwritten, size fields replaced by small or huge values, truncations, junk
appended) and random chunk soups, from a fixed seed. For every run, one-shot or
repeat:
  - status 0: the image exists, its header addresses chain from the header
    size, its length is exactly header + sizes, and each part holds the data
    chunk body of its input; nothing is printed;
  - status 1: no image is left, and exactly one message line is printed: the
    one a plain reading of the inputs predicts.
Anything else (another status, a crash, a leftover file) fails the test.

Usage: tonepack-property.py --bin-dir DIR [--count N] [--seed S]
"""

import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casegen import chunk, fmt, le16, riff, samples  # noqa: E402


def expected(data):
    """(message format or None, sample bytes) for one input, read off its bytes."""
    if len(data) < 36 or data[0:4] != b"RIFF" or data[8:16] != b"WAVEfmt ":
        return "ERROR - NOT A WAVE FILE: %s", None
    tag, channels, rate, byte_rate, _, bits = struct.unpack_from("<HHIIHH", data, 20)
    if tag != 1:
        return "ERROR - NOT A PCM WAVE FILE: %s", None
    if channels != 1:
        return "ERROR - NOT MONORAL: %s", None
    if rate != 8000:
        return "ERROR - SAMPLING RATE != 8000Hz: %s", None
    if byte_rate != 8000:
        return "ERROR - DATA SPEED != 8000Byte/Sec: %s", None
    if bits != 8:
        return "ERROR - BIT/SAMPLE != 8BIT: %s", None
    size = struct.unpack_from("<I", data, 16)[0]
    pos = 20 + size + (size & 1)
    while pos + 8 <= len(data):
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if data[pos:pos + 4] == b"data":
            body = data[pos + 8:pos + 8 + size]
            return (None, body) if len(body) == size else ("ERROR - UNSUPPORTED FORMAT: %s", None)
        pos += 8 + size + (size & 1)
    return "ERROR - UNSUPPORTED FORMAT: %s", None


TAGS = ["LIST", "JUNK", "fact", "cue ", "bext", "data", "fmt "]


def random_chunks(rng):
    out = []
    for _ in range(rng.randrange(0, 4)):
        body = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 12)))
        out.append(chunk(rng.choice(TAGS[:-2]), body))
    return out


def valid_wav(rng):
    extra = b"" if rng.random() < 0.7 else le16(rng.randrange(0, 3)) + bytes(rng.randrange(0, 3))
    body = samples(rng.randrange(0, 300), start=rng.randrange(256))
    tail = random_chunks(rng) if rng.random() < 0.3 else []
    return riff(chunk("fmt ", fmt(extra=extra)), *random_chunks(rng), chunk("data", body), *tail)


def mutate(rng, data):
    data = bytearray(data)
    kind = rng.randrange(5)
    if kind == 0 and data:  # overwrite a few bytes, mostly in the headers
        for _ in range(rng.randrange(1, 4)):
            data[min(len(data) - 1, int(rng.expovariate(1 / 30)))] = rng.randrange(256)
    elif kind == 1 and len(data) >= 8:  # replace a size field with a small or huge value
        at = rng.choice([p for p in range(4, len(data) - 3, 2)])
        value = rng.choice([0, 1, 7, 8, rng.randrange(1 << 16), 0xFFFFFFFF, 0xFFFFFFF8,
                            0xFFFFFFEC, 0x80000000, rng.randrange(1 << 32)])
        data[at:at + 4] = struct.pack("<I", value)
    elif kind == 2:  # cut the file anywhere
        del data[rng.randrange(len(data) + 1):]
    elif kind == 3:  # a checked header field set to a near miss
        field = rng.choice([(20, "<H", [0, 3, 0xFFFE]), (22, "<H", [0, 2]),
                            (24, "<I", [7999, 8001, 16000]), (28, "<I", [4000, 16000]),
                            (34, "<H", [0, 4, 16])])
        if len(data) >= field[0] + struct.calcsize(field[1]):
            struct.pack_into(field[1], data, field[0], rng.choice(field[2]))
    else:  # junk after the end
        data += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 20)))
    return bytes(data)


def chunk_soup(rng):
    """A good header followed by chunks of random tags and lying sizes."""
    out = b""
    for _ in range(rng.randrange(0, 6)):
        body = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 16)))
        size = len(body) if rng.random() < 0.6 else rng.randrange(0, 40)
        out += rng.choice(TAGS).encode() + struct.pack("<I", size) + body
    return riff(chunk("fmt ", fmt())) + out


def generate(rng):
    roll = rng.random()
    if roll < 0.35:
        return valid_wav(rng)
    if roll < 0.85:
        return mutate(rng, valid_wav(rng))
    return chunk_soup(rng)


def check_run(exe, tmp, inputs, failures, label):
    names = ["in%d.wav" % i for i in range(len(inputs))]
    for name, data in zip(names, inputs):
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)
    image = os.path.join(tmp, "out.bin")
    proc = subprocess.run([exe] + names + ["out.bin"], cwd=tmp, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    want = [expected(d) for d in inputs]
    first_bad = next(((n, m) for n, (m, _) in zip(names, want) if m), None)

    def fail(why):
        failures.append("%s: %s (status %d, stdout %r)" % (label, why, proc.returncode, proc.stdout))

    if proc.stderr:
        fail("printed on standard error")
    if proc.returncode == 1:
        if os.path.lexists(image):
            fail("a failed run left its image")
        if first_bad is None:
            fail("refused inputs that read as valid")
        elif proc.stdout.decode("latin-1") != first_bad[1] % first_bad[0] + "\n":
            fail("message differs from %r" % (first_bad[1] % first_bad[0]))
        return
    if proc.returncode != 0:
        fail("status neither 0 nor 1")
        return
    if first_bad is not None or proc.stdout:
        fail("accepted inputs that read as invalid, or printed something")
    with open(image, "rb") as f:
        got = f.read()
    os.unlink(image)
    header = 12 if len(inputs) == 1 else 28
    if got[:4] != bytes([0xDA, 0xDB, 0xAB, 0xE1 if len(inputs) == 1 else 0xE0]):
        fail("bad magic or type")
        return
    address = header
    for i, (_, body) in enumerate(want):
        at, size = struct.unpack_from("<II", got, 4 + 8 * i)
        if at != address or size != len(body) or got[at:at + size] != body:
            fail("part %d: address %d size %d, expected %d and %d bytes" % (i, at, size, address, len(body)))
        address += size
    if len(got) != address:
        fail("image is %d bytes, header says %d" % (len(got), address))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--count", type=int, default=250)
    ap.add_argument("--seed", type=int, default=20261217)
    opts = ap.parse_args()
    exe = os.path.join(opts.bin_dir, "tonepack")
    rng = random.Random(opts.seed)
    failures = []
    accepted = 0
    with tempfile.TemporaryDirectory(prefix="tonepack-property-") as tmp:
        for run in range(opts.count):
            parts = 1 if rng.random() < 0.7 else 3
            inputs = [generate(rng) for _ in range(parts)]
            # Repeat images need all three inputs valid; bias them towards it.
            if parts == 3 and rng.random() < 0.5:
                inputs = [valid_wav(rng), valid_wav(rng), inputs[2]]
            check_run(exe, tmp, inputs, failures, "run %d" % run)
            accepted += all(expected(d)[0] is None for d in inputs)
            for name in os.listdir(tmp):
                os.unlink(os.path.join(tmp, name))
    for f in failures[:20]:
        print(f)
    print("%d runs: %d with every input valid, %d refused; %d failures"
          % (opts.count, accepted, opts.count - accepted, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
