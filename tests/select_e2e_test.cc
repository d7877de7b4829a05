// The program's --gitignore against git itself: over repositories with
// nested ignore files, negations, directory-only and anchored patterns and
// `**`, the files the program counts are the sources `git ls-files --cached
// --others --exclude-standard` lists for a work tree whose index is empty.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ignore_repo.h"

namespace {

namespace fs = std::filesystem;

// The extensions counted in these trees: the built-in seven and, so that
// more of each tree is compared, the two that --ext adds below.
bool Counted(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return false;
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(c));
  for (const char* known : {"c", "h", "cpp", "hpp", "cxx", "hxx", "cs", "o",
                            "txt"}) {
    if (extension == known) return true;
  }
  return false;
}

std::set<std::string> CountedFiles(const fs::path& home, const fs::path& dir) {
  const fs::path out = home / ".tallim-out";
  const std::string command =
      "cd " + ShellQuote(dir.string()) + " && HOME=" +
      ShellQuote(home.string()) + " XDG_CONFIG_HOME= " +
      ShellQuote(TALLIM_PROGRAM) +
      " . /s --gitignore --ext=o,txt --format=csv >" +
      ShellQuote(out.string()) + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::istringstream csv(ReadWhole(out));
  fs::remove(out);
  std::set<std::string> files;
  std::string row;
  while (std::getline(csv, row)) {
    if (row.rfind("file,", 0) != 0) continue;
    std::string path = row.substr(5, row.find(',', 5) - 5);
    if (path.rfind("./", 0) == 0) path = path.substr(2);
    files.insert(path);
  }
  return files;
}

TEST(GitignoreEndToEndTest, CountsWhatGitLists) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  char pattern[] = "/tmp/tallim-gitignore-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  int index = 0;
  for (const IgnoreTree& tree : IgnoreTrees()) {
    const fs::path home = root / ("home" + std::to_string(index));
    const fs::path top = root / ("top" + std::to_string(index));
    ++index;
    fs::create_directories(home);
    for (const RepoFile& file : tree.homeFiles) {
      fs::create_directories((home / file.path).parent_path());
      std::ofstream(home / file.path, std::ios::binary) << file.bytes;
    }
    MakeIgnoreRepository(home, top, tree.files);
    const fs::path start = top / tree.start;
    std::set<std::string> expected;
    for (const std::string& path : GitListedFiles(home, start)) {
      if (Counted(path)) expected.insert(path);
    }
    EXPECT_EQ(CountedFiles(home, start), expected) << tree.name;
  }
  fs::remove_all(root);
}

// What `command` (run by the shell in `dir`, with `home` as git's home)
// writes to standard output.
std::string OutputOf(const fs::path& home, const fs::path& dir,
                     const std::string& command) {
  const fs::path out = home / ".command-out";
  const std::string line = "cd " + ShellQuote(dir.string()) + " && HOME=" +
                           ShellQuote(home.string()) +
                           " XDG_CONFIG_HOME= GIT_CONFIG_NOSYSTEM=1 " +
                           command + " >" + ShellQuote(out.string()) +
                           " 2>/dev/null";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::string text = ReadWhole(out);
  fs::remove(out);
  return text;
}

// The file and directory records of a JSON report, one to a line, paths
// without the "./" the walk of "." writes before them; a directory whose
// subtree holds no counted file is left out.
std::vector<std::string> Records(const std::string& json) {
  std::vector<std::string> records;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    const bool file = line.rfind("{\"type\":\"file\"", 0) == 0;
    const bool directory = line.rfind("{\"type\":\"directory\"", 0) == 0;
    if (!file && !directory) continue;
    if (directory && line.find("\"subtree\":{\"files\":0,") != std::string::npos) {
      continue;
    }
    const std::string key = "\"path\":\"./";
    const std::size_t at = line.find(key);
    if (at != std::string::npos) line.erase(at + 8, 2);
    if (!line.empty() && line.back() == ',') line.pop_back();
    records.push_back(line);
  }
  return records;
}

// The headings of a text report, the same way.
std::vector<std::string> Headings(const std::string& text,
                                  const std::vector<std::string>& records) {
  std::vector<std::string> headings;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Processing path: ", 0) != 0) continue;
    std::string path = line.substr(17);
    if (path.rfind("./", 0) == 0) path.erase(0, 2);
    const std::string record = "\"type\":\"directory\",\"path\":\"" + path + "\"";
    for (const std::string& r : records) {
      if (r.find(record) != std::string::npos) {
        headings.push_back(path);
        break;
      }
    }
  }
  return headings;
}

