// The ignore rules against git itself: trees with nested `.gitignore`
// files, `info/exclude` and a global excludes file, walked by a small walker
// here and listed by `git ls-files`; and random patterns over random paths,
// asked of `git check-ignore`; and git's own table of glob cases. Skipped
// where git is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ignore_repo.h"
#include "scratch_dir.h"
#include "select/git_repository.h"
#include "select/ignore_rules.h"

namespace {

namespace fs = std::filesystem;
using selection::Decision;
using selection::DirectoryRules;

// A decision kept past the rules it came from.
struct Verdict {
  bool excluded = false;
  std::string pattern;  // "" when none matched
  std::uint32_t line = 0;
};

struct Walked {
  std::set<std::string> files;             // not left out
  std::map<std::string, Verdict> decided;  // every entry the walk met
};

// The walk as the program takes it: a directory's `.gitignore` is read
// before its entries are asked about, and an excluded directory is not
// entered, nor one that holds a repository of its own, which git lists as
// the directory's name and a "/"; a `.git` is never listed. Links are not
// followed, as git does not follow them.
void WalkTree(const fs::path& dir, const std::string& relative,
              std::shared_ptr<const DirectoryRules> rules, Walked* walked) {
  const fs::path gitignore = dir / ".gitignore";
  if (fs::is_regular_file(fs::symlink_status(gitignore))) {
    rules = selection::MakeChildRules(rules, relative, ReadWhole(gitignore),
                                      gitignore.string());
  }
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    entries.push_back(entry.path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    const std::string path = relative.empty() ? name : relative + "/" + name;
    const bool isDirectory = fs::is_directory(fs::symlink_status(entry));
    const Decision decision = selection::Decide(*rules, path, isDirectory);
    Verdict& verdict = walked->decided[path];
    verdict.excluded = decision.excluded;
    if (decision.pattern != nullptr) {
      verdict.pattern = decision.pattern->text;
      verdict.line = decision.pattern->line;
    }
    if (decision.excluded || name == ".git") continue;
    if (isDirectory &&
        selection::HoldsRepository(entry.string(), selection::DiskAccess())) {
      walked->files.insert(path + "/");
    } else if (isDirectory) {
      WalkTree(entry, path, rules, walked);
    } else {
      walked->files.insert(path);
    }
  }
}

std::string Describe(const std::set<std::string>& files) {
  std::string text;
  for (const std::string& file : files) text += "  " + file + "\n";
  return text;
}

class GitReferenceTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  }
};

TEST_F(GitReferenceTest, WalkKeepsWhatGitLists) {
  for (const IgnoreTree& tree : IgnoreTrees()) {
    const fs::path home = dir_ / (std::string("home-") + tree.name);
    const fs::path top = dir_ / (std::string("repo-") + tree.name);
    fs::create_directories(home);
    for (const RepoFile& file : tree.homeFiles) {
      fs::create_directories((home / file.path).parent_path());
      std::ofstream(home / file.path, std::ios::binary) << file.bytes;
    }
    MakeIgnoreRepository(home, top, tree.files);
    const fs::path start = tree.start.empty() ? top : top / tree.start;

    selection::GitEnvironment environment;
    environment.home = home.string();
    environment.noSystem = true;
    const selection::FileAccess access = selection::DiskAccess();
    const selection::Repository repository =
        selection::FindRepository(start.string(), access);
    ASSERT_TRUE(repository.found) << tree.name;
    EXPECT_EQ(repository.startFromTop, tree.start) << tree.name;
    std::vector<selection::ListError> errors;
    bool startExcluded = false;
    const auto rules = selection::MakeWalkStartRules(
        start.string(), {}, true, environment, access, &errors, &startExcluded);
    EXPECT_TRUE(errors.empty()) << tree.name;
    EXPECT_FALSE(startExcluded) << tree.name;

    Walked walked;
    WalkTree(start, "", rules, &walked);
    const std::set<std::string> listed = GitListedFiles(home, start);
    EXPECT_EQ(walked.files, listed) << tree.name << "\nwalked:\n"
                                    << Describe(walked.files) << "git:\n"
                                    << Describe(listed);
  }
}

