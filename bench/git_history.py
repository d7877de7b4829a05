#!/usr/bin/env python3
"""Writes a `git fast-import` stream of COMMITS commits on top of HEAD of
the repository REPO, each changing files as a real project does: a few
sources edited (lines inserted, comment blocks added, lines deleted), now
and then one added, renamed or deleted. Deterministic (seeded).

    git_history.py REPO COMMITS | git -C REPO fast-import --quiet
"""
import random
import subprocess
import sys

repo, commits = sys.argv[1], int(sys.argv[2])
rng = random.Random(61)
files = [p for p in subprocess.run(
    ["git", "-C", repo, "ls-files", "-z"], check=True,
    stdout=subprocess.PIPE).stdout.split(b"\0")
    if p.endswith((b".c", b".h"))]
contents = {}
out = sys.stdout.buffer


def content(path):
    if path not in contents:
        contents[path] = subprocess.run(
            ["git", "-C", repo, "cat-file", "blob", "HEAD:" + path.decode(
                "utf-8", "surrogateescape")],
            check=True, stdout=subprocess.PIPE).stdout
    return contents[path]


def edited(data):
    lines = data.split(b"\n")
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(lines) + 1)
        kind = rng.random()
        if kind < 0.4:
            lines[at:at] = [b"\tx = y + %d; /* changed */" % rng.randrange(99)]
        elif kind < 0.7:
            lines[at:at] = [b"/*", b" * Why this is so.", b" */", b""]
        elif lines:
            del lines[at:at + rng.randint(1, 5)]
    return b"\n".join(lines)


def blob(data):
    out.write(b"data %d\n" % len(data))
    out.write(data)
    out.write(b"\n")


head = subprocess.run(["git", "-C", repo, "rev-parse", "HEAD"], check=True,
                      stdout=subprocess.PIPE).stdout.strip()
for number in range(commits):
    message = b"change %d" % number
    out.write(b"commit refs/heads/main\n")
    out.write(b"committer bench <bench@example.org> %d +0000\n" %
              (1700000000 + number * 600))
    blob(message)
    if number == 0:
        out.write(b"from " + head + b"\n")
    for _ in range(rng.randint(1, 5)):
        path = rng.choice(files)
        contents[path] = edited(content(path))
        out.write(b"M 100644 inline " + path + b"\n")
        blob(contents[path])
    if number % 2 == 0:
        source = rng.choice(files)
        path = source.rsplit(b".", 1)[0] + b"_%d." % number + source.rsplit(b".", 1)[1]
        contents[path] = content(source)
        files.append(path)
        out.write(b"M 100644 inline " + path + b"\n")
        blob(contents[path])
    if number % 5 == 0:
        old = rng.choice(files)
        new = old.rsplit(b"/", 1)[0] + b"/moved_%d_" % number + old.rsplit(b"/", 1)[1]
        files.remove(old)
        files.append(new)
        if old in contents:
            contents[new] = contents.pop(old)
        else:
            contents[new] = content(old)
        out.write(b"R " + old + b" " + new + b"\n")
    if number % 7 == 0:
        gone = rng.choice(files)
        files.remove(gone)
        contents.pop(gone, None)
        out.write(b"D " + gone + b"\n")
    out.write(b"\n")
