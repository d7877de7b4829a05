// The cost of deciding what the walk leaves out, per entry: 1,000 `--exclude`
// patterns of the usual kinds, the Linux tree's own `.gitignore` files, and
// no patterns at all, over every path of the Linux 6.1 tree (as
// bench/kernel.sh unpacks it, or the tree named by TALLIM_BENCH_TREE; without
// it, a generated list of paths shaped like the kernel's). The same 1,000
// patterns matched one by one show what the lookup tables save.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_tree.h"
#include "select/ignore_rules.h"

namespace {

namespace fs = std::filesystem;
using selection::DirectoryRules;

struct Entry {
  std::string path;  // from the top of the tree
  bool isDirectory;
  std::size_t directory;  // index of the directory that holds it
};

struct Tree {
  std::vector<std::string> directories;  // "" first, parents before children
  std::map<std::string, std::string> gitignores;  // directory -> text
  std::vector<Entry> entries;
};

void ListDirectory(const fs::path& root, const std::string& relative,
                   std::size_t index, Tree* tree) {
  std::error_code error;
  std::vector<std::pair<std::string, bool>> children;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(root / relative, error)) {
    children.emplace_back(entry.path().filename().string(),
                          entry.is_directory(error) && !entry.is_symlink());
  }
  std::sort(children.begin(), children.end());
  for (const auto& [name, isDirectory] : children) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    tree->entries.push_back({path, isDirectory, index});
    if (name == ".gitignore" && !isDirectory) {
      std::ifstream in(root / path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      tree->gitignores[relative] = text.str();
    }
    if (isDirectory) {
      tree->directories.push_back(path);
      ListDirectory(root, path, tree->directories.size() - 1, tree);
    }
  }
}

Tree MakeTree() {
  Tree tree;
  tree.directories.push_back("");
  const fs::path root = KernelTree();
  std::error_code error;
  if (fs::is_directory(root, error)) {
    ListDirectory(root, "", 0, &tree);
    return tree;
  }
  // Shaped like the kernel: about 5,000 directories of about 15 entries.
  std::mt19937 random(3);
  const char* const kWords[] = {"net", "core", "usb",  "gpu", "drm", "phy",
                                "mm",  "fs",   "ext4", "arm", "x86", "i2c"};
  const char* const kEndings[] = {".c", ".h", ".S", "", ".rst", ".yaml"};
  for (std::size_t d = 0; tree.directories.size() < 5000; ++d) {
    const std::string parent = tree.directories[d % tree.directories.size()];
    const std::string name =
        std::string(kWords[random() % 12]) + std::to_string(random() % 100);
    const std::string path = parent.empty() ? name : parent + "/" + name;
    tree.entries.push_back({path, true, d % tree.directories.size()});
    tree.directories.push_back(path);
  }
  for (std::size_t d = 0; d < tree.directories.size(); ++d) {
    for (int f = 0; f < 15; ++f) {
      const std::string name = std::string(kWords[random() % 12]) + "_" +
                               kWords[random() % 12] + kEndings[random() % 6];
      const std::string& parent = tree.directories[d];
      tree.entries.push_back(
          {parent.empty() ? name : parent + "/" + name, false, d});
    }
  }
  return tree;
}

const Tree& TheTree() {
  static const Tree tree = MakeTree();
  return tree;
}

// A thousand patterns as a long `--exclude-from` file holds them: names,
// extensions, anchored directories, suffixes, and globs of the other kinds.
std::string ThousandPatterns() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        text += "vendor" + n + "\n";
        break;
      case 4:
      case 5:
        text += "*.gen" + n + "\n";
        break;
      case 6:
        text += "/third_party/lib" + n + "/\n";
        break;
      case 7:
        text += "*.bak" + n + "~\n";
        break;
      case 8:
        text += "tools/**/out" + n + "*.c\n";
        break;
      case 9:
        text += "*_test" + n + ".[ch]\n";
        break;
    }
  }
  return text;
}

