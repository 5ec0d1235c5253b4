#!/usr/bin/env python3
"""End-to-end case runner: arguments + fixture files -> exact stdout, stderr, status.

A file holds one case, or a table of cases (rows, below). Lines before the
first section are the header:

    # free text describing the case
    args: -r 0 -h 1 script.txt        (split like a shell would; runs in a fresh temp dir)
    status: 0
    platforms: posix                  (only where the case can apply; default: every one)

Sections start with a line '--- KIND [NAME] [OPTIONS]' and run to the next one:

    --- file NAME [crlf|cr|escaped|python]   a fixture written before the run
    --- dir NAME                             an empty directory made before the run
    --- symlink NAME TARGET                  a symbolic link made before the run
    --- copy NAME SOURCE                     a copy of SOURCE (relative to the repository)
    --- stdout [escaped]                     expected standard output, byte for byte
    --- stderr [escaped]                     expected standard error (empty when absent)
    --- expect-file NAME [hex|escaped|python] expected content of a file after the run
    --- no-file NAME                         NAME must not exist after the run

    --- text NAME                            a shared text: a line '@@ NAME' in any
                                             text section stands for its lines

Anything else is refused, so that a misspelt kind, option or header key fails
the case instead of being skipped: the kinds above with their names and
options, and the header keys args, status, platforms and program (the
program to run; by default the case's folder names it).

A table: each '--- row NAME' section starts one case. Its lines are header
lines (args, status, comments) that override the file's header; the sections
after it, up to the next row, belong to that row and replace the file's
sections of the same kind and name (stdout, stderr, file NAME, ...). The
sections before the first row are every row's. Failures name the row as
FILE[NAME].

Text content is the section's lines, each ending in '\\n'. Options:
  crlf / cr  line ends become CR LF / CR;
  escaped    backslash escapes (\\n \\r \\t \\\\ \\xHH) are decoded, and a line ending
             in a single backslash is joined to the next without a line end;
  hex        whitespace-separated hex bytes;
  python     one Python expression giving bytes; helpers from casegen.py are in scope.

Usage: run-cases.py --bin-dir DIR [--rewrite] [-j N] [--platform P]
                    [--exe-suffix SUFFIX] [--wrapper COMMAND] CASE...
With --rewrite, a failing case has its status, stdout and stderr replaced by what
the program printed; review the diff before committing.

The programs of another system run under a wrapper with the same expected
outputs, for example the Windows build under wine:

    run-cases.py --bin-dir build-win --platform windows --exe-suffix .exe \
                 --wrapper wine -j 8 tests/cases/*/*.case

A case (or row) whose 'platforms:' line does not name the platform is skipped
and counted as such: signals, devices such as /dev/full, FIFOs and symbolic
links exist on POSIX systems only.
"""

import argparse
import concurrent.futures
import difflib
import io
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
import casegen  # noqa: E402


# Each section kind: how many names it takes, and the options that may follow.
SECTION_KINDS = {
    "file": (1, {"crlf", "cr", "escaped", "python", "hex"}),
    "dir": (1, set()),
    "symlink": (2, set()),
    "copy": (2, set()),
    "stdout": (0, {"escaped"}),
    "stderr": (0, {"escaped"}),
    "expect-file": (1, {"hex", "escaped", "python"}),
    "no-file": (1, set()),
    "text": (1, set()),
    "row": (1, set()),
}
HEADER_KEYS = {"args", "status", "platforms", "program"}


class CaseError(Exception):
    """A case file that does not follow the format."""


def checked_section(path, number, words):
    if not words or words[0] not in SECTION_KINDS:
        raise CaseError("%s:%d: unknown section kind %r (known: %s)"
                        % (path, number, words[0] if words else "", ", ".join(sorted(SECTION_KINDS))))
    names, options = SECTION_KINDS[words[0]]
    rest = words[1:]
    if len(rest) < names:
        raise CaseError("%s:%d: '--- %s' needs %d name%s" % (path, number, words[0], names,
                                                             "" if names == 1 else "s"))
    unknown = [w for w in rest[names:] if w not in options]
    if unknown:
        raise CaseError("%s:%d: unknown option %r of '--- %s'" % (path, number, unknown[0], words[0]))
    return words


