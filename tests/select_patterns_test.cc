// The ignore dialect line by line: what each form of pattern matches, as git
// decides it (the random comparison with git itself is in
// select_git_test.cc), and that no pattern or path can make matching slow.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "select/glob_match.h"
#include "select/ignore_patterns.h"

namespace {

using selection::LastMatchingPattern;
using selection::ParsePatterns;
using selection::PatternList;

enum Expect { kNone, kExcluded, kIncluded };

struct PatternCase {
  const char* patterns;  // an ignore file's text
  const char* path;      // from the patterns' base
  bool isDirectory;
  Expect expect;
};

const PatternCase kPatternCases[] = {
    // Lines that are not patterns, and escapes of their first byte.
    {"# c.o\n", "# c.o", false, kNone},
    {"\\#c.o\n", "#c.o", false, kExcluded},
    {"\\!x\n", "!x", false, kExcluded},
    {"\n\n   \n", "a", false, kNone},
    {"!\n/\n", "a", true, kNone},
    // Negation and the last match winning.
    {"*.o\n!keep.o\n", "keep.o", false, kIncluded},
    {"*.o\n!keep.o\n", "a/b.o", false, kExcluded},
    {"Makefile\n!Makefile\nMakefile\n", "Makefile", false, kExcluded},
    {"!keep.o\n*.o\n", "keep.o", false, kExcluded},
    // Directories only.
    {"build/\n", "build", false, kNone},
    {"build/\n", "build", true, kExcluded},
    {"build/\n", "src/build", true, kExcluded},
    {"a/b/\n", "a/b", true, kExcluded},
    {"a/b/\n", "a/b", false, kNone},
    // A slash at the start or in the middle anchors; none matches at depth.
    {"/build\n", "src/build", false, kNone},
    {"/build\n", "build", false, kExcluded},
    {"doc/*.txt\n", "doc/a.txt", false, kExcluded},
    {"doc/*.txt\n", "doc/sub/a.txt", false, kNone},
    {"doc/*.txt\n", "x/doc/a.txt", false, kNone},
    {"/*.c\n", "x.c", false, kExcluded},
    {"/*.c\n", "s/x.c", false, kNone},
    {"*/x\n", "a/x", false, kExcluded},
    {"*/x\n", "a/b/x", false, kNone},
    {"core\n", "a/b/core", false, kExcluded},
    // `**` at the start, the end and in the middle.
    {"**/foo\n", "foo", false, kExcluded},
    {"**/foo\n", "a/b/foo", false, kExcluded},
    {"abc/**\n", "abc/x/y", false, kExcluded},
    {"abc/**\n", "abc", true, kNone},
    {"a/**/b\n", "a/b", false, kExcluded},
    {"a/**/b\n", "a/x/y/b", false, kExcluded},
    {"a/**/b\n", "a/xb", false, kNone},
    {"**\n", "a/b/c", false, kExcluded},
    // Anchored globs found by three plain bytes in a row that they hold.
    {"**/out/*.c\n", "a/b/out/x.c", false, kExcluded},
    {"**/out/*.c\n", "out/x.c", false, kExcluded},
    {"**/out/*.c\n", "a/bout/x.c", false, kNone},
    {"**/out/*.c\n", "out/b/x.c", false, kNone},
    {"*/out/*.c\n", "a/out/x.c", false, kExcluded},
    {"tools/**/gen*.c\n", "tools/gen1.c", false, kExcluded},
    {"tools/**/gen*.c\n", "tools/a/b/gen1.c", false, kExcluded},
    {"tools/**/gen*.c\n", "lib/tools/gen1.c", false, kNone},
    {"**/out/*.c\n!**/out/*.c\n", "out/x.c", false, kIncluded},
    // Elsewhere `**` is one `*`, except right after the literal start, where
    // git's matcher begins and takes it as leading (git does so too).
    {"a/**b\n", "a/xb", false, kExcluded},
    {"a/**b\n", "a/x/b", false, kNone},
    {"foo**/bar\n", "fooX/Y/bar", false, kExcluded},
    {"**a\n", "x/ya", false, kExcluded},
    // `?` and `*` stop at `/`.
    {"a?c\n", "abc", false, kExcluded},
    {"x/a?c\n", "x/a/c", false, kNone},
    {"x/a*c\n", "x/a/c", false, kNone},
    {"*\n", "anything", false, kExcluded},
    // Bracket expressions.
    {"[a-c]x\n", "bx", false, kExcluded},
    {"[a-c]x\n", "dx", false, kNone},
    {"[!a-c]x\n", "dx", false, kExcluded},
    {"[!a-c]x\n", "ax", false, kNone},
    {"[^a]x\n", "bx", false, kExcluded},
    {"[]]\n", "]", false, kExcluded},
    {"[!]]\n", "a", false, kExcluded},
    {"[!]]\n", "]", false, kNone},
    {"[a-]\n", "-", false, kExcluded},
    {"[[:digit:]]*\n", "9z", false, kExcluded},
    {"[[:digit:]]*\n", "z9", false, kNone},
    {"[[:space:]]x\n", " x", false, kExcluded},
    {"[[:upper:][:digit:]]\n", "Q", false, kExcluded},
    {"[[:alpha:]]\n", "\xC3\xA9", false, kNone},
    // Broken expressions match nothing, as in git.
    {"[a\n", "[a", false, kNone},
    {"[[:foo:]]\n", "f", false, kNone},
    {"a\\\n", "a", false, kNone},
    // Backslash escapes.
    {"\\*\n", "*", false, kExcluded},
    {"\\*\n", "a", false, kNone},
    {"\\a\\?\n", "a?", false, kExcluded},
    // Trailing spaces go unless escaped; a carriage return goes.
    {"trail   \n", "trail", false, kExcluded},
    {"trail\\ \n", "trail ", false, kExcluded},
    {"trail\\ \n", "trail", false, kNone},
    {"x\r\n", "x", false, kExcluded},
    {"x\r", "x", false, kExcluded},
    {" lead\n", " lead", false, kExcluded},
    {"\xEF\xBB\xBF"
     "bom\n",
     "bom", false, kExcluded},
    // Suffixes and extensions, in the hash tables and the suffix list.
    {"*.tar.gz\n", "x.tar.gz", false, kExcluded},
    {"*.tar.gz\n", "tar.gz", false, kNone},
    {"*.o\n", ".o", false, kExcluded},
    {"*.O\n", "x.o", false, kNone},
    {"*~\n", "a.c~", false, kExcluded},
    {"*.\n", "a.", false, kExcluded},
    {"*.\n", "a", false, kNone},
};

TEST(IgnorePatternsTest, EachFormMatchesAsGitDoes) {
  for (const PatternCase& c : kPatternCases) {
    const PatternList list = ParsePatterns(c.patterns, ".gitignore");
    const int k = LastMatchingPattern(list, c.path, c.isDirectory);
    const Expect got = k < 0 ? kNone
                       : list.patterns[static_cast<std::size_t>(k)].negative
                           ? kIncluded
                           : kExcluded;
    EXPECT_EQ(got, c.expect)
        << "patterns \"" << c.patterns << "\" path \"" << c.path << "\""
        << (c.isDirectory ? " (directory)" : "");
  }
}

// With git's core.ignoreCase, through each table and the glob automaton,
// and the two spots where git's matcher compares capitals as written.
const PatternCase kIgnoreCaseCases[] = {
    {"Makefile\n", "MAKEFILE", false, kExcluded},
    {"*.O\n", "x.o", false, kExcluded},
    {"/Build/Out\n", "build/out", false, kExcluded},
    {"*.TAR.gz\n", "x.tar.GZ", false, kExcluded},
    {"*_TEST.[ch]\n", "a_test.C", false, kExcluded},
    {"Tools/**/GEN*\n", "tools/x/gen1", false, kExcluded},
    {"**/Out/*.C\n", "a/OUT/x.c", false, kExcluded},
    {"[a-c]x\n", "BX", false, kExcluded},
    {"[A-C]x\n", "bx", false, kExcluded},
    {"[[:upper:]]x\n", "bx", false, kExcluded},
    {"[A]x\n", "Ax", false, kNone},
    {"x\\A\n", "xA", false, kNone},
    {"BUILD/\n!build/\n", "Build", true, kIncluded},
};

TEST(IgnorePatternsTest, IgnoringCaseAsGitDoes) {
  for (const PatternCase& c : kIgnoreCaseCases) {
    const PatternList list = ParsePatterns(c.patterns, ".gitignore", true);
    const int k = LastMatchingPattern(list, c.path, c.isDirectory);
    const Expect got = k < 0 ? kNone
                       : list.patterns[static_cast<std::size_t>(k)].negative
                           ? kIncluded
                           : kExcluded;
    EXPECT_EQ(got, c.expect)
        << "patterns \"" << c.patterns << "\" path \"" << c.path << "\"";
  }
}

TEST(IgnorePatternsTest, LinesAreNumberedAsWritten) {
  const PatternList list =
      ParsePatterns("# head\n\na.o\r\n  \nb.o\n", "x/.gitignore");
  ASSERT_EQ(list.patterns.size(), 2u);
  EXPECT_EQ(list.patterns[0].line, 3u);
  EXPECT_EQ(list.patterns[1].line, 5u);
  EXPECT_EQ(list.sources[list.patterns[1].source], "x/.gitignore");
}

TEST(IgnorePatternsTest, CommandLinePatternsAreTakenAsGiven) {
  PatternList list;
  selection::AddPattern(&list, "#keep", "--exclude", 1);
  selection::AddPattern(&list, "sp ", "--exclude", 2);
  selection::IndexPatterns(&list);
  EXPECT_EQ(LastMatchingPattern(list, "#keep", false), 0) << "a leading #";
  EXPECT_EQ(LastMatchingPattern(list, "sp ", false), 1) << "a trailing space";
  EXPECT_EQ(LastMatchingPattern(list, "sp", false), -1) << "nothing trimmed";
}

// An ignore file read as a stream: cut anywhere, it gives the patterns
// (texts and line numbers) the whole text gives; a line with a NUL byte is
// no pattern; past the limit the file gives none and says so.
struct FeedCase {
  const char* name;
  std::string text;
  std::size_t limit;
  std::vector<std::pair<std::string, std::uint32_t>> patterns;
  bool tooLarge;
};

TEST(IgnorePatternsTest, AFileReadAsAStreamGivesTheSamePatterns) {
  const std::size_t kNone = static_cast<std::size_t>(-1);
  const std::vector<FeedCase> cases = {
      {"lines, comments, CR LF and trailing spaces",
       "\xEF\xBB\xBF*.o\n# c\n\nbuild/  \r\n!keep\\ \nlast",
       kNone,
       {{"*.o", 1}, {"build/", 4}, {"!keep\\ ", 5}, {"last", 6}},
       false},
      {"a line with a NUL byte", std::string("a.o\nb\0c\nd.o\n", 11), kNone,
       {{"a.o", 1}, {"d.o", 3}}, false},
      {"only NUL bytes", std::string(100000, '\0'), kNone, {}, false},
      {"a line longer than the limit", "a.o\n" + std::string(5000, 'x'),
       1000, {}, true},
      {"more patterns than the limit", [] {
         std::string many;
         for (int i = 0; i < 1000; ++i) many += "n" + std::to_string(i) + "\n";
         return many;
       }(),
       10000, {}, true},
  };
  for (const FeedCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3},
                                    std::size_t{4096}, c.text.size() + 1}) {
      PatternList list;
      selection::PatternFeed feed =
          selection::StartPatternFeed(&list, "f", c.limit);
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        if (!selection::FeedPatterns(&feed, std::string_view(c.text).substr(
                                                at, piece))) {
          break;
        }
      }
      selection::EndPatternFeed(&feed);
      std::vector<std::pair<std::string, std::uint32_t>> got;
      for (const selection::Pattern& pattern : list.patterns) {
        got.emplace_back(pattern.text, pattern.line);
      }
      EXPECT_EQ(got, c.patterns) << c.name << ", pieces of " << piece;
      EXPECT_EQ(feed.tooLarge, c.tooLarge) << c.name << ", pieces of " << piece;
    }
  }
}

