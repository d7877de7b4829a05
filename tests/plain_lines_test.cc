/*
 * Holds CountPlainLines, which counts many lines of a buffer in one call, against the rule-by-rule
 * scan. CountBothWays does the work for all the tests: the fast count takes a leading part of the
 * text, ClassifyLine finishes the rest with the same counts and flag, and the result must equal
 * that of ClassifyLineByRules over the whole text. The tests supply the text, from chosen shapes
 * and single bytes to random files, and repeat it for each way of marking that Scans finds usable
 * here.
 */
#include "count/plain_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "count/classify_rules.h"
#include "count/piece_counter.h"
#include "same_counts.h"

namespace {

// `text` counted by CountPlainLines, and what it leaves by ClassifyLine one
// line at a time, against every line by the rules. The text lies in a
// buffer whose room past it holds line feeds and slashes, which must not
// be taken for the text's.
struct Counted {
  // Starts as success and is replaced by the comparison, or by a failure if the amount taken makes
  // no sense.
  testing::AssertionResult same = testing::AssertionSuccess();
  // Bytes of the text that CountPlainLines dealt with itself: 0, or a position just past a line
  // feed.
  std::size_t taken = 0;
};

// Splits as a file's lines are counted: a line feed ends a line and does not begin another. Text
// ending in a line feed has no extra empty line after it, an unended last line still counts, and
// empty text has no lines.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Drops one carriage return, and only where a line feed follows it. One at the end of an
    // unended line stays, as does the first of two.
    if (end < text.size() && !line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
    // For an unended line this lands past the size, which ends the loop.
    at = end + 1;
  }
  return lines;
}

// Every way of marking the processor has, the plain one (none) first.
std::vector<PlainLinesScan> Scans() {
  std::vector<PlainLinesScan> scans;
  for (PlainLinesScan scan : {PlainLinesScan::kNone, PlainLinesScan::kSse2,
                              PlainLinesScan::kAvx2}) {
    // Relies on the enumerators being declared from slowest to fastest. A way beyond the fastest
    // one could use instructions this processor does not have.
    if (scan <= FastestPlainLinesScan()) scans.push_back(scan);
  }
  return scans;
}

// Whatever is neither of the first two is called AVX2, so a new way of marking needs a name here
// as well as a place in Scans.
const char* NameOf(PlainLinesScan scan) {
  return scan == PlainLinesScan::kNone   ? "none"
         : scan == PlainLinesScan::kSse2 ? "SSE2"
                                         : "AVX2";
}

