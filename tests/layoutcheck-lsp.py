#!/usr/bin/env python3
"""layoutcheck --lsp driven through whole sessions over pipes, as an editor
drives it: initialize, open, edits that add and fix errors, the sweep's
results, hover, definition, references, symbols, completion, code lenses,
quick fixes applied, the commands, bad input, shutdown and exit. Answers are compared with
what they must be.

Usage: layoutcheck-lsp.py --bin-dir DIR [--exe-suffix .exe --wrapper wine] [--no-memory-limit]
"""

import argparse
import json
import os
import queue
import re
import subprocess
import sys
import tempfile
import threading
import time

from lsp_frames import frame, read_message

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
URI = "file:///work/shuttle.txt"
# Line 3 lacks its ';'; once fixed, the '?' on line 4 always jumps, so
# line 5 never runs, and its 300 is read as 44.
FIXTURE = """# shuttle
 M 1;
:0:
 R 24 1 4 5
 ? 1 10;
 X 300 2;
:1:
 J 0;
/
"""
SWEEP_CODES = {"never-ran", "jump-never-taken", "jump-always-taken", "never-home"}
TIMEOUT = 30
WRAPPER = []  # a command the server runs under (wine for the Windows build)

failures = []


def check(name, got, want):
    if got != want:
        failures.append(name)
        print("FAIL %s:\n  got  %s\n  want %s" % (name, json.dumps(got, sort_keys=True),
                                                json.dumps(want, sort_keys=True)))


class Client:
    def __init__(self, program, init_options=None, capabilities=None, preexec_fn=None):
        self.proc = subprocess.Popen(WRAPPER + [program, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     preexec_fn=preexec_fn)
        self.inbox = queue.Queue()
        self.notes = []  # notifications and server requests not yet looked at
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            message = read_message(self.proc.stdout)
            self.inbox.put(message)
            if message is None:
                return

    def raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        self.raw(frame(message))

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def next_message(self):
        m = self.inbox.get(timeout=TIMEOUT)
        if m is None:
            raise RuntimeError("the server closed its output")
        # The server's own requests (code lens refresh) are answered at once.
        if "method" in m and "id" in m:
            self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})
        return m

    def request(self, method, params=None, raw_body=None):
        self.next_id += 1
        rid = self.next_id
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)
        return self.response(rid)

    def response(self, rid):
        while True:
            m = self.next_message()
            if m.get("id") == rid and "method" not in m:
                return m
            self.notes.append(m)

    def diagnostics(self, want):
        """The next publishDiagnostics for which want(params) holds."""
        while True:
            for i, m in enumerate(self.notes):
                if m.get("method") == "textDocument/publishDiagnostics" and want(m["params"]):
                    del self.notes[: i + 1]
                    return m["params"]
            self.notes.append(self.next_message())

    def close(self):
        self.proc.stdin.close()
        return self.proc.wait(timeout=TIMEOUT)


def to_index(text, pos):
    """A protocol position (UTF-16 units) into an index of text."""
    lines = text.splitlines(keepends=True)
    index = sum(len(l) for l in lines[: pos["line"]])
    line = lines[pos["line"]] if pos["line"] < len(lines) else ""
    units = 0
    for ch in line:
        if units >= pos["character"] or ch in "\r\n":
            break
        units += 2 if ord(ch) > 0xFFFF else 1
        index += 1
    return index


def apply_edits(text, edits):
    for e in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]),
                    reverse=True):
        a, b = to_index(text, e["range"]["start"]), to_index(text, e["range"]["end"])
        text = text[:a] + e["newText"] + text[b:]
    return text


def rng(l1, c1, l2, c2):
    return {"start": {"line": l1, "character": c1}, "end": {"line": l2, "character": c2}}


def doc(uri=URI):
    return {"textDocument": {"uri": uri}}


def at(line, character, uri=URI):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}


def codes(params):
    return sorted((d["range"]["start"]["line"], d.get("code")) for d in params["diagnostics"])


def start(program):
    c = Client(program)
    reply = c.request("initialize", {
        "processId": None, "rootUri": None,
        "capabilities": {"workspace": {"codeLens": {"refreshSupport": True}}},
        "initializationOptions": {"sweepDelay": 0}})
    caps = reply["result"]["capabilities"]
    for key in ("hoverProvider", "definitionProvider", "referencesProvider", "documentSymbolProvider",
                "completionProvider", "codeLensProvider", "codeActionProvider"):
        check("capability " + key, key in caps, True)
    c.notify("initialized", {})
    return c


