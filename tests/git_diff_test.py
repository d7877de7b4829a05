#!/usr/bin/env python3
"""--diff against git's own answers.

Over the generated history of git_rev_test.py, for pairs of commits and for
a commit against a changed work tree: each file's added and removed lines
equal `git diff --numstat -M`, its state what `git diff --name-status -M`
says, and the kinds of the added lines the kinds `--explain` gives those
lines in the newer file (of the removed lines, in the older one), the
lines taken from `git diff -U0` of the two blobs alone.

Usage: git_diff_test.py TALLIM SCHEMA
"""
import csv
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import git_rev_test as history  # noqa: E402

TALLIM = os.path.abspath(sys.argv[1])
SCHEMA = sys.argv[2]
FAILURES = []
SOURCES = {b"c", b"h", b"cpp", b"hpp", b"cxx", b"hxx", b"cs"}
# What --all-extensions adds.
ALL_EXTENSIONS = SOURCES | {
    b"cc", b"cp", b"c++", b"cppm", b"ccm", b"cxxm", b"c++m", b"ixx", b"ino",
    b"hh", b"h++", b"hp", b"inl", b"ipp", b"tpp", b"tcc", b"txx", b"inc"}
KINDS = {b"code": "code", b"comment": "comment",
         b"empty comment": "emptyComment", b"empty": "empty"}


def check(case, condition, detail=""):
    if not condition:
        FAILURES.append("%s %s" % (case, detail))


def is_source(path, sources=SOURCES):
    name = path.rsplit(b"/", 1)[-1]
    return b"." in name and name.rsplit(b".", 1)[1].lower() in sources


def git(repo, *arguments):
    return subprocess.run(["git", "-C", repo] + list(arguments), check=True,
                          stdout=subprocess.PIPE).stdout


