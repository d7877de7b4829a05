#!/usr/bin/env python3
"""Makes a repository with a long history of real C, for bench/history.sh.

Usage: long_history.py TREE DIR COMMITS [FOLDER...]

The first commit holds the FOLDERs of TREE (all of it when none are given);
each of the COMMITS that follow changes a few files as a project does: a
span of lines taken out, copied or given a comment, a file added as a copy
of another, one deleted, one renamed. Made at once with git fast-import;
the same arguments always make the same history.
"""
import os
import random
import subprocess
import sys

SOURCES = (".c", ".h", ".cpp", ".cxx", ".hpp", ".hxx", ".cs")


def main():
    tree, target, commits = sys.argv[1], sys.argv[2], int(sys.argv[3])
    folders = sys.argv[4:] or [""]
    rng = random.Random(21)
    files = {}
    for folder in folders:
        for root, _, names in os.walk(os.path.join(tree, folder)):
            for name in names:
                path = os.path.join(root, name)
                if name.endswith(SOURCES) and os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        files[os.path.relpath(path, tree)] = f.read()
    subprocess.run(["git", "init", "-q", target], check=True)
    importer = subprocess.Popen(["git", "-C", target, "fast-import", "--quiet"],
                                stdin=subprocess.PIPE)
    out = importer.stdin
    when = 1262304000

    def commit(number, changes):
        nonlocal when
        when += rng.randrange(600, 90000)
        message = b"commit %d" % number
        out.write(b"commit refs/heads/main\nmark :%d\n" % (number + 1))
        out.write(b"committer T <t@example.org> %d +0000\n" % when)
        out.write(b"data %d\n%s\n" % (len(message), message))
        if number > 0:
            out.write(b"from :%d\n" % number)
        for kind, path, data in changes:
            name = path.encode("utf-8", "surrogateescape")
            if kind == "D":
                out.write(b"D %s\n" % name)
            else:
                out.write(b"M 100644 inline %s\ndata %d\n%s\n" % (name, len(data), data))
        out.write(b"\n")

    commit(0, [("M", p, d) for p, d in sorted(files.items())])
    paths = sorted(files)
    for number in range(1, commits + 1):
        changes = []
        for _ in range(rng.randrange(1, 8)):
            what = rng.random()
            path = rng.choice(paths)
            if what < 0.8:
                lines = files[path].split(b"\n")
                at = rng.randrange(len(lines))
                span = rng.randrange(1, 30)
                how = rng.random()
                if how < 0.4:
                    del lines[at:at + span]
                elif how < 0.7:
                    lines[at:at] = lines[at:at + span]
                else:
                    lines.insert(at, b"/* changed in commit %d */" % number)
                files[path] = b"\n".join(lines)
                changes.append(("M", path, files[path]))
            elif what < 0.88:
                new = path + ".%d.c" % number
                files[new] = files[path]
                paths.append(new)
                changes.append(("M", new, files[new]))
            elif what < 0.94 and len(paths) > 100:
                del files[path]
                paths.remove(path)
                changes.append(("D", path, None))
            elif len(paths) > 100:
                new = os.path.join(os.path.dirname(path), "moved-%d-" % number +
                                   os.path.basename(path))
                files[new] = files.pop(path)
                paths.remove(path)
                paths.append(new)
                changes.append(("D", path, None))
                changes.append(("M", new, files[new]))
        commit(number, changes)
    out.close()
    if importer.wait() != 0:
        sys.exit("git fast-import failed")
    subprocess.run(["git", "-C", target, "symbolic-ref", "HEAD", "refs/heads/main"],
                   check=True)
    subprocess.run(["git", "-C", target, "checkout", "-q", "-f", "main"], check=True)


if __name__ == "__main__":
    main()
