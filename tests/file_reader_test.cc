#include "walk/file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "count/explain.h"
#include "count/language.h"
#include "count/line_counter.h"
#include "same_counts.h"

namespace {

// Bytes from memory, a few at a time, with a read that fails once `failAt`
// bytes have been handed over (never, when negative).
struct MemoryStream {
  std::string bytes;
  std::ptrdiff_t failAt = -1;
  std::size_t step = 7;  // bytes a read gives at most: blocks end anywhere
  std::size_t at = 0;
  int closes = 0;
};

std::ptrdiff_t ReadMemory(void* context, char* buffer, std::size_t size,
                          std::string* error) {
  MemoryStream& stream = *static_cast<MemoryStream*>(context);
  if (stream.failAt >= 0 &&
      stream.at >= static_cast<std::size_t>(stream.failAt)) {
    *error = "the disk went away";
    return -1;
  }
  std::size_t take = std::min({size, stream.step, stream.bytes.size() - stream.at});
  if (stream.failAt >= 0) {
    take = std::min(take, static_cast<std::size_t>(stream.failAt) - stream.at);
  }
  stream.bytes.copy(buffer, take, stream.at);
  stream.at += take;
  return static_cast<std::ptrdiff_t>(take);
}

void CloseMemory(void* context) { ++static_cast<MemoryStream*>(context)->closes; }

ReadOutcome Count(MemoryStream& stream, const CountMode& mode,
                  Language language, LineCounts& counts) {
  const ByteStream bytes{ReadMemory, CloseMemory, &stream};
  return CountStream(bytes, 0, {"dir/a.c", language}, mode, counts);
}

struct OutcomeCase {
  const char* name;
  std::string bytes;
  std::ptrdiff_t failAt;
  bool skipGenerated;
  ReadOutcome::Kind kind;
  const char* reason;
};

TEST(FileReaderTest, SaysWhatCameOfTheRead) {
  const std::string code = "int a;\n// note\n\nint b;\n";
  const std::string utf16 = std::string("\xFF\xFE", 2) +
                            std::string("i\0n\0t\0;\0\n\0", 10);
  const OutcomeCase kCases[] = {
      {"read to its end", code, -1, false, ReadOutcome::kCounted, ""},
      {"a read fails on the way", code, 10, false, ReadOutcome::kFailed,
       "the disk went away"},
      {"the first read fails", code, 0, false, ReadOutcome::kFailed,
       "the disk went away"},
      {"a UTF-16 file's read fails", utf16, 6, false, ReadOutcome::kFailed,
       "the disk went away"},
      {"a marker, looked for", "// @generated\n" + code, -1, true,
       ReadOutcome::kSkipped, "generated (@generated)"},
      {"a marker, not looked for", "// @generated\n" + code, -1, false,
       ReadOutcome::kCounted, ""},
      {"no marker, looked for", code, -1, true, ReadOutcome::kCounted, ""},
  };
  for (const OutcomeCase& c : kCases) {
    MemoryStream stream;
    stream.bytes = c.bytes;
    stream.failAt = c.failAt;
    // The markers are looked for in the first block read, which a file on
    // disk fills.
    stream.step = 4096;
    CountMode mode;
    mode.skipGenerated = c.skipGenerated;
    LineCounts counts;
    const ReadOutcome outcome = Count(stream, mode, Language::kC, counts);
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.reason, c.reason) << c.name;
    EXPECT_EQ(stream.closes, 1) << c.name;
    if (c.kind == ReadOutcome::kSkipped) {
      EXPECT_EQ(counts.lines, 0) << c.name;
    }
  }
}

// What a watched counter told, line by line.
struct Told {
  std::vector<LineKind> kinds;
  std::string explained;
};

void KeepKind(void* context, LineKind kind) {
  static_cast<Told*>(context)->kinds.push_back(kind);
}

struct KeepExplainLines : ExplainLines {
  explicit KeepExplainLines(Told* told) : told(told) {}
  void Line(std::string_view line) override { told->explained += line; }
  Told* told;
};

// A counter watched counts as it does unwatched, and tells each line once,
// in order, of the kind its counts got.
TEST(FileReaderTest, AWatchedCounterCountsAsItDoesAlone) {
  const std::string longLine(5000, 'x');
  const char* const kTexts[] = {
      "int a;\n  /* open\n  * still\n */ int b; // c\n\n",
      "last line without a line feed */",
      "",
  };
  std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
  texts.push_back("/* " + longLine + "\n" + longLine + " */\n" + longLine);
  for (const bool exact : {false, true}) {
    for (std::size_t t = 0; t < texts.size(); ++t) {
      const std::string name =
          std::string(exact ? "exact" : "default") + ", text " +
          std::to_string(t);
      CountMode mode;
      mode.exact = exact;
      MemoryStream alone;
      alone.bytes = texts[t];
      LineCounts aloneCounts;
      ASSERT_EQ(Count(alone, mode, Language::kCpp, aloneCounts).kind,
                ReadOutcome::kCounted)
          << name;

      Told told;
      mode.lineKind = KeepKind;
      mode.lineKindContext = &told;
      KeepExplainLines explained(&told);
      mode.explain = &explained;
      MemoryStream watched;
      watched.bytes = texts[t];
      LineCounts watchedCounts;
      ASSERT_EQ(Count(watched, mode, Language::kCpp, watchedCounts).kind,
                ReadOutcome::kCounted)
          << name;
      EXPECT_TRUE(SameLineCounts(watchedCounts, aloneCounts)) << name;

      LineCounts fromKinds;
      for (LineKind kind : told.kinds) CountLineKind(kind, fromKinds);
      EXPECT_TRUE(SameLineCounts(fromKinds, aloneCounts)) << name;
      // Each line whole, however many pieces it came in, numbered from 1.
      std::string expected;
      std::size_t from = 0;
      for (std::size_t line = 0; from < texts[t].size(); ++line) {
        std::size_t end = texts[t].find('\n', from);
        if (end == std::string::npos) end = texts[t].size();
        ASSERT_LT(line, told.kinds.size()) << name;
        expected += FormatExplainLine(
            "dir/a.c", static_cast<std::int64_t>(line + 1), told.kinds[line],
            std::string_view(texts[t]).substr(from, end - from));
        from = end + 1;
      }
      EXPECT_EQ(told.explained, expected) << name;
    }
  }
}

// The exact lexer takes the language the listing found, whatever the path
// says: a C# verbatim string goes on past its line, a C string does not.
TEST(FileReaderTest, TheExactLexerTakesTheLanguageGiven) {
  const std::string text = "s = @\"\n// inside\n\";\n";
  struct {
    Language language;
    std::int64_t codeLines;
    std::int64_t commentLines;
  } const kCases[] = {
      {Language::kCSharp, 3, 0},
      {Language::kC, 2, 1},
      {Language::kCppHeader, 2, 1},
  };
  for (const auto& c : kCases) {
    CountMode mode;
    mode.exact = true;
    MemoryStream stream;
    stream.bytes = text;
    LineCounts counts;
    ASSERT_EQ(Count(stream, mode, c.language, counts).kind,
              ReadOutcome::kCounted);
    EXPECT_EQ(counts.codeLines, c.codeLines) << LanguageName(c.language);
    EXPECT_EQ(counts.commentLines, c.commentLines) << LanguageName(c.language);
  }
}

}  // namespace