// Random trees for the comparisons below: names from a small set so that
// patterns hit, files at the leaves and directories above them (a name that
// is both stays a directory), `.gitignore` files of random patterns at the
// top and in some directories.
struct RandomRepo {
  std::set<std::string> directories;
  std::set<std::string> leaves;
  std::vector<RepoFile> files;
};

class RandomPatterns {
 public:
  // With `mixedCase`, a third of the pieces and names come in capitals.
  explicit RandomPatterns(unsigned seed, bool mixedCase = false)
      : random_(seed), mixedCase_(mixedCase) {}

  std::string Piece(const char* piece) {
    std::string text = piece;
    if (mixedCase_ && Pick(3) == 0) {
      for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return text;
  }

  std::size_t Pick(std::size_t n) {
    return static_cast<std::size_t>(random_() % n);
  }

  std::string Pattern() {
    static const char* const kPieces[] = {
        "a",    "b",           "ab",
        "*",    "**",          "?",
        "[ab]", "[!a]",        "[a-c]",
        "a*",   "*b",          "*.f",
        "e.*",  "[[:alpha:]]", "\\a",
        "[]a]", "c?",          "e.f",
        ".d",   "**a",         "a**",
        "[^b]", "\\*",         "[[:foo:]]",
        "[a",   "\\",          "[[:digit:][:alpha:]]",
    };
    std::string pattern;
    if (Pick(5) == 0) pattern += "!";
    if (Pick(5) == 0) pattern += "/";
    const std::size_t parts = 1 + Pick(3);
    for (std::size_t s = 0; s < parts; ++s) {
      if (s > 0) pattern += "/";
      pattern += Piece(kPieces[Pick(std::size(kPieces))]);
      if (Pick(3) == 0) pattern += Piece(kPieces[Pick(std::size(kPieces))]);
    }
    if (Pick(5) == 0) pattern += "/";
    if (Pick(10) == 0) pattern += Pick(2) ? " " : "\\ ";
    return pattern;
  }

  std::string Patterns(int count) {
    std::string text;
    for (int p = 0; p < count; ++p) text += Pattern() + "\n";
    return text;
  }

  RandomRepo Repo() {
    static const char* const kNames[] = {"a",   "b",  "ab", "c",
                                         "e.f", ".d", "ba", "*"};
    RandomRepo repo;
    for (int p = 0; p < 40; ++p) {
      std::string path;
      const std::size_t depth = 1 + Pick(4);
      for (std::size_t d = 0; d < depth; ++d) {
        if (d > 0) {
          repo.directories.insert(path);
          path += "/";
        }
        path += Piece(kNames[Pick(std::size(kNames))]);
      }
      repo.leaves.insert(path);
    }
    repo.files.push_back({".gitignore", Patterns(8)});
    for (const std::string& directory : repo.directories) {
      if (Pick(4) == 0) {
        repo.files.push_back({directory + "/.gitignore", Patterns(3)});
      }
    }
    for (const std::string& leaf : repo.leaves) {
      repo.files.push_back(
          {repo.directories.count(leaf) ? leaf + "/" : leaf, ""});
    }
    return repo;
  }

 private:
  std::mt19937 random_;
  bool mixedCase_;
};

// A tree to compare with `git check-ignore -v`, and the paths asked about.
struct AskedPath {
  std::string path;   // from the top
  std::string what;   // the case, for the messages
  std::string known;  // non-empty: a known difference from git, and why
};

struct CheckIgnoreRound {
  std::vector<RepoFile> files;
  std::vector<AskedPath> asked;
};

// Random patterns over random paths: every directory and file of 150
// random trees. With `ignoreCase`, capitals in the patterns and the names.
std::vector<CheckIgnoreRound> RandomRounds(unsigned seed, bool ignoreCase) {
  RandomPatterns random(seed, ignoreCase);
  std::vector<CheckIgnoreRound> rounds;
  for (int round = 0; round < 150; ++round) {
    const RandomRepo repo = random.Repo();
    CheckIgnoreRound made;
    made.files = repo.files;
    std::vector<std::string> asked(repo.directories.begin(),
                                   repo.directories.end());
    for (const std::string& path : repo.leaves) {
      if (!repo.directories.count(path)) asked.push_back(path);
    }
    for (const std::string& path : asked) {
      made.asked.push_back({path,
                            "round " + std::to_string(round) + " path " + path +
                                "\ntop .gitignore:\n" + repo.files[0].bytes,
                            ""});
    }
    rounds.push_back(std::move(made));
  }
  return rounds;
}

// Random trees with `info/exclude`, a global excludes file and command-line
// patterns, walked from the top or from a directory inside, compared with
// what `git ls-files` lists there.
TEST_F(GitReferenceTest, RandomTreesListAsGitDoes) {
  RandomPatterns random(1222);
  for (int round = 0; round < 60; ++round) {
    const fs::path home = dir_ / ("home" + std::to_string(round));
    const fs::path top = dir_ / ("repo" + std::to_string(round));
    fs::create_directories(home / ".config/git");
    std::ofstream(home / ".config/git/ignore", std::ios::binary)
        << random.Patterns(2);
    RandomRepo repo = random.Repo();
    repo.files.push_back({".git/info/exclude", random.Patterns(2)});
    MakeIgnoreRepository(home, top, repo.files);

    std::string startFromTop;
    if (random.Pick(2) == 0 && !repo.directories.empty()) {
      auto at = repo.directories.begin();
      std::advance(at, static_cast<long>(random.Pick(repo.directories.size())));
      startFromTop = *at;
    }
    // Git anchors its own --exclude patterns at the top, the program at the
    // start directory: they are compared where the two are the same.
    selection::PatternList commandLine;
    std::string gitExcludes;
    if (startFromTop.empty()) {
      for (std::size_t k = random.Pick(3); k > 0; --k) {
        const std::string pattern = random.Pattern();
        selection::AddPattern(&commandLine, pattern, "--exclude", 1);
        gitExcludes += " --exclude=" + ShellQuote(pattern);
      }
    }
    selection::IndexPatterns(&commandLine);

    const fs::path start = startFromTop.empty() ? top : top / startFromTop;
    selection::GitEnvironment environment;
    environment.home = home.string();
    environment.noSystem = true;
    std::vector<selection::ListError> errors;
    bool startExcluded = false;
    const auto rules = selection::MakeWalkStartRules(
        start.string(), commandLine, true, environment, selection::DiskAccess(),
        &errors, &startExcluded);
    EXPECT_TRUE(errors.empty()) << "round " << round;
    Walked walked;
    if (!startExcluded) WalkTree(start, "", rules, &walked);

    std::string listing;
    RunGit(home, start,
           "ls-files -z --cached --others --exclude-standard" + gitExcludes,
           &listing);
    std::set<std::string> listed;
    for (std::size_t at = 0; at < listing.size();) {
      const std::size_t end = listing.find('\0', at);
      listed.insert(listing.substr(at, end - at));
      at = end == std::string::npos ? listing.size() : end + 1;
    }
    ASSERT_EQ(walked.files, listed)
        << "round " << round << " from \"" << startFromTop << "\""
        << gitExcludes << "\nwalked:\n"
        << Describe(walked.files) << "git:\n"
        << Describe(listed) << "top .gitignore:\n"
        << repo.files[0].bytes;
  }
}

}  // namespace