// A thousand patterns of every kind: the tables must give the same answer as
// trying every pattern in turn, newest first.
TEST(IgnorePatternsTest, TablesAgreeWithOneByOne) {
  std::mt19937 random(7);
  const char* const kShapes[] = {"n%",        "*.e%",      "*%~",   "/d%/x",
                                 "d%/",       "!n%",       "g%*x",  "a/**/n%",
                                 "!*.e%",     "p%/q/",     "**/o%/*.c",
                                 "t/**/g%*.c"};
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    std::string shape = kShapes[random() % std::size(kShapes)];
    shape.replace(shape.find('%'), 1, std::to_string(random() % 40));
    text += shape + "\n";
  }
  const PatternList list = ParsePatterns(text, "many");
  std::vector<PatternList> single(list.patterns.size());
  for (std::size_t k = 0; k < single.size(); ++k) {
    selection::AddPattern(&single[k], list.patterns[k].text, "one", 1);
    selection::IndexPatterns(&single[k]);
  }
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(random() % 40);
    const std::string paths[] = {"n" + n,        "a/b/x.e" + n, "z" + n + "~",
                                 "d" + n + "/x", "d" + n,       "g" + n + "yx",
                                 "a/q/n" + n,    "p" + n + "/q",
                                 "a/o" + n + "/x.c", "t/u/g" + n + "z.c"};
    for (const std::string& path : paths) {
      for (const bool isDirectory : {false, true}) {
        int expected = -1;
        for (int k = static_cast<int>(single.size()); k-- > 0;) {
          if (LastMatchingPattern(single[static_cast<std::size_t>(k)], path,
                                  isDirectory) == 0) {
            expected = k;
            break;
          }
        }
        EXPECT_EQ(LastMatchingPattern(list, path, isDirectory), expected)
            << path << (isDirectory ? " (directory)" : "");
      }
    }
    if (testing::Test::HasFailure()) break;
  }
}