def session(program):
    c = start(program)
    text = FIXTURE
    c.notify("textDocument/didOpen", {"textDocument": {"uri": URI, "languageId": "layout-script",
                                                       "version": 1, "text": text}})
    p = c.diagnostics(lambda p: p["uri"] == URI)
    check("open: version", p.get("version"), 1)
    check("open: diagnostics", p["diagnostics"], [{
        "range": rng(3, 11, 3, 11), "severity": 1, "source": "layoutcheck", "code": "error-4",
        "message": "expected ';' after 4 parameters, found the end of the line\nFATAL ERROR (4)",
        "relatedInformation": [{
            "location": {"uri": URI, "range": rng(3, 11, 3, 11)},
            "message": "hint: 'R' is written ' R speed decp brake-sensor stop-sensor;'; parameters are "
                       "separated by blanks, and ';' ends the statement"}]}, {
        "range": rng(5, 3, 5, 6), "severity": 2, "source": "layoutcheck", "code": "large-number",
        "message": "the number 300 is read as 44: numbers are kept to 8 bits (0 to 255)"}])

    # The quick fix for it, applied as the editor applies it.
    actions = c.request("textDocument/codeAction", {**doc(), "range": rng(3, 0, 3, 0),
                                                    "context": {"diagnostics": p["diagnostics"]}})["result"]
    check("missing ';': actions", [(a["title"], a["kind"]) for a in actions], [("Add the missing ';'", "quickfix")])
    edits = actions[0]["edit"]["changes"][URI]
    check("missing ';': edit", edits, [{"range": rng(3, 11, 3, 11), "newText": ";"}])
    text = apply_edits(text, edits)
    c.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2},
                                        "contentChanges": [{"range": edits[0]["range"], "text": ";"}]})
    p = c.diagnostics(lambda p: p["uri"] == URI)
    check("fixed: the checks", codes(p), [(5, "large-number")])
    p = c.diagnostics(lambda p: any(d.get("code") in SWEEP_CODES for d in p["diagnostics"]))
    check("fixed: the sweep's version", p.get("version"), 2)
    check("fixed: the sweep", codes(p), [(4, "jump-always-taken"), (5, "large-number"), (5, "never-ran")])
    check("fixed: jump message", [d["message"] for d in p["diagnostics"] if d["code"] == "jump-always-taken"],
          ["the '?' jump is always taken, in all 65535 seeds that run it"])

    hover = c.request("textDocument/hover", at(3, 1))["result"]
    check("hover: statement", hover["contents"], {
        "kind": "markdown",
        "value": "**R**: run-until: run the train, brake at one sensor and stop at another; the script waits "
                 "until it stands\n\nspeed step 24, deceleration profile 1, brake at sensor 4, stop at sensor 5"
                 "\n\nruns in 65535 of 65535 seeds"})
    check("hover: statement range", hover["range"], rng(3, 1, 3, 12))
    hover = c.request("textDocument/hover", at(5, 4))["result"]["contents"]["value"]
    check("hover: a number above 255", "the number 300, read as 44" in hover, True)
    hover = c.request("textDocument/hover", at(4, 3))["result"]["contents"]["value"]
    check("hover: a jump's label", "label 1, defined on line 7" in hover, True)
    hover = c.request("textDocument/hover", at(6, 1))["result"]["contents"]["value"]
    check("hover: a label line", hover.split("\n\n")[0], "label 1, defined on line 7; 1 jump names it")
    check("hover: a comment", c.request("textDocument/hover", at(0, 3))["result"], None)

    check("definition", c.request("textDocument/definition", at(7, 3))["result"],
          {"uri": URI, "range": rng(2, 1, 2, 2)})
    check("definition: not a label", c.request("textDocument/definition", at(1, 1))["result"], None)
    refs = c.request("textDocument/references", {**at(2, 1), "context": {"includeDeclaration": True}})["result"]
    check("references", refs, [{"uri": URI, "range": rng(2, 1, 2, 2)}, {"uri": URI, "range": rng(7, 3, 7, 4)}])
    refs = c.request("textDocument/references", {**at(4, 3), "context": {"includeDeclaration": False}})["result"]
    check("references without the definition", refs, [{"uri": URI, "range": rng(4, 3, 4, 4)}])
    symbols = c.request("textDocument/documentSymbol", doc())["result"]
    check("symbols", [(s["name"], s["range"]["start"]["line"], s["range"]["end"]["line"]) for s in symbols],
          [(":0:", 2, 5), (":1:", 6, 8)])

    lenses = c.request("textDocument/codeLens", doc())["result"]
    check("code lenses", [(l["range"]["start"]["line"], l["command"]["title"]) for l in lenses], [
        (2, "runs in 65535 of 65535 seeds"), (4, "runs in 65535 of 65535 seeds, taken in 65535"),
        (6, "runs in 65535 of 65535 seeds"), (7, "runs in 65535 of 65535 seeds")])

    # An edit that adds an error, one that fixes it; then a new line to complete on.
    c.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 3},
                                        "contentChanges": [{"range": rng(1, 1, 1, 2), "text": "Q"}]})
    p = c.diagnostics(lambda p: p.get("version") == 3)
    check("error added", [(d["range"], d["code"], d["message"]) for d in p["diagnostics"] if d["severity"] == 1],
          [(rng(1, 1, 1, 2), "error-3", "unknown statement 'Q'\nFATAL ERROR (3) AT LINE 2. UNKNOWN STATEMENT: Q")])
    c.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 4},
                                        "contentChanges": [{"range": rng(1, 1, 1, 2), "text": "M"},
                                                           {"range": rng(7, 0, 7, 0), "text": " \n J \n"}]})
    text = apply_edits(text, [{"range": rng(7, 0, 7, 0), "newText": " \n J \n"}])
    p = c.diagnostics(lambda p: p.get("version") == 4)
    check("error fixed, two lines being written", [(d["range"]["start"]["line"], d["code"])
                                                   for d in p["diagnostics"] if d["severity"] == 1],
          [(7, "error-3"), (8, "error-4")])
    items = c.request("textDocument/completion", at(7, 1))["result"]
    items = items["items"] if isinstance(items, dict) else items
    r = [i for i in items if i["label"] == "R"]
    check("completion: statements", sorted(i["label"] for i in items), sorted("J?$MDTUR XASZ".replace(" ", "")))
    check("completion: R's snippet", (r[0]["insertText"], r[0]["insertTextFormat"]),
          ("R ${1:speed step} ${2:deceleration profile} ${3:brake at sensor} ${4:stop at sensor};", 2))
    # The editors' highlighting knows the statements the server knows.
    letters = set(i["label"] for i in items)
    grammar = json.load(open(os.path.join(REPO, "editors", "vscode", "syntaxes", "layout-script.tmLanguage.json")))
    found = set()
    for rule in ("jump", "statement"):
        found |= set(re.search(r"\)\(\[([^\]]+)\]\)", grammar["repository"][rule]["match"]).group(1))
    check("the VS Code grammar's statement letters", sorted(found), sorted(letters))
    vim = open(os.path.join(REPO, "editors", "vim", "syntax", "layoutscript.vim")).read()
    found = set(re.search(r"^let s:letters = '([^']+)'$", vim, re.M).group(1))
    check("the Vim syntax's statement letters", sorted(found), sorted(letters))
    items = c.request("textDocument/completion", at(8, 3))["result"]
    check("completion: labels", [i["label"] for i in items], ["0", "1"])

    # Edits in quick succession: the sweep of a version edited since is never shown.
    text = FIXTURE.replace(" 5\n", " 5;\n")
    c.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 5},
                                        "contentChanges": [{"text": text}]})
    for v in range(6, 12):
        text = text.replace(" X %d 2;" % (300 + v - 6), " X %d 2;" % (300 + v - 5))
        c.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": v},
                                            "contentChanges": [{"text": text}]})
    seen = []
    while True:
        p = c.diagnostics(lambda p: p["uri"] == URI)
        if any(d.get("code") in SWEEP_CODES for d in p["diagnostics"]):
            seen.append(p["version"])
            if p["version"] == 11:
                break
    # Once a version's results are out, none of an older version follow.
    check("stale sweeps discarded", seen, sorted(seen))
    c.request("shutdown")
    return c


