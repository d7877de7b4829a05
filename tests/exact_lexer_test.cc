/*
 * Checks that the lexer gives each line of C, C++ and C# source the right kind, and that the kind
 * does not depend on how the text reaches it. A table pairs small sources with the letters they
 * must give, and the main tests run that table again and again: with each scan, with reads of
 * different sizes, and with lines cut by hand. One helper sends the text through the reader's
 * blocks, the other splits lines itself and skips the reader. A lexer carries its state from piece
 * to piece, so both helpers feed it strictly in file order after one start call. Smaller tests
 * cover restarting, deep nesting, the choice of language by file name, and the lines that explain
 * a count.
 */
#include "count/exact_lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "count/explain.h"
#include "count/line_counts.h"
#include "walk/text_pieces.h"

namespace {

constexpr LexLanguage kC = LexLanguage::kC;
constexpr LexLanguage kCpp = LexLanguage::kCpp;
constexpr LexLanguage kCs = LexLanguage::kCSharp;

// One letter a line: c code, m comment, e empty comment, _ empty.
char Letter(LineKind kind) {
  switch (kind) {
    case LineKind::kCode:
      return 'c';
    case LineKind::kComment:
      return 'm';
    case LineKind::kEmptyComment:
      return 'e';
    case LineKind::kEmpty:
      return '_';
  }
  // Reached only by a value outside the four enumerators. No expected string holds a question
  // mark, so such a kind fails the comparison instead of passing for another.
  return '?';
}

// Checked when compiling, because a piece with less room behind it would let LexBufferedPiece read
// beyond the reader's buffer in a way the expected letters need not show.
static_assert(kLexReadAhead <= kPieceReadAhead,
              "the reader's pieces have the room LexBufferedPiece reads");

// What one run over a file gave. The letters come one for each piece, so a line the reader cuts in
// two adds two. Both flags start true and are only ever and-ed, so a single bad piece leaves them
// false to the end.
struct Lexed {
  std::string letters;
  LineCounts counts;
  bool countsMatch = true;  // each piece moved `lines` and its own counter
  bool sameUnbuffered = true;  // LexPiece on a copy gave the same kinds
};

// Lexes `file` as the reader would hand it over, in blocks of `blockSize`,
// with LexBufferedPiece where the reader holds the piece and with LexPiece
// on a copy of exactly its size, which a read past its end would show up
// under AddressSanitizer. LexBufferedPiece looks over the pieces with
// `scan`, or the fastest scan the processor runs.
Lexed Lex(const std::string& file, LexLanguage language, bool if0,
          std::size_t blockSize = 4096, LexScan scan = FastestLexScan()) {
  TextPieces pieces;
  StartTextPieces(pieces, blockSize);
  ExactLexer lexer;
  StartExactLexer(lexer, language, if0, scan);
  // A second lexer with its own state, since each must see every piece exactly once and in order.
  // It is started without a scan argument, so its kinds serve as the same yardstick whichever
  // `scan` the first lexer uses.
  ExactLexer unbuffered;
  StartExactLexer(unbuffered, language, if0);
  Lexed out;
  // TakeBlock calls this for the pieces it completes, which with blocks of one byte is not on
  // every call. Both lexers take the piece here, so they stay in step.
  auto onPiece = [&](const char* text, std::size_t length, bool endsLine) {
    // LexBufferedPiece adds to the totals in place, so they are copied first. The difference
    // between the two copies then shows what this one piece added.
    const LineCounts before = out.counts;
    const LineKind kind =
        LexBufferedPiece(lexer, text, length, endsLine, out.counts);
    out.letters += Letter(kind);
    // The piece must move `lines` by exactly one, and the counter that moved must name the kind
    // that was returned. This holds for pieces, not for whole lines: a long comment line that
    // gives "mm" adds two to `lines`.
    out.countsMatch = out.countsMatch &&
                      out.counts.lines == before.lines + 1 &&
                      KindFromCounts(before, out.counts) == kind;
    // A heap block of exactly `length` bytes, with nothing readable promised after it. For an
    // empty piece data() may be null, so LexPiece has to go by the length alone.
    const std::vector<char> copy(text, text + length);
    // Counts of the copy go into a throwaway, for adding them to out.counts would move `lines`
    // twice for one piece and spoil the check above.
    LineCounts ignored;
    // The flag stands before the call on purpose or not, but the effect matters: after a first
    // mismatch LexPiece is no longer called and the second lexer falls behind. That does no harm,
    // as the flag can't become true again.
    out.sameUnbuffered =
        out.sameUnbuffered &&
        LexPiece(unbuffered, copy.data(), length, endsLine, ignored) == kind;
  };
  std::size_t at = 0;
  bool more = true;
  // The loop has no end test of its own and runs until TakeBlock returns false. If it is asked for
  // more after the file is used up, `take` is 0 and an empty block is handed over.
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    // Three limits: the room left in the reader's block, the block size under test, and what
    // remains of the file. With 7 bytes left and blocks of 3 the reads are 3, 3 and 1, given room
    // enough.
    std::size_t take = std::min({room, blockSize, file.size() - at});
    // With `at` equal to the file's size this copies nothing, which std::string::copy allows; only
    // a position beyond the size throws.
    file.copy(block, take, at);
    at += take;
    more = TakeBlock(pieces, take, onPiece);
  }
  return out;
}

