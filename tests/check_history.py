#!/usr/bin/env python3
"""Checks the history reports with real readers.

Usage: check_history.py SAMPLE_PROGRAM SCHEMA schema|csv|svg|browser

SAMPLE_PROGRAM writes a made-up history in the format named by its first
argument ("languages" as a second adds the languages; a third is the number
of commits).

`schema`: the JSON report, and every JSON Lines line, is valid under the
schema (python3-jsonschema; exit 77, skipped, when it is not installed),
the two hold the same commits, and the counts add up (lines are the four
kinds, a commit's languages add up to the commit).

`csv`: Python's csv module reads the CSV report back to the numbers of the
JSON report, row for row.

`svg`: the chart is well-formed XML in the SVG namespace, with no script, no
style sheet and no reference to anything outside it; its title names the
repository and the range; it has a line per kind and the legend's four names;
and a history of one commit and one of none are charts too.

`browser`: headless Chromium (exit 77, skipped, when it is not installed)
opens the chart: the screenshot is not blank (it holds the background and
each kind's colour), and the legend's names are in the document it built.
"""
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

FIELDS = ["files", "lines", "code", "comment", "emptyComment", "empty"]
KINDS = ["Code", "Comment", "Empty comment", "Empty"]
SVG = "{http://www.w3.org/2000/svg}"


def run(program, *args):
    return subprocess.run([program, *args], check=True,
                          stdout=subprocess.PIPE).stdout


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def numbers(record):
    return [record[f] for f in FIELDS]


def check_sums(commits, case):
    for c in commits:
        if c["lines"] != c["code"] + c["comment"] + c["emptyComment"] + c["empty"]:
            fail("%s: lines of %s are not the four kinds" % (case, c["id"]))
        if "languages" in c:
            total = [sum(l[f] for l in c["languages"]) for f in FIELDS]
            if total != numbers(c):
                fail("%s: languages of %s do not add up" % (case, c["id"]))


def check_schema(program, schema_path):
    try:
        import jsonschema
    except ImportError:
        print("python3-jsonschema is not installed")
        sys.exit(77)
    schema = json.load(open(schema_path))
    validator = jsonschema.Draft202012Validator(schema)
    line_validator = jsonschema.Draft202012Validator(
        {"$defs": schema["$defs"], "$ref": "#/$defs/line"})
    for case, args in (("plain", []), ("languages", ["languages"]),
                       ("empty", ["-", "0"])):
        doc = json.loads(run(program, "json", *args))
        errors = list(validator.iter_errors(doc))
        if errors:
            fail("%s: JSON report: %s" % (case, errors[0].message))
        lines = [json.loads(l) for l in run(program, "jsonl", *args).splitlines()]
        for line in lines:
            errors = list(line_validator.iter_errors(line))
            if errors:
                fail("%s: JSON Lines %r: %s" % (case, line, errors[0].message))
        head = dict(lines[0])
        del head["type"]
        doc_head = {k: v for k, v in doc.items() if k != "commits"}
        if head != doc_head:
            fail("%s: the JSON Lines head is not the document's" % case)
        if lines[1:] != doc["commits"]:
            fail("%s: JSON Lines commits are not the document's" % case)
        check_sums(doc["commits"], case)
        if case == "languages" and not all("languages" in c for c in doc["commits"]):
            fail("languages: a commit without its languages")
        if case == "plain" and any("languages" in c for c in doc["commits"]):
            fail("plain: languages without --by-language")
    print("schema: 3 cases")


def check_csv(program):
    doc = json.loads(run(program, "json", "languages"))
    text = run(program, "csv", "languages").decode("utf-8")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if rows[0] != ["type", "id", "date", "language"] + FIELDS:
        fail("csv heading: %r" % rows[0])
    expected = []
    for c in doc["commits"]:
        expected.append(["commit", c["id"], c["date"], ""] + numbers(c))
        for l in c["languages"]:
            expected.append(["language", c["id"], c["date"], l["language"]] +
                            numbers(l))
    got = [r[:4] + [int(n) for n in r[4:]] for r in rows[1:]]
    if got != expected:
        fail("csv rows are not the JSON report's")
    if not text.endswith("\r\n") or "\n" in text.replace("\r\n", ""):
        fail("csv rows do not end in CR LF")
    print("csv: %d rows" % len(got))


