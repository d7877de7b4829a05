#!/usr/bin/env python3
"""--history against --rev, over a generated repository.

Usage: check_history_rev.py TALLIM HISTORY_REPO_SCRIPT

Makes a repository of 300 first-parent commits (history_repo.py: renames,
deletions, merges, links, a submodule, files that go back to an earlier
version, generated files) and checks, for several option sets, that
--history gives one record per commit of the range, oldest first, and that
each record (files, lines of each kind, each language) is what
--rev=<commit> reports for the same start directory and options. Then the
text table and the CSV against the JSON Lines, the empty range, and the
errors, each of which must be the only thing written.
"""
import concurrent.futures
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

FIELDS = ["files", "lines", "code", "comment", "emptyComment", "empty"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(args, cwd, check=True):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        fail("%r exited %d: %s" % (args, result.returncode,
                                   result.stderr.decode(errors="replace")))
    return result


def rev_counts(tallim, start, options, commit):
    doc = json.loads(run([tallim, start, "--rev=" + commit, "--format=json",
                          "--by-language", *options], start).stdout)
    totals = [doc["totals"][f] for f in FIELDS]
    languages = {l["language"]: [l[f] for f in FIELDS] for l in doc["languages"]}
    return totals, languages


def main():
    tallim, repo_script = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as scratch:
        repo = os.path.join(scratch, "repo")
        subprocess.run([sys.executable, repo_script, repo, "300"], check=True)
        ids = run(["git", "rev-list", "--first-parent", "--reverse", "HEAD"],
                  repo).stdout.decode().split()
        if len(ids) != 300:
            fail("the repository has %d first-parent commits" % len(ids))
        sets = [
            ("top, /s", "", [], ["/s"], ids),
            ("src, /s /noheader, depth 1, exclude vendor/, --ext=inl",
             "src", [], ["/s", "/noheader", "--max-depth=1",
                         "--exclude=vendor/", "--ext=inl"], ids),
            ("/s --exact --skip-generated, the last 60", "",
             ["--history=HEAD~60..HEAD"], ["/s", "--exact", "--skip-generated"],
             ids[-60:]),
            # Once counted with the seven extensions alone (t.inl left out).
            ("/s --all-extensions, the last 40", "",
             ["--history=HEAD~40..HEAD"], ["/s", "--all-extensions"],
             ids[-40:]),
        ]
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=8)
        checked = 0
        for name, where, history, options, expected_ids in sets:
            start = os.path.join(repo, where)
            args = history or ["--history"]
            out = run([tallim, start, *args, "--format=jsonl", "--by-language",
                       *options], start)
            lines = [json.loads(l) for l in out.stdout.splitlines()]
            if lines[0]["type"] != "run" or lines[0]["history"]["repository"] != "repo":
                fail("%s: head %r" % (name, lines[0]))
            commits = lines[1:]
            if [c["id"] for c in commits] != expected_ids:
                fail("%s: not one record per commit, oldest first" % name)
            wanted = pool.map(lambda c: rev_counts(tallim, start, options, c),
                              expected_ids)
            for commit, (totals, languages) in zip(commits, wanted):
                got = [commit[f] for f in FIELDS]
                got_languages = {l["language"]: [l[f] for f in FIELDS]
                                 for l in commit["languages"]}
                if got != totals or got_languages != languages:
                    fail("%s: %s: --history %r %r, --rev %r %r" % (
                        name, commit["id"], got, got_languages, totals, languages))
                checked += 1
            # The table and the CSV say what the JSON Lines say.
            table = run([tallim, start, *args, *options], start).stdout.decode()
            rows = [l.split() for l in table.splitlines()
                    if len(l.split()) == 7 and l.split()[0][:1].isdigit()]
            if [[r[1]] + [int(n) for n in r[2:]] for r in rows] != [
                    [c["id"][:10], c["files"], c["code"], c["comment"],
                     c["emptyComment"], c["empty"]] for c in commits]:
                fail("%s: the table is not the JSON Lines' commits" % name)
            if not table.endswith("%d commit(s) processed.\n\nDone.\n" % len(commits)):
                fail("%s: the table's end: %r" % (name, table[-60:]))
            text = run([tallim, start, *args, "--format=csv", *options],
                       start).stdout.decode()
            rows = list(csv.reader(io.StringIO(text, newline="")))[1:]
            if [[r[1]] + [int(n) for n in r[4:]] for r in rows] != [
                    [c["id"]] + [c[f] for f in FIELDS] for c in commits]:
                fail("%s: the CSV is not the JSON Lines' commits" % name)

        # An empty range: the head, no commits, exit 0.
        out = run([tallim, repo, "--history=HEAD..HEAD", "--format=json"], repo)
        if json.loads(out.stdout)["commits"] != [] or out.stderr:
            fail("an empty range: %r %r" % (out.stdout, out.stderr))

        # Errors: one line on standard error, exit 2, nothing on standard output.
        outside = os.path.join(scratch, "outside")
        os.mkdir(outside)
        cases = [
            ("a range that starts with '-'", repo, ["--history=--all"],
             b"tallim: --history: '--all' starts with '-', which no range does\n"),
            ("an unknown revision", repo, ["--history=nosuch..HEAD"], None),
            ("not a repository", outside, ["--history"], None),
        ]
        env = dict(os.environ, GIT_CEILING_DIRECTORIES=scratch)
        for name, where, args, message in cases:
            result = subprocess.run([tallim, where, *args], cwd=where, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if result.returncode != 2 or result.stdout:
                fail("%s: exit %d, %r" % (name, result.returncode, result.stdout))
            lines = result.stderr.splitlines()
            if len(lines) != 1 or not lines[0].startswith(b"tallim: --history: "):
                fail("%s: %r" % (name, result.stderr))
            if message is not None and result.stderr != message:
                fail("%s: %r" % (name, result.stderr))
        # A git that dies during the log: the run fails and says so, never a
        # short history passed off as whole.
        bin_dir = os.path.join(scratch, "bin")
        os.mkdir(bin_dir)
        real_git = subprocess.run(["sh", "-c", "command -v git"], check=True,
                                  stdout=subprocess.PIPE).stdout.decode().strip()
        with open(os.path.join(bin_dir, "git"), "w") as f:
            f.write('#!/bin/sh\n'
                    'for a in "$@"; do [ "$a" = log ] && {\n'
                    '  "%s" "$@" | head -c 3000; kill -9 $$; }; done\n'
                    'exec "%s" "$@"\n' % (real_git, real_git))
        os.chmod(os.path.join(bin_dir, "git"), 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        result = subprocess.run([tallim, repo, "/s", "--history", "--format=jsonl"],
                                cwd=repo, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        if (result.returncode != 1 or
                not result.stderr.startswith(b"tallim: --history: git log: ") or
                len(result.stdout.splitlines()) >= len(ids)):
            fail("git killed: exit %d, %r" % (result.returncode, result.stderr))
        print("history: %d commits equal to --rev, %d error cases" % (
            checked, len(cases) + 1))


if __name__ == "__main__":
    main()
