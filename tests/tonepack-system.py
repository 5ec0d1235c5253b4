#!/usr/bin/env python3
"""tonepack under conditions a case file cannot set up.

- A file-size limit (RLIMIT_FSIZE) makes writes to the image fail part-way,
  as a full disk would: the run must report the output path, exit 1 and leave
  neither an image nor its temporary file; at exactly the image's size the
  same run succeeds. SIGXFSZ keeps its default action, which would kill the
  process: tonepack ignores it itself.
- A refused input leaves no image, so the rerun with the input fixed and the
  same output path succeeds.
- Names with spaces work as inputs and outputs.

Usage: tonepack-system.py --bin-dir DIR
"""

import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casegen import oneshot_image, samples, wav  # noqa: E402

failures = []


def run(exe, tmp, args, fsize_limit=None):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (fsize_limit, fsize_limit))

    return subprocess.run([exe] + args, cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=30, preexec_fn=limit if fsize_limit is not None else None)


def expect(label, proc, status, stdout, tmp, image, content=None, cleanup=True):
    got = os.path.join(tmp, image)
    problems = []
    if proc.returncode != status:
        problems.append("status %d, expected %d" % (proc.returncode, status))
    if proc.stdout != stdout:
        problems.append("stdout %r, expected %r" % (proc.stdout, stdout))
    if proc.stderr:
        problems.append("stderr %r" % proc.stderr)
    if content is None and os.path.lexists(got):
        problems.append("%s left behind" % image)
    if content is not None:
        if not os.path.isfile(got):
            problems.append("%s not written" % image)
        else:
            with open(got, "rb") as f:
                if f.read() != content:
                    problems.append("%s differs" % image)
    hidden = [n for n in os.listdir(tmp) if n.startswith(".")]
    if hidden:
        problems.append("left %s" % hidden)
    if cleanup and os.path.lexists(got):
        os.unlink(got)
    for p in problems:
        failures.append("%s: %s" % (label, p))
    print("%s: %s" % (label, "FAILED" if problems else "ok"))


def write(tmp, name, data):
    with open(os.path.join(tmp, name), "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(ap.parse_args().bin_dir, "tonepack")
    n = 200000  # several copy blocks
    image = oneshot_image(samples(n))
    report = b"TYPE: ONESHOT\nADDR: 0x00000C\nSIZE: 0x030D40\n"
    cannot = b"ERROR - CANNOT WRITE TO FILE: out.bin\n"
    with tempfile.TemporaryDirectory(prefix="tonepack-system-") as tmp:
        write(tmp, "a.wav", wav(n))
        for limit in (0, 11, 4096, 65536, len(image) - 1):
            expect("file-size limit %d" % limit, run(exe, tmp, ["a.wav", "out.bin"], limit),
                   1, cannot, tmp, "out.bin")
        expect("file-size limit with -v", run(exe, tmp, ["-v", "a.wav", "out.bin"], 65536),
               1, report + cannot, tmp, "out.bin")
        expect("file-size limit of exactly the image",
               run(exe, tmp, ["a.wav", "out.bin"], len(image)), 0, b"", tmp, "out.bin", image)

        write(tmp, "b.wav", wav(50, channels=2))
        expect("refused input", run(exe, tmp, ["b.wav", "out.bin"]),
               1, b"ERROR - NOT MONORAL: b.wav\n", tmp, "out.bin", cleanup=False)
        write(tmp, "b.wav", wav(50))
        expect("rerun after the input is fixed", run(exe, tmp, ["b.wav", "out.bin"]),
               0, b"", tmp, "out.bin", oneshot_image(samples(50)))

        write(tmp, "my chime.wav", wav(30))
        expect("names with spaces", run(exe, tmp, ["my chime.wav", "my chime.bin"]),
               0, b"", tmp, "my chime.bin", oneshot_image(samples(30)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