// git's own table of glob cases (its wildmatch tests), each pattern put in a
// `.gitignore` of its own and each text made a file, plus cases of the
// `.gitignore` layer around the globs. What git's check-ignore says is the
// expectation. Left out of the glob table, as they cannot be made into a
// file and an ignore line: an empty text or ".", a text with "//" or a
// trailing "/", and the empty pattern, which is a blank line to git.
struct GitTableRow {
  std::string gitignore;  // the whole file
  std::string path;       // made as a file; ending in "/", as a directory
  std::string known;      // non-empty: a known difference from git, and why
};

std::vector<GitTableRow> GitTableRows() {
  static const char* const kGlobs[][2] = {
      {"foo", "foo"}, {"foo", "bar"}, {"foo", "???"}, {"foo", "??"},
      {"foo", "*"}, {"foo", "f*"}, {"foo", "*f"}, {"foo", "*foo*"},
      {"foobar", "*ob*a*r*"}, {"aaaaaaabababab", "*ab"},
      {"foo*", R"(foo\*)"}, {"foobar", R"(foo\*bar)"},
      {R"(f\oo)", R"(f\\oo)"}, {"ball", "*[al]?"}, {"ten", "[ten]"},
      {"ten", "**[!te]"}, {"ten", "**[!ten]"}, {"ten", "t[a-g]n"},
      {"ten", "t[!a-g]n"}, {"ton", "t[!a-g]n"}, {"ton", "t[^a-g]n"},
      {"a]b", "a[]]b"}, {"a-b", "a[]-]b"}, {"a]b", "a[]-]b"},
      {"aab", "a[]-]b"}, {"aab", "a[]a-]b"}, {"]", "]"},
      {"foo/baz/bar", "foo*bar"}, {"foo/baz/bar", "foo**bar"},
      {"foobazbar", "foo**bar"}, {"foo/baz/bar", "foo/**/bar"},
      {"foo/baz/bar", "foo/**/**/bar"}, {"foo/b/a/z/bar", "foo/**/bar"},
      {"foo/b/a/z/bar", "foo/**/**/bar"}, {"foo/bar", "foo/**/bar"},
      {"foo/bar", "foo/**/**/bar"}, {"foo/bar", "foo?bar"},
      {"foo/bar", "foo[/]bar"}, {"foo/bar", "foo[^a-z]bar"},
      {"foo/bar", "f[^eiu][^eiu][^eiu][^eiu][^eiu]r"},
      {"foo-bar", "f[^eiu][^eiu][^eiu][^eiu][^eiu]r"}, {"foo", "**/foo"},
      {"XXX/foo", "**/foo"}, {"bar/baz/foo", "**/foo"},
      {"bar/baz/foo", "*/foo"}, {"foo/bar/baz", "**/bar*"},
      {"deep/foo/bar/baz", "**/bar/*"}, {"deep/foo/bar/baz/", "**/bar/**"},
      {"deep/foo/bar", "**/bar/*"}, {"deep/foo/bar/", "**/bar/**"},
      {"foo/bar/baz", "**/bar**"}, {"foo/bar/baz/x", "*/bar/**"},
      {"deep/foo/bar/baz/x", "*/bar/**"},
      {"deep/foo/bar/baz/x", "**/bar/*/*"}, {"acrt", "a[c-c]st"},
      {"acrt", "a[c-c]rt"}, {"]", "[!]-]"}, {"a", "[!]-]"},
      {R"(\)", R"(\)"}, {R"(XXX/\)", R"(*/\)"}, {R"(XXX/\)", R"(*/\\)"},
      {"@foo", "@foo"}, {"foo", "@foo"}, {"[ab]", R"(\[ab])"},
      {"[ab]", "[[]ab]"}, {"[ab]", "[[:]ab]"}, {"[ab]", "[[::]ab]"},
      {"[ab]", "[[:digit]ab]"}, {"[ab]", R"([\[:]ab])"},
      {"?a?b", R"(\??\?b)"}, {"abc", R"(\a\b\c)"},
      {"foo/bar/baz/to", "**/t[o]"},
      {"a1B", "[[:alpha:]][[:digit:]][[:upper:]]"},
      {"a", "[[:digit:][:upper:][:space:]]"},
      {"A", "[[:digit:][:upper:][:space:]]"},
      {"1", "[[:digit:][:upper:][:space:]]"},
      {"1", "[[:digit:][:upper:][:spaci:]]"},
      {" ", "[[:digit:][:upper:][:space:]]"},
      {".", "[[:digit:][:upper:][:space:]]"},
      {"x.", "x[[:digit:][:punct:][:space:]]"},
      {"5", "[[:xdigit:]]"}, {"f", "[[:xdigit:]]"}, {"D", "[[:xdigit:]]"},
      {"_", "[[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:graph:]"
            "[:lower:][:print:][:punct:][:space:][:upper:][:xdigit:]]"},
      {"x.", "x[^[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:lower:]"
             "[:space:][:upper:][:xdigit:]]"},
      {"5", "[a-c[:digit:]x-z]"}, {"b", "[a-c[:digit:]x-z]"},
      {"y", "[a-c[:digit:]x-z]"}, {"q", "[a-c[:digit:]x-z]"},
      {"]", R"([\\-^])"}, {"[", R"([\\-^])"}, {"-", R"([\-_])"},
      {"]", R"([\]])"}, {R"(\])", R"([\]])"}, {R"(\)", R"([\]])"},
      {"ab", "a[]b"}, {"a[]b", "a[]b"}, {"ab[", "ab["}, {"ab", "[!"},
      {"ab", "[-"}, {"-", "[-]"}, {"-", "[a-"}, {"-", "[!a-"},
      {"-", "[--A]"}, {"5", "[--A]"}, {" ", "[ --]"}, {"$", "[ --]"},
      {"-", "[ --]"}, {"0", "[ --]"}, {"-", "[---]"}, {"-", "[------]"},
      {"j", "[a-e-n]"}, {"-", "[a-e-n]"}, {"a", "[!------]"},
      {"[", "[]-a]"}, {"^", "[]-a]"}, {"^", "[!]-a]"}, {"[", "[!]-a]"},
      {"^", "[a^bc]"}, {"-b]", "[a-]b]"}, {R"(\)", R"([\])"},
      {R"(\)", R"([\\])"}, {R"(\)", R"([!\\])"}, {"G", R"([A-\\])"},
      {"aaabbb", "b*a"}, {"aabcaa", "*ba*"}, {",", "[,]"},
      {",", R"([\\,])"}, {R"(\)", R"([\\,])"}, {"-", "[,-.]"},
      {"+", "[,-.]"}, {"-.]", "[,-.]"}, {"2", R"([\1-\3])"},
      {"3", R"([\1-\3])"}, {"4", R"([\1-\3])"}, {R"(\)", R"([[-\]])"},
      {"[", R"([[-\]])"}, {"]", R"([[-\]])"}, {"-", R"([[-\]])"},
      {"-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1",
       "-*-*-*-*-*-*-12-*-*-*-m-*-*-*"},
      {"-adobe-courier-bold-o-normal--12-120-75-75-X-70-iso8859-1",
       "-*-*-*-*-*-*-12-*-*-*-m-*-*-*"},
      {"-adobe-courier-bold-o-normal--12-120-75-75-/-70-iso8859-1",
       "-*-*-*-*-*-*-12-*-*-*-m-*-*-*"},
      {"abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txt", "**/*a*b*g*n*t"},
      {"abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txtz", "**/*a*b*g*n*t"},
      {"foo", "*/*/*"}, {"foo/bar", "*/*/*"}, {"foo/bba/arr", "*/*/*"},
      {"foo/bb/aa/rr", "*/*/*"}, {"foo/bb/aa/rr", "**/**/**"},
      {"abcXdefXghi", "*X*i"}, {"ab/cXd/efXg/hi", "*X*i"},
      {"ab/cXd/efXg/hi", "*/*X*/*/*i"}, {"ab/cXd/efXg/hi", "**/*X*/**/*i"},
      {"foo", "fo"}, {"foo/bar", "foo/bar"}, {"foo/bar", "foo/*"},
      {"foo/bba/arr", "foo/*"}, {"foo/bba/arr", "foo/**"},
      {"foo/bba/arr", "foo*"}, {"foo/bba/arr", "foo**"},
      {"foo/bba/arr", "foo/*arr"}, {"foo/bba/arr", "foo/**arr"},
      {"foo/bba/arr", "foo/*z"}, {"foo/bba/arr", "foo/**z"},
      {"ab/cXd/efXg/hi", "*Xg*i"}, {"a", "[A-Z]"}, {"A", "[A-Z]"},
      {"A", "[a-z]"}, {"a", "[a-z]"}, {"a", "[[:upper:]]"},
      {"A", "[[:upper:]]"}, {"A", "[[:lower:]]"}, {"a", "[[:lower:]]"},
      {"A", "[B-Za]"}, {"a", "[B-Za]"}, {"A", "[B-a]"}, {"a", "[B-a]"},
      {"z", "[Z-y]"}, {"Z", "[Z-y]"},
  };
  std::vector<GitTableRow> rows;
  for (const auto& glob : kGlobs) {
    rows.push_back({std::string(glob[1]) + "\n", glob[0], ""});
  }
  // The `.gitignore` layer: comments, escapes, trailing spaces, negation,
  // directories only, anchoring, `**/`.
  const std::vector<GitTableRow> kLayer = {
      {"*.o\n!keep.o\n", "keep.o", ""},
      {"*.o\n!keep.o\n", "sub/lost.o", ""},
      {"build/\n", "build/", ""},
      {"build/\n", "build", ""},
      {"build/\n", "src/build/a.c", ""},
      {"/top\n", "top", ""},
      {"/top\n", "sub/top", ""},
      {"**/gen\n", "a/b/gen", ""},
      {"**/gen/\n", "a/b/gen", ""},
      {"a/**/b\n", "a/x/y/b", ""},
      {"a/**\n", "a/x/y/b", ""},
      {"#hash\n", "#hash", ""},
      {"\\#hash\n", "#hash", ""},
      {"\\!bang\n", "!bang", ""},
      {"!bang\n", "!bang", ""},
      {"trail  \n", "trail", ""},
      {"trail\\ \n", "trail ", ""},
      {"trail\\ \n", "trail", ""},
      {"tab\t\n", "tab", ""},
      {"dir/\n!dir/keep\n", "dir/keep", ""},
      {"dir/*\n!dir/keep\n", "dir/keep", ""},
      {"doc/*.txt\n", "doc/sub/a.txt", ""},
      {"doc/*.txt\n", "doc/a.txt", ""},
      {"*\n!*/\n!*.c\n", "src/a.c", ""},
      {"*\n!*/\n!*.c\n", "src/a.h", ""},
      {"crlf\r\n", "crlf", ""},
      {"\xEF\xBB\xBF" "bom\n", "bom", ""},
  };
  rows.insert(rows.end(), kLayer.begin(), kLayer.end());
  return rows;
}

