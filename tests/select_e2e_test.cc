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

}  // namespace
