#!/usr/bin/env python3
"""Checks the machine-readable reports with real readers.

Usage: check_reports.py SAMPLE_PROGRAM SCHEMA [schema|csv|text]

`schema`: the JSON report, and every JSON Lines line, is valid under the
schema (python3-jsonschema; exit 77, skipped, when it is not installed),
the two hold the same records, and the counts add up: each directory's own
counts are its files', its subtree's are its own plus its subdirectories',
and the languages and the totals are the files'.

`csv`: Python's csv module reads the CSV report back to the numbers of the
JSON report, row for row.

`text`: the text report's Global Summary and file count are the JSON
report's totals (for a program that also takes `text`).
"""
import csv
import io
import json
import re
import subprocess
import sys

FIELDS = ["lines", "code", "comment", "emptyComment", "empty"]


def run(program, fmt):
    return subprocess.run([program, fmt], check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


def raw(record, key):
    """The exact bytes of a name or path."""
    if key + "Bytes" in record:
        return bytes.fromhex(record[key + "Bytes"])
    return record[key].encode("utf-8")


def numbers(record, files=True):
    return ([record["files"]] if files else []) + [record[f] for f in FIELDS]


def add(total, more):
    return [a + b for a, b in zip(total, more)]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check_sums(doc):
    zero = [0] * 6
    files = [r for r in doc["records"] if r["type"] == "file"]
    directories = [r for r in doc["records"] if r["type"] == "directory"]
    own = {}
    for f in files:
        parent = raw(f, "path").rsplit(b"/", 1)[0]
        if raw(f, "path") != parent + b"/" + raw(f, "name"):
            fail("file path does not end in its name: %r" % f)
        own[parent] = add(own.get(parent, zero), [1] + numbers(f, False))
    subtree = {}
    # Directories come after everything below them: children before parents.
    for d in directories:
        path = raw(d, "path")
        if numbers(d["own"]) != own.get(path, zero):
            fail("own counts of %r are not its files'" % path)
        expected = add(numbers(d["own"]), subtree.pop(path, zero))
        if numbers(d["subtree"]) != expected:
            fail("subtree counts of %r do not add up" % path)
        if d["depth"] > 0:
            parent = path.rsplit(b"/", 1)[0]
            subtree[parent] = add(subtree.get(parent, zero), expected)
    if subtree:
        fail("subtrees whose directory has no record: %r" % list(subtree))
    totals = zero
    languages = {}
    for f in files:
        totals = add(totals, [1] + numbers(f, False))
        languages[f["language"]] = add(languages.get(f["language"], zero),
                                       [1] + numbers(f, False))
    if numbers(doc["totals"]) != totals:
        fail("totals are not the files' sum")
    if numbers(directories[-1]["subtree"]) != totals:
        fail("the start directory's subtree is not the totals")
    if {l["language"]: numbers(l) for l in doc["languages"]} != languages:
        fail("language totals are not the files' sums")
    deepest = max(d["depth"] for d in directories)
    kinds = {r["type"] for r in doc["records"]}
    print("records: %d, deepest directory: %d, kinds: %s"
          % (len(doc["records"]), deepest, sorted(kinds)))
    if deepest < 3000 or kinds != {"file", "skipped", "error", "directory"}:
        fail("the sample lacks the deep tree or a kind of record")
    if not any("pathBytes" in r for r in doc["records"]):
        fail("the sample lacks a path that is not UTF-8")


def check_schema(program, schema):
    try:
        import jsonschema
    except ImportError:
        print("python3-jsonschema is not installed: skipped")
        sys.exit(77)
    validator = jsonschema.Draft202012Validator(schema)
    doc = json.loads(run(program, "json"))
    validator.validate(doc)
    line_validator = jsonschema.Draft202012Validator(
        {"$defs": schema["$defs"], "$ref": "#/$defs/line"})
    lines = [json.loads(line) for line in run(program, "jsonl").splitlines()]
    for line in lines:
        line_validator.validate(line)
    head = {k: v for k, v in doc.items()
            if k not in ("records", "languages", "passedOver", "totals")}
    if lines[0] != dict(type="run", **head):
        fail("the JSON Lines head is not the document's")
    if lines[1:] != (doc["records"] + doc["languages"] + [doc["passedOver"]]
                     + [doc["totals"]]):
        fail("JSON Lines records are not the document's")
    check_sums(doc)


def check_csv(program):
    doc = json.loads(run(program, "json"))
    # Latin-1 maps each byte to one character, so paths come back exact.
    text = run(program, "csv").decode("latin-1")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    own = ["own" + f[0].upper() + f[1:] for f in ["files"] + FIELDS]
    if rows[0] != ["type", "path", "language", "files"] + FIELDS + ["depth"] + own:
        fail("heading row: %r" % rows[0])
    expected = []
    for r in doc["records"]:
        # Only directory rows fill the depth and their own files' counts.
        if r["type"] == "file":
            expected.append(["file", raw(r, "path"), r["language"]]
                            + [1] + numbers(r, False) + [None] * 7)
        elif r["type"] == "directory":
            expected.append(["directory", raw(r, "path"), ""]
                            + numbers(r["subtree"]) + [r["depth"]]
                            + numbers(r["own"]))
    for l in doc["languages"]:
        expected.append(["language", b"", l["language"]] + numbers(l)
                        + [None] * 7)
    expected.append(["total", b"", ""] + numbers(doc["totals"]) + [None] * 7)
    got = [[row[0], row[1].encode("latin-1"), row[2]]
           + [int(n) if n != "" else None for n in row[3:]]
           for row in rows[1:]]
    for row in rows[1:]:
        filled = row[3:] if row[0] == "directory" else row[3:9]
        if any(not n.isdigit() for n in filled):
            fail("a number that is not a plain integer: %r" % row)
        if row[0] != "directory" and any(row[9:]):
            fail("a directory column filled in a %s row: %r" % (row[0], row))
    if got != expected:
        for g, e in zip(got, expected):
            if g != e:
                fail("row %r, expected %r" % (g, e))
        fail("%d rows, expected %d" % (len(got), len(expected)))
    print("csv rows: %d" % len(got))


def check_text(program):
    totals = json.loads(run(program, "json"))["totals"]
    text = run(program, "text").decode("latin-1")
    summary = text[text.rindex("Global Summary"):]
    labels = {"lines": "lines", "code": "lines of code", "empty": "empty lines",
              "comment": "comment lines", "emptyComment": "empty comment lines"}
    for field, label in labels.items():
        found = re.search(r"Total number of %s: +(\d+)\n" % label, summary)
        if found is None or int(found.group(1)) != totals[field]:
            fail("text %s: %s, JSON %d" % (label, found and found.group(1),
                                            totals[field]))
    files = re.search(r"\n(\d+) file\(s\) processed\.", summary)
    if files is None or int(files.group(1)) != totals["files"]:
        fail("text file count: %s, JSON %d" % (files and files.group(1),
                                               totals["files"]))
    print("text totals agree: %d files" % totals["files"])


def main():
    program, schema_path, what = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    if what == "schema":
        check_schema(program, schema)
    elif what == "text":
        check_text(program)
    else:
        check_csv(program)
    print("ok")


if __name__ == "__main__":
    main()