// Patterns that make a backtracking matcher take exponential time: here each
// byte of the path costs one pass over the glob, so these end at once. The
// test holds no clock: a hang is the failure.
TEST(GlobMatchTest, HostilePatternsEnd) {
  struct HostileCase {
    std::string pattern;
    std::string path;
    bool pathMode;
    bool matches;
  };
  const HostileCase kHostile[] = {
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(20000, 'a'), true,
       false},
      {"**/**/**/**/**/**/**/**/**/**/**/x",
       [] {
         std::string p;
         for (int i = 0; i < 2000; ++i) p += "a/";
         return p + "y";
       }(),
       true, false},
      {std::string(3000, '*') + "b", std::string(5000, 'a') + "b", true, true},
      {"*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*!", std::string(20000, 'q'), false,
       false},
      // Past 63 states the automaton keeps its states in words of memory.
      {std::string(200, '?'), std::string(200, 'x'), true, true},
      {[] {
         std::string p;
         for (int i = 0; i < 40; ++i) p += "*a";
         return p + "*b";
       }(),
       std::string(20000, 'a'), true, false},
  };
  for (const HostileCase& c : kHostile) {
    const selection::Glob glob = selection::CompileGlob(c.pattern, c.pathMode);
    EXPECT_EQ(selection::MatchGlob(glob, c.path), c.matches)
        << c.pattern.substr(0, 40);
  }
}