def header_entry(path, number, raw):
    """(key, value) of a header line, or None for a comment or a blank line."""
    if raw.startswith("#") or not raw.strip():
        return None
    key, colon, value = raw.partition(":")
    if not colon or key.strip() not in HEADER_KEYS:
        raise CaseError("%s:%d: unknown header line %r (keys: %s)"
                        % (path, number, raw, ", ".join(sorted(HEADER_KEYS))))
    return key.strip(), value.strip()


class Section:
    def __init__(self, kind, words, lines, line=0):
        self.kind = kind
        self.words = words
        self.lines = lines
        self.line = line  # where the section starts in its file


def decode_escaped(text):
    out = bytearray()
    i = 0
    raw = text.encode("utf-8")
    while i < len(raw):
        c = raw[i]
        if c != 0x5C:  # backslash
            out.append(c)
            i += 1
            continue
        nxt = raw[i + 1:i + 2]
        if nxt == b"\n":
            i += 2
        elif nxt == b"n":
            out += b"\n"; i += 2
        elif nxt == b"r":
            out += b"\r"; i += 2
        elif nxt == b"t":
            out += b"\t"; i += 2
        elif nxt == b"\\":
            out += b"\\"; i += 2
        elif nxt == b"x":
            out.append(int(raw[i + 2:i + 4], 16)); i += 4
        else:
            raise ValueError("bad escape \\%s" % nxt.decode())
    return bytes(out)


def expand_texts(lines, texts, depth=0):
    out = []
    for line in lines:
        if line.startswith("@@ ") and depth < 8:
            out += expand_texts(texts[line[3:].strip()], texts, depth + 1)
        else:
            out.append(line)
    return out


def section_bytes(sec, options, texts=None):
    lines = sec.lines
    if texts and "python" not in options and "hex" not in options:
        lines = expand_texts(lines, texts)
    text = "".join(line + "\n" for line in lines)
    if "python" in options:
        value = eval(text, {k: getattr(casegen, k) for k in dir(casegen) if not k.startswith("_")})
        return bytes(value)
    if "hex" in options:
        return bytes(int(tok, 16) for tok in text.split())
    if "escaped" in options:
        return decode_escaped(text)
    data = text.encode("utf-8")
    if "crlf" in options:
        data = data.replace(b"\n", b"\r\n")
    elif "cr" in options:
        data = data.replace(b"\n", b"\r")
    return data


def parse_case(path):
    header = {}
    sections = []
    current = None
    with open(path, encoding="utf-8") as f:
        text = f.read()
        if text.endswith("\n"):
            text = text[:-1]
        for number, raw in enumerate(text.split("\n"), 1):
            if raw.startswith("--- "):
                words = checked_section(path, number, raw[4:].split())
                current = Section(words[0], words[1:], [], number)
                sections.append(current)
            elif current is not None:
                current.lines.append(raw)
            else:
                entry = header_entry(path, number, raw)
                if entry:
                    header[entry[0]] = entry[1]
    return header, sections


def expected_output(sections, kind, texts):
    for sec in sections:
        if sec.kind == kind:
            return section_bytes(sec, sec.words, texts)
    return b""


def header_lines(path, row):
    header = {}
    for offset, raw in enumerate(row.lines, 1):
        entry = header_entry(path, row.line + offset, raw)
        if entry:
            header[entry[0]] = entry[1]
    return header


def section_key(sec):
    if sec.kind in ("stdout", "stderr"):
        return (sec.kind, "")
    return (sec.kind, sec.words[0] if sec.words else "")


