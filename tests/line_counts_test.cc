/*
 * Pins down how a source line is sorted into code, comment, empty comment or empty, and how the
 * counts are added and printed. A fixed table states the kind and the block-comment flag expected
 * from both ClassifyLine and ClassifyLineByRules; random lines then set the two against each
 * other, with the rule scan as the reference. Lines given in pieces are in turn held against
 * ClassifyLine on the trimmed whole, so a failing table row is worth settling before the later
 * tests. The flag is passed into a classifier, comes back updated, and is what links one line to
 * the next.
 */
#include "count/line_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "count/classify_rules.h"
#include "count/piece_counter.h"
#include "same_counts.h"

namespace {

enum Kind { kCode, kComment, kEmptyComment, kEmpty };

struct Case {
  const char* name;
  std::string line;
  int flagIn;
  Kind kind;
  int flagOut;
};

// Works only on counts that hold a single line, since it looks for the counter that equals 1.
// kEmpty is whatever remains, so counts with no kind set would read as kEmpty too; the sum check
// in the table test catches that.
Kind KindOf(const LineCounts& counts) {
  if (counts.codeLines == 1) return kCode;
  if (counts.commentLines == 1) return kComment;
  if (counts.emptyCommentLines == 1) return kEmptyComment;
  return kEmpty;
}

// The flag carries block comments from line to line, and several rows show how it meets quotes. In
// "no block opens inside string" the quote within the block starts a string that outlasts the
// block, so the second opener is ignored and the flag ends at 0, while "code between blocks" ends
// at 1. In "slash star slash stays open" the star belongs to the opener and cannot also close. A
// tab between opener and closer makes a comment line, where a space leaves the line empty.
const Case kCases[] = {
    {"empty", "", 0, kEmpty, 0},
    {"empty inside block", "", 1, kEmptyComment, 1},
    {"brace", "}", 0, kCode, 0},
    {"lone quote", "\"", 0, kCode, 0},
    {"decoration only", "---- === ****", 0, kEmpty, 0},
    {"bare line comment", "//", 0, kEmptyComment, 0},
    {"rule of slashes", "//////////", 0, kEmptyComment, 0},
    {"line comment with brace", "// }", 0, kComment, 0},
    {"line comment with text", "// text", 0, kComment, 0},
    {"closed empty block", "/**/", 0, kEmpty, 0},
    {"closed block with space", "/* */", 0, kEmpty, 0},
    {"closed block of rules", "/* ---- */", 0, kEmpty, 0},
    {"closed block with text", "/* x */", 0, kComment, 0},
    {"open block alone", "/*", 0, kEmptyComment, 1},
    {"text inside block", "more text", 1, kComment, 1},
    {"block end alone", "*/", 1, kEmptyComment, 0},
    {"block end then code", "*/ int x;", 1, kCode, 0},
    {"code then open block", "int x; /* start", 0, kCode, 1},
    {"slashes in string", "p = \"a//b\";", 0, kCode, 0},
    {"string closed before block", "s = \"a\"; /* open", 0, kCode, 1},
    {"escaped quote", "s = \"a\\\"; /* x */\";", 0, kCode, 0},
    {"quote in apostrophes", "c = '\"'; /* open", 0, kCode, 0},
    {"division", "a / b", 0, kCode, 0},
    {"tab inside block", "/*\t*/", 0, kComment, 0},
    {"section and degree signs", "\xA7\xB0\xA7", 0, kEmpty, 0},
    {"byte 0xC2", "\xC2", 0, kCode, 0},
    {"slash star slash stays open", "/*/", 0, kEmptyComment, 1},
    {"line comment inside block", "// x", 1, kComment, 1},
    {"block opener after line comment", "// /*", 0, kEmptyComment, 0},
    {"quote in block", "/* \" */", 0, kComment, 0},
    {"string open after block closes", "/* \" */ x", 0, kCode, 0},
    {"no block opens inside string", "/* \" */ /* y", 0, kCode, 0},
    {"code after line comment in string", "\"//\"", 0, kCode, 0},
    {"star slash outside block", "*/", 0, kEmpty, 0},
    {"block closes and reopens", "*/ /*", 1, kEmptyComment, 1},
    {"code between blocks", "/* a */ b /* c", 0, kCode, 1},
    {"quote after line comment", "// \"", 0, kComment, 0},
    {"block text then line comment", "x */ //", 1, kComment, 0},
    {"escaped quote in block string", "\"\\\"*/x", 1, kCode, 0},
};

TEST(ClassifyLineTest, SortsEachCaseIntoItsKind) {
  for (const Case& c : kCases) {
    // The braces deduce one pointer type, so both classifiers must keep the same signature for
    // this loop to compile.
    for (auto classify : {&ClassifyLine, &ClassifyLineByRules}) {
      LineCounts counts;
      // Set afresh for each classifier, because the call overwrites it with the state after the
      // line.
      int flag = c.flagIn;
      classify(c.line, flag, counts);
      const bool fast = classify == &ClassifyLine;
      EXPECT_EQ(KindOf(counts), c.kind)
          << c.name << (fast ? " (fast)" : " (by rules)");
      EXPECT_EQ(flag, c.flagOut) << c.name << (fast ? " (fast)" : " (by rules)");
      EXPECT_EQ(counts.lines, 1) << c.name;
      // KindOf stops at the first counter that is 1, so a line counted both as code and as comment
      // would pass the check on the kind; here its sum would be 2.
      EXPECT_EQ(counts.codeLines + counts.commentLines + counts.emptyLines +
                    counts.emptyCommentLines,
                1)
          << c.name;
    }
  }
}

// The fast scanner skips runs of bytes that cannot change its state; any
// slip there shows up as a disagreement with the rule-by-rule scan. Both
// classify the same `rounds` lines from `makeLine`, one file's worth, so that
// the block-comment flag carries from line to line.
template <typename MakeLine>
void ExpectAgreementWithRules(int rounds, MakeLine&& makeLine) {
  LineCounts fast;
  LineCounts rules;
  int fastFlag = 0;
  int rulesFlag = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string line = makeLine();
    const LineCounts fastBefore = fast;
    ClassifyLine(line, fastFlag, fast);
    ClassifyLineByRules(line, rulesFlag, rules);
    // Stops at the first disagreement: a wrong flag would carry on and make later, innocent lines
    // fail as well.
    ASSERT_EQ(fastFlag, rulesFlag) << "line: " << line;
    ASSERT_TRUE(SameLineCounts(fast, rules)) << "line: " << line;
    // Agreement alone would not show a line that both scans left out or counted twice.
    ASSERT_EQ(fast.lines, fastBefore.lines + 1);
  }
  EXPECT_EQ(fast.lines, fast.codeLines + fast.commentLines + fast.emptyLines +
                            fast.emptyCommentLines);
}