// git's glob table and the `.gitignore` layer: one tree, a directory for
// each row holding its `.gitignore` and its path.
std::vector<CheckIgnoreRound> GitTableRounds(unsigned /*seed*/,
                                             bool /*ignoreCase*/) {
  const std::vector<GitTableRow> rows = GitTableRows();
  CheckIgnoreRound round;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string base = "row" + std::to_string(k) + "/";
    round.files.push_back({base + ".gitignore", rows[k].gitignore});
    round.files.push_back({base + rows[k].path, ""});
    std::string path = base + rows[k].path;
    if (path.back() == '/') path.pop_back();
    round.asked.push_back({path,
                           "row " + std::to_string(k) + ": pattern file \"" +
                               rows[k].gitignore + "\" path \"" +
                               rows[k].path + "\"",
                           rows[k].known});
  }
  return {round};
}

// How many paths were compared, and how many of them git leaves out.
struct CheckIgnoreTally {
  std::size_t compared = 0;
  std::size_t gitIgnored = 0;
};

// Makes `round`'s tree a repository in `home`/`top`, walks it, asks git
// about every path of it, and compares each decision, and the line of the
// deciding pattern where both name one.
void CompareWithCheckIgnore(const fs::path& home, const fs::path& top,
                            const CheckIgnoreRound& round, bool ignoreCase,
                            const std::string& name, CheckIgnoreTally* tally) {
  fs::create_directories(home);
  MakeIgnoreRepository(home, top, round.files);
  const auto start = selection::MakeStartRules({}, true, {}, ignoreCase);
  Walked walked;
  WalkTree(top, "", start, &walked);

  std::string query;
  for (const AskedPath& asked : round.asked) query += asked.path + '\0';
  std::ofstream(home / "query", std::ios::binary) << query;
  std::string answer;
  RunGit(home, top,
         std::string(ignoreCase ? "-c core.ignorecase=true " : "") +
             "check-ignore --no-index -v -n -z --stdin <" +
             ShellQuote((home / "query").string()),
         &answer);
  // -z -v gives four fields per path: source, line, pattern, path.
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < answer.size()) {
    const std::size_t end = answer.find('\0', at);
    fields.push_back(answer.substr(at, end - at));
    at = end == std::string::npos ? answer.size() : end + 1;
  }
  ASSERT_EQ(fields.size(), round.asked.size() * 4) << name;
  for (std::size_t k = 0; k < round.asked.size(); ++k) {
    const AskedPath& asked = round.asked[k];
    const std::string& path = asked.path;
    EXPECT_EQ(fields[4 * k + 3], path) << name << ": " << asked.what;
    const std::string& gitPattern = fields[4 * k + 2];
    const std::string& gitLine = fields[4 * k + 1];
    const bool gitExcluded = !gitPattern.empty() && gitPattern[0] != '!';
    tally->gitIgnored += gitExcluded ? 1 : 0;
    ++tally->compared;
    // The walk asks about a path only when no directory above it is left
    // out; below one, that directory's decision holds.
    std::string decidedBy = path;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const auto found = walked.decided.find(path.substr(0, slash));
      if (found != walked.decided.end() && found->second.excluded) {
        decidedBy = path.substr(0, slash);
        break;
      }
    }
    const Verdict& ours = walked.decided[decidedBy];
    if (!asked.known.empty()) {
      EXPECT_NE(ours.excluded, gitExcluded)
          << name << ": " << asked.what << " (known: " << asked.known
          << ") now agrees with git";
      continue;
    }
    EXPECT_EQ(ours.excluded, gitExcluded)
        << name << ": " << asked.what << "\ngit: " << gitPattern << " line "
        << gitLine << " ours: " << ours.pattern << " line " << ours.line;
    if (!ours.pattern.empty() && !gitLine.empty()) {
      EXPECT_EQ(std::to_string(ours.line), gitLine)
          << name << ": " << asked.what;
    }
  }
}