// One row of the table. `kinds` has a letter for each piece the reader makes, and a final newline
// adds none. With `if0` set, "#if 0", "int x;", an empty line, "#endif" and "int y;" give "cmecc":
// directives stay code, skipped text counts as comment and a blank line in the group as empty
// comment.
struct Case {
  const char* name;
  LexLanguage language;
  bool if0;
  std::string file;
  const char* kinds;
};

// With "// " before it the line is 2103 bytes, which the reader hands over as two pieces, hence
// "mm" for a single line. It must stay defined above kCases, whose rows are built from it at run
// time in order of definition.
const std::string kLong(2100, 'x');  // longer than one piece

// Some rows depend on the reader cutting a long line after 2047 bytes. 2046 letters and a slash
// fill the first piece, so the star of the opener starts the second; two slashes, 2044 letters and
// a backslash fill it as well, which leaves an empty piece before the newline and the "_" in
// "m_m". If the piece size changes, these lengths have to change with it, or the rows no longer
// test a cut at that spot.
const Case kCases[] = {
    // The kinds.
    {"code, empty, comment", kC, false, "int x;\n\n// text\n", "c_m"},
    {"stars alone are an empty comment", kC, false, "/****/\n", "e"},
    {"bare line comment", kC, false, "//\n", "e"},
    {"decoration outside comments is empty", kC, false, "--- +++ ***\n",
     "_"},
    {"blank lines in a block comment", kC, false, "/*\n\n  \n*/\n", "eeee"},
    {"block comment lines", kC, false, "/* a\n * b\n *\n */ x;\n", "mmec"},
    {"separator after a splice", kCpp, false, "n = 1'0\\\n'0; /*\n*/\n",
     "cce"},
    {"block comments do not nest", kCpp, false,
     "/* a /* b */ x;\n/* c\n/* d */\ny;\n", "cmmc"},
    {"tab inside a comment is content", kC, false, "/*\t*/\n", "m"},
    {"text in a string line is code", kCpp, false,
     "s = R\"(\nhello\n---\n)\";\n", "cc_c"},
    // C and C++ literals.
    {"comment markers in a string", kC, false, "p = \"/* x\";\nint y;\n",
     "cc"},
    {"escaped quote", kC, false, "s = \"a\\\" /*\";\n// c\n", "cm"},
    {"unterminated string ends with its line", kC, false,
     "s = \"abc\n// c\n", "cm"},
    {"quote in apostrophes", kC, false, "c = '\"'; // x\n/* y */\n", "cm"},
    {"escaped apostrophe", kCpp, false, "c = '\\''; /*\n*/\n", "ce"},
    {"multi-character literal", kC, false, "x = 'ab'; /* a\nb */\n", "cm"},
    {"prefixed literals", kCpp, false,
     "a = L\"/*\"; b = u8\"/*\"; c = U'/'; d = u8'\"';\n// x\n", "cm"},
    {"digit separators", kCpp, false,
     "n = 1'000'000; /* a\nb */ m = 0x1'F;\n", "cc"},
    {"separator in a float", kCpp, false, "f = 1'0.5e1'0; // x\n// y\n",
     "cm"},
    {"apostrophe after an identifier opens a literal", kCpp, false,
     "x = a'/*'; // z\n// y\n", "cm"},
    {"raw string", kCpp, false, "s = R\"(a \" // b)\";\n// c\n", "cm"},
    {"raw string with delimiter", kCpp, false,
     "s = R\"xy(a )\" )x\" /*)xy\";\n// c\n", "cm"},
    {"raw string over lines", kCpp, false,
     "s = u8R\"--(\n/* not\n// a comment\n)--\"; // real\n", "cccc"},
    {"raw string keeps its backslash", kCpp, false,
     "s = R\"(a\\\n// b\n)\";\n", "ccc"},
    {"every raw prefix", kCpp, false,
     "a = LR\"(\")\"; b = uR\"(\")\"; c = UR\"(\")\"; // k\n", "c"},
    {"no raw strings in C", kC, false, "s = R\"x(\";\n// c\n", "cm"},
    {"longer identifier is no prefix", kCpp, false,
     "s = XR\"x(\"; // c\n// d\n", "cm"},
    {"delimiter too long", kCpp, false,
     "s = R\"12345678901234567(\" // c\n// d\n", "cm"},
    // Splices.
    {"line comment spliced", kC, false, "// a \\\nstill comment\nint x;\n",
     "mmc"},
    {"splice with spaces after it", kC, false,
     "// a \\  \nstill comment\nint x;\n", "mmc"},
    {"splice inside the opener", kC, false, "x; /\\\n* c */\n", "cm"},
    {"splice inside the closer", kC, false, "/* a *\\\n/ x;\n", "mc"},
    {"splice in a string", kC, false, "s = \"a\\\n/* b\";\nint c;\n", "ccc"},
    {"splice after an escape", kC, false, "s = \"a\\\\\\\n\" /* b\";\n",
     "cc"},
    {"no splices in C#", kCs, false, "// a \\\nint x;\n", "mc"},
    // Pieces of one long line.
    {"line comment over pieces", kC, false, "// " + kLong + "\n", "mm"},
    {"string over pieces", kC, false,
     "s = \"" + kLong + " /* \";\nint x;\n", "ccc"},
    {"opener cut between pieces", kC, false,
     std::string(2046, 'x') + "/* c */\n", "cm"},
    // C#.
    {"C# verbatim string", kCs, false, "p = @\"a:\\\"; // c\n", "c"},
    {"C# verbatim over lines", kCs, false,
     "s = @\"one \"\"\n// two\n/* three\";\n// c\n", "cccm"},
    {"C# interpolated hole", kCs, false,
     "s = $\"{a /* c */ + \"//\"} // x\"; // c\n// d\n", "cm"},
    {"C# interpolated braces", kCs, false,
     "s = $\"{{ // }}\"; // c\n// d\n", "cm"},
    {"C# nested holes", kCs, false,
     "s = $\"a{$\"b{c}\"}d // x\"; /*\n*/\n", "ce"},
    {"C# interpolated verbatim", kCs, false,
     "s = $@\"a\n{b}\n// c\"; // d\ns = @$\"e\n// f\";\n", "ccccc"},
    {"C# format text", kCs, false, "s = $\"{d:yy//MM}\"; // c\n// d\n",
     "cm"},
    {"C# raw string on one line", kCs, false,
     "s = \"\"\"a \"\" // b\"\"\"; // c\n// d\n", "cm"},
    {"C# raw string over lines", kCs, false,
     "s = \"\"\"\"\n  // a\n  \"\"\" /*\n  \"\"\"\";\n// c\n", "ccccm"},
    {"C# interpolated raw", kCs, false,
     "s = $\"\"\"a{x /* c */}b\"\"\"; // c\n// d\n", "cm"},
    {"C# interpolated raw with two dollars", kCs, false,
     "s = $$\"\"\"{x} {{y /* c */}}\"\"\"; /*\n*/\n", "ce"},
    {"C# hole over lines", kCs, false,
     "s = $\"a{f(1,\n 2)} // x\";\n// c\n", "ccm"},
    {"C# open string ends with its line", kCs, false,
     "s = $\"a // b\nt = \"c // d\n// e\n", "ccm"},
    {"C# open one-line raw string ends with its line", kCs, false,
     "s = \"\"\"a // b\n// c\n", "cm"},
    {"C# char literals", kCs, false, "c = '\"'; d = '\\''; // e\n", "c"},
    {"C# doc comment", kCs, false, "/// <summary>x</summary>\n///\n",
     "me"},
    {"C# digits are not separated by apostrophes", kCs, false,
     "n = 1'\"'; // c\n// d\n", "cm"},
    // Directives.
    {"header name holds no comment", kC, false,
     "#include <a//b.h>\n#include <c/*d.h> // e\n", "cc"},
    {"#if 0 group", kC, true,
     "#if 0\nint x;\n\n#endif\nint y;\n", "cmecc"},
    {"#if 0 off without the option", kC, false, "#if 0\nint x;\n#endif\n",
     "ccc"},
    {"#if 0 nested conditionals", kC, true,
     "#if 0\n#ifdef A\nint a;\n#endif\nint b;\n#endif\nint c;\n",
     "cmmmmcc"},
    {"#if 0 up to #else", kC, true,
     "# if 0 // off\nint a;\n#else\nint b;\n#endif\n", "cmccc"},
    {"#if 0 up to #elif", kCpp, true, "#if 0\na;\n#elif B\nb;\n", "cmcc"},
    {"#endif in a comment in a group", kC, true,
     "#if 0\n/*\n#endif\n*/\na;\n#endif\nb;\n", "cememcc"},
    {"#if 01 is no #if 0", kC, true, "#if 01\na;\n#endif\n", "ccc"},
    {"#if 0 || X may be true", kC, true, "#if 0 || X\na;\n#endif\n",
     "ccc"},
    {"#if 0 with comments after it", kC, true,
     "#if 0 /* off */ // for now\na;\n#endif\n", "cmc"},
    {"C# #if false || X may be true", kCs, true,
     "#if false || X\na;\n#endif\n", "ccc"},
    {"C# #if false", kCs, true, "#if false\na;\n#endif\nb;\n", "cmcc"},
    // Where a compiler's lexer decides otherwise than a quick look would.
    // The first two are cut by the reader after the backslash.
    {"splice after a line cut", kC, false,
     "//" + std::string(2044, 'c') + "\\\nint x;\n", "m_m"},
    {"splice, then spaces past the cut", kC, false,
     "// c \\" + std::string(2100, ' ') + "\nint x;\n", "m_m"},
    {"a lone splice keeps a slash", kC, false, "x; /\\\n\\\n/ c\n", "c_m"},
    {"a lone splice keeps a star", kC, false, "/* c *\\\n\\\n/ y;\nint z;\n",
     "mecc"},
    {"a lone splice keeps an escape", kC, false,
     "s = \"a\\\\\n\\\n\" /* b\";\nint c;\n", "c_cc"},
    {"no delimiter: lexing goes on after its quote", kCpp, false,
     "s = R\"a\"/* open\ntext */\n", "cm"},
    {"Unicode spaces end an identifier", kCpp, false,
     "a =\xC2\xA0R\"(x\n// y\n)\";\nb =\xE3\x80\x80R\"(x\n// y\n)\";\n",
     "cccccc"},
    {"no digit separator before a dollar", kCpp, false,
     "b = 1'$'; /* open\ntext */\n", "cm"},
    {"no digit separator before a spliced slash", kCpp, false,
     "x = 1'\\\n/'/* open\ntext */\n", "ccm"},
    {"an exponent's sign after a splice", kCpp, false,
     "r = 1e\\\n+R\"(w\"; // o\n// c\n", "ccm"},
    {"a delimiter that is none gives its splice back", kCpp, false,
     "s = R\"a\"b\"\\\n// w\nint x; // c\n", "ccc"},
    {"an R in a number is no prefix", kCpp, false,
     "a = 1'R\"(x\n// y\n)\";\nb = 1.R\"(x\n// y\n)\";\n", "cmccmc"},
    {"a lone carriage return ends a comment and a string", kC, false,
     "// a\rint x;\ns = \"a\r/* b\n c */\n", "ccm"},
    {"C++: a lone carriage return", kCpp, false,
     "// a\rint x;\ns = \"a\r/* b\n c */\n", "ccm"},
    {"C#: a lone carriage return", kCs, false,
     "// a\rint x;\ns = \"a\r/* b\n c */\n", "ccm"},
    {"a splice joins one line end only", kC, false,
     "// c \\\r\r\nint x;\n", "mc"},
    {"no trigraphs", kC, false, "// a ?" "?/\nint x;\n", "mc"},
    {"C# directive text opens nothing", kCs, false,
     "#region a /* b\nclass A {}\n#endregion\n#pragma warning x /* y\n"
     "#error a @\"b\n#warning \"c\n#line 1 \"a /* b\nclass B {}\n",
     "cccccccc"},
    {"C# skipped section is not lexed", kCs, false,
     "#if false\n/* unclosed\n#endif\nclass A {}\n#if false\n@\"x\n#endif\n"
     "class B {}\n",
     "cmcccccc"},
    {"C# skipped section with --if0", kCs, true,
     "#if false\n/* unclosed\n#endif\nclass A {}\n#if false\n@\"x\n#endif\n"
     "class B {}\n",
     "cmcccmcc"},
    // --if0 finds a directive and its condition as the preprocessor does.
    {"#if 0 spliced into a true condition", kC, true,
     "#if 0 \\\n|| 1\na;\n#endif\n", "cccc"},
    {"#if 0 and a comment into a true condition", kC, true,
     "#if 0 /* x\n*/ || 1\na;\n#endif\n", "cccc"},
    {"#if 0 and a comment over lines", kC, true,
     "#if 0 /* x\n*/\na;\n#endif\n", "cemc"},
    {"#if 0 after a comment", kC, true, "/* c */ #if 0\na;\n#endif\n", "cmc"},
    {"#if 0 after a comment over lines", kC, true,
     "/* a\n */ #if 0\nb;\n#endif\n", "mcmc"},
    {"no directive after code and a comment over lines", kC, true,
     "k; /* x\n*/ #if 0\nb;\n#endif\n", "cccc"},
    {"#if 0 spliced after the hash", kCpp, true, "#\\\nif 0\na;\n#endif\n",
     "_cmc"},
    {"%:if 0", kC, true, "%:if 0\na;\n%:endif\nb;\n", "cmcc"},
    {"#endif after a comment", kC, true, "#if 0\na;\n/**/ #endif\nb;\n",
     "cmcc"},
    // Lines the SSE2 scan tells apart without the lexer, and their edges.
    {"division and path before a comment", kC, false,
     "x = a / b; /* c */\n#include <a/b.h> // d\n/ //\n", "cce"},
    {"tab between stars in a block comment", kC, false, "/*\n *\t*\n */\n",
     "eme"},
    {"a directive after long indentation", kC, true,
     std::string(20, ' ') + "#if 0\na;\n#endif\n" + std::string(20, ' ') +
         "-- x\n",
     "cmcc"},
    {"raw prefix and quote either side of a step", kCpp, false,
     std::string(61, ' ') + "a=R\"(\n// x\n)\";\n", "ccc"},
    {"quote after R closing a string", kCpp, false,
     "s = \"R\"; t = R\"(\n// x\n)\";\n", "ccc"},
    {"verbatim prefix either side of a step", kCs, false,
     std::string(62, ' ') + "a=@\"\n// x\n\";\n", "ccc"},
    {"comment closed, then a splice", kC, false, "/* a\n*/ \\\nb;\n", "mec"},
    {"comment opened after decoration", kC, false, "-- /* a\n*/\n", "me"},

};

