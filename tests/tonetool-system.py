#!/usr/bin/env python3
"""tonetool under conditions a case file cannot set up.

- --version prints the version of this build.
- Every WAV it writes (unpack, play, split) opens in soxi, and in ffprobe when
  that is installed, as 8-bit mono 8000 Hz with the expected sample count.
- A FIFO, a character device and a terminal given as the image are refused at
  once with status 1, and no output appears.
- A file-size limit (SIGXFSZ ignored) makes the write fail: status 1, the
  output named, no output and no temporary file left.
- SIGINT, SIGTERM or SIGHUP while a large image is played out: either the
  whole WAV (status 0) or nothing at all, not even the temporary file, with
  the signal's status.

Usage: tonetool-system.py --bin-dir DIR
"""

import argparse
import os
import pty
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casegen import le32, oneshot_image, repeat_image, samples, wav  # noqa: E402

failures = []


def fail(label, detail):
    failures.append("%s: %s" % (label, detail))


def run(exe, tmp, args, fsize_limit=None, timeout=30):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (fsize_limit, fsize_limit))

    return subprocess.run([exe] + args, cwd=tmp, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, preexec_fn=limit if fsize_limit is not None else None)


def leftovers(tmp, keep):
    return sorted(set(os.listdir(tmp)) - set(keep))


def soxi_checks(exe, tmp):
    """WAVs written by every command open in soxi (and ffprobe) as 8-bit mono 8000 Hz."""
    if not shutil.which("soxi"):
        fail("soxi", "not installed (Debian: apt-get install sox)")
        return
    with open(os.path.join(tmp, "bell.bin"), "wb") as f:
        f.write(repeat_image(samples(801, 3), samples(2000, 7), samples(333)))
    with open(os.path.join(tmp, "engine.wav"), "wb") as f:
        f.write(wav(data=samples(5001)))
    runs = [
        (["unpack", "bell.bin", "s.wav", "r.wav", "e.wav"], {"s.wav": 801, "r.wav": 2000, "e.wav": 333}),
        (["play", "bell.bin", "p.wav", "--loops", "2"], {"p.wav": 801 + 2 * 2000 + 333}),
        (["split", "engine.wav", "a.wav", "b.wav", "c.wav", "--loop", "1000:3001"],
         {"a.wav": 1000, "b.wav": 2001, "c.wav": 2000}),
    ]
    ffprobe = shutil.which("ffprobe")
    for args, outputs in runs:
        proc = run(exe, tmp, args)
        if proc.returncode != 0:
            fail(args[0], "status %d: %r" % (proc.returncode, proc.stderr))
            continue
        for name, count in outputs.items():
            path = os.path.join(tmp, name)
            got = {}
            for flag in ("-r", "-c", "-b", "-s", "-e"):
                got[flag] = subprocess.run(["soxi", flag, path], capture_output=True,
                                           text=True).stdout.strip()
            want = {"-r": "8000", "-c": "1", "-b": "8", "-s": str(count),
                    "-e": "Unsigned Integer PCM"}
            if got != want:
                fail("soxi " + name, "%r, expected %r" % (got, want))
            if ffprobe:
                probe = subprocess.run(
                    [ffprobe, "-v", "error", "-show_entries",
                     "stream=codec_name,sample_rate,channels,duration_ts", "-of",
                     "default=noprint_wrappers=1", path], capture_output=True, text=True).stdout
                for line in ("codec_name=pcm_u8", "sample_rate=8000", "channels=1",
                             "duration_ts=%d" % count):
                    if line not in probe.split("\n"):
                        fail("ffprobe " + name, "%r lacks %s" % (probe, line))
        for name in outputs:
            os.unlink(os.path.join(tmp, name))


