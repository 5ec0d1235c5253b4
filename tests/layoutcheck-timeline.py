#!/usr/bin/env python3
"""layoutcheck --timeline against layoutrun: the picture of a seed's run has
one mark per numbered trace line of `layoutrun -r SEED -h H SCRIPT`, with its
trace and script line numbers, in the lane of what the line commands (motor,
track n, turnout n, accessory n, stays), with the direction, speed step or
stay it shows, and a home line wherever the trace says HOME POSITION. Runs
the shipped examples and generated scripts; the picture must be well-formed
XML (an SVG document). The picture in the script guide must be what
layoutcheck draws now. With --layout the picture runs on the model's clock
in seconds, with a lane for the pieces the train is on and its faults, and
names the parts on their lanes.

Usage: layoutcheck-timeline.py --bin-dir DIR [--scripts N] [--rewrite]
With --rewrite the guide's picture is drawn again; review it before committing.
"""

import argparse
import importlib.util
import os
import random
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SVG = "{http://www.w3.org/2000/svg}"
DOCS_PICTURE = "docs/ato-reverse-timeline.svg"

spec = importlib.util.spec_from_file_location(
    "explain_test", os.path.join(os.path.dirname(os.path.abspath(__file__)), "layoutcheck-explain.py"))
explain_test = importlib.util.module_from_spec(spec)
spec.loader.exec_module(explain_test)

TRACE = re.compile(r"^(\d+) \(LINE (\d+)\) (.*)$")


def expected_mark(text):
    """(lane, label) the picture shows for a trace line's text."""
    m = re.match(r"TRACK #(\d) DIR=(NORMAL|REVERSE)$", text)
    if m:
        return "track " + m.group(1), m.group(2)[0]
    m = re.match(r"TURNOUT #(\d+) (NORMAL|REVERSE)$", text)
    if m:
        return "turnout " + m.group(1), m.group(2)[0]
    m = re.match(r"ACCESSARY-(ON|OFF) AC=(\d+)$", text)
    if m:
        return "accessory " + m.group(2), m.group(1).lower()
    m = re.match(r"RUN-(?:TO|UNTIL) SPEEDSTEP=(\d+) ", text)
    if m:
        return "motor", m.group(1)
    if text in ("MOTOR ON", "MOTOR OFF"):
        return "motor", text.split()[1].lower()
    m = re.match(r"STAY T=(\d+)$", text)
    if m:
        return "stays", m.group(1)
    m = re.match(r"STAY-ABS T=\d+\(=(\d+\.\d) \[SEC\]\)$", text)
    if m:
        return "stays", m.group(1) + " s"
    raise AssertionError("unexpected trace line: " + text)


def trace_of(bin_dir, script, seed, homes):
    out = subprocess.run([os.path.join(bin_dir, "layoutrun"), "-r", str(seed), "-h", str(homes), script],
                         capture_output=True, text=True, check=True).stdout
    lines = out.split("*** EXECUTION TRACE\n", 1)[1].splitlines()
    marks, homes_after = [], []
    for line in lines:
        if line == "HOME POSITION":
            homes_after.append(len(marks))
            continue
        m = TRACE.match(line)
        assert m, "unexpected line: " + line
        marks.append((int(m.group(1)), int(m.group(2))) + expected_mark(m.group(3)))
    return marks, homes_after


