#!/usr/bin/env python3
"""Makes a tree of about a million distinct sources from the Linux tree.

    python3 bench/distinct_tree.py KERNEL_TREE TARGET [COPIES]

TARGET gets COPIES (default 18) copies of KERNEL_TREE, named 01, 02, ...
Every file with one of the seven source extensions (.c .h .cpp .hpp .cxx
.hxx .cs, any case) is a file of its own, holding the first lines of the
kernel file, at most 4 KiB of them, and a last line that names its copy; the
other files are hard links to the kernel tree's (nothing reads them), and
links stay links. The program knows a file by its device and inode, so
hard-linked copies would be counted once: these are counted every time, and
the disk and the page cache pay about 4 KiB a file (some 4 GiB), not the 21
GB that whole copies would take.
"""
import os
import sys

EXTENSIONS = {".c", ".h", ".cpp", ".hpp", ".cxx", ".hxx", ".cs"}
HEAD = 4096 - 64


def is_source(name):
    dot = name.rfind(".")
    return dot > 0 and name[dot:].lower() in EXTENSIONS


def copy(source, target, label):
    for directory, subdirectories, files in os.walk(source):
        relative = os.path.relpath(directory, source)
        into = os.path.join(target, relative) if relative != "." else target
        os.makedirs(into, exist_ok=True)
        for name in subdirectories:
            path = os.path.join(directory, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), os.path.join(into, name))
        # os.walk does not go into links to directories: they were made above.
        subdirectories[:] = [
            name for name in subdirectories
            if not os.path.islink(os.path.join(directory, name))
        ]
        for name in files:
            path = os.path.join(directory, name)
            out = os.path.join(into, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), out)
            elif is_source(name):
                with open(path, "rb") as f:
                    head = f.read(HEAD)
                cut = head.rfind(b"\n")
                head = head[: cut + 1] if cut >= 0 else head
                with open(out, "wb") as f:
                    f.write(head + b"/* copy " + label.encode() + b" */\n")
            else:
                os.link(path, out)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    copies = int(sys.argv[3]) if len(sys.argv) == 4 else 18
    part = target + ".part"
    os.makedirs(part, exist_ok=True)
    for i in range(1, copies + 1):
        label = "%02d" % i
        if not os.path.isdir(os.path.join(part, label)):
            copy(source, os.path.join(part, label + ".part"), label)
            os.rename(os.path.join(part, label + ".part"),
                      os.path.join(part, label))
    os.rename(part, target)


if __name__ == "__main__":
    main()
