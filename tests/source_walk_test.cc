#include "walk/source_walk.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_dir.h"

namespace {

struct NameCase {
  const char* name;
  bool source;
  bool sourceWithoutHeaders;
};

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

}  // namespace