def words(program):
    """What hover and completion say a statement does and what its parameters are: S counts the
    controller's own stay units (0..32), not seconds; Z counts tenths of a second."""
    uri = "file:///work/words.txt"
    text = ":0:\n S 30;\n Z 15;\n ? 0 5;\n X 20 3;\n \n J 0;\n/\n"
    rows = [
        # line, hover's first two parts
        (1, "**S**: stay: wait a relative time in the controller's own stay units, 0 to 32 (not seconds: "
            "Z waits in tenths of a second)", "stay units 30"),
        (2, "**Z**: stay (absolute): wait a number of tenths of a second, 0 to 200 (up to 20 s)",
            "tenths of a second 15"),
        (3, "**?**: random jump: jump to a label with a probability in tenths (0 never, 10 always), else go on",
            "to label 0, probability in tenths 5"),
        (4, "**X**: run-to: run the train and go on once it passes a sensor; the train keeps running",
            "speed step 20, pass sensor 3"),
    ]
    snippets = {"S": "S ${1:stay units};", "Z": "Z ${1:tenths of a second};",
                "?": "? ${1:to label} ${2:probability in tenths};"}
    c = start(program)
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "layout-script",
                                                       "version": 1, "text": text}})
    c.diagnostics(lambda p: p["uri"] == uri)
    for line, head, params in rows:
        hover = c.request("textDocument/hover", at(line, 1, uri))["result"]["contents"]["value"]
        check("words: hover on line %d" % (line + 1), hover.split("\n\n")[:2], [head, params])
    items = c.request("textDocument/completion", at(5, 1, uri))["result"]
    got = {i["label"]: i["insertText"] for i in items if i["label"] in snippets}
    check("words: completion snippets", got, snippets)
    check("words: completion's documentation of S", [i["documentation"] for i in items if i["label"] == "S"],
          [rows[0][1][len("**S**: "):]])
    c.request("shutdown")
    c.notify("exit", None)


