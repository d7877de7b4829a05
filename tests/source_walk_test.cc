/*
 * Holds the source walk to three things: which file names it takes, how it sorts a file's lines
 * into code, empty and comment lines, and when it stops. The name test needs no disk; the others
 * write small files into a scratch directory and pass their paths to CountFileLines or
 * ProcessPath. ProcessPath tells what it finds to a Reporter, and the walk test passes one that
 * counts those calls and declares failure after a set number.
 */
#include "walk/source_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "report/reporter.h"
#include "scratch_dir.h"

namespace {

struct NameCase {
  const char* name;
  bool source;
  bool sourceWithoutHeaders;
};

// Each name is tried with options 0 and with OPT_NOHEADER, so x.h is true and then false, while
// main.c is true both times. Letter case makes no difference, and the last extension decides:
// a.txt.c is taken, a.c.txt is not.
const NameCase kNames[] = {
    {"main.c", true, true},       {"MAIN.CPP", true, true},
    {"util.Cs", true, true},      {"a.cxx", true, true},
    {".c", true, true},           {"x.h", true, false},
    {"x.HPP", true, false},       {"x.hxx", true, false},
    {"notes.txt", false, false},  {"Makefile", false, false},
    {"file.", false, false},      {"a.cc", false, false},
    {"a.c.txt", false, false},    {"a.txt.c", true, true},
    {"a.cpp~", false, false},     {"a.c ", false, false},
};

TEST(IsSourceFileTest, ChoosesByExtension) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(IsSourceFile(c.name, 0), c.source) << c.name;
    EXPECT_EQ(IsSourceFile(c.name, OPT_NOHEADER), c.sourceWithoutHeaders)
        << c.name << " with headers left out";
  }
}

class CountFileLinesTest : public ScratchDirTest {};

TEST_F(CountFileLinesTest, CrLfAndLfEndingsCountAlike) {
  // Nine lines, the last without a line feed: code on 1, 7 and 9; empty on 2 and 8, where blanks
  // and a tab count as nothing; comment text on 3 and 5; bare comment marks on 4 and 6.
  const std::string lf =
      "#include <a.h>\n\n// c\n/*\n * x\n */\nint y;\n  \t\nlast";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  LineCounts fromLf;
  LineCounts fromCrLf;
  ASSERT_TRUE(CountFileLines(Write("lf.c", lf), fromLf));
  ASSERT_TRUE(CountFileLines(Write("crlf.c", crlf), fromCrLf));
  EXPECT_EQ(fromLf.lines, 9);
  EXPECT_EQ(fromLf.codeLines, 3);
  EXPECT_EQ(fromLf.emptyLines, 2);
  EXPECT_EQ(fromLf.commentLines, 2);
  EXPECT_EQ(fromLf.emptyCommentLines, 2);
  EXPECT_EQ(fromCrLf.lines, fromLf.lines);
  EXPECT_EQ(fromCrLf.codeLines, fromLf.codeLines);
  EXPECT_EQ(fromCrLf.emptyLines, fromLf.emptyLines);
  EXPECT_EQ(fromCrLf.commentLines, fromLf.commentLines);
  EXPECT_EQ(fromCrLf.emptyCommentLines, fromLf.emptyCommentLines);
}

TEST_F(CountFileLinesTest, CountsALongLineOnceAndCarriesItsBlockComment) {
  // A line longer than a piece is one line; the block comment it opens is
  // still open on the next line.
  const std::string longComment = "/*" + std::string(3000, 'x') + "\n*/\n";
  LineCounts counts;
  ASSERT_TRUE(CountFileLines(Write("long.c", longComment), counts));
  EXPECT_EQ(counts.lines, 2);
  // The first line has 3002 characters, text among them, so it is the comment line; the closing
  // mark alone on the second makes that an empty comment line.
  EXPECT_EQ(counts.commentLines, 1);
  EXPECT_EQ(counts.emptyCommentLines, 1);
}

TEST_F(CountFileLinesTest, EmptyFileIsReadWithNoLines) {
  LineCounts counts;
  EXPECT_TRUE(CountFileLines(Write("empty.c", ""), counts));
  EXPECT_EQ(counts.lines, 0);
}

TEST_F(CountFileLinesTest, WhatCannotBeOpenedIsNotCounted) {
  LineCounts counts;
  EXPECT_FALSE(CountFileLines((dir_ / "missing.c").string(), counts));
  EXPECT_FALSE(CountFileLines(dir_.string(), counts));
}

// A reporter whose output fails once it has been told of `failAfter`
// counted files, as a report to a full disk does.
class FailingReporter : public Reporter {
 public:
  explicit FailingReporter(int failAfter) : failAfter_(failAfter) {}
  void DirectoryEntered(const DirectoryEvent&) override {}
  void FileCounted(const FileEvent&, const LineCounts&) override { ++counted; }
  void FileSkipped(const FileEvent&, std::string_view) override {}
  void DirectoryFilesEnded(const DirectoryEvent&) override {}
  void DirectorySubtreeEnded(const DirectoryEvent&) override {}
  void Error(std::string_view, std::string_view) override { ++errors; }
  void RunEnded() override {}
  // Worked out from counted, which only grows, so once true it stays true.
  bool Failed() const override { return counted >= failAfter_; }
  int counted = 0;
  int errors = 0;

 private:
  int failAfter_;
};

class WalkStopTest : public ScratchDirTest {};

// A report that can no longer be written stops the walk: no file after the
// failure is read, none is reported counted, and nothing more is said.
// Counted on the walking thread alone, where the order is certain.
TEST_F(WalkStopTest, AFailedReportStopsTheWalk) {
  for (int i = 0; i < 6; ++i) Write("a" + std::to_string(i) + ".c", "x\n");
  std::filesystem::create_directories(dir_ / "sub");
  for (int i = 0; i < 4; ++i) Write("sub/b" + std::to_string(i) + ".c", "x\n");
  struct Case {
    const char* name;
    int failAfter;
    int counted;
  };
  // The start holds six files and sub four. Stopping at 8 means those six and two of sub's, so the
  // numbers rest on a directory's own files being counted before those below it; 100 is beyond the
  // ten there are.
  const Case kCases[] = {
      {"fails after the first file", 1, 1},
      {"fails in the start's files", 4, 4},
      {"fails in a subdirectory's files", 8, 8},
      {"never fails", 100, 10},
  };
  for (const Case& c : kCases) {
    WalkSettings settings;
    settings.options = OPT_SUBDIR;
    settings.workers = 0;
    FailingReporter reporter(c.failAfter);
    ProcessPath(dir_.string(), dir_.string(), settings, reporter);
    EXPECT_EQ(reporter.counted, c.counted) << c.name;
    EXPECT_EQ(reporter.errors, 0) << c.name;
  }
}

}  // namespace