TEST(ClassifyLineTest, AgreesWithRuleByRuleScanOnRandomLines) {
  const std::string alphabet = "/*\"\\ a-;\t\xA7\xB0\xC2.x";
  // A fixed seed, so a failure comes back when the same build is run again.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  ExpectAgreementWithRules(200000, [&] {
    std::string line;
    for (int n = length(random); n > 0; --n) {
      line.push_back(alphabet[pick(random)]);
    }
    return line;
  });
}

// Long lines made of runs of one byte, one to forty long: these reach the
// skips that look at sixteen bytes at a time, their overlapping last step,
// and the skip over a rule of one decoration byte.
TEST(ClassifyLineTest, AgreesWithRuleByRuleScanOnLongLinesOfRuns) {
  // Up to eight runs of up to forty bytes give lines of at most 320 bytes.
  const std::string alphabet = "/*\"\\ a-;=\t\xA7.x";
  std::mt19937 random(20261223);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> runLength(1, 40);
  std::uniform_int_distribution<int> runs(0, 8);
  ExpectAgreementWithRules(50000, [&] {
    std::string line;
    for (int r = runs(random); r > 0; --r) {
      // Both arguments draw from the same generator and C++ leaves their order open, so another
      // compiler may build other lines from this seed.
      line.append(static_cast<std::size_t>(runLength(random)),
                  alphabet[pick(random)]);
    }
    return line;
  });
}

// A line given in pieces is classified as the whole line, trimmed, is by
// ClassifyLine: `cuts` are where the pieces end.
testing::AssertionResult SameAsWholeLine(const std::string& line, int flagIn,
                                         const std::vector<std::size_t>& cuts) {
  LineCounts whole;
  int wholeFlag = flagIn;
  // Only the whole line is trimmed beforehand. The pieces go in raw, so the piece counter itself
  // has to disregard whitespace at the line's ends, even when a cut falls inside it.
  ClassifyLine(TrimPiece(line.data(), line.size()), wholeFlag, whole);
  LinePieces pieces;
  StartLinePieces(pieces, flagIn);
  std::size_t from = 0;
  // Cuts must ascend and stay within the line, or the unsigned length cut - from would wrap. A
  // repeated cut, or one at 0, gives an empty piece.
  for (std::size_t cut : cuts) {
    AddLinePiece(pieces, line.data() + from, cut - from);
    from = cut;
  }
  // The rest after the last cut: empty if that cut was at the end, the whole line if there were no
  // cuts.
  AddLinePiece(pieces, line.data() + from, line.size() - from);
  LineCounts inPieces;
  int piecesFlag = flagIn;
  FinishLinePieces(pieces, piecesFlag, inPieces);
  if (piecesFlag != wholeFlag) {
    return testing::AssertionFailure() << "the block-comment flag differs";
  }
  return SameLineCounts(inPieces, whole);
}

