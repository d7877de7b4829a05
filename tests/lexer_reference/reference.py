#!/usr/bin/env python3
"""Checks the exact lexer against real lexers, line by line.

For each file, the kind of every line the reader hands over is derived from
the comment spans of a reference lexer, under the same kind rules as the
exact lexer's, and compared with what the program prints (--explain --exact):
  - C and C++: clang's raw lexer (`clang -cc1 -dump-raw-tokens`), whose
    tokens, whitespace included, tile the file, so that a comment's span is
    from its location to the next token's;
  - C#: the tree-sitter C# grammar (web-tree-sitter and tree-sitter-c-sharp,
    pinned in package-lock.json beside this script), through
    csharp_comments.mjs.
Only the comment spans matter: inside a literal counts as outside.

The files: generated ones full of the hard cases (generate.py), a sample of
/usr/include and a sample of the Linux 6.1 tree (every file with --full).
Files holding a carriage return, a NUL, a 0x1A or a byte order mark are left
out: the reader's handling of those is checked elsewhere, and the reference
lexers read them otherwise.

Exit status: 0 when every line agrees or differs only as KNOWN lists, 1
otherwise, 77 (skipped) when clang or node is missing.
"""
import argparse
import json
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
import generate  # noqa: E402

SKIPPED = 77
DECORATION = b" /|!\\*._-~^+:=@#\xa7$%\xb0<>"
SPACE = b" \t\n\v\f\r"

# Every difference known, as (name, pattern over the line's text, reason).
#
# Not listed, since it changes no line's kind in the files checked: clang's
# raw lexer does not know that `#include <a//b.h>` holds a header name, in
# which `//` and `/*` open no comment, and the exact lexer does. The line is
# code either way; only a `/*` left open in a header name would change the
# lines after it, and neither tree holds one (generate.py closes its own).
KNOWN = [
    ("line of a lone splice",
     re.compile(rb"^\s*\\\s*$"),
     "a line holding only a backslash splice, before a comment: clang's "
     "token starts where its first byte was read, at the backslash, but the "
     "splice is no byte of the text (it is deleted before comments are "
     "found), so the exact lexer counts the line empty"),
    ("opener cut by a splice",
     re.compile(rb"^\s*/\\\s*$"),
     "a line holding only the first `/` of a `//` or `/*` whose second byte "
     "is on the next line, after a splice: the exact lexer gives a line its "
     "kind when the line ends, before the next is read, and counts the `/` "
     "as code (decoration, so the line is empty); clang sees the comment"),
]


def Pieces(data):
    """(start, end, endsLine) of each line, as the reader puts a line back
    together from TakeBlock's pieces, for a text that holds no carriage
    return, NUL, 0x1A or byte order mark."""
    pieces = []
    at = 0
    size = len(data)
    while at < size:
        feed = data.find(b"\n", at)
        if feed < 0:
            pieces.append((at, size, False))
            break
        pieces.append((at, feed, True))
        at = feed + 1
    return pieces


def HasContent(chunk):
    return len(chunk.translate(None, DECORATION)) > 0


def Kinds(data, pieces, spans):
    """The kind of each piece from comment spans (start, end, isBlock)."""
    inComment = bytearray(len(data) + 1)
    inBlock = bytearray(len(data) + 1)
    for start, end, isBlock in spans:
        inComment[start:end] = b"\x01" * (end - start)
        if isBlock and end - start > 1:
            inBlock[start + 1:end] = b"\x01" * (end - start - 1)
    kinds = []
    for start, end, _ in pieces:
        text = data[start:end]
        trimmed = text.rstrip(SPACE)
        tb = start + len(trimmed) - len(trimmed.lstrip(SPACE))
        te = start + len(trimmed)
        mask = inComment[tb:te]
        if not any(mask):
            code, commentText, commentAny = HasContent(data[tb:te]), False, False
        else:
            outside = bytes(b for b, m in zip(data[tb:te], mask) if not m)
            inside = bytes(b for b, m in zip(data[tb:te], mask) if m)
            code = HasContent(outside)
            commentText = HasContent(inside)
            commentAny = len(inside) > 0
        if code:
            kinds.append("code")
        elif commentText:
            kinds.append("comment")
        elif commentAny or inBlock[start]:
            kinds.append("empty comment")
        else:
            kinds.append("empty")
    return kinds


