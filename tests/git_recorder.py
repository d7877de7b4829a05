#!/usr/bin/env python3
"""Stands in for git on the PATH of a Linux run and records what the real
git wrote, for tests/git_standin_win32.cc to replay under wine.

    TALLIM_GIT_RECORDING=<folder> TALLIM_REAL_GIT=<git> git_recorder.py ARGS...

Installed as `git` in a folder of its own (a link to this file)."""
import os
import subprocess
import sys

folder = os.environ["TALLIM_GIT_RECORDING"]
real = os.environ["TALLIM_REAL_GIT"]
args = sys.argv[1:]
key = []
i = 0
while i < len(args):
    if args[i] == "-C" and i + 1 < len(args):
        i += 2
        continue
    key.append(os.fsencode(args[i]))
    i += 1

if "--batch" in args:
    # Each object asked for, with the whole answer: header, bytes and the
    # line feed after them.
    os.makedirs(os.path.join(folder, "blobs"), exist_ok=True)
    git = subprocess.Popen([real] + args, stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE)
    for line in sys.stdin.buffer:
        git.stdin.write(line)
        git.stdin.flush()
        header = git.stdout.readline()
        answer = header
        parts = header.split()
        if len(parts) == 3:
            answer += git.stdout.read(int(parts[2]) + 1)
        with open(os.path.join(folder, "blobs", line.strip().decode()), "wb") as f:
            f.write(answer)
        sys.stdout.buffer.write(answer)
        sys.stdout.buffer.flush()
    git.stdin.close()
    sys.exit(git.wait())

result = subprocess.run([real] + args, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
value = 14695981039346656037
for byte in b"\x1f".join(key):
    value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
name = os.path.join(folder, "%016x" % value)
for suffix, data in ((".out", result.stdout), (".err", result.stderr),
                     (".code", str(result.returncode).encode())):
    with open(name + suffix, "wb") as f:
        f.write(data)
sys.stdout.buffer.write(result.stdout)
sys.stderr.buffer.write(result.stderr)
sys.exit(result.returncode)