// Every line of up to six bytes of an alphabet that holds every byte the
// scan treats apart, whitespace at either end included, cut at every place,
// and cut between every two bytes, from either state.
TEST(LinePiecesTest, EveryShortLineCutAnywhereIsClassifiedAsWhole) {
  const std::string alphabet = "/*\"\\ \ta-";
  std::vector<std::string> lines = {""};
  // Grows the list while walking it, shortest lines first, so it goes by index: push_back may move
  // the elements and would invalidate an iterator. Eight letters and lengths 0 to 6 give 299,593
  // lines.
  for (std::size_t from = 0; from < lines.size(); ++from) {
    // Lines of full length are not extended, which is what ends the loop.
    if (lines[from].size() == 6) continue;
    for (char c : alphabet) lines.push_back(lines[from] + c);
  }
  for (const std::string& line : lines) {
    for (int flagIn : {0, 1}) {
      std::vector<std::size_t> everyByte;
      // Includes the cut at 0 and the one at the end, so empty first and last pieces are tried. A
      // line of two bytes is cut at 0, 1 and 2, and then at all three together.
      for (std::size_t at = 0; at <= line.size(); ++at) {
        ASSERT_TRUE(SameAsWholeLine(line, flagIn, {at}))
            << "line \"" << line << "\" from " << flagIn << " cut at " << at;
        everyByte.push_back(at);
      }
      ASSERT_TRUE(SameAsWholeLine(line, flagIn, everyByte))
          << "line \"" << line << "\" from " << flagIn << " cut everywhere";
    }
  }
}

// Long lines of runs, cut at random places, reach the skips over text that
// cannot change the kind.
TEST(LinePiecesTest, LongLinesCutAtRandomAreClassifiedAsWhole) {
  const std::string alphabet = "/*\"\\ a-;=\t\r\xA7.x";
  std::mt19937 random(20261224);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> runLength(1, 40);
  std::uniform_int_distribution<int> runs(0, 12);
  for (int round = 0; round < 50000; ++round) {
    std::string line;
    for (int r = runs(random); r > 0; --r) {
      line.append(static_cast<std::size_t>(runLength(random)),
                  alphabet[pick(random)]);
    }
    std::vector<std::size_t> cuts;
    // Steps of 1 to 50 bytes keep the cuts ascending and inside the line, as SameAsWholeLine
    // needs. An empty line gets none.
    for (std::size_t at = 0; at < line.size(); at += 1 + random() % 50) {
      cuts.push_back(at);
    }
    // Every other line starts inside a block comment.
    const int flagIn = round % 2;
    ASSERT_TRUE(SameAsWholeLine(line, flagIn, cuts))
        << "line \"" << line << "\" from " << flagIn;
  }
}

TEST(AddCountsTest, AddsLineCountersAndLeavesFilesAlone) {
  LineCounts total;
  total.files = 7;
  total.lines = 1;
  LineCounts one;
  one.lines = 10;
  one.codeLines = 4;
  one.commentLines = 3;
  one.emptyLines = 2;
  one.emptyCommentLines = 1;
  // Differs from the total's 7, so adding it (12) or copying it (5) would both show.
  one.files = 5;
  AddCounts(total, one);
  EXPECT_EQ(total.lines, 11);
  EXPECT_EQ(total.codeLines, 4);
  EXPECT_EQ(total.commentLines, 3);
  EXPECT_EQ(total.emptyLines, 2);
  EXPECT_EQ(total.emptyCommentLines, 1);
  EXPECT_EQ(total.files, 7);
}

TEST(PrintSummaryTest, WritesTheBlockWithNumbersInOneColumn) {
  LineCounts counts;
  counts.lines = 3000000000LL;  // past what 32 bits hold
  // Each counter has a value of its own, so a row that printed the wrong one would be seen. They
  // need not add up to the total, which is expected to be printed as given.
  counts.codeLines = 2;
  counts.emptyLines = 3;
  counts.commentLines = 4;
  counts.emptyCommentLines = 5;
  testing::internal::CaptureStdout();
  PrintSummary("main.cpp", counts);
  // Pushes out what stdio may still hold, so that the captured text is complete when it is
  // compared.
  std::fflush(stdout);
  // The longest label, the one for empty comment lines, sets the column with one space after it.
  // The block ends with a blank line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "main.cpp\n"
            "--------------------------------------------------------\n"
            "  Total number of lines:               3000000000\n"
            "  Total number of lines of code:       2\n"
            "  Total number of empty lines:         3\n"
            "  Total number of comment lines:       4\n"
            "  Total number of empty comment lines: 5\n"
            "--------------------------------------------------------\n\n");
}

}  // namespace
