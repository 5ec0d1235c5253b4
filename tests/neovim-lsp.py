#!/usr/bin/env python3
"""Neovim, headless, with its own LSP client configured by the README's lines:
it opens a shipped example with an error put in, detects the file type from
editors/vim, starts layoutcheck --lsp, and shows the diagnostics the server
sent, hovers, and a seed explained by the server's command once the error is
fixed, asked for directly and by the ftplugin's :LayoutExplain; a script's layout file
(NAME.layout.toml) with an error, and once it is fixed, a sensor's name in the script's hover. A script with a byte-order mark, or in UTF-16, is saved as UTF-8 without
the mark, and the server's diagnostics are those of the file saved. Skipped (77) where nvim is not installed.

Usage: neovim-lsp.py --bin-dir DIR
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TEST_LUA = r"""
local out = {}
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("SCRIPT")))
out.filetype = vim.bo.filetype
out.syntax = vim.b.current_syntax
out.commentstring = vim.bo.commentstring
vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 20)
out.diagnostics = {}
for _, d in ipairs(vim.diagnostic.get(0)) do
  local lsp = (d.user_data or {}).lsp or {}
  table.insert(out.diagnostics, { lnum = d.lnum, col = d.col, end_col = d.end_col, severity = d.severity,
                                  message = d.message, code = d.code or lsp.code })
end
-- Hovers on line 18 (Z) and line 30 (S).
out.hover = {}
for _, line in ipairs({ 17, 29 }) do
  local replies = vim.lsp.buf_request_sync(0, "textDocument/hover",
    { textDocument = { uri = vim.uri_from_bufnr(0) }, position = { line = line, character = 1 } }, 10000)
  for _, r in pairs(replies or {}) do
    if r.result then table.insert(out.hover, r.result.contents.value) end
  end
end
-- The server's commands, as a user calls them: the script has an error, so seed 3 cannot run;
-- with line 18 put back, its explanation.
local function command(name, ...)
  local replies = vim.lsp.buf_request_sync(0, "workspace/executeCommand",
    { command = name, arguments = { vim.uri_from_bufnr(0), ... } }, 20000)
  for _, r in pairs(replies or {}) do
    local err = r.error or r.err  -- "err" in later versions
    return r.result and r.result.text or (err and ("error: " .. err.message))
  end
end
out.explain_with_error = command("layoutcheck.explain", 3)
vim.api.nvim_buf_set_lines(0, 17, 18, true, { " Z 30;" })
vim.wait(20000, function() return #vim.diagnostic.get(0) == 0 end, 20)
out.explain = command("layoutcheck.explain", 3)
-- The same as the user command of the ftplugin, in a window beside the script.
local ok, err = pcall(vim.cmd, "LayoutExplain 3")
out.explain_window = not ok and tostring(err) or nil
vim.wait(ok and 20000 or 0, function() return #vim.api.nvim_list_wins() > 1 end, 20)
local script_win = vim.api.nvim_get_current_win()
for _, win in ipairs(vim.api.nvim_list_wins()) do
  if win ~= script_win then
    local lines = vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(win), 0, -1, false)
    out.explain_window = table.concat(lines, "\n") .. "\n"
  end
end
local f = io.open(os.getenv("RESULT"), "w")
f:write(vim.fn.json_encode(out))
f:close()
vim.cmd("qall!")
"""


# A script with a byte-order mark (or in UTF-16), opened, checked and saved: what is saved has
# no mark and is UTF-8, and the server's diagnostics are those of the saved file.
SAVE_LUA = r"""
local out = {}
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("SCRIPT")))
out.filetype = vim.bo.filetype
out.bomb = vim.bo.bomb
vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 20)
out.diagnostics = {}
for _, d in ipairs(vim.diagnostic.get(0)) do
  local lsp = (d.user_data or {}).lsp or {}
  table.insert(out.diagnostics, { d.lnum + 1, d.code or lsp.code })