def expand_rows(path, header, sections):
    """The cases of a file: (row name or None, header, sections), and the shared texts."""
    texts = {sec.words[0]: sec.lines for sec in sections if sec.kind == "text"}
    sections = [sec for sec in sections if sec.kind != "text"]
    starts = [i for i, sec in enumerate(sections) if sec.kind == "row"]
    if not starts:
        return [(None, header, sections)], texts
    shared = sections[:starts[0]]
    cases = []
    for n, start in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(sections)
        row = sections[start]
        row_header = dict(header)
        row_header.update(header_lines(path, row))
        own = sections[start + 1:end]
        replaced = {section_key(sec) for sec in own}
        merged = [sec for sec in shared if section_key(sec) not in replaced] + own
        cases.append((row.words[0], row_header, merged))
    return cases, texts


# Where a case's report goes: standard output, or a buffer of its own while
# cases run in parallel, so that each case's report comes out in one piece.
_REPORT = threading.local()


def emit(text):
    buf = getattr(_REPORT, "buf", None)
    (buf if buf is not None else sys.stdout).write(text)


def show_diff(label, want, got):
    want_l = want.decode("latin-1").splitlines(keepends=True)
    got_l = got.decode("latin-1").splitlines(keepends=True)
    diff = difflib.unified_diff(want_l, got_l, "expected " + label, "actual " + label)
    emit("".join(repr_line(l) for l in diff))


def repr_line(line):
    body = line[:-1] if line.endswith("\n") else line
    if any(ord(c) < 32 and c != "\t" for c in body):
        body = repr(body)
    return body + "\n"


def encode_section(kind, data):
    text = data.decode("latin-1")
    plain = all(32 <= ord(c) < 127 or c == "\n" for c in text) and (not text or text.endswith("\n"))
    plain = plain and not any(l.startswith("--- ") for l in text.split("\n"))
    if plain:
        return "--- %s\n%s" % (kind, text)
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n\\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif 32 <= ord(c) < 127:
            out.append(c)
        else:
            out.append("\\x%02X" % ord(c))
    body = "".join(out)
    if not body.endswith("\n"):
        body += "\\\n"
    return "--- %s escaped\n%s" % (kind, body)


def rewrite_case(path, status, stdout, stderr):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    skipping = False
    for line in lines:
        if line.startswith("--- "):
            skipping = line[4:].split()[0] in ("stdout", "stderr")
            if skipping:
                continue
        if skipping:
            continue
        if line.startswith("status:") and not any(l.startswith("--- ") for l in out):
            line = "status: %d" % status
        out.append(line)
    text = "\n".join(out).rstrip("\n") + "\n"
    text += encode_section("stdout", stdout)
    if stderr:
        text += encode_section("stderr", stderr)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run_case(path, opts):
    """Runs every case of a file: (all passed, number skipped)."""
    header, sections = parse_case(path)
    cases, texts = expand_rows(path, header, sections)
    if len(cases) == 1 and cases[0][0] is None:
        return run_one(path, path, cases[0][1], cases[0][2], texts, opts, opts.rewrite)
    ok = True
    skipped = 0
    for name, row_header, row_sections in cases:
        label = "%s[%s]" % (path, name)
        row_ok, row_skipped = run_one(path, label, row_header, row_sections, texts, opts, False)
        ok = row_ok and ok
        skipped += row_skipped
    if not ok and opts.rewrite:
        emit("%s: a table is not rewritten; update its rows by hand\n" % path)
    return ok, skipped