// Every scan LexBufferedPiece may take, byte by byte and with SSE2 where
// the processor has it, gives the same kinds.
TEST(ExactLexerTest, KindsOfEveryLine) {
  for (const Case& c : kCases) {
    for (LexScan scan : {LexScan::kBytes, LexScan::kSse2}) {
      const Lexed lexed = Lex(c.file, c.language, c.if0, 4096, scan);
      const int scanned = static_cast<int>(scan);
      // EXPECT rather than ASSERT, here and in the other loops, so one failing row does not hide
      // the rows after it.
      EXPECT_EQ(lexed.letters, c.kinds) << c.name << ", scan " << scanned;
      EXPECT_TRUE(lexed.countsMatch) << c.name << ", scan " << scanned;
      EXPECT_TRUE(lexed.sameUnbuffered) << c.name << ", scan " << scanned;
    }
  }
}

// The kinds must not depend on where the reads cut the text.
TEST(ExactLexerTest, SameKindsWhateverTheBlocks) {
  for (const Case& c : kCases) {
    // Blocks of one byte put a read boundary between every two bytes, so also inside openers,
    // splices and raw string delimiters. The expected letters stay the same even for the long
    // lines, so the reader must cut its pieces by line length and not by block.
    for (std::size_t blockSize : {1, 3, 17}) {
      EXPECT_EQ(Lex(c.file, c.language, c.if0, blockSize).letters, c.kinds)
          << c.name << ", blocks of " << blockSize;
    }
  }
}

