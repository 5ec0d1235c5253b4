#!/usr/bin/env python3
"""layoutrun stopped from outside: Ctrl-C (SIGINT), SIGTERM from a supervisor or
`timeout`, a reader that goes away (`| head`) and a full disk.

An interrupted run must leave a trace that ends with a complete line and has no
line missing (the buffered trace is written out before the process ends), with
the usual status of a program killed by that signal. A closed pipe ends the run
quietly; a failed write (a full disk, a file-size limit) ends it with status 1
and one message on stderr. A non-blocking standard output is waited on, never
taken for a failed one.

Usage: signal-test.py --bin-dir DIR
"""

import argparse
import fcntl
import os
import re
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BIN_DIR = None

# A script that never reaches home and prints a trace line at every other step.
LOOP_SCRIPT = b":1:\n M 1;\n M 0;\n J 1;\n/\n"
# A script that never reaches home and prints nothing once it runs.
SILENT_SCRIPT = b":1:\n J 1;\n/\n"
SILENT_OUTPUT = (b"PASS 1: SYNTAX CHECK & LABEL DEFINITION...\n"
                 b"PASS 2: VERIFICATION...\n"
                 b"PASS 3: EXECITION...\n"
                 b"*** LABEL\n"
                 b"   1: 0x0000 (LINE=1)\n"
                 b"*** EXECUTION TRACE\n")

TRACE_LINE = re.compile(rb"(\d+) \(LINE \d+\) [A-Z][-A-Z #=0-9.()\[\]]*")
OTHER_LINES = {b"*** EXECUTION TRACE", b"HOME POSITION"} | set(SILENT_OUTPUT.split(b"\n"))

# A test that goes wrong must not fill the disk: no output file beyond this.
FILE_LIMIT = 512 << 20


def layoutrun():
    return os.path.join(BIN_DIR, "layoutrun")


def limit_output():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))


def catches(pid, sig):
    """True once the process has installed a handler for sig (Linux /proc)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return (int(line.split()[1], 16) >> (sig - 1)) & 1 == 1
    except OSError:
        pass
    return False


def blocked(pid):
    """True while the process sleeps in a system call (Linux /proc): once it has
    installed its handlers, the first place it can sleep is where the test
    wants it (an open that waits for a writer, a write to a full pipe)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] == "S"
    except OSError:
        return False


def reap(proc):
    """Ends a process that a failed test left running."""
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    for stream in (proc.stdout, proc.stderr):
        if stream is not None:
            stream.close()


