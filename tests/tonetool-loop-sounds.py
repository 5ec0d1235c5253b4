#!/usr/bin/env python3
"""tonetool loops, split --auto and split --crossfade on sounds made with sox
whose best loops are known (tests/fixtures/wav/make-fixtures.sh):

- a steady 200 Hz tone: every loop listed is whole 40-sample periods, good,
  with a seam step within the typical step;
- the same tone fading out from sample 4000: every loop ends before the fade;
- white noise: the best score is poor, and the report says so;
- split --auto cuts the tone and the fading tone (whole, and within --loop
  bounds) at a seam step within the typical step, into parts that join to
  the input exactly;
- --crossfade brings the seam step of a deliberately bad loop within the
  typical step, touches only the blended samples, and the cross-faded parts
  go through tonepack, tonetool unpack and tonepack again byte for byte.

Usage: tonetool-loop-sounds.py --bin-dir DIR
"""

import argparse
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casegen import fixture, wav_samples  # noqa: E402
from scratch import Scratch  # noqa: E402

PERIOD = 40        # 200 Hz at 8000 samples per second
FADE_START = 4000  # sox-fade.wav fades out from 0.5 s
failures = []


def check(label, ok, detail=""):
    if not ok:
        failures.append("%s: %s" % (label, detail))


def loops(t, name, *args):
    proc = t.run("tonetool", "loops", name, "--json", *args)
    check(name, proc.returncode == 0, "loops status %d: %r" % (proc.returncode, proc.stderr))
    return json.loads(proc.stdout) if proc.returncode == 0 else {"loops": []}


def ranking(t):
    t.write("tone.wav", fixture("wav/sox-tone.wav"))
    t.write("fade.wav", fixture("wav/sox-fade.wav"))
    t.write("noise.wav", fixture("wav/sox-noise.wav"))
    tone = loops(t, "tone.wav", "--count", "5")["loops"]
    check("tone", len(tone) == 5, "%d loops" % len(tone))
    for c in tone:
        label = "tone %d:%d" % (c["from"], c["to"])
        check(label, c["length"] % PERIOD == 0, "not whole periods")
        check(label, c["periods"] == c["length"] // PERIOD, "periods %r" % c["periods"])
        check(label, c["quality"] == "good" and c["step"] <= c["typical"], repr(c))
    fade = loops(t, "fade.wav", "--count", "5")["loops"]
    check("fade", len(fade) == 5 and fade[0]["quality"] == "good", repr(fade[:1]))
    for c in fade:
        check("fade %d:%d" % (c["from"], c["to"]), c["to"] <= FADE_START, "reaches into the fade")
    noise = loops(t, "noise.wav")
    best = noise["loops"][0]["score"] if noise["loops"] else 1
    check("noise", best < 0.8 and noise["loops"][0]["quality"] == "poor", "best score %r" % best)
    check("noise", "does not repeat" in noise.get("note", ""), "no note: %r" % noise)


def split(t, name, *args):
    """split NAME into s.wav r.wav e.wav: (stdout, [start, repeat, end] samples)."""
    for part in ("s.wav", "r.wav", "e.wav"):
        if os.path.exists(t.path(part)):
            os.unlink(t.path(part))
    proc = t.run("tonetool", "split", name, "s.wav", "r.wav", "e.wav", *args)
    check(name + " " + " ".join(args), proc.returncode == 0, "status %d: %r" % (proc.returncode, proc.stderr))
    if proc.returncode != 0:
        return "", [b"", b"", b""]
    return proc.stdout.decode(), [wav_samples(t.read(p)) for p in ("s.wav", "r.wav", "e.wav")]


def automatic(t):
    for name, bounds, last in (("tone.wav", [], None), ("fade.wav", [], FADE_START),
                               ("fade.wav", ["--loop", "0.1s:0.3s"], 2400)):
        label = "split --auto %s %s" % (name, " ".join(bounds))
        out, parts = split(t, name, "--auto", *bounds)
        m = re.search(r"loop (\d+):(\d+) \(--auto\): \d+ samples, seam step (\d+) \(typical ([\d.]+)\)", out)
        check(label, m is not None, "no loop line in %r" % out)
        if not m:
            continue
        f, to, step, typical = int(m[1]), int(m[2]), int(m[3]), float(m[4])
        check(label, step <= typical, "seam step %d, typical %.1f" % (step, typical))
        check(label, (to - f) % PERIOD == 0, "%d:%d is not whole periods" % (f, to))
        if last is not None:
            check(label, to <= last, "ends at %d, after %d" % (to, last))
        whole = wav_samples(t.read(name))
        check(label, b"".join(parts) == whole and len(parts[0]) == f, "parts do not join to the input")


def crossfade(t):
    # FROM on a peak of the tone, TO mid-slope: the seam steps by about 118.
    f, to, n = 1010, 3023, 64
    label = "crossfade"
    whole = wav_samples(t.read("tone.wav"))
    plain, _ = split(t, "tone.wav", "--loop", "%d:%d" % (f, to))
    check(label, "CLICK" in plain, "the loop chosen to be bad does not click: %r" % plain)
    out, (start, repeat, end) = split(t, "tone.wav", "--loop", "%d:%d" % (f, to), "--crossfade", str(n))
    m = re.search(r"crossfade %d samples: seam step (\d+) \(typical [\d.]+\) -> (\d+) \(typical ([\d.]+)\)"
                  % n, out)
    check(label, m is not None, "no crossfade line in %r" % out)
    if m:
        check(label, int(m[2]) <= float(m[3]) < int(m[1]), "seam step %s -> %s, typical %s" % (m[1], m[2], m[3]))
        check(label, abs(repeat[-1] - repeat[0]) == int(m[2]), "reported step is not the parts' own")
    check(label, start == whole[:f], "start part changed")
    check(label, repeat[:to - f - n] == whole[f:to - n], "repeat part changed before the fade")
    check(label, end[n:] == whole[to + n:], "end part changed after the fade")
    for k in range(n):
        a, b, got = whole[to - n + k], whole[f - n + k], repeat[to - f - n + k]
        check(label, min(a, b) <= got <= max(a, b), "sample %d: %d not between %d and %d" % (k, got, a, b))
    # The cross-faded parts as an image, unpacked and packed again.
    pack = t.run("tonepack", "s.wav", "r.wav", "e.wav", "faded.bin")
    check(label, pack.returncode == 0, "tonepack: %r" % pack.stdout)
    unpack = t.run("tonetool", "unpack", "faded.bin", "s2.wav", "r2.wav", "e2.wav")
    check(label, unpack.returncode == 0, "unpack: %r" % unpack.stderr)
    for a, b in (("s.wav", "s2.wav"), ("r.wav", "r2.wav"), ("e.wav", "e2.wav")):
        check(label, t.read(a) == t.read(b), "%s unpacks as another file" % a)
    again = t.run("tonepack", "s2.wav", "r2.wav", "e2.wav", "again.bin")
    check(label, again.returncode == 0 and t.read("again.bin") == t.read("faded.bin"), "image differs")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    opts = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="tonetool-loops-") as tmp:
        t = Scratch(opts.bin_dir, tmp)
        ranking(t)
        automatic(t)
        crossfade(t)
    for f in failures:
        print(f)
    print("tonetool loops: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