// The kinds of whole lines, from pieces handed straight to LexPiece: each
// line whole, but line `cutLine`, which is handed over in two pieces cut
// at `cut`. A line's kind is the strongest of its pieces' (code, comment,
// empty comment, empty), which is the kind of the whole line.
std::string LexLines(const std::string& file, LexLanguage language, bool if0,
                     std::size_t cutLine, std::size_t cut) {
  ExactLexer lexer;
  StartExactLexer(lexer, language, if0);
  LineCounts counts;
  std::string letters;
  std::size_t at = 0;
  for (std::size_t line = 0; at < file.size(); ++line) {
    std::size_t end = file.find('\n', at);
    const bool endsLine = end != std::string::npos;
    if (!endsLine) end = file.size();
    std::string text = file.substr(at, end - at);
    // Only one carriage return belongs to the line end. In the row with a backslash and "\r\r\n"
    // one is removed here and the other stays in the text, where the splice uses it up; the
    // newline then ends the comment, and the next line is code.
    if (endsLine && !text.empty() && text.back() == '\r') text.pop_back();
    // Steps over the newline. Without one, `end` is the file's size, so `at` goes one past it and
    // the loop stops.
    at = end + 1;
    std::vector<std::string> pieces = {text};
    // `cut` may be at most the length of the text, or substr throws. A `cutLine` of npos matches
    // no line, which leaves every line whole.
    if (line == cutLine) pieces = {text.substr(0, cut), text.substr(cut)};
    LineKind strongest = LineKind::kEmpty;
    for (std::size_t n = 0; n < pieces.size(); ++n) {
      const std::vector<char> copy(pieces[n].begin(), pieces[n].end());
      // Only the last piece may end the line. If the first one did, a line comment or an open
      // string would stop at the cut and the rest would be lexed as a new line.
      const LineKind kind =
          LexPiece(lexer, copy.data(), copy.size(),
                   endsLine && n + 1 == pieces.size(), counts);
      strongest = std::min(strongest, kind);  // kCode is the strongest
    }
    letters += Letter(strongest);
  }
  return letters;
}