Counted CountBothWays(const std::string& text, int flagIn,
                      PlainLinesScan scan) {
  // A copy, so that the room for reading ahead can be filled with misleading bytes. The call below
  // is given text.size(), not the size of the buffer.
  std::vector<char> buffer(text.begin(), text.end());
  for (std::size_t i = 0; i < kPlainLinesReadAhead; ++i) {
    buffer.push_back(i % 2 == 0 ? '\n' : '/');
  }
  Counted out;
  LineCounts fast;
  int fastFlag = flagIn;
  out.taken = CountPlainLines(scan, buffer.data(), text.size(), fastFlag,
                              fast);
  // Checked before the count goes on, because substr throws if the start lies past the end. A stop
  // in the middle of a line would also have the rest of that line counted as a line of its own.
  if (out.taken > text.size() ||
      (out.taken != 0 && text[out.taken - 1] != '\n')) {
    out.same = testing::AssertionFailure() << "took " << out.taken;
    return out;
  }
  // Goes on from where the fast count stopped, with its flag and its counts. If the flag it left
  // were wrong, the lines here would be sorted wrongly too.
  for (const std::string& line : LinesOf(text.substr(out.taken))) {
    ClassifyLine(TrimPiece(line.data(), line.size()), fastFlag, fast);
  }
  // Starts over from flagIn and reads the whole text, so nothing from the fast count reaches the
  // reference.
  LineCounts rules;
  int rulesFlag = flagIn;
  for (const std::string& line : LinesOf(text)) {
    ClassifyLineByRules(TrimPiece(line.data(), line.size()), rulesFlag,
                        rules);
  }
  out.same = SameLineCounts(fast, rules);
  // Looks at the flag only once the counts agree, so that a message about the counts is not
  // overwritten.
  if (out.same && fastFlag != rulesFlag) {
    out.same = testing::AssertionFailure() << "the flag differs";
  }
  return out;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Each shape the marks settle, its edges, and the shapes left to
// ClassifyLine, after code and in a block comment.
TEST(PlainLinesTest, CountsEveryLineAsTheRulesDo) {
  const std::string filler(60, 'x');
  // Many rows put a line's end at the edge of a 64-byte step. In "a return and its line feed in
  // two steps", 63 dashes fill bytes 0 to 62, the return is byte 63 and its line feed byte 64, the
  // first of the next step. Other rows change the flag within a step: in "a blank line after a
  // comment opens in the step" the second line is blank inside the comment, and the seventh is
  // blank after it has closed, so the two belong to different kinds.
  const struct {
    const char* name;
    std::string text;
    int flagIn;
  } kCases[] = {
      {"code, empty and blank lines", "int x;\n\n   \n\t}\n", 0},
      {"the same in a block comment", "int x;\n\n   \n\t}\n", 1},
      {"a carriage return before the line feed", "a;\r\n\r\n*\r\n", 0},
      {"a lone carriage return inside a line", "*\r*\n#\r\n", 0},
      {"a tab between decoration", "*\t*\n# \t #\n", 1},
      {"a tab at the ends only", "\t*\t\n\t#\n", 0},
      {"a control byte among decoration", "*\x01*\n\x02\n", 0},
      {"decoration alone", "#\n * \n@@@\n.\n", 0},
      {"decoration alone in a block comment", " *\n #\n--\n", 1},
      {"content only at the end", "__x\n--i;\n", 0},
      {"content only in the middle", "-a-\n__u32 -\n", 0},
      {"a comment opens and closes", "int a; /* b\n * c\n */ d;\n", 0},
      {"a slash in a block comment", " * a/b\n */\n", 1},
      {"a star slash in code", "a */ b\n", 0},
      {"a string with slashes", "s = \"//\";\n", 0},
      {"a quote in a block comment", " \" */ x\n", 1},
      {"a backslash at the end", "#define A \\\n\tb\n", 0},
      {"lines of 63, 64 and 65 bytes",
       filler.substr(0, 63) + "\n" + filler + "xxxx\n" + filler + "xxxxx\n",
       0},
      {"a long line with a late slash",
       Repeat("abcd", 30) + "/\n" + Repeat("abcd", 30) + "*/\n", 0},
      {"a long line closing a block comment", Repeat(" * x", 30) + "*/\n",
       1},
      {"a line of 127 and of 128 bytes",
       std::string(127, 'y') + "\n" + std::string(128, 'y') + "\n", 0},
      {"a long line of decoration", std::string(100, '-') + "\n", 1},
      {"lines across many steps", Repeat("\tfoo(bar); /* x */\n", 200), 0},
      {"a line longer than a piece", Repeat("y", 2500) + "\nz;\n", 0},
      {"a long line in a block comment", Repeat(" * y", 700) + "\n", 1},
      {"a long line with a comment", Repeat("y", 700) + "/*\n*/\n", 0},
      {"no line feed at the end", "a;\nb", 0},
      {"no line feed at all", "a;", 0},
      {"nothing", "", 0},
      {"many empty lines", std::string(300, '\n'), 1},
      {"digits and punctuation alone", "1, 2,\n);\n0\n'\"'\n?\n", 0},
      {"the same in a block comment", "1, 2,\n);\n0\n'\"'\n?\n", 1},
      {"blank lines of every whitespace", " \n\t\n\v\f\r\n \t \n\r\r\n", 0},
      {"the same in a block comment", " \n\t\n\v\f\r\n \t \n\r\r\n", 1},
      {"a tab or return before the line feed", "*\t\n#\r\n-\t\r\n=\r\t\n", 1},
      {"a tab or return inside decoration", "*\t\t*\n-\r-\n=\v=\n", 0},
      {"the high decoration bytes", "\xA7\n\xB0 \xA7\n\xA6\n\xB1\n\x80\n", 0},
      {"the same in a block comment", "\xA7\n\xB0 \xA7\n\xA6\n\xB1\n\x80\n", 1},
      {"decoration lines of 63, 64 and 65 bytes",
       std::string(63, '-') + "\n" + std::string(64, '*') + "\n" +
           std::string(65, '=') + "\n",
       1},
      {"punctuation lines of 63, 64 and 65 bytes",
       std::string(63, ';') + "\n" + std::string(64, ')') + "\n" +
           std::string(65, '1') + "\n",
       0},
      {"a digit alone at the end of a step",
       std::string(63, ' ') + "1\n" + std::string(62, '-') + "1\n", 0},
      {"a return and its line feed in two steps",
       std::string(63, '-') + "\r\n" + std::string(62, '#') + "\t\r\n", 0},
      {"a tab and the line feed in two steps",
       std::string(63, '-') + "\t\n-\n", 1},
      {"blank lines at the edge of a step",
       std::string(62, 'x') + "\n\n\n\n" + std::string(60, '*') + "\n\n",
       0},
      {"a blank line after a comment opens in the step",
       "a; /* b\n\n *\n-\n1\n */ c;\n\n *\n", 0},
      {"a blank line after a comment closes in the step",
       " * a */\n\n *\n1\n/* b */\n\n", 1},
      {"a comment opening and closing in every line",
       Repeat("/**/\n\n-\n/*\n\n*/\n", 20), 0},
      {"a long line of punctuation across steps",
       "\n" + Repeat("-=", 40) + "1" + Repeat("-=", 40) + "\n" +
           Repeat("-=", 70) + "\n" + Repeat("-=", 40) + "\t" +
           Repeat("-=", 40) + "\n",
       1},
  };
  for (const auto& c : kCases) {
    // Each row runs under every usable way, and the name in the message tells a fault in one form
    // from a fault in all.
    for (PlainLinesScan scan : Scans()) {
      const Counted counted = CountBothWays(c.text, c.flagIn, scan);
      EXPECT_TRUE(counted.same) << c.name << " (" << NameOf(scan) << ")";
    }
  }
}

// Each byte alone, between decoration and after it, in code and in a block
// comment: what decides whether a line holds content is the byte's kind,
// which the faster forms take from tables of their own.
TEST(PlainLinesTest, KnowsTheKindOfEveryByte) {
  for (int byte = 1; byte < 256; ++byte) {
    // A line feed would only split the text into other lines.
    if (byte == '\n') continue;
    const std::string b(1, static_cast<char>(byte));
    // The byte stands alone, inside decoration, at the end of a line and at the start of one. Some
    // bytes do more than fill a line: with a slash the third line becomes a star and a slash,
    // which closes the comment when flagIn is 1, so the fourth is read outside it.
    const std::string text = b + "\n-" + b + "-\n*" + b + "\n" + b + "#\n";
    for (int flagIn : {0, 1}) {
      for (PlainLinesScan scan : Scans()) {
        const Counted counted = CountBothWays(text, flagIn, scan);
        EXPECT_TRUE(counted.same) << "byte " << byte << ", flag " << flagIn
                                  << " (" << NameOf(scan) << ")";
      }
    }
  }
}

// What CountPlainLines takes: every whole line, however long, and none
// unmarked.
TEST(PlainLinesTest, TakesWholeLinesOnly) {
  // The third row takes 3 bytes for the first line, 3000 for the pairs and 1 for the line feed,
  // 3004 in all. The last takes 3 and leaves 900 bytes with no line feed to ClassifyLine.
  const struct {
    const char* name;
    std::string text;
    std::size_t taken;
  } kCases[] = {
      {"every line", "a;\nb;\n", 6},
      {"up to the unended line", "a;\nb", 3},
      {"a line longer than a piece", "a;\n" + Repeat("y/", 1500) + "\n",
       3004},
      {"up to a long unended line", "a;\n" + Repeat("y", 900), 3},
  };
  for (const auto& c : kCases) {
    for (PlainLinesScan scan : Scans()) {
      const Counted counted = CountBothWays(c.text, 0, scan);
      EXPECT_TRUE(counted.same) << c.name << " (" << NameOf(scan) << ")";
      // The plain way marks nothing and must take nothing, so under it every line goes through
      // ClassifyLine.
      EXPECT_EQ(counted.taken, scan == PlainLinesScan::kNone ? 0 : c.taken)
          << c.name << " (" << NameOf(scan) << ")";
    }
  }
}

// Random files of the bytes that matter, lines of any length up to past
// two steps of 64, so that every shape meets every place in a step and in a
// batch.
TEST(PlainLinesTest, AgreesWithTheRulesOnRandomFiles) {
  // The line feed stands three times among 25 entries to keep lines from growing too long. The
  // bracket after the byte 0x80 also ends that escape, which would otherwise take in the digit 1.
  const std::string alphabet =
      "/*\"\\ \t\r\n\n\n#@.-_a;\x01\v\xA7\xB0\x80)1\f";
  std::mt19937 random(20261224);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> kind(0, 3);
  for (int file = 0; file < 300; ++file) {
    std::string text;
    // The last run may pass the mark, so a file has 3000 to 3089 bytes. It often ends without a
    // line feed, which leaves a tail for ClassifyLine.
    while (text.size() < 3000) {
      // Runs of one byte make long lines and rules of decoration.
      const char c = alphabet[pick(random)];
      // One pick in four becomes a run of 1 to 90 bytes, the others a single byte. A run of line
      // feeds gives a stretch of empty lines.
      text.append(kind(random) == 0 ? 1 + random() % 90 : 1, c);
    }
    for (PlainLinesScan scan : Scans()) {
      // Odd files start inside a block comment, even ones outside.
      const Counted counted = CountBothWays(text, file % 2, scan);
      // Stops at the first failure, since the message prints the whole file.
      ASSERT_TRUE(counted.same)
          << "file " << file << " (" << NameOf(scan) << "): " << text;
    }
  }
}

}  // namespace
