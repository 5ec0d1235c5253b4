#!/usr/bin/env python3
"""tonepack's image appears whole or not at all, and no input makes it wait.

- Signals: SIGINT, SIGTERM and SIGHUP sent at several moments of packing a
  large sparse input (at start, while the input is checked, while samples
  are copied, while the image is flushed). Every run ends either by the
  signal with nothing left in the output directory, or with status 0 and the
  whole image; never with a partial image or a temporary file.
- Two runs race for one output path: exactly one succeeds, the other reports
  FILE EXISTS, and the image is the winner's, whole. A name taken by another
  file while the image is written is refused at publication, not replaced.
- Inputs that are not regular files (FIFO, /dev/zero, a terminal, a socket)
  are refused at once, as a missing file is; /dev/stdin works when standard
  input is a regular file.
- Standard output that cannot be written (a full device, a reader gone) is a
  failed run: no image.

The waits are on events (a temporary file appearing, growing, complete),
polled, never fixed sleeps.

Usage: tonepack-safety.py --bin-dir DIR
"""

import argparse
import hashlib
import os
import pty
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casegen import chunk, fmt, oneshot_image, riff, wav  # noqa: E402

failures = []
MiB = 1024 * 1024


def fail(label, problem):
    failures.append("%s: %s" % (label, problem))


def report(label, problems_before):
    print("%s: %s" % (label, "FAILED" if len(failures) > problems_before else "ok"))


def names(d):
    return sorted(os.listdir(d))


def clear(d):
    for n in os.listdir(d):
        os.unlink(os.path.join(d, n))


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(4 * MiB)
            if not block:
                return h.hexdigest()
            h.update(block)


def sparse_wav(path, zeros, samples):
    """A WAV whose "fmt " chunk is followed by `zeros` zero bytes (empty chunks to
    walk over) and then a "data" chunk of `samples` zero bytes, both as holes."""
    with open(path, "wb") as f:
        f.write(riff(chunk("fmt ", fmt())))
        f.truncate(36 + zeros)
        f.seek(36 + zeros)
        f.write(b"data" + struct.pack("<I", samples))
        f.truncate(36 + zeros + 8 + samples)


def zero_image_digest(samples):
    h = hashlib.sha256(bytes([0xDA, 0xDB, 0xAB, 0xE1]) + struct.pack("<II", 12, samples))
    block = bytes(4 * MiB)
    left = samples
    while left:
        n = min(left, len(block))
        h.update(block[:n])
        left -= n
    return h.hexdigest()