// A long line is handed over in pieces, and the lexer must give the same
// kinds wherever they are cut: inside an opener, a closer, a prefix, a
// splice, a directive's name. Every C and C++ case, cut at every byte
// (but inside a UTF-8 sequence). C# lines are handed over whole.
// Every piece is trimmed on its own, as the reader trims them, so a cut
// beside a tab, which is content inside a comment, is not made.
TEST(ExactLexerTest, SameKindsWhereverALineIsCut) {
  for (const Case& c : kCases) {
    // LexLines gives one letter a line, while the rows with lines of over 2000 bytes expect one
    // for each of the reader's pieces, so they could not match. The limit also bounds the work, as
    // every cut lexes the whole file again.
    if (c.language == kCs || c.file.size() > 600) continue;
    // The uncut result is the reference for all cuts. It is compared with the table once, so a row
    // that is wrong even uncut is reported once and not again for every cut.
    const std::string whole =
        LexLines(c.file, c.language, c.if0, std::string::npos, 0);
    EXPECT_EQ(whole, c.kinds) << c.name;
    std::size_t lineStart = 0;
    // Steps through the lines by the same rule as LexLines, so `line` means the same line in both.
    for (std::size_t line = 0; lineStart < c.file.size(); ++line) {
      std::size_t end = c.file.find('\n', lineStart);
      if (end == std::string::npos) end = c.file.size();
      // Starts at 1 and stops before the line's length, so there is a byte on either side of the
      // cut. Lines of no or one byte get no cut.
      for (std::size_t cut = 1; cut < end - lineStart; ++cut) {
        // Each piece loses the whitespace at its ends, which a tab inside
        // a comment is not: no cut beside one.
        const std::string_view around(c.file.data() + lineStart + cut - 1, 2);
        // A byte of the form 10xxxxxx continues a UTF-8 sequence, so a cut before it would split a
        // character. In the row with C2 A0, the cut before A0 is skipped, as A0 masked with C0 is
        // 80, while the cut before C2 is made.
        if ((static_cast<unsigned char>(around[1]) & 0xC0) == 0x80 ||
            around.find_first_of("\t\v\f\r") != std::string_view::npos) {
          continue;
        }
        EXPECT_EQ(LexLines(c.file, c.language, c.if0, line, cut), whole)
            << c.name << ", line " << line + 1 << " cut at " << cut;
      }
      lineStart = end + 1;
    }
  }
}