def pipe_bytes(fd):
    """Bytes waiting in a pipe."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while not condition() and time.monotonic() < end:
        time.sleep(0.01)


class Interrupted(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="signal-test-")
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.out_path = os.path.join(self.dir, "trace.txt")
        for name, text in (("loop.txt", LOOP_SCRIPT), ("silent.txt", SILENT_SCRIPT)):
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(text)

    def start(self, args, stdout, preexec_fn=limit_output):
        proc = subprocess.Popen([layoutrun()] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.addCleanup(reap, proc)
        return proc

    def interrupt(self, args, sig):
        """Runs layoutrun into trace.txt, signals it once the file has output
        (or after 0.5 s), and returns the exit status and the file."""
        with open(self.out_path, "wb") as out:
            proc = self.start(args, out)
            wait_until(lambda: catches(proc.pid, sig), 10)
            wait_until(lambda: os.path.getsize(self.out_path) > 0, 0.5)
            proc.send_signal(sig)
            status = proc.wait(timeout=30)
        self.assertEqual(proc.stderr.read(), b"")
        with open(self.out_path, "rb") as f:
            return status, f.read()

    def check_trace(self, data):
        """Complete lines only, the trace lines numbered 1, 2, 3, ... without a gap."""
        self.assertTrue(data.endswith(b"\n"), "last line cut off: %r" % data[-60:])
        number = 0
        for line in data[:-1].split(b"\n"):
            m = TRACE_LINE.fullmatch(line)
            if m is None:
                self.assertIn(line, OTHER_LINES)
                continue
            number += 1
            if int(m.group(1)) != number:
                self.fail("trace line %d follows line %d: %r" % (int(m.group(1)), number - 1, line))
        self.assertGreater(number, 0)

    def test_signal_keeps_every_trace_line(self):
        runs = [
            (["loop.txt"], signal.SIGINT),
            (["loop.txt"], signal.SIGTERM),
            (["-h", "2000000000", "-shuttle"], signal.SIGINT),
            (["-h", "2000000000", "-shuttle"], signal.SIGTERM),
        ]
        for args, sig in runs:
            with self.subTest(args=args, signal=sig.name):
                status, data = self.interrupt(args, sig)
                self.assertEqual(status, -sig)
                self.check_trace(data)

    def test_signal_before_the_first_write_keeps_the_banners(self):
        status, data = self.interrupt(["silent.txt"], signal.SIGINT)
        self.assertEqual(status, -signal.SIGINT)
        self.assertEqual(data, SILENT_OUTPUT)

    def test_shell_sees_128_plus_the_signal(self):
        # A background job of a shell script ignores SIGINT, so Ctrl-C comes
        # through `timeout`, on the silent script (a second of a printing run
        # would be hundreds of megabytes); SIGTERM reaches the job directly.
        runs = [
            ('timeout --preserve-status -s INT 1 "$0" silent.txt > trace.txt 2> err.txt; echo $?',
             130),
            ('"$0" -h 2000000000 -shuttle > trace.txt 2> err.txt & '
             'while [ ! -s trace.txt ]; do sleep 0.01; done; kill -TERM $!; wait $!; echo $?', 143),
        ]
        for script, want in runs:
            with self.subTest(script=script):
                if os.path.exists(self.out_path):
                    os.unlink(self.out_path)  # the loop below waits for new output
                shell = subprocess.run(["sh", "-c", script, layoutrun()], cwd=self.dir,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       timeout=60, preexec_fn=limit_output)
                self.assertEqual(shell.stdout, b"%d\n" % want)
                with open(os.path.join(self.dir, "err.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"")
                with open(self.out_path, "rb") as f:
                    data = f.read()
                if b"silent" in script.encode():
                    self.assertEqual(data, SILENT_OUTPUT)
                else:
                    self.check_trace(data)

    def test_signal_while_loading_ends_the_run_at_once(self):
        # Loading can wait for ever (a FIFO that nobody writes, a terminal);
        # there is no trace to keep yet, so the signal must not wait for the
        # run loop.
        os.mkfifo(os.path.join(self.dir, "script.fifo"))
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                proc = self.start(["script.fifo"], subprocess.PIPE)
                wait_until(lambda: catches(proc.pid, sig), 10)
                wait_until(lambda: blocked(proc.pid), 10)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=10), -sig)
                self.assertEqual(proc.stdout.read(), b"")
                self.assertEqual(proc.stderr.read(), b"")

    def test_second_signal_ends_a_run_stuck_on_output(self):
        # A reader that has stopped reading: the run is stuck writing its
        # trace and never gets back to the run loop. The first SIGTERM asks
        # for the usual end; a second one, a second or more later, ends the
        # process there and then.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        proc = self.start(["-h", "2000000000", "-shuttle"], write_end)
        os.close(write_end)
        wait_until(lambda: catches(proc.pid, signal.SIGTERM), 10)
        wait_until(lambda: pipe_bytes(read_end) > 0 and blocked(proc.pid), 10)
        proc.send_signal(signal.SIGTERM)
        # The rule itself is about time: a repeat within a second is the
        # same request, so the second signal must come later than that.
        time.sleep(1.2)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=10), -signal.SIGTERM)

    def test_repeated_signal_is_one_request(self):
        # `timeout` sends its signal to the process and again to its group,
        # a moment apart: the trace must still be written out whole.
        for attempt in range(10):
            with self.subTest(attempt=attempt):
                with open(self.out_path, "wb") as out:
                    proc = self.start(["-h", "2000000000", "-shuttle"], out)
                    wait_until(lambda: catches(proc.pid, signal.SIGTERM), 10)
                    wait_until(lambda: os.path.getsize(self.out_path) > 0, 0.5)
                    proc.send_signal(signal.SIGTERM)
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(proc.wait(timeout=30), -signal.SIGTERM)
                with open(self.out_path, "rb") as f:
                    self.check_trace(f.read())

    def test_ignored_interrupt_stays_ignored(self):
        # `nohup` and background jobs start programs with SIGINT ignored.
        def ignore_sigint():
            signal.signal(signal.SIGINT, signal.SIG_IGN)

        proc = self.start(["loop.txt"], subprocess.DEVNULL, ignore_sigint)
        wait_until(lambda: catches(proc.pid, signal.SIGTERM), 10)
        self.assertFalse(catches(proc.pid, signal.SIGINT))
        # An ignored signal is dropped when it is sent. Had it been caught or
        # left at its default, it would end the run before the SIGTERM sent
        # after it (pending signals are taken lowest number first).
        proc.send_signal(signal.SIGINT)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), -signal.SIGTERM,
                         "SIGINT ended a run that was started with it ignored")


class OutputGone(unittest.TestCase):
    def test_closed_pipe_ends_the_run_quietly(self):
        # With SIGPIPE at its default the signal ends the run; with SIGPIPE
        # ignored the failed write does. Either way within moments, not after
        # the minutes that the home visits asked for would take, and without
        # a word on stderr.
        shell = subprocess.run(["sh", "-c", '"$0" -h 100000000 -shuttle | head -n 3', layoutrun()],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(shell.stdout, b"*** EXECUTION TRACE\n1 (LINE 0) TRACK #1 DIR=NORMAL\n"
                                       b"2 (LINE 0) MOTOR ON\n")
        self.assertEqual(shell.stderr, b"")

        proc = subprocess.Popen([layoutrun(), "-h", "2000000000", "-shuttle"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, restore_signals=False)
        self.addCleanup(reap, proc)
        head = subprocess.run(["head", "-n", "3"], stdin=proc.stdout, capture_output=True,
                              timeout=60)
        proc.stdout.close()
        self.assertEqual(head.stdout.count(b"\n"), 3)
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(proc.stderr.read(), b"")

    def test_full_disk_gives_status_1_and_one_message(self):
        # A write that fails in the middle of a run that would take minutes,
        # and one that fails only when the last output is written at the end.
        for args in (["-h", "2000000000", "-shuttle"], ["-h", "1", "-shuttle"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                run = subprocess.run([layoutrun()] + args, stdin=subprocess.DEVNULL, stdout=full,
                                     stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr.count(b"\n"), 1, run.stderr)
                self.assertTrue(run.stderr.startswith(b"layoutrun: cannot write to standard output"),
                                run.stderr)


class OutputLimited(unittest.TestCase):
    def test_file_size_limit_is_a_failed_write(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (10240, 10240))

        with tempfile.TemporaryDirectory(prefix="signal-test-") as tmp:
            with open(os.path.join(tmp, "trace.txt"), "wb") as out:
                run = subprocess.run([layoutrun(), "-r", "0", "-h", "1000", "-shuttle"],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                     preexec_fn=limit, timeout=60)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stderr, b"layoutrun: cannot write to standard output: File too large\n")
            self.assertEqual(os.path.getsize(os.path.join(tmp, "trace.txt")), 10240)

    def test_non_blocking_pipe_read_slowly_gets_the_whole_trace(self):
        args = [layoutrun(), "-r", "0", "-h", "2000", "-reverse"]
        whole = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertGreater(len(whole.stdout), 4 * 65536)  # many times the pipe's capacity
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=write_end,
                                stderr=subprocess.PIPE)
        self.addCleanup(reap, proc)
        os.close(write_end)
        got = bytearray()
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while True:
                piece = pipe.read(4096)
                if not piece:
                    break
                got += piece
                time.sleep(0.0005)  # a slow reader: the writer finds the pipe full
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(proc.stderr.read(), b"")
        self.assertEqual(bytes(got), whole.stdout)


def main():
    global BIN_DIR
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    opts, rest = ap.parse_known_args()
    BIN_DIR = os.path.abspath(opts.bin_dir)
    # Children must get SIGINT and SIGTERM at their defaults whatever this
    # test was started with (a handled signal is reset by exec, an ignored
    # one would stay ignored).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda sig, frame: sys.exit(128 + sig))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