def wait_for(condition, proc, limit=60.0):
    """Polls until condition() holds or the process has ended; True if it held."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.0005)
    return False


def temp_size(out_dir):
    """Size of the one temporary file in out_dir, or None if there is none."""
    for n in os.listdir(out_dir):
        if n.startswith("."):
            try:
                return os.stat(os.path.join(out_dir, n)).st_size
            except FileNotFoundError:
                return None
    return None


def signals(exe, tmp):
    zeros, samples = 512 * MiB, 96 * MiB
    big = os.path.join(tmp, "big.wav")
    sparse_wav(big, zeros, samples)
    whole_size = 12 + samples
    whole_digest = zero_image_digest(samples)
    out_dir = os.path.join(tmp, "signals")
    os.mkdir(out_dir)
    image = os.path.join(out_dir, "out.bin")

    moments = {
        "at start": None,
        "while checking": lambda: temp_size(out_dir) == 0,
        "while copying": lambda: (temp_size(out_dir) or 0) > 0
        and (temp_size(out_dir) or 0) < whole_size,
        "while flushing": lambda: temp_size(out_dir) == whole_size,
    }
    outcomes = {"stopped": 0, "whole": 0, "missed": 0}
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for moment, condition in moments.items():
            label = "%s %s" % (signal.Signals(sig).name, moment)
            before = len(failures)
            proc = subprocess.Popen([exe, big, image], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            reached = condition is None or wait_for(condition, proc)
            if reached:
                proc.send_signal(sig)
            else:
                outcomes["missed"] += 1
            try:
                out, err = proc.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
                fail(label, "still running 120 s after the signal")
            left = names(out_dir)
            if proc.returncode == -signal.SIGKILL:
                pass  # reported above
            elif proc.returncode == -sig:
                outcomes["stopped"] += 1
                if left:
                    fail(label, "ended by the signal but left %s" % left)
                if out or err:
                    fail(label, "printed %r %r" % (out, err))
            elif proc.returncode == 0:
                outcomes["whole"] += 1
                if left != ["out.bin"]:
                    fail(label, "finished but the directory holds %s" % left)
                elif os.path.getsize(image) != whole_size or file_digest(image) != whole_digest:
                    fail(label, "finished with an image that is not whole")
            else:
                fail(label, "status %d (%r %r)" % (proc.returncode, out, err))
            clear(out_dir)
            report(label, before)
    print("signals: %(stopped)d ended by the signal, %(whole)d finished whole, "
          "%(missed)d moments passed before they were seen" % outcomes)

    # Started with SIGHUP ignored (nohup): it stays ignored, the run finishes.
    label = "SIGHUP ignored from the start (nohup)"
    before = len(failures)
    proc = subprocess.Popen([exe, big, image], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE,
                            preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    if wait_for(lambda: (temp_size(out_dir) or 0) > 0, proc):
        proc.send_signal(signal.SIGHUP)
    out, err = proc.communicate(timeout=120)
    if (proc.returncode, out, err) != (0, b"", b""):
        fail(label, "gave %r" % ((proc.returncode, out, err),))
    elif names(out_dir) != ["out.bin"] or file_digest(image) != whole_digest:
        fail(label, "the directory holds %s, not the whole image" % names(out_dir))
    clear(out_dir)
    report(label, before)
    os.unlink(big)


def race(exe, tmp):
    n = 6 * MiB
    bodies = {}
    for name, start in (("a.wav", 0), ("b.wav", 100)):
        body = bytes((start + i) % 256 for i in range(256)) * (n // 256)
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(wav(data=body))
        bodies[name] = oneshot_image(body)
    out_dir = os.path.join(tmp, "race")
    os.mkdir(out_dir)
    before = len(failures)
    for round_ in range(12):
        label = "race round %d" % round_
        procs = {name: subprocess.Popen([exe, os.path.join(tmp, name), "race/out.bin"], cwd=tmp,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                 for name in ("a.wav", "b.wav")}
        results = {name: p.communicate(timeout=60) + (p.returncode,) for name, p in procs.items()}
        winners = [name for name, r in results.items() if r[2] == 0]
        losers = [name for name, r in results.items() if r[2] != 0]
        if len(winners) != 1:
            fail(label, "%d runs succeeded: %r" % (len(winners), results))
        else:
            loser = results[losers[0]]
            if loser != (b"ERROR - FILE EXISTS: race/out.bin\n", b"", 1):
                fail(label, "the other run gave %r" % (loser,))
            if results[winners[0]][:2] != (b"", b""):
                fail(label, "the winner printed %r" % (results[winners[0]][:2],))
            with open(os.path.join(out_dir, "out.bin"), "rb") as f:
                if f.read() != bodies[winners[0]]:
                    fail(label, "the image is not the winner's, whole")
        if names(out_dir) != ["out.bin"]:
            fail(label, "the directory holds %s" % names(out_dir))
        clear(out_dir)
    report("race of two runs for one output, 12 rounds", before)


def taken_meanwhile(exe, tmp):
    """A name that appears while the image is written is refused at publication."""
    big = os.path.join(tmp, "taken.wav")
    sparse_wav(big, 0, 64 * MiB)
    out_dir = os.path.join(tmp, "taken")
    os.mkdir(out_dir)
    image = os.path.join(out_dir, "out.bin")
    before = len(failures)
    label = "name taken while the image is written"
    proc = subprocess.Popen([exe, big, image], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    taken = False
    if wait_for(lambda: (temp_size(out_dir) or 0) > 0, proc):
        try:
            fd = os.open(image, os.O_WRONLY | os.O_CREAT | os.O_EXCL)
            os.write(fd, b"theirs")
            os.close(fd)
            taken = True
        except FileExistsError:
            pass  # published before the name could be taken: nothing to test
    out, err = proc.communicate(timeout=120)
    if taken:
        if (proc.returncode, out, err) != (1, ("ERROR - FILE EXISTS: %s\n" % image).encode(), b""):
            fail(label, "gave %r" % ((proc.returncode, out, err),))
        with open(image, "rb") as f:
            if f.read() != b"theirs":
                fail(label, "the file that took the name was replaced")
        if names(out_dir) != ["out.bin"]:
            fail(label, "left %s" % names(out_dir))
    report(label + ("" if taken else " (finished first, not tested)"), before)
    os.unlink(big)


def not_regular(exe, tmp):
    out_dir = os.path.join(tmp, "inputs")
    os.mkdir(out_dir)
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    sock_path = os.path.join(tmp, "sock")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(sock_path)
    sock.listen(1)
    master, slave = pty.openpty()
    terminal = os.ttyname(slave)
    with open(os.path.join(tmp, "good.wav"), "wb") as f:
        f.write(wav(100))
    rows = [
        ("a FIFO with no writer", [fifo], fifo),
        ("/dev/zero", ["/dev/zero"], "/dev/zero"),
        ("a terminal", [terminal], terminal),
        ("a socket", [sock_path], sock_path),
        ("a FIFO as the repeat part", ["good.wav", fifo, "good.wav"], fifo),
    ]
    for label, inputs, named in rows:
        before = len(failures)
        start = time.monotonic()
        try:
            proc = subprocess.run([exe] + inputs + ["inputs/out.bin"], cwd=tmp,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            fail(label, "still running after 20 s")
            report(label, before)
            continue
        took = time.monotonic() - start
        want = ("ERROR - FILE NOT FOUND: %s\n" % named).encode()
        if (proc.returncode, proc.stdout, proc.stderr) != (1, want, b""):
            fail(label, "gave %r" % ((proc.returncode, proc.stdout, proc.stderr),))
        if names(out_dir):
            fail(label, "left %s" % names(out_dir))
        if took > 5:
            fail(label, "took %.1f s" % took)
        report(label, before)
    os.close(master)
    os.close(slave)
    sock.close()

    with open(os.path.join(tmp, "good.wav"), "rb") as wav_file:
        before = len(failures)
        proc = subprocess.run([exe, "/dev/stdin", "inputs/out.bin"], cwd=tmp, stdin=wav_file,
                              capture_output=True, timeout=20)
        if (proc.returncode, proc.stdout, proc.stderr) != (0, b"", b""):
            fail("/dev/stdin", "gave %r" % ((proc.returncode, proc.stdout, proc.stderr),))
        with open(os.path.join(out_dir, "out.bin"), "rb") as f:
            if f.read() != oneshot_image(bytes(i % 256 for i in range(100))):
                fail("/dev/stdin", "wrong image")
        clear(out_dir)
        report("/dev/stdin that is a regular file", before)

    before = len(failures)
    with open(os.path.join(tmp, "good.wav"), "rb") as f:
        data = f.read()
    proc = subprocess.run([exe, "/dev/stdin", "inputs/out.bin"], cwd=tmp, input=data,
                          capture_output=True, timeout=20)
    if (proc.returncode, proc.stdout, proc.stderr) != (1, b"ERROR - FILE NOT FOUND: /dev/stdin\n",
                                                       b""):
        fail("/dev/stdin pipe", "gave %r" % ((proc.returncode, proc.stdout, proc.stderr),))
    if names(out_dir):
        fail("/dev/stdin pipe", "left %s" % names(out_dir))
    report("/dev/stdin that is a pipe is refused", before)


def standard_output(exe, tmp):
    out_dir = os.path.join(tmp, "stdout")
    os.mkdir(out_dir)
    with open(os.path.join(tmp, "s.wav"), "wb") as f:
        f.write(wav(100))
    with open(os.path.join(tmp, "stereo.wav"), "wb") as f:
        f.write(wav(100, channels=2))
    full = b"tonepack: cannot write to standard output: No space left on device\n"
    rows = [
        ("-v report to a full device", ["-v", "s.wav"], 1, full),
        ("an error message to a full device", ["stereo.wav"], 1, full),
        ("no report: nothing to write", ["s.wav"], 0, b""),
    ]
    for label, args, status, err in rows:
        before = len(failures)
        with open("/dev/full", "wb") as devfull:
            proc = subprocess.run([exe] + args + ["stdout/out.bin"], cwd=tmp,
                                  stdin=subprocess.DEVNULL, stdout=devfull,
                                  stderr=subprocess.PIPE, timeout=20)
        if (proc.returncode, proc.stderr) != (status, err):
            fail(label, "gave %r" % ((proc.returncode, proc.stderr),))
        if names(out_dir) != (["out.bin"] if status == 0 else []):
            fail(label, "left %s" % names(out_dir))
        clear(out_dir)
        report(label, before)

    # A reader that has gone: the report cannot be delivered, so no image.
    for label, ignore in (("-v report to a closed pipe", False),
                          ("-v report to a closed pipe, SIGPIPE ignored", True)):
        before = len(failures)
        r, w = os.pipe()
        os.close(r)

        def setup(ignore=ignore):
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore else signal.SIG_DFL)

        proc = subprocess.run([exe, "-v", "s.wav", "stdout/out.bin"], cwd=tmp,
                              stdin=subprocess.DEVNULL, stdout=w, stderr=subprocess.PIPE,
                              timeout=20, preexec_fn=setup)
        os.close(w)
        want = ((1, b"tonepack: cannot write to standard output: Broken pipe\n") if ignore
                else (-signal.SIGPIPE, b""))
        if (proc.returncode, proc.stderr) != want:
            fail(label, "gave %r" % ((proc.returncode, proc.stderr),))
        if names(out_dir):
            fail(label, "left %s" % names(out_dir))
        report(label, before)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.abspath(os.path.join(ap.parse_args().bin_dir, "tonepack"))
    with tempfile.TemporaryDirectory(prefix="tonepack-safety-") as tmp:
        not_regular(exe, tmp)
        standard_output(exe, tmp)
        race(exe, tmp)
        taken_meanwhile(exe, tmp)
        signals(exe, tmp)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