def commands(program):
    """The commands (workspace/executeCommand) give what the command line prints for the same file:
    the sweep's report, one seed explained, its picture and the graph; a sweep run for a command is
    the document's own, its findings published at once."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "shuttle.txt")
        text = FIXTURE.replace(" 5\n", " 5;\n")
        open(path, "w").write(text)
        uri = "file://" + path if path.startswith("/") else "file:///" + path.replace("\\", "/")

        def cli(*args):
            run = subprocess.run(WRAPPER + [os.path.abspath(program)] + list(args), capture_output=True,
                                 timeout=TIMEOUT, cwd=tmp)
            return run.stdout.decode()

        # '--' before the script's path, and the picture named within the
        # folder: the Windows build takes a word that starts with '/' (a path
        # here, under wine) for an option.
        svg = os.path.join(tmp, "seed-7.svg")
        cli("--timeline", "7", "seed-7.svg", "--", path)
        explained = cli("--explain", "3", "--", path)
        want = {
            "layoutcheck.sweep": cli("--", path),
            "layoutcheck.explain": explained[explained.index("*** EXECUTION TRACE"):],
            "layoutcheck.timeline": open(svg).read(),
            "layoutcheck.graph": cli("--dot", "-", "--", path),
        }
        c = Client(program)
        caps = c.request("initialize", {"capabilities": {}, "initializationOptions": {"sweepDelay": 600000}})
        check("commands: advertised", caps["result"]["capabilities"]["executeCommandProvider"]["commands"],
              list(want))
        c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "layout-script",
                                                           "version": 1, "text": text}})
        check("commands: no sweep yet", codes(c.diagnostics(lambda p: p["uri"] == uri)), [(5, "large-number")])
        rows = [
            # command, arguments after the URI, kind, title
            ("layoutcheck.sweep", [], "text", "Every seed of shuttle.txt"),
            ("layoutcheck.explain", [3], "text", "Seed 3 of shuttle.txt explained"),
            ("layoutcheck.timeline", ["7"], "svg", "Seed 7 of shuttle.txt"),
            ("layoutcheck.graph", [], "dot", "Graph of shuttle.txt"),
        ]
        for command, args, kind, title in rows:
            reply = c.request("workspace/executeCommand", {"command": command, "arguments": [uri] + args})
            result = reply.get("result") or {}
            check(command + ": as the command line prints it", result.get("text"), want[command])
            check(command + ": kind and title", (result.get("kind"), result.get("title")), (kind, title))
            if command == "layoutcheck.sweep":
                p = c.diagnostics(lambda p: any(d.get("code") in SWEEP_CODES for d in p["diagnostics"]))
                check("sweep: the document's findings", codes(p),
                      [(4, "jump-always-taken"), (5, "large-number"), (5, "never-ran")])
        errors = [
            # name, command, arguments, error code
            ("no seed", "layoutcheck.explain", [uri], -32602),
            ("a negative seed", "layoutcheck.timeline", [uri, -1], -32602),
            ("a seed past 2147483647", "layoutcheck.explain", [uri, "2147483648"], -32602),
            ("a seed that is no number", "layoutcheck.explain", [uri, "7a"], -32602),
            ("no URI", "layoutcheck.graph", [], -32602),
            ("a document not open", "layoutcheck.graph", ["file:///none"], -32602),
            ("an unknown command", "layoutcheck.unknown", [uri], -32602),
        ]
        for name, command, args, code in errors:
            reply = c.request("workspace/executeCommand", {"command": command, "arguments": args})
            check("commands: " + name, reply.get("error", {}).get("code"), code)
        # A script with an error has no seeds to run; its report is the checks'.
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                            "contentChanges": [{"text": text.replace(" M 1;", " M 2;")}]})
        c.diagnostics(lambda p: p.get("version") == 2)
        for command, args in (("layoutcheck.explain", [3]), ("layoutcheck.timeline", [3]), ("layoutcheck.graph", [])):
            reply = c.request("workspace/executeCommand", {"command": command, "arguments": [uri] + args})
            check(command + ": a script with errors", (reply.get("error") or {}).get("message"),
                  "shuttle.txt has errors: fix them, and its seeds can run")
        reply = c.request("workspace/executeCommand", {"command": "layoutcheck.sweep", "arguments": [uri]})
        open(path, "w").write(text.replace(" M 1;", " M 2;"))
        check("sweep: a script with errors", reply["result"]["text"], cli("--", path))
        c.request("shutdown")
        c.notify("exit", None)
        check("commands: exit status", c.proc.wait(timeout=TIMEOUT), 0)


def quick_fixes(program):
    """Each quick fix applied makes its diagnostic go away."""
    cases = [
        # name, script, code of the diagnostic, the text after the fix
        ("text after ';'", ":0:\n S 1; S 2;\n J 0;\n/\n", "text-after-statement",
         ":0:\n S 1;\n S 2;\n J 0;\n/\n"),
        ("missing jump before '/'", ":0:\n S 1;\n/\n", "error-1", ":0:\n S 1;\n J 0;\n/\n"),
        ("missing jump, CR LF", ":0:\r\n S 1;\r\n/\r\n", "error-1", ":0:\r\n S 1;\r\n J 0;\r\n/\r\n"),
        ("byte-order mark", "\ufeff:0:\n J 0;\n/\n", "encoding", ":0:\n J 0;\n/\n"),
        ("UTF-16 read as Latin-1", "\u00ff\u00fe:\x000\x00:\x00\n\x00 \x00J\x00 \x000\x00;\x00\n\x00/\x00\n\x00",
         "encoding", ":0:\n J 0;\n/\n"),
    ]
    c = start(program)
    for n, (name, script, code, fixed) in enumerate(cases):
        uri = "file:///work/fix%d.txt" % n
        c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "layout-script",
                                                           "version": 1, "text": script}})
        p = c.diagnostics(lambda p: p["uri"] == uri)
        mine = [d for d in p["diagnostics"] if d.get("code") == code]
        if not mine:
            check(name + ": diagnostic", codes(p), code)
            continue
        line = mine[0]["range"]["start"]["line"]
        actions = c.request("textDocument/codeAction", {**doc(uri), "range": rng(line, 0, line, 0),
                                                        "context": {"diagnostics": mine}})["result"]
        actions = [a for a in actions if a["diagnostics"][0].get("code") == code]
        check(name + ": one fix", len(actions), 1)
        if not actions:
            continue
        after = apply_edits(script, actions[0]["edit"]["changes"][uri])
        check(name + ": fixed text", after, fixed)
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                            "contentChanges": [{"text": after}]})
        p = c.diagnostics(lambda p: p["uri"] == uri and p.get("version") == 2)
        check(name + ": gone", [d for d in p["diagnostics"] if d.get("code") == code], [])
        c.notify("textDocument/didClose", doc(uri))
        check(name + ": closed", c.diagnostics(lambda p: p["uri"] == uri)["diagnostics"], [])
    c.request("shutdown")
    c.notify("exit", None)
    check("quick fixes: exit status", c.proc.wait(timeout=TIMEOUT), 0)


def never_home(program):
    """A loop without home is marked on each of its lines, with the command that replays it, and
    so is a block that no seed runs; a save sweeps at once, however long the settle time."""
    c = Client(program)
    c.request("initialize", {"capabilities": {}, "initializationOptions": {"sweepDelay": 600000}})
    uri = "file:///work/my%20scripts/broken.txt"
    text = open(os.path.join(REPO, "examples", "broken-never-home.txt")).read()
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "layout-script",
                                                       "version": 1, "text": text}})
    check("never home: the checks", codes(c.diagnostics(lambda p: p["uri"] == uri)), [(20, "unused-label")])
    c.notify("textDocument/didSave", doc(uri))
    p = c.diagnostics(lambda p: any(d.get("code") == "never-home" for d in p["diagnostics"]))
    loop = [d for d in p["diagnostics"] if d["code"] == "never-home"]
    # One finding for the loop, spanning its lines, with the replay that stops.
    check("never home: lines", [(d["range"]["start"]["line"], d["range"]["end"]["line"], d["severity"])
                                 for d in loop], [(27, 30, 1)])
    check("never home: message", loop[0]["message"],
          "32767 of 65535 seeds never come home: they go round lines 28-31 for ever, with no home visit "
          "(each turn of the loop takes 524281 steps and draws 65535 random numbers, so the random sequence itself repeats)")
    # Quoted as the shell of the server's system takes it: cmd's double quotes on Windows.
    quote = '"' if program.endswith(".exe") else "'"
    check("never home: replay", [r["message"] for r in loop[0]["relatedInformation"]][0],
          "replay: layoutcheck --explain 1 %s/work/my scripts/broken.txt%s" % (quote, quote))

    # A block no seed runs is one finding too, marked from its first statement to its last.
    uri = "file:///work/dead.txt"
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "layout-script", "version": 1,
                                                       "text": ":0:\n M 1;\n ? 1 10;\n S 1;\n# siding\n S 2;\n"
                                                               ":1:\n J 0;\n/\n"}})
    c.notify("textDocument/didSave", doc(uri))
    p = c.diagnostics(lambda p: p["uri"] == uri and any(d.get("code") == "never-ran" for d in p["diagnostics"]))
    check("never ran: one block", [(d["range"], d["message"]) for d in p["diagnostics"] if d["code"] == "never-ran"],
          [(rng(3, 1, 5, 5), "no seed runs lines 4-6")])
    c.request("shutdown")
    c.notify("exit", None)
    check("never home: exit status", c.proc.wait(timeout=TIMEOUT), 0)


def settling_sweep_dropped(program):
    """A sweep still settling, dropped by an edit that adds an error or by a close while
    the worker waits for its time: the server goes on and answers shutdown."""
    valid = FIXTURE.replace(" 5\n", " 5;\n")
    for last in ("an error", "a close"):
        name = "settling sweep dropped by " + last
        c = Client(program)
        c.request("initialize", {"capabilities": {}})  # the settle time as the server sets it
        c.notify("textDocument/didOpen", {"textDocument": {"uri": URI, "languageId": "layout-script",
                                                           "version": 1, "text": valid}})
        c.diagnostics(lambda p: p.get("version") == 1)
        c.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2},
                                            "contentChanges": [{"text": valid.replace(" X 300", " X 301")}]})
        c.diagnostics(lambda p: p.get("version") == 2)
        time.sleep(0.05)
        if last == "an error":
            c.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 3},
                                                "contentChanges": [{"text": " M 5;"}]})
            p = c.diagnostics(lambda p: p.get("version") == 3)
            check(name + ": the error", any(d["severity"] == 1 for d in p["diagnostics"]), True)
        else:
            c.notify("textDocument/didClose", doc())
            check(name + ": closed", c.diagnostics(lambda p: "version" not in p)["diagnostics"], [])
        try:
            reply = c.request("shutdown")
        except (RuntimeError, queue.Empty) as e:
            reply = repr(e)
        check(name + ": shutdown", reply, {"jsonrpc": "2.0", "id": c.next_id, "result": None})
        if isinstance(reply, dict):
            c.notify("exit", None)
        check(name + ": exit status", c.proc.wait(timeout=TIMEOUT), 0)


def out_of_memory(program):
    """A message there is no memory to read or to parse (an address-space limit) gets an
    error, and the server goes on: it answers shutdown and exits with 0."""
    import resource
    for kib, size in ((40000, 60000000), (80000, 30000000)):
        name = "out of memory: %d KiB, a message of %d bytes" % (kib, size)

        def limit(kib=kib):
            resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
        c = Client(program, preexec_fn=limit)
        c.request("initialize", {"capabilities": {}})
        body = b'{"jsonrpc":"2.0","id":99,"method":"textDocument/hover","params":{"pad":"%s"}}' % (b"x" * size)
        c.raw(b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        check(name + ": an error", "error" in c.next_message(), True)
        check(name + ": shutdown", c.request("shutdown").get("result", "no result"), None)
        c.notify("exit", None)
        check(name + ": exit status", c.proc.wait(timeout=TIMEOUT), 0)


def bad_input(program):
    c = Client(program)
    check("before initialize", c.request("hover", {})["error"]["code"], -32002)
    check("initialize without an object", c.request("initialize", [])["error"]["code"], -32602)
    c.request("initialize", {"capabilities": {}})
    c.raw(b"Content-Length: 9\r\n\r\nnot json!")
    check("not JSON", c.next_message()["error"]["code"], -32700)
    c.raw(b"Content-Length: many\r\n\r\n")
    check("bad length", c.next_message()["error"]["code"], -32700)
    c.send([1, 2])
    check("not an object", c.next_message()["error"]["code"], -32600)
    # Nesting far beyond any editor's is refused, not parsed; brackets in a string are no nesting.
    for depth in (100000, 1000000):
        body = b'{"jsonrpc":"2.0","id":0,"method":"shutdown","params":%s%s}' % (b"[" * depth, b"]" * depth)
        c.raw(b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        check("nested %d deep" % depth, c.next_message().get("error", {}).get("code"), -32700)
    c.notify("textDocument/didOpen", {"textDocument": {"uri": "file:///brackets", "languageId": "layout-script",
                                                       "version": 1, "text": "#" + "[{" * 1000 + "\n:0:\n J 0;\n/\n"}})
    p = c.diagnostics(lambda p: p["uri"] == "file:///brackets")
    check("brackets in a string", [d["code"] for d in p["diagnostics"] if d["severity"] == 1], [])
    nested = json.loads("[" * 200 + "]" * 200)
    check("nested 200 deep", c.request("textDocument/hover", {**at(2, 1, "file:///brackets"), "nested": nested})
          ["result"]["contents"]["value"].startswith("**J**"), True)
    check("unknown method", c.request("textDocument/unknown", {})["error"]["code"], -32601)
    check("unknown document", c.request("textDocument/hover", at(0, 0, "file:///none"))["error"]["code"], -32602)
    check("bad params", c.request("textDocument/hover", {"textDocument": 5})["error"]["code"], -32602)
    c.notify("textDocument/didChange", {"textDocument": {"uri": "file:///none"}})  # logged, no reply
    # A huge document is checked like any other.
    big = ":0:\n" + " S 1;\n" * 40000 + " J 0;\n/\n"
    c.notify("textDocument/didOpen", {"textDocument": {"uri": "file:///big", "languageId": "layout-script",
                                                       "version": 1, "text": big}})
    p = c.diagnostics(lambda p: p["uri"] == "file:///big")
    check("huge document", [d["code"] for d in p["diagnostics"] if d["code"] == "beyond-memory"], ["beyond-memory"])
    check("still serving", c.request("textDocument/hover", at(1, 1, "file:///big"))["result"]["contents"]["value"]
          .startswith("**S**"), True)
    check("shutdown", c.request("shutdown"), {"jsonrpc": "2.0", "id": c.next_id, "result": None})
    check("after shutdown", c.request("textDocument/hover", at(1, 1, "file:///big"))["error"]["code"], -32600)
    c.notify("exit", None)
    check("exit after shutdown", c.proc.wait(timeout=TIMEOUT), 0)
    # exit without shutdown, and an input that just ends.
    c = Client(program)
    c.request("initialize", {"capabilities": {}})
    c.notify("exit", None)
    check("exit without shutdown", c.proc.wait(timeout=TIMEOUT), 1)
    c = Client(program)
    check("input ends", c.close(), 1)


def positions(program):
    """Places in the editor's units against the engine's lines and byte columns, in UTF-16 units
    and in bytes (a client that asks for UTF-8): a byte-order mark and '€' (3 bytes, 1 unit), '😀'
    (4 bytes, 2 units), lines ending in CR LF, a last line without one, and places past the end of a
    line and of the text."""
    texts = {"bad": "\ufeff:0:\r\n S \u20ac;\r\n S \U0001F600;\r\n J 0;\r\n/\r\n",
             "good": ":0:\r\n J 0\r\n/\r\n# \u20ac\U0001F600"}
    diagnostics = [
        # name, the text, the diagnostic's line and code, its range in UTF-16 units, in bytes
        ("a whole line after the byte-order mark", "bad", 0, "error-2", rng(0, 0, 0, 4), rng(0, 0, 0, 6)),
        ("a range ending inside a 3-byte character covers it", "bad", 1, "error-4",
         rng(1, 3, 1, 4), rng(1, 3, 1, 6)),
        ("a range ending inside a 4-byte character covers it", "bad", 2, "error-4",
         rng(2, 3, 2, 5), rng(2, 3, 2, 7)),
        ("the end of a line before its CR LF", "good", 1, "error-4", rng(1, 4, 1, 4), rng(1, 4, 1, 4)),
    ]
    requests = [
        # name, hover's position in the good text, its range in UTF-16 units, in bytes (the same)
        ("hover on a statement", (1, 1), rng(1, 1, 1, 4)),
        ("hover past the end of a line: its end", (1, 99), rng(1, 1, 1, 4)),
        ("hover past the end of the text: its last line, a comment", (9, 0), None),
    ]
    for column, encodings in ((0, None), (1, ["utf-8"])):
        unit = ("UTF-16", "UTF-8")[column]
        c = Client(program)
        caps = {"general": {"positionEncodings": encodings}} if encodings else {}
        reply = c.request("initialize", {"capabilities": caps, "initializationOptions": {"sweepDelay": 600000}})
        check("positions: %s negotiated" % unit, reply["result"]["capabilities"]["positionEncoding"],
              unit.lower())
        found = {}
        for name, text in texts.items():
            uri = "file:///work/%s.txt" % name
            c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "layout-script",
                                                               "version": 1, "text": text}})
            for d in c.diagnostics(lambda p: p["uri"] == uri)["diagnostics"]:
                found.setdefault((name, d["range"]["start"]["line"], d["code"]), d["range"])
        for name, text, line, code, *ranges in diagnostics:
            check("positions: %s, %s" % (name, unit), found.get((text, line, code)), ranges[column])
        uri = "file:///work/good.txt"
        for name, (line, character), want in requests:
            reply = c.request("textDocument/hover", at(line, character, uri)).get("result")
            check("positions: %s, %s" % (name, unit), reply and reply["range"], want)
        # The label's block runs to the end of the last line, after '€😀'; an edit of '😀' alone
        # to 'x' leaves '# €x'.
        symbols = c.request("textDocument/documentSymbol", doc(uri))["result"]
        check("positions: a block to the end of a last line without a line end, %s" % unit,
              [s["range"] for s in symbols], [rng(0, 0, 3, (5, 9)[column])])
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2}, "contentChanges": [
            {"range": (rng(3, 3, 3, 5), rng(3, 5, 3, 9))[column], "text": "x"}]})
        c.diagnostics(lambda p: p["uri"] == uri and p.get("version") == 2)
        symbols = c.request("textDocument/documentSymbol", doc(uri))["result"]
        check("positions: an edit of the 4-byte character alone, %s" % unit, [s["range"] for s in symbols],
              [rng(0, 0, 3, (4, 6)[column])])
        c.request("shutdown")
        c.notify("exit", None)
        check("positions: exit status, %s" % unit, c.proc.wait(timeout=TIMEOUT), 0)


def layout_text():
    return open(os.path.join(REPO, "examples", "ato-reverse.layout.toml")).read()


def line_of(text, needle):
    """The 0-based line and column where needle first stands in text."""
    before = text[: text.index(needle)]
    return before.count("\n"), len(before) - (before.rfind("\n") + 1)


def layout_documents(program):
    """A layout file open in the editor: the reader's errors over the key or value each points
    at (columns in characters, a name with 'ä' before one), hover over a part's table and over a
    name the file uses, completion of the names a join or a piece takes."""
    c = start(program)
    uri = "file:///nowhere/ato-reverse.layout.toml"
    good = layout_text()
    inline_train = good[: good.index("[train]")].replace(
        'name = "ATO reverse loop"\n', 'name = "ATO reverse loop"\ntrain = { piece = "stätion", at = 30, fces = "end" }\n')
    cases = [
        # name, the file's text, its diagnostics: (line, from, to, message)
        ("a file that reads", good, []),
        ("an unknown key: over the key", good.replace("at = 80", "att = 80"),
         [(53, 0, 3, "unknown key 'att' in sensor 'station_brake' (did you mean 'at'?)"),
          (50, 9, 22, "'station_brake' has no 'at'")]),
        ("a number out of range: over the value", good.replace("number = 4", "number = 300"),
         [(61, 9, 12, "'number' of 'loop_brake' must be a whole number from 1 to 255")]),
        ("a name no piece has: over the quoted text", good.replace('end = "loop_far.start"', 'end = "loop_fr.start"'),
         [(36, 6, 21, "no piece or turnout is named 'loop_fr' (did you mean 'loop_far'?)")]),
        ("a list for a number: over the whole list", good.replace("track = 2", "track = [1, 2]"),
         [(21, 8, 14, "'track' of 'loop' must be a whole number from 1 to 2")]),
        ("columns in characters after an 'ä'", inline_train,
         [(15, 18, 27, "no piece is named 'stätion' (did you mean 'station'?)"),
          (15, 38, 42, "unknown key 'fces' in [train] (did you mean 'faces'?)")]),
        ("no TOML at all", good.replace("at = 80", "at = "), [(53, 5, 5, None)]),
    ]
    for version, (name, text, want) in enumerate(cases, 1):
        if version == 1:
            c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "toml", "version": 1,
                                                               "text": text}})
        else:
            c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                                "contentChanges": [{"text": text}]})
        p = c.diagnostics(lambda p: p["uri"] == uri and p.get("version") == version)
        got = [(d["range"]["start"]["line"], d["range"]["start"]["character"], d["range"]["end"]["character"],
                d["message"] if want and want[0][3] is not None else None) for d in p["diagnostics"]]
        check("layout file: %s" % name, sorted(got), sorted(want))
        check("layout file: %s, code and severity" % name,
              sorted({(d["code"], d["severity"]) for d in p["diagnostics"]}), [("layout-file", 1)] if want else [])

    # Completion while the file is no TOML: the names of the last reading that had them.
    for name, text, (line, column), want in [
        ("a join, inside its quotes", good.replace('end = "junction.reverse"', 'end = "j'), line_of(good, 'end = "junction.reverse"'),
         ("j", ["buffer", "station.start", "station.end", "main_line.start", "main_line.end", "loop_in.start",
                "loop_in.end", "loop_far.start", "loop_far.end", "junction.common", "junction.normal",
                "junction.reverse"], 7)),
        ("a sensor's piece, quotes and all", good.replace('piece = "loop_far"\nat = 40', 'piece = \nat = 40'),
         line_of(good, 'piece = "loop_far"\nat = 40'),
         ("", ['"station"', '"main_line"', '"loop_in"', '"loop_far"'], 8)),
        ("a number takes no name", good, line_of(good, "length = 200"), ("", [], 9)),
    ]:
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri}, "contentChanges": [{"text": text}]})
        c.diagnostics(lambda p: p["uri"] == uri)
        typed, texts, offset = want
        items = c.request("textDocument/completion", at(line, offset + len(typed), uri))["result"]
        check("layout completion: %s" % name, [i["textEdit"]["newText"] for i in items], texts)
        check("layout completion: %s, replaces what is typed" % name,
              sorted({json.dumps(i["textEdit"]["range"], sort_keys=True) for i in items}),
              [json.dumps(rng(line, offset, line, offset + len(typed)), sort_keys=True)] if texts else [])

    c.notify("textDocument/didChange", {"textDocument": {"uri": uri}, "contentChanges": [{"text": good}]})
    c.diagnostics(lambda p: p["uri"] == uri)
    for name, (line, column), want in [
        ("a turnout's table", line_of(good, "junction]"),
         "**turnout 1** `junction`\n\ncommon leg joined to `main_line.end`, normal to `loop_in.start`, reverse to "
         "`loop_far.end`\n\ndeclared on line 43"),
        ("a piece named in a join", line_of(good, 'loop_far.start"'),
         "**piece** `loop_far`, 200 cm, in section `loop` (track 2)\n\nstart joined to `loop_in.end`, end joined "
         "to `junction.reverse`\n\nsensors: loop_brake (4) at 40 cm, loop_halt (5) at 120 cm\n\ndeclared on line 39"),
        ("an off-track sensor's table", line_of(good, "loop_occupied]"),
         "**sensor 6** `loop_occupied`: off the track: the seed decides what it reads\n\ndeclared on line 73"),
        ("a deceleration profile's table", line_of(good, "firm]"),
         "**deceleration profile 2** `firm`: slows by 10 cm/s² to 2 cm/s\n\ndeclared on line 85"),
        ("a key", line_of(good, "length = 300"), None),
    ]:
        reply = c.request("textDocument/hover", at(line, column + 1, uri))["result"]
        check("layout hover: %s" % name, reply and reply["contents"]["value"], want)
    check("layout file: no symbols", c.request("textDocument/documentSymbol", doc(uri))["result"], [])
    check("layout file: no command", c.request("workspace/executeCommand", {
        "command": "layoutcheck.graph", "arguments": [uri]})["error"]["code"], -32803)
    c.request("shutdown")
    c.notify("exit", None)
    check("layout file: exit status", c.proc.wait(timeout=TIMEOUT), 0)


def scripts_with_layouts(program):
    """A script and its layout (NAME.layout.toml beside it): the parts it names that the layout
    lacks, from the file on the disk until the editor opens the layout, from the editor's text
    then, back to the disk once it is closed; a layout with errors as one line about it; hover
    and completion with the parts' names; the layout edited while the script's sweeps run."""
    layout_codes = {"not-in-layout", "layout-file"}

    def found(p):
        return sorted((d["range"]["start"]["line"], d["range"]["start"]["character"], d["code"])
                      for d in p["diagnostics"] if d.get("code") in layout_codes)

    good = layout_text()
    occupied = "[sensors.loop_occupied]\nnumber = 6\noff_track = true\n"
    assert occupied in good
    with tempfile.TemporaryDirectory() as tmp:
        on_disk = os.path.join(tmp, "ato.layout.toml")
        script_uri = "file://" + os.path.join(tmp, "ato.txt")
        layout_uri = "file://" + os.path.join(tmp, "ato.layout.toml")
        script = open(os.path.join(REPO, "examples", "ato-reverse.txt")).read()
        c = start(program)
        version = [0]

        def edit_script():
            version[0] += 1
            c.notify("textDocument/didChange", {"textDocument": {"uri": script_uri, "version": version[0]},
                                                "contentChanges": [{"text": script}]})

        c.notify("textDocument/didOpen", {"textDocument": {"uri": script_uri, "languageId": "layout-script",
                                                           "version": 0, "text": script}})
        check("script: no layout", found(c.diagnostics(lambda p: p["uri"] == script_uri)), [])
        value = c.request("textDocument/hover", at(35, 6, script_uri))["result"]["contents"]["value"]
        check("script: no layout, hover", [p for p in value.split("\n\n")[1:] if not p.startswith("runs in ")],
              ["speed step 24, pass sensor 3"])
        check("script: no layout, no names to complete",
              c.request("textDocument/completion", at(35, 6, script_uri))["result"], [])

        # The layout on the disk lacks sensor 6: the '$' on line 26 names it.
        open(on_disk, "w").write(good.replace(occupied, ""))
        edit_script()
        p = c.diagnostics(lambda p: p["uri"] == script_uri and found(p))
        check("script: the layout on the disk", found(p), [(25, 5, "not-in-layout")])
        d = [d for d in p["diagnostics"] if d["code"] == "not-in-layout"][0]
        check("script: not in the layout, words", (d["severity"], d["message"], d["relatedInformation"][0]["message"]),
              (1, "sensor 6 is not in the layout", "hint: the layout's sensors, nearest first: loop_halt (5), "
                                                   "loop_brake (4), loop_entrance (3), station_brake (2), station_stop (1)"))

        # Opened in the editor, the layout's text there counts at once, unsaved.
        c.notify("textDocument/didOpen", {"textDocument": {"uri": layout_uri, "languageId": "toml", "version": 1,
                                                           "text": good}})
        check("script: the layout opened", found(c.diagnostics(lambda p: p["uri"] == script_uri)), [])
        def hover_parts(line, character):
            """The hover's paragraphs but its first, and but the sweep's, which may have come or not."""
            value = c.request("textDocument/hover", at(line, character, script_uri))["result"]["contents"]["value"]
            return [part for part in value.split("\n\n")[1:] if not part.startswith("runs in ")]

        check("script: hover with names", hover_parts(36, 8), [
            "speed step 16, deceleration profile gentle (1), brake at sensor loop_brake (4), stop at sensor loop_halt (5)",
            "**sensor 4** `loop_brake`: on piece `loop_far` at 40 cm from its start", "declared on line 61"])
        check("script: hover on a track", hover_parts(14, 3)[1:],
              ["**track 2** section `loop`: powers `loop_in`, `loop_far`", "declared on line 21"])
        items = c.request("textDocument/completion", at(35, 6, script_uri))["result"]
        check("script: completion of a sensor", [(i["label"], i["insertText"], i["detail"]) for i in items], [
            ("station_stop", "1", "sensor 1"), ("station_brake", "2", "sensor 2"), ("loop_entrance", "3", "sensor 3"),
            ("loop_brake", "4", "sensor 4"), ("loop_halt", "5", "sensor 5"), ("loop_occupied", "6", "sensor 6")])
        items = c.request("textDocument/completion", at(35, 3, script_uri))["result"]
        check("script: a speed step takes no name", items, [])

        # A layout with errors: one line about it, and the script checked without it.
        c.notify("textDocument/didChange", {"textDocument": {"uri": layout_uri, "version": 2},
                                            "contentChanges": [{"text": good.replace(occupied, "").replace("at = 80", "att = 80")}]})
        p = c.diagnostics(lambda p: p["uri"] == script_uri and found(p))
        check("script: a layout with errors", found(p), [(0, 0, "layout-file")])
        check("script: a layout with errors, words", [(d["severity"], d["message"]) for d in p["diagnostics"]
                                                      if d["code"] == "layout-file"],
              [(2, "the layout ato.layout.toml has errors, so the script is checked without it: ato.layout.toml:51:10: "
                   "error: 'station_brake' has no 'at' (and 1 more)")])

        # Closed: the file on the disk again.
        c.notify("textDocument/didClose", {"textDocument": {"uri": layout_uri}})
        p = c.diagnostics(lambda p: p["uri"] == script_uri and p["diagnostics"] and
                          found(p) != [(0, 0, "layout-file")])
        check("script: the layout closed", found(p), [(25, 5, "not-in-layout")])
        os.remove(on_disk)
        edit_script()
        check("script: no layout again", found(c.diagnostics(lambda p: p["uri"] == script_uri and
                                                             p.get("version") == version[0])), [])

        # Edits of the layout while the script's sweeps run, a few milliseconds apart: each check
        # and sweep keeps the layout it began with; the last text is the one that counts.
        c.notify("textDocument/didOpen", {"textDocument": {"uri": layout_uri, "languageId": "toml", "version": 1,
                                                           "text": good}})
        for i in range(40):
            text = good.replace(occupied, "") if i % 3 == 0 else good if i % 3 == 1 else good.replace("at = 80", "at = ")
            c.notify("textDocument/didChange", {"textDocument": {"uri": layout_uri, "version": i + 2},
                                                "contentChanges": [{"text": text}]})
            time.sleep(0.002 * (i % 4))
        c.notify("textDocument/didChange", {"textDocument": {"uri": layout_uri, "version": 99},
                                            "contentChanges": [{"text": good.replace(occupied, "")}]})
        c.diagnostics(lambda p: p["uri"] == layout_uri and p.get("version") == 99)
        p = c.diagnostics(lambda p: p["uri"] == script_uri and found(p) == [(25, 5, "not-in-layout")])
        reply = c.request("workspace/executeCommand", {"command": "layoutcheck.explain", "arguments": [script_uri, 1]})
        check("script: a command after the edits", reply.get("result", {}).get("kind"), "text")

        # The sweep runs on the layout: a script that leaves the reverse loop without reversing
        # the main line shorts the gap, at the line of the run that crosses it.
        c.notify("textDocument/didChange", {"textDocument": {"uri": layout_uri, "version": 100},
                                            "contentChanges": [{"text": good}]})
        faulty = script.replace(" D 1 2;\n", "# no reverse\n")
        version[0] += 1
        c.notify("textDocument/didChange", {"textDocument": {"uri": script_uri, "version": version[0]},
                                            "contentChanges": [{"text": faulty}]})
        p = c.diagnostics(lambda p: p["uri"] == script_uri and
                          any(d.get("code") == "short-at-gap" for d in p["diagnostics"]))
        d = [d for d in p["diagnostics"] if d["code"] == "short-at-gap"][0]
        check("script: a finding on the layout", (d["range"]["start"], d["severity"], d["message"]),
              ({"line": 50, "character": 1}, 1, "short circuit at the gap: the train crosses from one track section "
                                                "into the other while main (1) and loop (2) are set against each other (65535 of "
                                                "65535 seeds, the first seed 0)"))
        check("script: its replay on the layout", [r["message"] for r in d.get("relatedInformation", [])
                                                  if "replay" in r["message"]],
              ["replay: layoutcheck --explain 0 --layout %s %s" % (on_disk, os.path.join(tmp, "ato.txt"))])
        reply = c.request("workspace/executeCommand", {"command": "layoutcheck.sweep", "arguments": [script_uri]})
        check("script: the sweep command on the layout", "short circuit at the gap" in reply["result"]["text"], True)
        c.request("shutdown")
        c.notify("exit", None)
        check("script: exit status", c.proc.wait(timeout=TIMEOUT), 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--exe-suffix", default="")
    parser.add_argument("--wrapper", default="")
    parser.add_argument("--no-memory-limit", action="store_true",
                        help="leave out the address-space limit, which sanitizers and wine do not bear")
    opts = parser.parse_args()
    program = os.path.join(opts.bin_dir, "layoutcheck" + opts.exe_suffix)
    WRAPPER.extend(opts.wrapper.split())
    c = session(program)
    c.notify("exit", None)
    check("session: exit status", c.proc.wait(timeout=TIMEOUT), 0)
    words(program)
    positions(program)
    commands(program)
    quick_fixes(program)
    never_home(program)
    settling_sweep_dropped(program)
    if not opts.no_memory_limit and not WRAPPER:
        out_of_memory(program)
    bad_input(program)
    layout_documents(program)
    scripts_with_layouts(program)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("layoutcheck --lsp: every answer as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
