// Line counting: the record of counters, the classifier that sorts one line
// of C, C++ or C# text into one of four kinds, and the summary block.
//
// The classifier is a heuristic scanner, not a lexer. It knows double-quoted
// strings, `//` line comments, `/* */` block comments and a fixed set of
// decoration bytes, and nothing else. The only state carried from one line
// to the next is whether a block comment is open.
#ifndef TALLIM_COUNT_LINE_COUNTS_H_
#define TALLIM_COUNT_LINE_COUNTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Counters are 64-bit: a large tree can pass 2^31 lines, and a wrapped count
// would be a wrong answer printed as a right one.
struct LineCounts {
  std::int64_t lines = 0;              // every line classified
  std::int64_t commentLines = 0;       // only comment text as content
  std::int64_t emptyCommentLines = 0;  // no content, but part of a comment
  std::int64_t emptyLines = 0;         // no content, outside any comment
  std::int64_t codeLines = 0;          // content outside comments
  std::int64_t files = 0;              // set by the walk, never here
};

// The four kinds of line, in the order in which a line that is more than one
// takes the first: code over comment text, comment text over an empty
// comment.
enum class LineKind : unsigned char { kCode, kComment, kEmptyComment, kEmpty };

// Adds one line of `kind` to `counts`.
inline void CountLineKind(LineKind kind, LineCounts& counts) {
  ++counts.lines;
  switch (kind) {
    case LineKind::kCode:
      ++counts.codeLines;
      break;
    case LineKind::kComment:
      ++counts.commentLines;
      break;
    case LineKind::kEmptyComment:
      ++counts.emptyCommentLines;
      break;
    case LineKind::kEmpty:
      ++counts.emptyLines;
      break;
  }
}

// The bytes that never count as content.
inline constexpr char kDecorationChars[] = {
    ' ', '/', '|', '!', '\\', '*',    '.', '_', '-',    '~', '^',
    '+', ':', '=', '@', '#',  '\xA7', '$', '%', '\xB0', '<', '>'};

constexpr std::array<bool, 256> MakeContentBytes() {
  std::array<bool, 256> table{};
  for (bool& entry : table) entry = true;
  for (char d : kDecorationChars) table[static_cast<unsigned char>(d)] = false;
  return table;
}

// True for every byte that counts as content: all but the decoration bytes.
inline constexpr std::array<bool, 256> kContentBytes = MakeContentBytes();

// Classifies one trimmed line (no NUL inside) and adds 1 to `lines` and to
// exactly one of the four kind counters. `inBlockComment` is the file's flag,
// 0 before its first line; it holds the state at the end of the line on
// return. One pass, at most one byte of look-ahead, no allocation.
void ClassifyLine(std::string_view line, int& inBlockComment,
                  LineCounts& counts);

// A line that comes in several pieces (a long line, which the reader hands
// over a block at a time) is classified as ClassifyLine would classify it
// whole and trimmed. Start with the file's flag, give the pieces in order,
// untrimmed, and finish at the line's end. Byte by byte: long lines are rare,
// and the pieces of one need no more memory than this.
struct LinePieces {
  unsigned char state = 0;  // outside or inside a string, a block comment
  bool startState = false;  // a block comment was open at the line's start
  bool code = false;
  bool comment = false;
  bool lineComment = false;
  bool started = false;  // a byte past the leading whitespace has been seen
  // The last byte seen, when its meaning depends on the next one ('/', '*',
  // '\\'); 0: none.
  unsigned char held = 0;
  // Whitespace after the last byte seen: it is part of the line only if
  // more text follows it, and then matters only if one of it is content.
  bool spaces = false;
  bool spaceContent = false;
};

void StartLinePieces(LinePieces& line, int inBlockComment);
void AddLinePiece(LinePieces& line, const char* text, std::size_t length);
// Adds the line to `counts` as ClassifyLine does and sets `inBlockComment`.
void FinishLinePieces(LinePieces& line, int& inBlockComment,
                      LineCounts& counts);

// Adds the line counters of `one` into `total`; `files` is left alone.
void AddCounts(LineCounts& total, const LineCounts& one);

// The summary block: the title, a rule, the five counts, a rule and a blank
// line, as the text report prints it for a file, a language and the run.
std::string SummaryBlock(std::string_view title, const LineCounts& counts);

// Writes the summary block of `counts`, headed by `title`, to standard
// output, in one write.
void PrintSummary(const char* title, const LineCounts& counts);

#endif  // TALLIM_COUNT_LINE_COUNTS_H_