def parse_svg(data, case):
    if b"<script" in data or b"<style" in data or b"href" in data or b"url(" in data:
        fail("%s: the chart refers to something or runs something" % case)
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        fail("%s: not well-formed XML: %s" % (case, error))
    if root.tag != SVG + "svg":
        fail("%s: the root is %s, not svg" % (case, root.tag))
    return root


def texts(root):
    return ["".join(t.itertext()) for t in root.iter(SVG + "text")]


def check_svg(program):
    doc = json.loads(run(program, "json"))
    for case, args, lines in (("many", [], 4), ("one", ["-", "1"], 0),
                              ("none", ["-", "0"], 0)):
        root = parse_svg(run(program, "svg", *args), case)
        title = root.find(SVG + "title")
        repository = doc["history"]["repository"]
        wanted = repository + ": lines over time, " + doc["history"]["range"]
        if title is None or title.text != wanted:
            fail("%s: title %r, not %r" % (case, title.text if title is not None else None, wanted))
        if wanted not in texts(root):
            fail("%s: the title is not shown" % case)
        legend = [g for g in root.iter(SVG + "g") if g.get("id") == "legend"]
        if not legend or texts(legend[0]) != KINDS:
            fail("%s: legend %r" % (case, texts(legend[0]) if legend else None))
        polylines = list(root.iter(SVG + "polyline"))
        if len(polylines) != lines:
            fail("%s: %d lines drawn, not %d" % (case, len(polylines), lines))
        for p in polylines:
            if len(p.get("points").split()) != len(doc["commits"]):
                fail("%s: a line without a point per commit" % case)
        if case == "one" and len(list(root.iter(SVG + "circle"))) != 4:
            fail("one: a commit is not a dot of each kind")
    print("svg: 3 cases")


def png_pixels(data):
    """The set of colours of an 8-bit RGB or RGBA PNG, as Chromium writes."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG")
    at = 8
    idat = b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(
                ">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail("a PNG this check cannot read: depth %d colour %d" % (depth, colour))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    previous = bytearray(stride)
    colours = set()
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + predictor) & 0xFF
        for i in range(0, stride, bpp):
            colours.add(bytes(line[i:i + 3]))
        previous = line
    return colours


def check_browser(program):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("chromium is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as scratch:
        chart = os.path.join(scratch, "history.svg")
        with open(chart, "wb") as f:
            f.write(run(program, "svg"))
        flags = ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + os.path.join(scratch, "profile"),
                 "--window-size=960,540", "--hide-scrollbars"]
        # Chromium will not start as root with its sandbox.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        url = "file://" + chart
        shot = os.path.join(scratch, "shot.png")
        subprocess.run([chromium, *flags, "--screenshot=" + shot, url],
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        colours = png_pixels(open(shot, "rb").read())
        wanted = {bytes.fromhex(c) for c in
                  ("ffffff", "0072b2", "009e73", "cc79a7", "e69f00")}
        if not wanted <= colours:
            fail("the screenshot lacks %r" % sorted(c.hex() for c in wanted - colours))
        dom = subprocess.run([chromium, *flags, "--dump-dom", url], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=120).stdout.decode("utf-8")
        for kind in KINDS:
            if ">" + kind + "</text>" not in dom:
                fail("the browser's document has no legend text %r" % kind)
    print("browser: screenshot of %d colours, legend in the document" % len(colours))


def main():
    program, schema, check = sys.argv[1:4]
    if check == "schema":
        check_schema(program, schema)
    elif check == "csv":
        check_csv(program)
    elif check == "svg":
        check_svg(program)
    elif check == "browser":
        check_browser(program)
    else:
        fail("unknown check " + check)


if __name__ == "__main__":
    main()
