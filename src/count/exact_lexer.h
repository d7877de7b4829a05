// The exact classifier: sorts each line of C, C++ or C# text into one of the
// four kinds as the language's own lexer sees where comments and literals
// begin and end, rather than by the default classifier's heuristics.
//
// It is fed the pieces the reader hands over, in order, one file at a time.
// Everything it carries from piece to piece lives in ExactLexer, whose size
// is fixed: nothing is allocated, whatever the text holds.
//
// The kind of a piece, from its bytes less the whitespace at either end:
//  - code: a byte that is not decoration (kContentBytes), outside every
//    comment; the inside of a literal counts as outside;
//  - comment: else, a byte that is not decoration inside a comment;
//  - empty comment: else, any byte of a comment (its markers included), or
//    a piece that starts inside an open block comment;
//  - empty: the rest.
// With `if0`, a piece inside a `#if 0` group (C, C++) or `#if false` group
// (C#) is a comment when it holds content, else an empty comment. Without
// it, a line of a skipped C# section is sorted on its own: nothing that
// opens in it goes on past it.
//
// A lone carriage return ends a line comment and a string as a line feed
// does, though lines are counted by line feeds alone.
#ifndef TALLIM_COUNT_EXACT_LEXER_H_
#define TALLIM_COUNT_EXACT_LEXER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "count/line_counts.h"

enum class LexLanguage : unsigned char { kC, kCpp, kCSharp };

// The rules for a file name: ".c" takes the C rules (no raw strings), ".cs"
// the C# rules, both in any letter case, and every other name the C++ rules, which are the
// right ones for ".h" too: a C header holds nothing that C++ lexes otherwise,
// but for raw strings, which C code does not spell.
LexLanguage LexLanguageForName(std::string_view fileName);

// C++ caps a raw string's delimiter at 16 characters.
inline constexpr std::size_t kMaxRawDelimiter = 16;

// How deep C# interpolated strings may nest inside each other's holes
// before a deeper one is read as a plain string of its form (its holes then
// being text). Real code nests two or three deep.
inline constexpr std::size_t kMaxHoleDepth = 16;

// How LexBufferedPiece looks over a piece before it lexes it: byte by byte
// (it lexes every piece), or with SSE2 for the lines that need no lexing,
// where the processor has it (every x86-64 one; the 32-bit Windows program
// asks). Both give the kinds LexPiece gives; the tests and the fuzzer hold
// each one the processor runs to that.
enum class LexScan : unsigned char { kBytes, kSse2 };

// The fastest scan this build runs on this processor.
LexScan FastestLexScan();

// One C# interpolated string whose hole the lexer is in.
struct HoleFrame {
  unsigned char form = 0;      // the string's form, to go back to
  unsigned char quotes = 0;    // raw strings: the quotes that close it
  unsigned char dollars = 0;   // raw strings: the braces that open a hole
  unsigned char braces = 0;    // `{` open inside the hole (saturating)
  unsigned char brackets = 0;  // `(` and `[` open inside the hole
};

// The state of the lexer over one file. Fields are the lexer's own; set
// them up with StartExactLexer.
struct ExactLexer {
  LexLanguage language = LexLanguage::kCpp;
  bool if0 = false;
  LexScan scan = LexScan::kBytes;
  unsigned char mode = 0;  // where the text stands (see exact_lexer.cc)
  // The previous piece did not end the logical line: it was cut at the
  // piece limit, or its line ended in a backslash splice.
  bool lineGoesOn = false;
  // A byte at the end of the previous piece whose meaning depends on the
  // next: '/' in code, '*' in a block comment, '\' in a string, and a `'`
  // after a number, a digit separator only before a letter, digit or '_'.
  bool pendingSlash = false;
  bool pendingStar = false;
  bool pendingEscape = false;
  bool pendingSeparator = false;
  // The previous piece was cut after a backslash (and spaces): a splice if
  // the line ends before anything else comes, else a byte of the text.
  bool pendingSplice = false;
  bool pendingSpliceSpaces = false;
  // C and C++: how far the start of a directive has been read on this
  // logical line (see exact_lexer.cc), and its name so far.
  unsigned char directive = 1;
  unsigned char directiveNameLength = 0;
  char directiveName[16] = {};
  // `--if0`: the condition of an `#if` is being read, over its spliced
  // lines and comments; `0` alone opens a group.
  bool conditionWatched = false;
  bool conditionZero = false;
  bool conditionOther = false;
  // The identifier or number the previous piece ended in, for a literal
  // prefix or a digit separator that goes on into this piece.
  char tail[4] = {};
  unsigned char tailLength = 0;  // 5: longer than any prefix
  bool tailNumber = false;
  char tailLast = 0;  // the byte the previous piece's text ended in
  // C++ raw strings: the delimiter, and how much of `)delimiter"` has been
  // seen (-1: none).
  char delimiter[kMaxRawDelimiter] = {};
  unsigned char delimiterLength = 0;
  unsigned char delimiterCarried = 0;  // of those, read in earlier pieces
  int closeMatched = -1;
  // C# strings: the current one's form, its closing quotes and hole braces.
  unsigned char form = 0;
  unsigned char quotes = 0;
  unsigned char dollars = 0;
  bool rawSingleLine = false;
  HoleFrame holes[kMaxHoleDepth];
  unsigned char holeDepth = 0;
  // Inside a skipped group: the conditionals open in it (0: none). C and
  // C++ follow `#if 0` with `if0` only; C# always follows `#if false`,
  // whose section the language does not lex.
  std::uint32_t skipDepth = 0;
};

// Makes `lexer` ready for a new file, to scan with `scan`, or with the
// fastest scan the processor runs where it cannot run that one.
void StartExactLexer(ExactLexer& lexer, LexLanguage language, bool if0,
                     LexScan scan = FastestLexScan());

// How far LexBufferedPiece may read past a piece's end. TakeBlock's pieces
// have this much room: its buffer keeps kPieceReadAhead bytes past the last
// byte it holds.
inline constexpr std::size_t kLexReadAhead = 65;

// Lexes one piece exactly as TakeBlock gives it (untrimmed, without its line
// feed), adds 1 to `lines` and to the counter of its kind, and returns the
// kind. A piece with `endsLine` false goes on into the next one.
LineKind LexPiece(ExactLexer& lexer, const char* text, std::size_t length,
                  bool endsLine, LineCounts& counts);

// The same, for a piece where the reader's buffer holds it: the
// kLexReadAhead bytes past the piece's end must be readable, which lets the
// common lines be told apart from 64-byte steps. The reader calls this one.
LineKind LexBufferedPiece(ExactLexer& lexer, const char* text,
                          std::size_t length, bool endsLine,
                          LineCounts& counts);

#endif  // TALLIM_COUNT_EXACT_LEXER_H_