// Random bytes as patterns and paths: nothing may crash or read out of
// bounds (the sanitizer builds run this too), and the one-word run of the
// automaton agrees with the general one.
TEST(GlobMatchTest, AnyBytesAreSafeAndBothRunsAgree) {
  std::mt19937 random(11);
  const std::string kBytes = std::string("*?[]!^-\\/:a.b ") + '\0' + "\xff\r";
  for (int i = 0; i < 20000; ++i) {
    std::string pattern, path;
    for (std::size_t n = random() % 24; n > 0; --n) {
      pattern += kBytes[random() % kBytes.size()];
    }
    for (std::size_t n = random() % 24; n > 0; --n) {
      path += kBytes[random() % kBytes.size()];
    }
    const PatternList list = ParsePatterns(pattern, "random");
    LastMatchingPattern(list, path, (random() & 1) != 0);
    for (const bool pathMode : {false, true}) {
      const selection::Glob glob = selection::CompileGlob(pattern, pathMode);
      selection::Glob general = glob;
      general.advance.clear();
      ASSERT_EQ(selection::MatchGlob(glob, path),
                selection::MatchGlob(general, path))
          << "pattern \"" << pattern << "\" path \"" << path << "\""
          << (pathMode ? " in path mode" : "");
    }
  }
}

}  // namespace