def not_regular_inputs(exe, tmp):
    """Inputs that are not regular files are refused at once, never waited on."""
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    master, slave = pty.openpty()
    inputs = [fifo, "/dev/zero", os.ttyname(slave)]
    for path in inputs:
        for args in (["info", path], ["play", path, "out.wav"], ["split", path, "a.wav", "b.wav", "c.wav"]):
            started = time.monotonic()
            try:
                proc = run(exe, tmp, args, timeout=10)
            except subprocess.TimeoutExpired:
                fail("%s %s" % (args[0], path), "blocked")
                continue
            if proc.returncode != 1 or b"error" not in proc.stderr:
                fail("%s %s" % (args[0], path), "status %d: %r" % (proc.returncode, proc.stderr))
            if time.monotonic() - started > 5:
                fail("%s %s" % (args[0], path), "took %.1f s" % (time.monotonic() - started))
            if leftovers(tmp, ["fifo", "bell.bin", "engine.wav"]):
                fail("%s %s" % (args[0], path), "left %r" % leftovers(tmp, ["fifo", "bell.bin", "engine.wav"]))
    os.close(master)
    os.close(slave)
    os.unlink(fifo)


def size_limit(exe, tmp):
    """A write refused by a file-size limit is reported; nothing is left."""
    keep = os.listdir(tmp)
    with open(os.path.join(tmp, "big.bin"), "wb") as f:
        f.write(oneshot_image(samples(100000)))
    for args in (["play", "big.bin", "out.wav"], ["unpack", "big.bin", "out.wav"]):
        proc = run(exe, tmp, args, fsize_limit=10000)
        if proc.returncode != 1 or proc.stderr != b"out.wav: error: cannot write: File too large\n":
            fail("size limit " + args[0], "status %d: %r" % (proc.returncode, proc.stderr))
        if leftovers(tmp, keep + ["big.bin"]):
            fail("size limit " + args[0], "left %r" % leftovers(tmp, keep + ["big.bin"]))
    os.unlink(os.path.join(tmp, "big.bin"))


def signals(exe, tmp):
    """Interrupted at various moments: the whole WAV or nothing."""
    keep = os.listdir(tmp)
    image = os.path.join(tmp, "huge.bin")
    size = 256 * 1024 * 1024
    with open(image, "wb") as f:  # sparse: the samples are a hole
        f.write(bytes([0xDA, 0xDB, 0xAB, 0xE1]) + le32(12) + le32(size))
        f.truncate(12 + size)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for delay in (0.0, 0.05, 0.2):
            out = os.path.join(tmp, "out.wav")
            proc = subprocess.Popen([exe, "play", "huge.bin", "out.wav"], cwd=tmp,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            time.sleep(delay)
            proc.send_signal(sig)
            proc.communicate(timeout=60)
            label = "%s after %.2f s" % (signal.Signals(sig).name, delay)
            left = leftovers(tmp, keep + ["huge.bin"])
            if proc.returncode == 0:
                if left != ["out.wav"] or os.path.getsize(out) != 44 + size:
                    fail(label, "status 0 but %r" % left)
            elif proc.returncode == -sig or proc.returncode == 128 + sig:
                if left:
                    fail(label, "left %r" % left)
            else:
                fail(label, "status %d" % proc.returncode)
            if os.path.exists(out):
                os.unlink(out)
    os.unlink(image)


def version(exe, bin_dir):
    """--version prints the version of this build, as the generated header has it."""
    header = os.path.join(bin_dir, "generated", "version.h")
    want = None
    with open(header) as f:
        for line in f:
            if line.startswith("#define TOOLS_VERSION "):
                want = line.split(" ", 2)[2].strip().strip('"')
    proc = subprocess.run([exe, "--version"], capture_output=True, text=True)
    if proc.returncode != 0 or proc.stdout != "tonetool %s\n" % want:
        fail("--version", "status %d: %r, expected tonetool %s" % (proc.returncode, proc.stdout, want))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    opts = ap.parse_args()
    exe = os.path.join(os.path.abspath(opts.bin_dir), "tonetool")
    with tempfile.TemporaryDirectory(prefix="tonetool-system-") as tmp:
        version(exe, os.path.abspath(opts.bin_dir))
        soxi_checks(exe, tmp)
        not_regular_inputs(exe, tmp)
        size_limit(exe, tmp)
        signals(exe, tmp)
    for f in failures:
        print(f)
    print("tonetool-system: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