// A file that ends inside a construct leaves nothing behind for the next.
TEST(ExactLexerTest, StartForgetsThePreviousFile) {
  const struct {
    const char* name;
    LexLanguage language;
    const char* first;
  } kOpenAtEnd[] = {
      {"block comment", kC, "/* open"},
      {"raw string", kCpp, "s = R\"x(open"},
      {"spliced line comment", kC, "// open \\"},
      {"#if 0 group", kC, "#if 0\n"},
      {"C# hole", kCs, "s = $@\"{ f("},
      {"C# raw string", kCs, "s = \"\"\"\n"},
  };
  for (const auto& c : kOpenAtEnd) {
    ExactLexer lexer;
    LineCounts counts;
    // The option is on for every row, since the "#if 0" row leaves no open group without it.
    StartExactLexer(lexer, c.language, true);
    const std::string first = c.first;
    LexPiece(lexer, first.data(), first.size(), true, counts);
    // The call under test: the same lexer is started again while its construct is still open. Had
    // the block comment survived, the "x" below would count as comment and not as code.
    StartExactLexer(lexer, c.language, true);
    EXPECT_EQ(LexPiece(lexer, "x", 1, true, counts), LineKind::kCode)
        << c.name;
  }
}

TEST(ExactLexerTest, HolesDeeperThanTheBoundStayStrings) {
  std::string line = "s = ";
  // Each round opens an interpolated string and a hole in it, so two rounds give $"{$"{ and the
  // loop below closes them with }"}". The count is taken from the bound, so the line stays four
  // levels past it if the bound changes.
  for (std::size_t i = 0; i < kMaxHoleDepth + 4; ++i) line += "$\"{";
  line += "x";
  for (std::size_t i = 0; i < kMaxHoleDepth + 4; ++i) line += "}\"";
  line += "; // c\n// d\n";
  // The second letter is the telling one: "// d" is a comment only if nothing opened on the first
  // line is still open.
  EXPECT_EQ(Lex(line, kCs, false).letters, "cm");
}