def run(arguments, cwd, env=None):
    result = subprocess.run([TALLIM] + arguments, cwd=cwd, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return result.returncode, result.stdout, result.stderr


def numstat(repo, revisions):
    """{path of the newer side: (added, removed, older path)}"""
    out = git(repo, "diff", "--numstat", "-z", "-M", *revisions)
    fields = out.split(b"\0")
    result = {}
    i = 0
    while i < len(fields) and fields[i]:
        added, removed, path = fields[i].split(b"\t", 2)
        old = path
        if path == b"":
            old, path = fields[i + 1], fields[i + 2]
            i += 2
        i += 1
        if added != b"-":
            result[path] = (int(added), int(removed), old)
    return result


def name_status(repo, revisions):
    out = git(repo, "diff", "--name-status", "-z", "-M", *revisions)
    fields = out.split(b"\0")
    result = {}
    i = 0
    while i < len(fields) and fields[i]:
        status = fields[i][:1]
        if status in (b"R", b"C"):
            result[fields[i + 2]] = (status, fields[i + 1])
            i += 3
        else:
            result[fields[i + 1]] = (status, fields[i + 1])
            i += 2
    return result


def explain_kinds(output, prefix):
    """{relative path: [kind of line 1, ...]} from --explain lines."""
    kinds = {}
    pattern = re.compile(rb"^(.*):(\d+): (code|comment|empty comment|empty) +\| ")
    for line in output.split(b"\n"):
        match = pattern.match(line)
        if match and match.group(1).startswith(prefix):
            kinds.setdefault(match.group(1)[len(prefix):], []).append(
                KINDS[match.group(3)])
    return kinds


def tree_links(repo, commit):
    links = set()
    for record in git(repo, "ls-tree", "-r", "-z", commit).split(b"\0"):
        if record.startswith(b"120000 "):
            links.add(record.split(b"\t", 1)[1])
    return links


def hunks(patch):
    removed, added = [], []
    for line in patch.split(b"\n"):
        match = re.match(rb"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@", line)
        if match:
            a, b, c, d = match.groups()
            removed += range(int(a), int(a) + int(b if b is not None else 1))
            added += range(int(c), int(c) + int(d if d is not None else 1))
    return removed, added


def record_path(record, key, prefix):
    raw = bytes.fromhex(record[key + "Bytes"]) if key + "Bytes" in record \
        else record[key].encode()
    return raw[len(prefix):]


def kinds_of(lines, kinds):
    counts = {"code": 0, "comment": 0, "emptyComment": 0, "empty": 0}
    for line in lines:
        counts[kinds[line - 1] if line - 1 < len(kinds) else "empty"] += 1
    return counts


def compare(case, repo, revisions, value, options, older_kinds, newer_kinds,
            patch_of, links, extensions=SOURCES):
    def source(path):
        return is_source(path, extensions)

    code, out, err = run(["--diff=" + value, "--format=json"] + options, repo)
    check(case, code == 0 and err == b"", "exit %d, stderr %r" % (code, err))
    if code != 0:
        return
    report = json.loads(out)
    prefix = os.fsencode(repo) + b"/"
    counts = numstat(repo, revisions)
    states = name_status(repo, revisions)
    seen = set()
    for record in report["records"]:
        if record["type"] != "fileChange":
            continue
        path = record_path(record, "path", prefix)
        seen.add(path)
        status, old = states.get(path, (None, None))
        if status is None:
            # A deleted file that a rename made no source: under its old name.
            matches = [p for p, (s, o) in states.items() if o == path]
            check(case, len(matches) == 1, "%r not in git's diff" % path)
            if len(matches) != 1:
                continue
            status, old = states[matches[0]]
            path_in_git = matches[0]
        else:
            path_in_git = path
        wanted = {b"A": "added", b"D": "deleted", b"M": "changed",
                  b"T": "changed", b"R": "renamed"}[status]
        if status == b"R" and not source(old):
            wanted = "added"
        if status == b"R" and not source(path_in_git):
            wanted = "deleted"
        check(case, record["state"] == wanted,
              "%r: state %s, git says %s" % (path, record["state"], status))
        added = sum(record["added"].values())
        removed = sum(record["removed"].values())
        if path_in_git in counts:
            want_added, want_removed, _ = counts[path_in_git]
            if not source(path_in_git):
                want_added = 0
            if not source(old):
                want_removed = 0
            check(case, (added, removed) == (want_added, want_removed),
                  "%r: +%d -%d, numstat +%d -%d" % (path, added, removed,
                                                    want_added, want_removed))
        # The kinds, from the two files' own diff and --explain.
        if status == b"A":
            removed_lines = []
            added_lines = range(1, len(newer_kinds.get(path_in_git, [])) + 1)
        elif status == b"D":
            removed_lines = range(1, len(older_kinds.get(old, [])) + 1)
            added_lines = []
        else:
            removed_lines, added_lines = hunks(patch_of(old, path_in_git))
        if not source(old):
            removed_lines = []
        if not source(path_in_git):
            added_lines = []
        check(case, record["added"] == kinds_of(added_lines,
                                                newer_kinds.get(path_in_git, [])),
              "%r: added %r" % (path, record["added"]))
        check(case, record["removed"] == kinds_of(removed_lines,
                                                  older_kinds.get(old, [])),
              "%r: removed %r" % (path, record["removed"]))
    for path, (status, old) in states.items():
        if (source(path) or source(old)) and path not in links:
            check(case, path in seen or old in seen, "%r left out" % path)


def main():
    root = tempfile.mkdtemp(prefix="tallim-diff-")
    try:
        repo, commits = history.make_repository(root)
        rng = random.Random(3)
        pairs = [(0, len(commits) - 1)] + [
            tuple(sorted(rng.sample(range(len(commits)), 2))) for _ in range(5)]
        prefix = os.fsencode(repo) + b"/"
        # --all-extensions was once left out of --diff: lib.inl was not
        # counted.
        for options, extensions, chosen in (
                ([], SOURCES, pairs), (["--exact"], SOURCES, pairs),
                (["--all-extensions"], ALL_EXTENSIONS, pairs[:3])):
            for a, b in chosen:
                ca, cb = commits[a], commits[b]
                older = explain_kinds(run(["--rev=" + ca, "/s", "--explain"] +
                                          options, repo)[1], prefix)
                newer = explain_kinds(run(["--rev=" + cb, "/s", "--explain"] +
                                          options, repo)[1], prefix)

                def patch_of(old, new, ca=ca, cb=cb):
                    return git(repo, "diff", "-U0", "--no-color",
                               ca + ":" + old.decode("utf-8", "surrogateescape"),
                               cb + ":" + new.decode("utf-8", "surrogateescape"))

                compare("%d..%d %s" % (a, b, " ".join(options)), repo,
                        [ca, cb], ca + ".." + cb, options, older, newer, patch_of,
                        tree_links(repo, ca) | tree_links(repo, cb), extensions)
        # Against the work tree: a file changed, one deleted, one made.
        last = commits[-1]
        sources = [p for p in git(repo, "ls-files", "-z").split(b"\0")
                   if p and is_source(p) and not os.path.islink(
                       os.path.join(os.fsencode(repo), p))]
        with open(os.path.join(os.fsencode(repo), sources[0]), "ab") as f:
            f.write(b"/* more\n   words */\nint more;\n\n")
        os.unlink(os.path.join(os.fsencode(repo), sources[1]))
        with open(os.path.join(repo, "fresh.c"), "wb") as f:
            f.write(b"int fresh;\n")
        git(repo, "add", "-N", "fresh.c")
        older = explain_kinds(run(["--rev=" + last, "/s", "--explain"], repo)[1],
                              prefix)
        newer = explain_kinds(run(["/s", "--explain", "--no-follow"], repo)[1],
                              prefix)

        def work_patch(old, new):
            return git(repo, "diff", "-U0", "--no-color", last, "--",
                       new.decode("utf-8", "surrogateescape"))

        compare("work tree", repo, [last], last, [], older, newer, work_patch,
                tree_links(repo, last))
        check_formats(repo, "%s..%s" % (commits[0], commits[-1]), SCHEMA)
        check_errors(root, repo, commits)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for failure in FAILURES:
        print("FAIL:", failure)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


def check_formats(repo, value, schema_path):
    """The JSON document against the schema; JSON Lines and CSV hold the
    same records as it."""
    doc = json.loads(run(["--diff=" + value, "--format=json", "/s"], repo)[1])
    lines = [json.loads(line) for line in
             run(["--diff=" + value, "--format=jsonl", "/s"], repo)[1].splitlines()]
    head = {k: v for k, v in doc.items()
            if k not in ("records", "languages", "totals")}
    check("jsonl", lines[0] == dict(type="changeRun", **head), repr(lines[0]))
    check("jsonl", lines[1:] == doc["records"] + doc["languages"] + [doc["totals"]])
    rows = list(csv.reader(io.StringIO(
        run(["--diff=" + value, "--format=csv", "/s"], repo)[1].decode(
            "utf-8", "surrogateescape"), newline=""), strict=True))
    records = doc["records"] + doc["languages"] + [doc["totals"]]
    check("csv", len(rows) == 1 + len(records), "%d rows" % len(rows))
    for row, record in zip(rows[1:], records):
        check("csv", row[0] == record["type"], repr(row))
        kinds = ["code", "comment", "emptyComment", "empty"]
        numbers = [str(record[side][k]) for k in kinds for side in ("added", "removed")]
        check("csv", row[5:13] == numbers, "%r against %r" % (row, record))
    try:
        import jsonschema
    except ImportError:
        print("python3-jsonschema is not installed: the schema is not checked")
        return
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator(
        {"$defs": schema["$defs"], "$ref": "#/$defs/changeReport"}).validate(doc)
    line_validator = jsonschema.Draft202012Validator(
        {"$defs": schema["$defs"], "$ref": "#/$defs/line"})
    for line in lines:
        line_validator.validate(line)


def check_errors(root, repo, commits):
    rows = [
        ("unknown revision", ["--diff=nothing-such..HEAD"], 2,
         b"tallim: --diff: bad revision 'nothing-such'\n"),
        ("a side that is an option", ["--diff=HEAD..--output=x"], 2,
         b"tallim: --diff: '--output=x' starts with '-', which no revision does\n"),
        ("an empty side", ["--diff=HEAD.."], 2,
         b"tallim: --diff: 'HEAD..' wants a revision on each side of '..'\n"),
        ("beside --rev", ["--diff=HEAD", "--rev=HEAD"], 2,
         b"tallim: --diff: not with --rev\n"),
    ]
    for name, arguments, code, line in rows:
        got = run(arguments, repo)
        check(name, got == (code, b"", line), repr(got))
    # A git killed mid-run: no report, exit status 1, and a word why.
    env = dict(os.environ)
    env["PATH"] = history.make_cut_git(root) + os.pathsep + env["PATH"]
    code, out, err = run(["--diff=%s..HEAD" % commits[0]], repo, env)
    check("git cut short", (code, out) == (1, b"") and
          err.startswith(b"tallim: --diff: "), repr((code, out, err)))
    outside = os.path.join(root, "outside-diff")
    os.mkdir(outside)
    env = dict(os.environ, GIT_CEILING_DIRECTORIES=root)
    got = run(["--diff=HEAD~1..HEAD"], outside, env)
    check("not a repository", got == (2, b"", b"tallim: --diff: not a git "
          b"repository (or any of the parent directories): .git\n"), repr(got))


if __name__ == "__main__":
    sys.exit(main())