struct CheckIgnoreCase {
  const char* name;
  std::vector<CheckIgnoreRound> (*rounds)(unsigned seed, bool ignoreCase);
  unsigned seed;
  bool ignoreCase;  // git runs with core.ignoreCase on
  std::size_t atLeast;  // paths compared, or git was not really asked
  // Git leaves out between a quarter and three quarters of the paths: both
  // answers are common.
  bool bothCommon;
};

TEST_F(GitReferenceTest, PathsAreDecidedAsGitCheckIgnoreDecides) {
  const CheckIgnoreCase kCases[] = {
      {"random patterns", RandomRounds, 20261222, false, 1001, false},
      {"random patterns, ignoring case", RandomRounds, 77, true, 1001, false},
      {"git's glob table", GitTableRounds, 0, false, GitTableRows().size(),
       true},
      {"git's glob table, ignoring case", GitTableRounds, 0, true,
       GitTableRows().size(), true},
  };
  for (std::size_t c = 0; c < std::size(kCases); ++c) {
    const CheckIgnoreCase& row = kCases[c];
    const std::vector<CheckIgnoreRound> rounds =
        row.rounds(row.seed, row.ignoreCase);
    CheckIgnoreTally tally;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
      const std::string place = std::to_string(c) + "-" + std::to_string(r);
      CompareWithCheckIgnore(dir_ / ("home" + place), dir_ / ("repo" + place),
                             rounds[r], row.ignoreCase, row.name, &tally);
    }
    EXPECT_GE(tally.compared, row.atLeast) << row.name;
    if (row.bothCommon) {
      EXPECT_GT(tally.gitIgnored, tally.compared / 4) << row.name;
      EXPECT_LT(tally.gitIgnored, tally.compared * 3 / 4) << row.name;
    }
  }
}
