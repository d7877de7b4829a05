// Repositories made on the spot for the tests of ignore rules, with git as
// the reference: a table of files (the `.gitignore` files among them) is
// written, `git init` run, and git asked what it lists. Git runs with a home
// of the test's own and no system config, so the machine's settings cannot
// change the answer. Kept apart from the tests so that the end-to-end tests
// of the program can build the same trees.
#ifndef TALLIM_TESTS_IGNORE_REPO_H_
#define TALLIM_TESTS_IGNORE_REPO_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct RepoFile {
  std::string path;   // from the repository's top, `/` between parts
  std::string bytes;  // a path ending in "/" is an empty directory
};

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Git with `home` as its home, no system or XDG config: `command` is the
// rest of the command line (already quoted), run in `dir`. Returns the exit
// status; standard output lands in `output` when it is given.
inline int RunGit(const std::filesystem::path& home,
                  const std::filesystem::path& dir, const std::string& command,
                  std::string* output = nullptr) {
  const std::filesystem::path out = home / ".git-out";
  const std::string line = "cd " + ShellQuote(dir.string()) +
                           " && HOME=" + ShellQuote(home.string()) +
                           " XDG_CONFIG_HOME= GIT_CONFIG_NOSYSTEM=1 git " +
                           command + " >" + ShellQuote(out.string()) +
                           " 2>/dev/null";
  const int status = std::system(line.c_str());
  if (output != nullptr) *output = ReadWhole(out);
  std::filesystem::remove(out);
  return status;
}

inline bool HaveGit() {
  return std::system("git --version >/dev/null 2>&1") == 0;
}

// Writes `files` under `top` and makes it a repository with an empty index.
inline void MakeIgnoreRepository(const std::filesystem::path& home,
                                 const std::filesystem::path& top,
                                 const std::vector<RepoFile>& files) {
  std::filesystem::create_directories(top);
  RunGit(home, top, "init -q");
  for (const RepoFile& file : files) {
    const std::filesystem::path path = top / file.path;
    if (!file.path.empty() && file.path.back() == '/') {
      std::filesystem::create_directories(path);
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << file.bytes;
  }
}

// What `git ls-files --cached --others --exclude-standard` lists in `dir`
// (the paths from `dir`).
inline std::set<std::string> GitListedFiles(const std::filesystem::path& home,
                                            const std::filesystem::path& dir) {
  std::string listing;
  RunGit(home, dir, "ls-files -z --cached --others --exclude-standard",
         &listing);
  std::set<std::string> files;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\0', at);
    files.insert(listing.substr(at, end - at));
    at = end == std::string::npos ? listing.size() : end + 1;
  }
  return files;
}

// Trees with what git makes of them, to be walked from `start`: nested
// ignore files, negations that re-include, directories only, anchoring,
// `**`, escapes, `info/exclude` and the global excludes file.
struct IgnoreTree {
  const char* name;
  std::vector<RepoFile> files;      // from the top; ".git/..." after init
  std::vector<RepoFile> homeFiles;  // the user's home: ~/.gitconfig, ...
  std::string start;                // the start directory from the top
};

