#!/usr/bin/env python3
"""layoutcheck --layout FILE --plan FILE.svg on every shipped layout: the
picture is well-formed XML, names every part the layout file declares, and
is the same bytes each time; and the plan in the layout guide is the
program's current drawing of its example.

Usage: layoutcheck-plan.py --bin-dir DIR [--rewrite]
With --rewrite the guide's picture is drawn again; review it before
committing it.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import tomllib
import xml.etree.ElementTree as ET

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SVG = "{http://www.w3.org/2000/svg}"
# The guide's picture and the layout it is drawn from.
GUIDE = [("docs/ato-reverse-plan.svg", "examples/ato-reverse.layout.toml")]


def draw(bin_dir, layout, tmp):
    out = os.path.join(tmp, "plan.svg")
    if os.path.exists(out):
        os.unlink(out)
    made = subprocess.run([os.path.join(bin_dir, "layoutcheck"), "--layout", layout,
                           "--plan", out], cwd=REPO, capture_output=True, text=True)
    if made.returncode != 0 or made.stdout or made.stderr:
        raise RuntimeError("layoutcheck --plan %s: status %d\n%s%s"
                           % (layout, made.returncode, made.stdout, made.stderr))
    with open(out, "rb") as f:
        return f.read()


def expected_texts(layout):
    """What the picture must show of a layout file, as its text elements
    hold it: piece names, and every numbered part as NAME (NUMBER)."""
    with open(os.path.join(REPO, layout), "rb") as f:
        doc = tomllib.load(f)
    texts = set(doc.get("pieces", {}))
    for table, key in [("sections", "track"), ("turnouts", "number"), ("sensors", "number"),
                       ("accessories", "number")]:
        for name, part in doc.get(table, {}).items():
            texts.add("%s (%d)" % (name, part[key]))
    if "name" in doc:
        texts.add(doc["name"])
    return texts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--rewrite", action="store_true")
    opts = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        if not opts.rewrite:
            for layout in sorted(glob.glob(os.path.join(REPO, "examples", "*.layout.toml"))):
                name = os.path.relpath(layout, REPO)
                svg = draw(opts.bin_dir, name, tmp)
                root = ET.fromstring(svg)
                shown = {"".join(t.itertext()).strip() for t in root.iter(SVG + "text")}
                shown |= {t.text for t in root.iter(SVG + "text") if t.text}
                missing = expected_texts(name) - shown
                if missing:
                    failures.append("%s: the plan does not show %s" % (name, sorted(missing)))
                if len(root.findall(".//%sg[@class='train']" % SVG)) != 1:
                    failures.append("%s: the plan does not show the train once" % name)
                if draw(opts.bin_dir, name, tmp) != svg:
                    failures.append("%s: two drawings differ" % name)
        for svg_name, layout in GUIDE:
            svg = draw(opts.bin_dir, layout, tmp)
            target = os.path.join(REPO, svg_name)
            if opts.rewrite:
                with open(target, "wb") as f:
                    f.write(svg)
                print("rewrote %s" % svg_name)
                continue
            with open(target, "rb") as f:
                if f.read() != svg:
                    failures.append("%s is not the plan of %s as layoutcheck draws it now;"
                                    " run tests/layoutcheck-plan.py --bin-dir BUILD --rewrite"
                                    % (svg_name, layout))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