std::shared_ptr<const DirectoryRules> CommandLineRules(
    const std::string& text) {
  return selection::MakeStartRules(selection::ParsePatterns(text, "bench"),
                                   false, {});
}

void DecideAll(
    benchmark::State& state,
    const std::vector<std::shared_ptr<const DirectoryRules>>& rules) {
  const Tree& tree = TheTree();
  std::size_t excluded = 0;
  for (auto _ : state) {
    for (const Entry& entry : tree.entries) {
      excluded += selection::IsExcluded(*rules[entry.directory], entry.path,
                                        entry.isDirectory);
    }
  }
  benchmark::DoNotOptimize(excluded);
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * tree.entries.size()));
  state.counters["entries"] = static_cast<double>(tree.entries.size());
}

std::vector<std::shared_ptr<const DirectoryRules>> SameEverywhere(
    const std::shared_ptr<const DirectoryRules>& rules) {
  return std::vector<std::shared_ptr<const DirectoryRules>>(
      TheTree().directories.size(), rules);
}

void BM_NoPatterns(benchmark::State& state) {
  DecideAll(state, SameEverywhere(CommandLineRules("")));
}
BENCHMARK(BM_NoPatterns)->Unit(benchmark::kMillisecond);

void BM_ThousandExcludes(benchmark::State& state) {
  DecideAll(state, SameEverywhere(CommandLineRules(ThousandPatterns())));
}
BENCHMARK(BM_ThousandExcludes)->Unit(benchmark::kMillisecond);

// The tree's own `.gitignore` files, each directory's rules made from its
// parent's as the walk makes them.
void BM_KernelGitignores(benchmark::State& state) {
  const Tree& tree = TheTree();
  std::vector<std::shared_ptr<const DirectoryRules>> rules(
      tree.directories.size());
  rules[0] = selection::MakeStartRules({}, true, {});
  std::map<std::string, std::size_t> index;
  for (std::size_t d = 0; d < tree.directories.size(); ++d) {
    index[tree.directories[d]] = d;
  }
  for (std::size_t d = 0; d < tree.directories.size(); ++d) {
    const std::string& dir = tree.directories[d];
    std::shared_ptr<const DirectoryRules> parent = rules[0];
    if (d > 0) {
      const std::size_t slash = dir.rfind('/');
      parent =
          rules[slash == std::string::npos ? 0 : index[dir.substr(0, slash)]];
    }
    const auto found = tree.gitignores.find(dir);
    const std::string text =
        found == tree.gitignores.end() ? std::string() : found->second;
    rules[d] =
        selection::MakeChildRules(parent, dir, text, dir + "/.gitignore");
  }
  state.counters["gitignores"] = static_cast<double>(tree.gitignores.size());
  DecideAll(state, rules);
}
BENCHMARK(BM_KernelGitignores)->Unit(benchmark::kMillisecond);

// The same thousand patterns, each a list of its own and all of them asked:
// what matching would cost without the tables.
void BM_ThousandOneByOne(benchmark::State& state) {
  const Tree& tree = TheTree();
  const selection::PatternList all =
      selection::ParsePatterns(ThousandPatterns(), "bench");
  std::vector<selection::PatternList> single(all.patterns.size());
  for (std::size_t k = 0; k < single.size(); ++k) {
    selection::AddPattern(&single[k], all.patterns[k].text, "one", 1);
    selection::IndexPatterns(&single[k]);
  }
  std::size_t matched = 0;
  for (auto _ : state) {
    for (std::size_t e = 0; e < tree.entries.size(); e += 10) {
      const Entry& entry = tree.entries[e];
      for (const selection::PatternList& one : single) {
        matched += selection::LastMatchingPattern(one, entry.path,
                                                  entry.isDirectory) >= 0;
      }
    }
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * ((tree.entries.size() + 9) / 10)));
}
BENCHMARK(BM_ThousandOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