end
vim.cmd("write")
local f = io.open(os.getenv("RESULT"), "w")
f:write(vim.fn.json_encode(out))
f:close()
vim.cmd("qall!")
"""
SAVE_SCRIPT = ":0:\n A 300 1;\n J 0;\n/\n"
SAVE_CASES = [
    # name, the file's bytes
    ("UTF-8 with a byte-order mark", b"\xef\xbb\xbf" + SAVE_SCRIPT.encode()),
    ("UTF-16 with a byte-order mark", ("\ufeff" + SAVE_SCRIPT).encode("utf-16-le")),
]


# A script's layout file beside it, with an error: its diagnostic, the script's one line about
# it, and once the layout is fixed in its buffer, the script's hover with the sensor's name.
LAYOUT_LUA = r"""
local out = {}
vim.cmd("set hidden")
local layout = os.getenv("SCRIPT"):gsub("%.txt$", ".layout.toml")
vim.cmd("edit " .. vim.fn.fnameescape(layout))
local lbuf = vim.api.nvim_get_current_buf()
out.filetype = vim.bo.filetype
out.syntax = vim.b.current_syntax
local function diagnostics(buf)
  local list = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    local lsp = (d.user_data or {}).lsp or {}
    table.insert(list, { lnum = d.lnum, col = d.col, end_col = d.end_col, severity = d.severity,
                         message = d.message, code = d.code or lsp.code })
  end
  return list