def picture_of(bin_dir, script, seed, homes, work):
    svg = os.path.join(work, "run-%d.svg" % seed)
    if os.path.exists(svg):
        os.remove(svg)
    proc = subprocess.run([os.path.join(bin_dir, "layoutcheck"), "--homes", str(homes), "--timeline",
                           str(seed), svg, script], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    root = ET.parse(svg).getroot()
    assert root.tag == SVG + "svg"
    marks = []
    for g in root.iter(SVG + "g"):
        if g.get("class") != "mark":
            continue
        label = "".join(t.text for t in g.iter(SVG + "text"))
        marks.append((int(g.get("data-trace")), int(g.get("data-line")), g.get("data-lane"), label))
    homes_after = [int(line.get("data-after")) for line in root.iter(SVG + "line")
                   if line.get("class") == "home"]
    return marks, homes_after


def layout_picture(bin_dir, work, script, layout, seed, name):
    """The picture of a seed's run on a layout: its bytes and its parsed root."""
    svg = os.path.join(work, name + ".svg")
    if os.path.exists(svg):
        os.remove(svg)
    subprocess.run([os.path.join(bin_dir, "layoutcheck"), "--timeline", str(seed), svg,
                    "--layout", layout, script], capture_output=True, text=True)
    with open(svg, "rb") as f:
        data = f.read()
    return data, ET.fromstring(data)


def texts(root, css):
    return [t.text for t in root.iter(SVG + "text") if t.get("class") == css]


def layout_rows(bin_dir, work):
    """(row name, failure or None) for the pictures on a layout."""
    rows = []
    ex = os.path.join(REPO, "examples")
    script, layout = os.path.join(ex, "ato-reverse.txt"), os.path.join(ex, "ato-reverse.layout.toml")
    data, root = layout_picture(bin_dir, work, script, layout, 7, "layout-a")
    again, _ = layout_picture(bin_dir, work, script, layout, 7, "layout-b")
    ticks = texts(root, "small tick")
    rows.append(("axis in seconds", None if ticks[:3] == ["0 s", "10 s", "20 s"] else "ticks %r" % ticks[:5]))
    # The run's own ticks sit where their seconds are: 10 s is ten times 1 s from 0 s.
    xs = [int(t.get("x")) for t in root.iter(SVG + "text") if t.get("class") == "small tick"]
    rows.append(("ticks evenly spaced", None if len(set(b - a for a, b in zip(xs, xs[1:]))) <= 2
                 and xs[1] - xs[0] >= 60 else "tick x %r" % xs[:5]))
    pieces = [g.get("data-piece") for g in root.iter(SVG + "g") if g.get("class") == "piece"]
    want = ["station", "loop_in", "loop_far"]
    rows.append(("train lane pieces", None if all(p in pieces for p in want) and pieces[0] == "station"
                 else "pieces %r" % pieces))
    lanes = {g.get("data-lane") for g in root.iter(SVG + "g") if g.get("class") == "mark"}
    rows.append(("part names on lanes", None if {"turnout junction (1)", "track main (1)"} <= lanes
                 else "lanes %r" % sorted(lanes)))
    # The marks stand at their time: a later trace line never left of an earlier one.
    marks = [(int(g.get("data-trace")), float(g.find(SVG + "rect").get("x")))
             for g in root.iter(SVG + "g") if g.get("class") == "mark"]
    order = [x for _, x in sorted(marks)]
    rows.append(("marks in time order", None if order == sorted(order) and order[-1] > order[0] + 200
                 else "mark x %r" % order[:8]))
    rows.append(("same bytes twice", None if data == again else "the two pictures differ"))
    # A planted fault: the loop's section reversed at power-on shorts the gap.
    with open(script) as f:
        planted = f.read().replace("\n D 2 1;", "\n D 2 2;", 1)
    fault_script = os.path.join(work, "fault.txt")
    with open(fault_script, "w") as f:
        f.write(planted)
    _, root = layout_picture(bin_dir, work, fault_script, layout, 7, "layout-fault")
    faults = [g.get("data-fault") for g in root.iter(SVG + "g") if g.get("class") == "fault"]
    rows.append(("planted fault marked", None if "short at gap" in faults else "faults %r" % faults))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--scripts", type=int, default=12)
    parser.add_argument("--rewrite", action="store_true")
    args = parser.parse_args()
    rng = random.Random(21)
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory(prefix="timeline-") as work:
        scripts = [(os.path.join(REPO, "examples", name), name)
                   for name in ("ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt")]
        for n in range(args.scripts):
            path = os.path.join(work, "generated-%d.txt" % n)
            with open(path, "w") as f:
                f.write(explain_test.generated_script(rng))
            scripts.append((path, "generated-%d" % n))
        for path, name in scripts:
            for seed in (0, 7, rng.randrange(2 ** 31)):
                homes = rng.randint(1, 3)
                # Generated scripts may never come home; their pictures are
                # checked where layoutrun's run ends.
                if "generated" in name:
                    probe = subprocess.run([os.path.join(args.bin_dir, "layoutcheck"), "--homes", str(homes),
                                            "--explain", str(seed), "--max-steps", "20000", path],
                                           capture_output=True, text=True)
                    if probe.returncode != 0:
                        continue
                want = trace_of(args.bin_dir, path, seed, homes)
                got = picture_of(args.bin_dir, path, seed, homes, work)
                checked += 1
                if want != got:
                    failures += 1
                    print("%s seed %d homes %d: the picture differs from layoutrun's trace" % (name, seed, homes))
                    for w, g in zip(want[0], got[0]):
                        if w != g:
                            print("  first difference: trace %r, picture %r" % (w, g))
                            break
                    print("  marks %d/%d, homes %r/%r" % (len(want[0]), len(got[0]), want[1], got[1]))
        # The guide's picture.
        docs = os.path.join(REPO, DOCS_PICTURE)
        fresh = os.path.join(work, "docs.svg")
        subprocess.run([os.path.join(args.bin_dir, "layoutcheck"), "--timeline", "7", fresh,
                        "examples/ato-reverse.txt"], cwd=REPO, check=True)
        with open(fresh) as f:
            drawn = f.read()
        if args.rewrite:
            with open(docs, "w") as f:
                f.write(drawn)
            print("rewrote " + DOCS_PICTURE)
        else:
            with open(docs) as f:
                if f.read() != drawn:
                    failures += 1
                    print("%s is not what layoutcheck --timeline 7 draws now; run "
                          "tests/layoutcheck-timeline.py --bin-dir BUILD --rewrite" % DOCS_PICTURE)
        for name, failure in layout_rows(args.bin_dir, work):
            if failure:
                failures += 1
                print("on a layout, %s: %s" % (name, failure))
    print("%d pictures checked against layoutrun, %d differ" % (checked, failures))
    return 1 if failures or checked < 9 else 0


if __name__ == "__main__":
    sys.exit(main())