def run_one(path, label, header, sections, texts, opts, rewrite):
    platforms = header.get("platforms", "").replace(",", " ").split()
    if platforms and opts.platform not in platforms:
        return True, 1
    program = header.get("program") or os.path.basename(os.path.dirname(os.path.abspath(path)))
    exe = os.path.join(os.path.abspath(opts.bin_dir), program + opts.exe_suffix)
    with tempfile.TemporaryDirectory(prefix="case-") as tmp:
        for sec in sections:
            if sec.kind == "file":
                target = os.path.join(tmp, sec.words[0])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(section_bytes(sec, sec.words[1:], texts))
            elif sec.kind == "dir":
                os.makedirs(os.path.join(tmp, sec.words[0]), exist_ok=True)
            elif sec.kind == "symlink":
                os.symlink(sec.words[1], os.path.join(tmp, sec.words[0]))
            elif sec.kind == "copy":
                shutil.copyfile(os.path.join(REPO, sec.words[1]), os.path.join(tmp, sec.words[0]))
        args = shlex.split(header.get("args", ""))
        proc = subprocess.run(opts.wrapper + [exe] + args, cwd=tmp, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        failures = []
        want_status = int(header.get("status", "0"))
        if proc.returncode != want_status:
            failures.append("status: expected %d, got %d" % (want_status, proc.returncode))
        want_out = expected_output(sections, "stdout", texts)
        want_err = expected_output(sections, "stderr", texts)
        if proc.stdout != want_out:
            failures.append("stdout differs")
            show_diff(label + " stdout", want_out, proc.stdout)
        if proc.stderr != want_err:
            failures.append("stderr differs")
            show_diff(label + " stderr", want_err, proc.stderr)
        for sec in sections:
            name = sec.words[0] if sec.words else ""
            target = os.path.join(tmp, name)
            if sec.kind == "expect-file":
                if not os.path.isfile(target):
                    failures.append("file %s was not written" % name)
                    continue
                with open(target, "rb") as f:
                    got = f.read()
                want = section_bytes(sec, sec.words[1:], texts)
                if got != want:
                    failures.append("file %s differs (expected %d bytes, got %d)" % (name, len(want), len(got)))
                    for off in range(min(len(want), len(got))):
                        if want[off] != got[off]:
                            failures.append("  first difference at byte %d" % off)
                            break
            elif sec.kind == "no-file" and os.path.lexists(target):
                failures.append("file %s exists after the run" % name)
    if failures and rewrite:
        rewrite_case(path, proc.returncode, proc.stdout, proc.stderr)
        emit("%s: rewritten\n" % path)
        return True, 0
    for f in failures:
        emit("%s: %s\n" % (label, f))
    return not failures, 0


def run_case_reported(path, opts):
    """run_case with its report kept apart: (all passed, number skipped, report)."""
    _REPORT.buf = io.StringIO()
    try:
        ok, skipped = run_case(path, opts)
    except Exception as e:  # a broken case file or a program that hangs fails its case alone
        ok, skipped = False, 0
        emit("%s: %s: %s\n" % (path, type(e).__name__, e))
    report = _REPORT.buf.getvalue()
    _REPORT.buf = None
    return ok, skipped, report


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--rewrite", action="store_true")
    ap.add_argument("-j", "--jobs", type=int, default=1, help="case files run at a time")
    ap.add_argument("--platform", default="posix",
                    help="the system the programs are built for, as 'platforms:' lines name it")
    ap.add_argument("--exe-suffix", default="", help="appended to each program's name (.exe)")
    ap.add_argument("--wrapper", default="",
                    help="command that runs each program (split like a shell would), e.g. wine")
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    opts.wrapper = shlex.split(opts.wrapper)
    if opts.rewrite and (opts.wrapper or opts.platform != "posix"):
        ap.error("--rewrite records what the native programs print")
    ok = True
    failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for case_ok, case_skipped, report in pool.map(lambda c: run_case_reported(c, opts),
                                                      opts.cases):
            sys.stdout.write(report)
            sys.stdout.flush()
            ok = case_ok and ok
            failed += not case_ok
            skipped += case_skipped
    if len(opts.cases) > 1 or skipped:
        print("%d case files, %d failed; skipped as not for %s: %d"
              % (len(opts.cases), failed, opts.platform, skipped))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
