#!/usr/bin/env python3
"""How much slower tallim.exe is on a console than redirected, under wine.

Runs the Windows program over the same tree with the same arguments twice
a round: once with standard output on a pseudo-terminal (wine gives the
program a console there, so every write goes through WriteConsole), once
redirected to a file. Prints each time, the medians and their ratio; the
aim is at most 1.5. As a floor, the redirected output is also written to
the same console by `cmd /c type`, which writes it in large pieces: what is
left above that is the program's own way of writing.

    python3 bench/console_speed.py [--exe tallim.exe] [--rounds N] TREE [ARG...]

With no tree, /usr/include with /s /v. Wine's own start-up is in both
times; `--rounds` runs of each are made and the medians compared.

Measured with formatted output going out a character at a time on a
console (7,573 sources in /usr/include, wine 8.0): /s /v 936 s on the
terminal against 3.8 s redirected (2.9 MB of output became 39.6 MB of
terminal traffic; `type` writes the same 2.9 MB in 2.3 s); /s 21.3 s
against 2.2 s. /usr/include/linux alone (763 files) takes 84 s with /s /v.

With each piece formatted whole and handed to one fwrite (same machine,
median of 3): /s /v 7.12 s on the terminal against 2.92 s redirected
(2.44); /s 5.73 s against 2.79 s (2.05). The walk itself is most of the
redirected time under wine (2.5 s with the wine server already up, 0.07 s
for /h). What is left is a cost per write: 7,794 files and 840 headings
are some 8,600 pieces with /s. A piece handed to WriteFile at once, its
LF already CR LF, instead of to the C run time's unbuffered fwrite (which
costs twice as much per call on wine's console: 5,000 calls 1.90 s
against 0.90 s) gave /s /v 5.07 s against 2.96 s (1.71), /s 5.05 s
against 2.57 s (1.97). Below that, fewer writes: with the steps the walk
reports in one run going out in one write (the output buffered on a
terminal too, flushed at each of the walk's pauses), one round each:
/s /v 2.12 s on the terminal against 2.14 s redirected (0.99), /s 2.21 s
against 2.14 s (1.03), /usr/include/linux /s /v 1.15. On one processor
(taskset -c 0), where the walking thread counts every file itself and so
flushed after every file, /usr/include/linux /s /v took 1.69 times the
redirected run. With a flush within 15 ms of the last one left for the
next, unless the walk is about to wait (median of 3): one processor
/usr/include/linux /s /v 1.39, /usr/include /s /v 1.14; all processors
/s /v 1.11, /s 1.02.
"""
import argparse
import os
import pty
import statistics
import subprocess
import sys
import tempfile
import time


def run_redirected(command, env, output):
    with open(output, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(command, stdout=sink, stderr=subprocess.DEVNULL,
                       env=env, check=False)
        return time.perf_counter() - start


def run_on_terminal(command, env):
    leader, follower = pty.openpty()
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=follower, stdout=follower,
                               stderr=follower, env=env, close_fds=True)
    os.close(follower)
    received = 0
    # The terminal must be drained as the program writes, or it blocks.
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # EIO once the last writer has closed
            break
        if not chunk:
            break
        received += len(chunk)
    process.wait()
    elapsed = time.perf_counter() - start
    os.close(leader)
    return elapsed, received


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(
        here, "..", "build", "windows-i686", "tallim.exe"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("tree", nargs="?", default="/usr/include")
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()
    arguments = options.args or ["/s", "/v"]
    tree = "Z:" + os.path.abspath(options.tree).replace("/", "\\")
    command = ["wine", os.path.abspath(options.exe), tree] + arguments
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))

    with tempfile.TemporaryDirectory(prefix="tallim-console.") as work:
        output = os.path.join(work, "out.txt")
        floor_command = ["wine", "cmd", "/c", "type",
                         "Z:" + output.replace("/", "\\")]
        # Once to start the wine server and fill the page cache.
        run_redirected(command, env, output)
        times = {"redirected": [], "terminal": [], "type floor": []}
        for round_number in range(options.rounds):
            times["redirected"].append(run_redirected(command, env, output))
            t, received = run_on_terminal(command, env)
            times["terminal"].append(t)
            times["type floor"].append(run_on_terminal(floor_command, env)[0])
            print(f"round {round_number + 1}: " + ", ".join(
                f"{name} {values[-1]:.2f} s" for name, values in times.items())
                + f" ({os.path.getsize(output)} bytes redirected, "
                f"{received} to the terminal)", flush=True)
    median = {name: statistics.median(v) for name, v in times.items()}
    print(" ".join(command[2:]))
    print("median: " + ", ".join(
        f"{name} {value:.2f} s" for name, value in median.items()) +
        "; terminal / redirected "
        f"{median['terminal'] / median['redirected']:.2f}")

if __name__ == "__main__":
    sys.exit(main())