TEST(ExactLexerTest, LanguageOfFileNames) {
  // The rows fix the rule: the last extension of the file name decides, in either case, and
  // neither a dot in a directory nor an earlier extension counts. Headers and names without an
  // extension are taken as C++.
  const struct {
    const char* name;
    LexLanguage language;
  } kNames[] = {
      {"a.c", kC},     {"dir.cs/a.c", kC},  {"a.h", kCpp},   {"a.cpp", kCpp},
      {"a.hxx", kCpp}, {"a.cs", kCs},       {"A.CS", kCs},   {"noext", kCpp},
      {"a.cc", kCpp},  {"a.c.bak.cs", kCs}, {"A.C", kC},     {"a.cs.h", kCpp},
  };
  for (const auto& n : kNames) {
    EXPECT_EQ(LexLanguageForName(n.name), n.language) << n.name;
  }
}

TEST(ExplainTest, LinesAsGrepAndDiffTakeThem) {
  // The kind is padded to 13 characters, the length of "empty comment", so the bars line up. The
  // text follows unchanged with its leading spaces, and an empty line keeps the space after the
  // bar.
  const struct {
    LineKind kind;
    const char* text;
    const char* expected;
  } kLines[] = {
      {LineKind::kCode, "  int x;", "a/b.c:7: code          |   int x;\n"},
      {LineKind::kComment, " * x", "a/b.c:7: comment       |  * x\n"},
      {LineKind::kEmptyComment, "/**/", "a/b.c:7: empty comment | /**/\n"},
      {LineKind::kEmpty, "", "a/b.c:7: empty         | \n"},
  };
  for (const auto& l : kLines) {
    EXPECT_EQ(FormatExplainLine("a/b.c", 7, l.kind, l.text), l.expected)
        << LineKindName(l.kind);
  }
}

// Checks that KindFromCounts can tell from the counters alone what ClassifyLine made of a line.
// The two rows with empty text differ only in `inBlock`, which turns an empty line into an empty
// comment.
TEST(ExplainTest, KindOfTheDefaultClassifier) {
  const struct {
    const char* line;
    int inBlock;
    LineKind kind;
  } kLines[] = {
      {"x;", 0, LineKind::kCode},
      {"// a", 0, LineKind::kComment},
      {"", 1, LineKind::kEmptyComment},
      {"", 0, LineKind::kEmpty},
  };
  for (const auto& l : kLines) {
    LineCounts counts;
    // Starts away from zero, so the kind has to come from the difference between the two counts
    // and not from the totals.
    counts.lines = 5;
    const LineCounts before = counts;
    int inBlock = l.inBlock;
    ClassifyLine(l.line, inBlock, counts);
    EXPECT_EQ(KindFromCounts(before, counts), l.kind) << l.line;
  }
}

}  // namespace