// `git ls-files -z | tallim --files0-from=-`, over a work tree without
// untracked sources, counts what the walk with --gitignore counts: the same
// file and directory records with the same totals and depths, in the same
// order, and each directory headed once, in the walk's order.
TEST(GitignoreEndToEndTest, AListFromGitCountsAsTheWalk) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  char pattern[] = "/tmp/tallim-list-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  int index = 0;
  int compared = 0;
  for (const IgnoreTree& tree : IgnoreTrees()) {
    const fs::path home = root / ("home" + std::to_string(index));
    const fs::path top = root / ("top" + std::to_string(index));
    ++index;
    fs::create_directories(home);
    for (const RepoFile& file : tree.homeFiles) {
      fs::create_directories((home / file.path).parent_path());
      std::ofstream(home / file.path, std::ios::binary) << file.bytes;
    }
    MakeIgnoreRepository(home, top, tree.files);
    // Git refuses to add some trees (a ".GIT" entry, broken nested
    // repositories): those have no such list.
    if (RunGit(home, top, "add -A") != 0) continue;
    ++compared;
    const std::string program = ShellQuote(TALLIM_PROGRAM);
    for (const char* format : {"json", "text"}) {
      const std::string listed = OutputOf(
          home, top,
          "git ls-files -z | " + program + " --files0-from=- --format=" + format);
      const std::string walked = OutputOf(
          home, top, program + " . /s --gitignore --format=" + format);
      if (std::string(format) == "json") {
        EXPECT_EQ(Records(listed), Records(walked)) << tree.name;
      } else {
        const std::vector<std::string> records = Records(OutputOf(
            home, top, program + " . /s --gitignore --format=json"));
        EXPECT_EQ(Headings(listed, records), Headings(walked, records))
            << tree.name;
        EXPECT_FALSE(Headings(listed, records).empty()) << tree.name;
      }
    }
  }
  EXPECT_GE(compared, 4);
  fs::remove_all(root);
}

}  // namespace

namespace {

// The paths of the file rows of a CSV report, without the walk's "./".
std::set<std::string> CsvFiles(const std::string& csv) {
  std::istringstream rows(csv);
  std::set<std::string> files;
  std::string row;
  while (std::getline(rows, row)) {
    if (row.rfind("file,", 0) != 0) continue;
    std::string path = row.substr(5, row.find(',', 5) - 5);
    if (path.rfind("./", 0) == 0) path = path.substr(2);
    files.insert(path);
  }
  return files;
}

}  // namespace

// $GIT_DIR, $GIT_WORK_TREE and core.worktree decide the work tree, so which
// `.gitignore` files and which `info/exclude` apply, for the program as for
// git run in the same directory with the same environment.
TEST(GitignoreEndToEndTest, WorkTreeAndGitDirectoryAsGitFindsThem) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  char pattern[] = "/tmp/tallim-worktree-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path home = root / "home";
  fs::create_directories(home);
  const std::vector<RepoFile> files = {
      {"wt/.gitignore", "a*\n"},     {"wt/a.c", ""},     {"wt/b.c", ""},
      {"wt/sub/.gitignore", "c*\n"}, {"wt/sub/a.c", ""}, {"wt/sub/b.c", ""},
      {"wt/sub/c.c", ""},            {"wt/sub/d.c", ""}, {"w2/.gitignore", "e*\n"},
      {"w2/in/e.c", ""},             {"w2/in/f.c", ""},  {"w2/g.c", ""},
  };
  for (const RepoFile& file : files) {
    fs::create_directories((root / file.path).parent_path());
    std::ofstream(root / file.path, std::ios::binary) << file.bytes;
  }
  // Git directories away from any work tree: one plain, one whose
  // core.worktree (relative, so from the git directory) names wt; and a
  // `.git` inside w2/in whose core.worktree is w2.
  for (const char* name : {"plain", "configured"}) {
    RunGit(home, root, std::string("init -q ") + name + "-tmp");
    fs::rename(root / (std::string(name) + "-tmp") / ".git", root / name);
    fs::remove(root / (std::string(name) + "-tmp"));
  }
  std::ofstream(root / "plain/info/exclude") << "d.c\n";
  std::ofstream(root / "configured/info/exclude") << "b.c\n";
  RunGit(home, root, "--git-dir=configured config core.worktree ../wt");
  RunGit(home, root / "w2/in", "init -q");
  RunGit(home, root / "w2/in", "config core.worktree ../..");
  struct Case {
    const char* name;
    const char* directory;  // from the root
    std::string environment;
  };
  const std::vector<Case> cases = {
      {"GIT_DIR, relative: the work tree is the current directory",
       "wt/sub", "GIT_DIR=../../plain"},
      {"GIT_DIR and GIT_WORK_TREE, both relative", "wt/sub",
       "GIT_DIR=../../plain GIT_WORK_TREE=.."},
      {"GIT_DIR, absolute, whose core.worktree names the work tree", "wt/sub",
       "GIT_DIR=" + ShellQuote((root / "configured").string())},
      {"GIT_WORK_TREE over core.worktree", "wt/sub",
       "GIT_DIR=../../configured GIT_WORK_TREE=."},
      {"a .git found walking up, whose core.worktree is above it", "w2/in",
       ""},
      {"GIT_WORK_TREE beside a .git found walking up", "w2/in",
       "GIT_WORK_TREE=."},
  };
  for (const Case& c : cases) {
    const fs::path dir = root / c.directory;
    std::set<std::string> expected;
    std::istringstream listed(OutputOf(
        home, dir,
        c.environment + " git ls-files --cached --others --exclude-standard"));
    std::string path;
    while (std::getline(listed, path)) {
      if (Counted(path)) expected.insert(path);
    }
    EXPECT_FALSE(expected.empty()) << c.name;
    const std::set<std::string> counted = CsvFiles(
        OutputOf(home, dir,
                 c.environment + " " + ShellQuote(TALLIM_PROGRAM) +
                     " . /s --gitignore --format=csv"));
    EXPECT_EQ(counted, expected) << c.name;
  }
  fs::remove_all(root);
}