def ClangSpans(clang, path):
    # The dump goes to standard error; the raw lexer reports nothing there.
    language = ["-x", "c", "-std=c2x"] if path.endswith(".c") else \
        ["-x", "c++", "-std=c++17"]
    out = subprocess.run([clang, "-cc1", "-dump-raw-tokens"] + language +
                         [path], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE).stderr
    with open(path, "rb") as f:
        data = f.read()
    lineStarts = [0]
    at = data.find(b"\n")
    while at >= 0:
        lineStarts.append(at + 1)
        at = data.find(b"\n", at + 1)
    location = re.compile(rb"\tLoc=<" + re.escape(os.fsencode(path)) +
                          rb":(\d+):(\d+)>\n")
    tokens = []
    previous = 0
    for match in location.finditer(out):
        record = out[previous:match.start()]
        previous = match.end()
        kind, _, spelling = record.partition(b" '")
        offset = lineStarts[int(match.group(1)) - 1] + int(match.group(2)) - 1
        tokens.append((kind, spelling[:2], offset))
    spans = []
    for n, (kind, head, offset) in enumerate(tokens):
        # An unterminated block comment is an `unknown` token to clang, but
        # a comment to the end of the text all the same.
        if kind == b"comment" or (kind == b"unknown" and head == b"/*"):
            end = tokens[n + 1][2] if n + 1 < len(tokens) else len(data)
            spans.append((offset, end, head == b"/*"))
    return spans


def ToolKinds(tool, paths):
    """Each file's (kind, text) lines, as the program prints them. A list is
    counted in the walk's order, not its own, so each line goes to the file
    its path names."""
    out = subprocess.run([tool] + paths, stdout=subprocess.PIPE,
                         check=True).stdout
    result = {path: [] for path in paths}
    known = {os.fsencode(path): path for path in paths}
    line_head = re.compile(rb"^(.*?):[0-9]+: ")
    for line in out.split(b"\n"):
        head = line_head.match(line)
        if head is None or head.group(1) not in known:
            continue
        rest = line[head.end():]
        result[known[head.group(1)]].append(
            (rest[:13].rstrip().decode(), rest[16:]))
    return result


def Compare(path, data, theirs, mine):
    """(agreeing, [(known name or None, line number, ours, theirs, text)])"""
    if len(mine) != len(theirs):
        return 0, [(None, 0, "%d lines" % len(mine), "%d lines" % len(theirs),
                    b"(the line counts differ)")]
    agree = 0
    differences = []
    for n, ((ours, text), reference) in enumerate(zip(mine, theirs), 1):
        if ours == reference:
            agree += 1
            continue
        known = next((name for name, pattern, _ in KNOWN
                      if pattern.search(text)), None)
        differences.append((known, n, ours, reference, text))
    return agree, differences


def Readable(path):
    with open(path, "rb") as f:
        data = f.read()
    if any(b in data for b in (b"\r", b"\0", b"\x1a")) or \
            data.startswith(b"\xef\xbb\xbf"):
        return None
    return data


def CheckClangBatch(job):
    tool, clang, paths = job
    kept = []
    texts = {}
    for path in paths:
        data = Readable(path)
        if data is not None:
            kept.append(path)
            texts[path] = data
    mine = ToolKinds(tool, kept) if kept else {}
    results = []
    for path in kept:
        data = texts[path]
        pieces = Pieces(data)
        theirs = Kinds(data, pieces, ClangSpans(clang, path))
        results.append((path,) + Compare(path, data, theirs, mine[path]))
    return len(paths) - len(kept), results


def CheckCSharp(tool, node, modules, paths):
    out = subprocess.run([node, os.path.join(HERE, "csharp_comments.mjs"),
                          modules] + paths, stdout=subprocess.PIPE,
                         check=True).stdout
    mine = ToolKinds(tool, paths)
    results = []
    errors = []
    for line in out.decode().splitlines():
        parsed = json.loads(line)
        path = parsed["path"]
        if parsed["error"]:
            errors.append(path)
            continue
        with open(path, "rb") as f:
            data = f.read()
        spans = [(s, e, data[s:s + 2] == b"/*") for s, e in parsed["comments"]]
        theirs = Kinds(data, Pieces(data), spans)
        results.append((path,) + Compare(path, data, theirs, mine[path]))
    return errors, results


HERE = os.path.dirname(os.path.abspath(__file__))