inline const std::vector<IgnoreTree>& IgnoreTrees() {
  static const std::vector<IgnoreTree> kTrees = {
      {"nested ignore files, negation, anchoring",
       {
           {".gitignore", "*.o\nbuild/\n!keep.o\n/top-only.c\ndoc/*.txt\n"},
           {"top-only.c", ""},
           {"src/top-only.c", ""},
           {"src/a.c", ""},
           {"src/a.o", ""},
           {"src/b.o", ""},
           {"src/keep.o", ""},
           {"src/.gitignore", "!a.o\n*.c\n!/main.c\n"},
           {"src/main.c", ""},
           {"src/lib/main.c", ""},
           {"src/lib/.gitignore", "!*.c\nmain.c\n"},
           {"src/lib/other.c", ""},
           {"build/x.c", ""},
           {"src/build/y.c", ""},
           {"doc/readme.txt", ""},
           {"doc/sub/notes.txt", ""},
           {"doc/a.c", ""},
       },
       {},
       ""},
      {"double stars in each position",
       {
           {".gitignore",
            "**/gen\nlogs/**\n!logs/keep/\na/**/z.c\n**/deep/**/*.h\n"},
           {"gen/x.c", ""},
           {"deep/er/gen/y.c", ""},
           {"gen.c", ""},
           {"logs/a.c", ""},
           {"logs/keep/k.c", ""},
           {"a/z.c", ""},
           {"a/b/z.c", ""},
           {"a/b/c/z.c", ""},
           {"b/a/z.c", ""},
           {"az.c", ""},
           {"x/deep/y/q.h", ""},
           {"x/deep/q.h", ""},
           {"deep/q.c", ""},
       },
       {},
       ""},
      {"directories only, classes, escapes, spaces",
       {
           {".gitignore",
            "tmp/\n[Tt]est*\n!testdata\n*.[oa]\nfile?.c\n\\#hash.c\n"
            "\\!bang.c\nspace.c\\ \ntrail.c   \n# comment.c\n"
            "[[:digit:]]*.c\n[!a-m]x.c\n"},
           {"tmp/f.c", ""},
           {"sub/tmp", ""},
           {"Test1.c", ""},
           {"test2.c", ""},
           {"testdata/t.c", ""},
           {"x.o", ""},
           {"y.a", ""},
           {"z.b", ""},
           {"file1.c", ""},
           {"file12.c", ""},
           {"#hash.c", ""},
           {"!bang.c", ""},
           {"space.c ", ""},
           {"space.c", ""},
           {"trail.c", ""},
           {"# comment.c", ""},
           {"9lives.c", ""},
           {"ax.c", ""},
           {"zx.c", ""},
       },
       {},
       ""},
      {"from a subdirectory, with info/exclude and the global file",
       {
           {".gitignore", "/proj/sub/skip.c\n*.tmp\n"},
           {"proj/.gitignore", "sub/deep/\n"},
           {".git/info/exclude", "local.c\n!info.tmp\n"},
           {"proj/sub/.gitignore", "!x.tmp\n"},
           {"proj/sub/skip.c", ""},
           {"proj/sub/ok.c", ""},
           {"proj/sub/deep/d.c", ""},
           {"proj/sub/x.tmp", ""},
           {"proj/sub/info.tmp", ""},
           {"proj/sub/keep.tmp", ""},
           {"proj/sub/local.c", ""},
           {"proj/sub/global.c", ""},
           {"proj/sub/more/global.c", ""},
           {"other/o.c", ""},
       },
       {
           {".gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n"},
           {"global-ignore", "global.c\n!keep.tmp\n"},
       },
       "proj/sub"},
      {"the XDG global file, carriage returns and a byte order mark",
       {
           {".gitignore",
            "\xEF\xBB\xBF"
            "bom.c\r\ncr.c\r\nlast.c\r"},
           {"bom.c", ""},
           {"cr.c", ""},
           {"last.c", ""},
           {"xdg.c", ""},
           {"kept.c", ""},
       },
       {{".config/git/ignore", "xdg.c\n"}},
       ""},
      {"core.ignoreCase from the user's config",
       {
           {".gitignore", "BUILD/\n*.O\n/Docs\n\\Xq.c\n[A-C]z.c\n"},
           {"build/x.c", ""},
           {"src/a.o", ""},
           {"docs/d.c", ""},
           {"src/docs/d.c", ""},
           {"Xq.c", ""},
           {"xq.c", ""},
           {"bz.c", ""},
           {".GIT/x.c", ""},
       },
       {{".gitconfig", "[core]\n\tignoreCase = true\n"}},
       ""},
      // As git's own tests make them (t2205, t7300): a directory is another
      // repository only where its .git is a git directory, or a file that
      // names one; else git lists what is in it, and never the .git itself.
      {"directories with a .git that git takes for a repository, or not",
       {
           {"garbage/.git/HEAD", "garbage\n"},
           {"garbage/.git/objects/", ""},
           {"garbage/.git/refs/", ""},
           {"garbage/.git/inside.c", ""},
           {"garbage/a.c", ""},
           {"empty/.git/", ""},
           {"empty/b.c", ""},
           {"nowhere/.git", "gitdir: /nonexistent/tallim/repo\n"},
           {"nowhere/c.c", ""},
           {"noobjects/.git/HEAD", "ref: refs/heads/main\n"},
           {"noobjects/.git/refs/", ""},
           {"noobjects/d.c", ""},
           {"real/.git/HEAD", "ref: refs/heads/main\n"},
           {"real/.git/objects/", ""},
           {"real/.git/refs/", ""},
           {"real/e.c", ""},
           {"detached/.git/HEAD", "0123456789abcdef0123456789abcdef01234567\n"},
           {"detached/.git/objects/", ""},
           {"detached/.git/refs/", ""},
           {"detached/f.c", ""},
           {"linked/.git", "gitdir: ../real/.git\n"},
           {"linked/g.c", ""},
           {"top.c", ""},
       },
       {},
       ""},
      {"a conditional include of the user's config, by gitdir",
       {
           {"cond.c", ""},
           {"other.c", ""},
           {"kept.c", ""},
       },
       {
           {".gitconfig",
            "[includeIf \"gitdir:.git\"]\n\tpath = ~/conditional\n"
            "[includeIf \"gitdir:/nowhere/\"]\n\tpath = ~/never\n"},
           {"conditional", "[core]\n\texcludesFile = ~/cond-ignore\n"},
           {"never", "[core]\n\texcludesFile = ~/never-ignore\n"},
           {"cond-ignore", "cond.c\n"},
           {"never-ignore", "other.c\n"},
       },
       ""},
  };
  return kTrees;
}

#endif  // TALLIM_TESTS_IGNORE_REPO_H_