end
vim.wait(20000, function() return #vim.diagnostic.get(lbuf) > 0 end, 20)
out.layout = diagnostics(lbuf)
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("SCRIPT")))
local sbuf = vim.api.nvim_get_current_buf()
vim.wait(20000, function() return #vim.diagnostic.get(sbuf) > 0 end, 20)
out.script = {}
for _, d in ipairs(diagnostics(sbuf)) do table.insert(out.script, { d.lnum, d.code }) end
local line = vim.api.nvim_buf_get_lines(lbuf, 22, 23, true)[1]
vim.api.nvim_buf_set_lines(lbuf, 22, 23, true, { (line:gsub("hlt", "halt")) })
vim.wait(20000, function() return #vim.diagnostic.get(lbuf) + #vim.diagnostic.get(sbuf) == 0 end, 20)
out.fixed = { #vim.diagnostic.get(lbuf), #vim.diagnostic.get(sbuf) }
local replies = vim.lsp.buf_request_sync(sbuf, "textDocument/hover",
  { textDocument = { uri = vim.uri_from_bufnr(sbuf) }, position = { line = 25, character = 8 } }, 10000)
for _, r in pairs(replies or {}) do
  if r.result then out.hover = r.result.contents.value end
end
local f = io.open(os.getenv("RESULT"), "w")
f:write(vim.fn.json_encode(out))
f:close()
vim.cmd("qall!")
"""


def layout_shown(nvim, config, bin_dir):
    """True when a layout file's error, and a sensor's name from it, show in Neovim."""
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "station-shuttle.txt")
        shutil.copy(os.path.join(REPO, "examples", "station-shuttle.txt"), script)
        layout = open(os.path.join(REPO, "examples", "station-shuttle.layout.toml")).read()
        assert layout.splitlines()[22] == 'end = "halt.start"'
        assert open(script).read().splitlines()[25] == " R 28 1 5 6;"
        open(os.path.join(tmp, "station-shuttle.layout.toml"), "w").write(
            layout.replace('end = "halt.start"', 'end = "hlt.start"', 1))
        result = nvim_run(nvim, tmp, config, LAYOUT_LUA, script, bin_dir)
    if result is None:
        return False
    want = {
        "filetype": "layouttoml", "syntax": "layouttoml",
        "layout": [{"lnum": 22, "col": 6, "end_col": 17, "severity": 1, "code": "layout-file",
                    "message": "no piece or turnout is named 'hlt' (did you mean 'halt'?)"}],
        "script": [[0, "layout-file"]],
        "fixed": [0, 0],
        "hover": "**R**: run-until: run the train, brake at one sensor and stop at another; the script waits "
                 "until it stands\n\nspeed step 28, deceleration profile gentle (1), brake at sensor b_brake (5), "
                 "stop at sensor b_stop (6)\n\n**sensor 5** `b_brake`: on piece `platform_b` at 30 cm from its "
                 "start\n\ndeclared on line 57",
    }
    ok = True
    for key, value in want.items():
        if result.get(key) != value:
            print("FAIL layout %s:\n  got  %s\n  want %s" % (key, json.dumps(result.get(key)), json.dumps(value)))
            ok = False
    return ok


def nvim_run(nvim, tmp, config, lua, script, bin_dir):
    """Runs the Lua in headless Neovim set up by the README's lines; its result, or None."""
    for name, content in (("init.lua", config), ("test.lua", lua)):
        open(os.path.join(tmp, name), "w").write(content)
    result_path = os.path.join(tmp, "result.json")
    if os.path.exists(result_path):
        os.remove(result_path)
    env = dict(os.environ, SCRIPT=script, RESULT=result_path,
               PATH=os.path.abspath(bin_dir) + os.pathsep + os.environ.get("PATH", ""),
               XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp, XDG_STATE_HOME=tmp, XDG_CACHE_HOME=tmp)
    run = subprocess.run([nvim, "--headless", "-n", "-i", "NONE", "-u", os.path.join(tmp, "init.lua"),
                          "-c", "luafile " + os.path.join(tmp, "test.lua")],
                         env=env, capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
    try:
        return json.load(open(result_path))
    except OSError:
        print("FAIL: nvim wrote no result (status %d)\n%s%s" % (run.returncode, run.stdout, run.stderr))
        return None


def saved_as_read(nvim, config, bin_dir):
    """True when each case is saved as the controller must read it."""
    ok = True
    for name, data in SAVE_CASES:
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "marked.layout")
            open(script, "wb").write(data)
            result = nvim_run(nvim, tmp, config, SAVE_LUA, script, bin_dir)
            if result is None:
                return False
            saved = open(script, "rb").read()
            cli = json.loads(subprocess.run([os.path.join(bin_dir, "layoutcheck"), "--no-run", "--json", script],
                                            capture_output=True, timeout=60).stdout)
            on_disk = [[d["line"], d.get("warning") or "error"] for d in cli["files"][0]["diagnostics"]]
            got = {"filetype": result["filetype"], "bomb": result["bomb"], "saved": saved.decode("latin-1"),
                   "server as on disk": result["diagnostics"] == on_disk}
            want = {"filetype": "layoutscript", "bomb": False, "saved": SAVE_SCRIPT, "server as on disk": True}
            if got != want:
                print("FAIL %s:\n  got  %s\n  want %s\n  server %s, on disk %s" % (
                    name, json.dumps(got), json.dumps(want), result["diagnostics"], on_disk))
                ok = False
    return ok


DETECT_CASES = [
    # name, file name, text, file type
    (".txt with a label on its first line", "a.txt", ":0:\n J 0;\n/\n", "layoutscript"),
    (".txt with a label further down", "b.txt", "# shuttle\n:0:\n J 0;\n/\n", "layoutscript"),
    (".txt without a label line", "c.txt", "a note: 10:30\n", "text"),
    (".layout without a label line", "d.layout", " M 1;\n", "layoutscript"),
    ("a script's layout file", "e.layout.toml", "[train]\n", "layouttoml"),
    ("a .toml file of another kind", "f.toml", "[train]\n", "toml"),
]


def detected(nvim):
    """True when editors/vim gives each file the file type it should have."""
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        for name, file_name, text, want in DETECT_CASES:
            path = os.path.join(tmp, file_name)
            open(path, "w").write(text)
            run = subprocess.run([nvim, "--headless", "-n", "-i", "NONE", "-u", "NONE",
                                  "--cmd", "set runtimepath^=" + os.path.join(REPO, "editors", "vim"),
                                  "--cmd", "filetype plugin on",
                                  "-c", "lua io.stdout:write(vim.bo.filetype)", "-c", "qall!", path],
                                 capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL,
                                 env=dict(os.environ, XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp))
            if run.stdout != want:
                print("FAIL file type of %s: got %r, want %r" % (name, run.stdout, want))
                ok = False
    return ok


# What editors/vim's syntax makes of each kind of line: the group at the
# column of the line's first byte that is no blank. The engine skips a vertical
# tab and a form feed like a space (Vim's own \s does not).
HIGHLIGHT_CASES = [
    (" M 1;", "layoutStatement"),
    ("\tJ 0;", "layoutStatement"),
    ("\x0bM 1;", "layoutStatement"),
    ("\x0c? 1 5;", "layoutStatement"),
    (" \x0b\x0c$ 1 2 0;", "layoutStatement"),
    ("\x0b# a note", "layoutComment"),
    ("# a note", "layoutComment"),
    (":3: a note", "layoutLabel"),
    ("\x0b", "layoutError"),
    (" \x0c ", "layoutError"),
    (" m 1;", "layoutError"),
    (" 1;", "layoutError"),
    ("M 1;", "layoutError"),
    ("/ the end", "layoutEnd"),
]
HIGHLIGHT_LUA = """
local out = {}
for l = 1, vim.fn.line('$') do
  local col = vim.fn.match(vim.fn.getline(l), '[^ \\t\\x0b\\x0c]') + 1
  if col == 0 then col = 1 end
  out[#out + 1] = vim.fn.synIDattr(vim.fn.synID(l, col, 1), 'name')
end
io.stdout:write(table.concat(out, '\\n'))
"""


def highlighted(nvim):
    """True when editors/vim's syntax gives each kind of line its group."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "lines.layout")
        with open(path, "w", newline="\n") as f:
            f.write("".join(line + "\n" for line, _ in HIGHLIGHT_CASES))
        probe = os.path.join(tmp, "probe.lua")
        open(probe, "w").write(HIGHLIGHT_LUA)
        run = subprocess.run([nvim, "--headless", "-n", "-i", "NONE", "-u", "NONE",
                              "--cmd", "set runtimepath^=" + os.path.join(REPO, "editors", "vim"),
                              "--cmd", "syntax on", "-c", "set filetype=layoutscript",
                              "-c", "luafile " + probe, "-c", "qall!", path],
                             capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL,
                             env=dict(os.environ, XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp))
    got = run.stdout.split("\n")
    ok = True
    for i, (line, want) in enumerate(HIGHLIGHT_CASES):
        if i >= len(got) or got[i] != want:
            print("FAIL highlight of %r: got %r, want %r" % (line, got[i] if i < len(got) else None, want))
            ok = False
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    opts = parser.parse_args()
    nvim = shutil.which("nvim")
    if nvim is None:
        print("SKIP: nvim not installed")
        return 77
    readme = open(os.path.join(REPO, "README.md")).read()
    config = re.search(r"```lua\n(.*?)```", readme, re.S).group(1)
    # The README's lines, with the runtime path of this tree in place of the package's.
    config, n = re.subn(r'runtimepath:append\("[^"]*"\)',
                        'runtimepath:append("%s")' % os.path.join(REPO, "editors", "vim"), config)
    if n != 1:
        print("FAIL: the README's Neovim lines do not set the runtime path")
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "station-shuttle.txt")
        text = open(os.path.join(REPO, "examples", "station-shuttle.txt")).read()
        # Line 18 " Z 30;": a stay of 250 tenths, which the controller refuses.
        assert text.splitlines()[17] == " Z 30;" and text.splitlines()[29] == " S 12;"
        open(script, "w").write(text.replace(" Z 30;", " Z 250;", 1))
        result = nvim_run(nvim, tmp, config, TEST_LUA, script, opts.bin_dir)
        if result is None:
            return 1
    explained = subprocess.run([os.path.join(opts.bin_dir, "layoutcheck"), "--explain", "3",
                                os.path.join(REPO, "examples", "station-shuttle.txt")],
                               capture_output=True, text=True, timeout=60).stdout
    want = {
        "filetype": "layoutscript", "syntax": "layoutscript", "commentstring": "# %s",
        "diagnostics": [
            {"lnum": 17, "col": 3, "end_col": 6, "severity": 1, "code": "error-1",
             "message": "stay time 250 is out of range (0..200 tenths of a second)\n"
                        "FATAL ERROR (1) AT LINE 18. STAYTIME (ABSOLUTE) VALUE OUT OF RANGE"}],
        "hover": ["**Z**: stay (absolute): wait a number of tenths of a second, 0 to 200 (up to 20 s)\n\n"
                  "tenths of a second 250",
                  "**S**: stay: wait a relative time in the controller's own stay units, 0 to 32 (not seconds: "
                  "Z waits in tenths of a second)\n\nstay units 12"],
        "explain_with_error": "error: station-shuttle.txt has errors: fix them, and its seeds can run",
        "explain": explained[explained.index("*** EXECUTION TRACE"):],
        "explain_window": explained[explained.index("*** EXECUTION TRACE"):],
    }
    failed = not saved_as_read(nvim, config, opts.bin_dir)
    failed = not detected(nvim) or failed
    failed = not highlighted(nvim) or failed
    failed = not layout_shown(nvim, config, opts.bin_dir) or failed
    for key, value in want.items():
        if result.get(key) != value:
            print("FAIL %s:\n  got  %s\n  want %s" % (key, json.dumps(result.get(key)), json.dumps(value)))
            failed = True
    if failed:
        return 1
    print("neovim: the README's set-up shows layoutcheck's diagnostics, hovers and a command's answer, and saves what the controller reads")
    return 0


if __name__ == "__main__":
    sys.exit(main())