def NodeModules(cache, npm):
    """Installs the pinned packages into the cache once, from the lock."""
    folder = os.path.join(cache, "lexer-reference")
    lock = os.path.join(HERE, "package-lock.json")
    installed = os.path.join(folder, "package-lock.json")
    modules = os.path.join(folder, "node_modules")
    same = os.path.exists(installed) and \
        open(installed, "rb").read() == open(lock, "rb").read()
    if not (same and os.path.isdir(modules)):
        os.makedirs(folder, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(HERE, name), folder)
        subprocess.run([npm, "ci", "--ignore-scripts", "--no-audit",
                        "--no-fund", "--silent"], cwd=folder, check=True)
    return modules


def KernelTree(cache):
    tree = os.path.join(cache, "linux-source-6.1")
    archive = "/usr/src/linux-source-6.1.tar.xz"
    if not os.path.isdir(tree) and os.path.exists(archive):
        print("unpacking %s into %s (once)" % (archive, cache), flush=True)
        os.makedirs(cache, exist_ok=True)
        subprocess.run(["tar", "-xJf", archive, "-C", cache], check=True)
    return tree if os.path.isdir(tree) else None


def Files(root, suffixes, every, extensionless=False):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(suffixes) or (extensionless and "." not in name):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    found.append(path)
    found.sort()
    return found[::every]


def Report(title, skipped, results, show):
    lines = sum(agree + len(diffs) for _, agree, diffs in results)
    agree = sum(agree for _, agree, _ in results)
    known = {}
    unknown = []
    for path, _, diffs in results:
        for name, n, ours, theirs, text in diffs:
            if name is None:
                unknown.append((path, n, ours, theirs, text))
            else:
                known[name] = known.get(name, 0) + 1
    share = 100.0 * agree / lines if lines else 100.0
    print("%-14s %6d files, %9d lines: %9d agree (%.4f%%), %d known, %d not"
          % (title, len(results), lines, agree, share, sum(known.values()),
             len(unknown)) + (", %d files left out" % skipped if skipped
                              else ""))
    for name, count in sorted(known.items()):
        print("    known, %s: %d" % (name, count))
    for path, n, ours, theirs, text in unknown[:show]:
        print("    %s:%d: ours %s, reference %s | %s" %
              (path, n, ours, theirs, text[:160].decode("latin1")))
    return len(unknown)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="prints the explain lines of the files it is given")
    parser.add_argument("--full", action="store_true",
                        help="every file of the trees, not a sample")
    parser.add_argument("--show", type=int, default=20,
                        help="differences to print for each corpus")
    args = parser.parse_args()
    clang = shutil.which("clang")
    node = shutil.which("node")
    npm = shutil.which("npm")
    if not (clang and node and npm):
        print("skipped: needs clang, node and npm")
        return SKIPPED
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or
                         os.path.join(os.path.expanduser("~"), ".cache"),
                         "tallimer")
    modules = NodeModules(cache, npm)
    scratch = tempfile.mkdtemp(prefix="tallim-reference-")
    try:
        generated = generate.Generate(scratch)
        corpora = [("generated C", [p for p in generated
                                    if not p.endswith(".cs")])]
        corpora.append(("/usr/include",
                        Files("/usr/include", (".h", ".hpp", ".hh", ".hxx",
                                               ".tcc"),
                              1 if args.full else 4)))
        tree = KernelTree(cache)
        if tree:
            corpora.append(("linux 6.1", Files(tree, (".c", ".h"),
                                                 1 if args.full else 25)))
        else:
            print("linux 6.1: no tree (apt-get install linux-source-6.1)")
        failures = 0
        with multiprocessing.Pool(os.cpu_count()) as pool:
            for title, paths in corpora:
                batches = [(args.tool, clang, paths[i:i + 40])
                           for i in range(0, len(paths), 40)]
                skipped = 0
                results = []
                for left, part in pool.imap_unordered(CheckClangBatch,
                                                      batches):
                    skipped += left
                    results.extend(part)
                results.sort()
                failures += Report(title, skipped, results, args.show)
        errors, results = CheckCSharp(args.tool, node, modules,
                                      [p for p in generated
                                       if p.endswith(".cs")])
        for path in errors:
            print("    the grammar found an error in %s" % path)
        failures += Report("generated C#", 0, results, args.show) + len(errors)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
