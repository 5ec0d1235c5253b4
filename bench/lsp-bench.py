#!/usr/bin/env python3
"""Language server benchmark, in one run:
- the checks and diagnostics of an 8,192-byte script after each edit, in-process
  (median and 90th percentile of --edits edits): target median <= 5 ms;
- the sweep's results for each shipped example, in-process (first sweep of a
  process, and the median of --sweeps): target <= 100 ms;
- the resident memory of a `layoutcheck --lsp` process across 10,000 edits sent
  over its pipes (sweeps running as edits come), sampled as it goes: target flat.

Usage: bench/lsp-bench.py [--build-dir build] [--edits 500] [--sweeps 9] [--memory-edits 10000]
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import threading

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
from lsp_frames import frame, read_message  # noqa: E402
EXAMPLES = ["ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt", "broken-never-home.txt"]


def script_of_size(size):
    """A valid script of exactly `size` bytes: 60 labelled blocks of statements, each with a
    random jump to the next label, padded with comment lines."""
    blocks = 60
    head, tail = ":0:\n M 1;\n", " J 0;\n/\n"
    body = ""
    for i in range(1, blocks + 1):
        body += ":%d:\n" % i + " R 24 1 4 5;\n S 12;\n T 3 1;\n U;\n" * 3
        body += " ? %d 5;\n" % (i + 1 if i < blocks else 0)
    pad = size - len(head) - len(body) - len(tail)
    assert pad >= 2, "the blocks alone are larger than %d bytes" % size
    comments = ""
    while pad > 0:
        n = min(pad, 70) if pad - min(pad, 70) != 1 else 69
        comments += "#" + "x" * (n - 2) + "\n" if n >= 2 else ""
        pad -= n
    return head + body + comments + tail


class Server:
    def __init__(self, program):
        self.proc = subprocess.Popen([program, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.versions = {}
        self.cond = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            m = read_message(self.proc.stdout)
            if m is None:
                return
            if m.get("method") == "textDocument/publishDiagnostics":
                with self.cond:
                    self.versions["last"] = m["params"].get("version")
                    self.cond.notify_all()
            elif "method" in m and "id" in m:
                self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})

    def send(self, m):
        self.proc.stdin.write(frame(m))
        self.proc.stdin.flush()

    def wait_version(self, v):
        with self.cond:
            self.cond.wait_for(lambda: self.versions.get("last") == v, timeout=60)

    def rss_kib(self):
        for line in open("/proc/%d/status" % self.proc.pid):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        return 0


def memory(program, edits):
    s = Server(program)
    s.send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
            "params": {"capabilities": {}, "initializationOptions": {"sweepDelay": 0}}})
    text = (ROOT / "examples" / "station-shuttle.txt").read_text()
    uri = "file:///bench/station-shuttle.txt"
    s.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
            "params": {"textDocument": {"uri": uri, "languageId": "layout-script", "version": 1, "text": text}}})
    line = text.splitlines().index(" Z 30;")
    samples = []
    marks = {100, 1000, 2500, 5000, 7500, edits}
    for v in range(2, edits + 2):
        # Alternately a valid stay and one out of range, typed over the same digits.
        s.send({"jsonrpc": "2.0", "method": "textDocument/didChange",
                "params": {"textDocument": {"uri": uri, "version": v},
                           "contentChanges": [{"range": {"start": {"line": line, "character": 3},
                                                         "end": {"line": line, "character": 5}},
                                               "text": "30" if v % 2 else "99"}]}})
        if v - 1 in marks:
            s.wait_version(v)
            samples.append((v - 1, s.rss_kib()))
    s.send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    s.send({"jsonrpc": "2.0", "method": "exit"})
    s.proc.wait(timeout=60)
    return samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--edits", type=int, default=500)
    parser.add_argument("--sweeps", type=int, default=9)
    parser.add_argument("--memory-edits", type=int, default=10000)
    opts = parser.parse_args()
    build = pathlib.Path(opts.build_dir).resolve()
    subprocess.run(["cmake", "--build", str(build), "--target", "lsp-bench", "layoutcheck"], check=True,
                   stdout=subprocess.DEVNULL)
    bench = build / "lsp-bench"
    with tempfile.TemporaryDirectory() as tmp:
        big = pathlib.Path(tmp) / "big.txt"
        big.write_text(script_of_size(8192))
        assert big.stat().st_size == 8192, big.stat().st_size
        check = subprocess.run([str(build / "layoutcheck"), "--no-run", str(big)], capture_output=True, text=True)
        assert check.returncode == 0, check.stdout
        median, p90, broken = subprocess.run([str(bench), "edits", str(big), str(opts.edits)], check=True,
                                             capture_output=True, text=True).stdout.split()
    print("| measure | figure | target |")
    print("|---|---|---|")
    print("| diagnostics after an edit, 8,192-byte script (%d edits, %s with an error) | median %s ms, 90th %s ms "
          "| median <= 5 ms |" % (opts.edits, broken, median, p90))
    for name in EXAMPLES:
        first, med = subprocess.run([str(bench), "sweep", str(ROOT / "examples" / name), str(opts.sweeps)],
                                    check=True, capture_output=True, text=True).stdout.split()
        print("| sweep results, %s | first %s ms, median %s ms | <= 100 ms |" % (name, first, med))
    samples = memory(str(build / "layoutcheck"), opts.memory_edits)
    print("| server memory across %d edits (RSS after N edits) | %s | flat |" % (
        opts.memory_edits, ", ".join("%d: %.1f MiB" % (n, kib / 1024) for n, kib in samples)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
