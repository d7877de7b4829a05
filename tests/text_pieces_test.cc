#include "walk/text_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "count/line_counts.h"
#include "count/piece_counter.h"
#include "same_counts.h"

namespace {

// Hands `bytes` to a reader made for blocks of `blockSize`, `chunk` bytes
// at a time (fewer where the room is short), as a file read would.
template <typename OnPiece>
void Feed(const std::string& bytes, std::size_t chunk, std::size_t blockSize,
          TextPieces& pieces, OnPiece&& onPiece) {
  StartTextPieces(pieces, blockSize);
  std::size_t at = 0;
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    const std::size_t count = std::min({chunk, room, bytes.size() - at});
    bytes.copy(block, count, at);
    at += count;
    more = TakeBlock(pieces, count, onPiece);
  }
}

// Each piece as its text, then "\n" when the piece ends its line.
std::vector<std::string> Split(const std::string& bytes, std::size_t chunk,
                               std::size_t blockSize = 4096) {
  TextPieces pieces;
  std::vector<std::string> out;
  Feed(bytes, chunk, blockSize, pieces,
       [&out](const char* text, std::size_t length, bool endsLine) {
         out.emplace_back(text, length);
         if (endsLine) out.back().push_back('\n');
       });
  return out;
}

std::string Repeat(std::size_t count, char c = 'a') {
  return std::string(count, c);
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> pieces;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"one line", "a\n", {"a\n"}},
      {"no final line feed", "a\nb", {"a\n", "b"}},
      {"cr lf", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"lone cr stays", "a\rb\n", {"a\rb\n"}},
      {"cr at the end stays", "a\r", {"a\r"}},
      {"only the cr before lf goes", "a\r\r\n", {"a\r\n"}},
      {"0x1A ends the text", std::string("ab\x1A" "cd\n"), {"ab"}},
      {"0x1A after cr", std::string("a\r\x1A\n"), {"a\r"}},
      {"nul cuts the piece", std::string("a\0b\nc\n", 6), {"a\n", "c\n"}},
      {"nul at the start", std::string("\0\n", 2), {"\n"}},
      {"byte order mark dropped", "\xEF\xBB\xBFx\n", {"x\n"}},
      {"byte order mark only at start", "x\xEF\xBB\xBF\n", {"x\xEF\xBB\xBF\n"}},
      {"partial byte order mark", "\xEF\xBB", {"\xEF\xBB"}},
      {"2046 bytes", Repeat(2046) + "\n", {Repeat(2046) + "\n"}},
      {"2046 bytes cr lf", Repeat(2046) + "\r\n", {Repeat(2046) + "\n"}},
      {"2047 bytes", Repeat(2047) + "\n", {Repeat(2047), "\n"}},
      {"2047 bytes cr lf", Repeat(2047) + "\r\n", {Repeat(2047), "\n"}},
      {"2048 bytes", Repeat(2048) + "\n", {Repeat(2047), "a\n"}},
      {"2046 bytes cr cr lf", Repeat(2046) + "\r\r\n",
       {Repeat(2046) + "\r", "\n"}},
      {"5000 bytes", Repeat(5000) + "\n",
       {Repeat(2047), Repeat(2047), Repeat(906) + "\n"}},
      {"4094 bytes without line feed", Repeat(4094),
       {Repeat(2047), Repeat(2047)}},
      {"nul in a second piece", Repeat(2047) + std::string("\0b\n", 3),
       {Repeat(2047), "\n"}},
      {"nul ends a long line's text", Repeat(10) + std::string(1, '\0') +
           Repeat(3000) + "\nb\n",
       {Repeat(10), "\n", "b\n"}},
  };
  return cases;
}

TEST(TextPiecesTest, SplitsAsATextModeLineRead) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Split(c.bytes, c.bytes.size() + 1), c.pieces) << c.name;
  }
}

// However the bytes arrive, the pieces are the same: a cr lf pair, a 0x1A, a
// nul or a 2047-byte piece may straddle two blocks.
TEST(TextPiecesTest, BlockBoundariesChangeNothing) {
  for (const Case& c : Cases()) {
    for (std::size_t chunk : {1, 2, 3, 7, 2047, 2048, 2049}) {
      EXPECT_EQ(Split(c.bytes, chunk), c.pieces)
          << c.name << ", blocks of " << chunk;
    }
  }
}

// UTF-16 and UTF-32 text with a byte order mark becomes UTF-8: the mark
// says the encoding, units become characters, and what is no character
// becomes U+FFFD.
TEST(TextPiecesTest, WideTextBecomesUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string bytes;  // the mark first
    TextEncoding encoding;
    std::string utf8;
    std::size_t heldBack;  // input left for more to come, when not ended
  } kCases[] = {
      {"UTF-16LE", std::string("\xFF\xFE" "a\0\xE9\0\n\0", 8),
       TextEncoding::kUtf16Le, "a\xC3\xA9\n", 0},
      {"UTF-16BE", std::string("\xFE\xFF\0a\x20\xAC", 6),
       TextEncoding::kUtf16Be, "a\xE2\x82\xAC", 0},
      {"surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6),
       TextEncoding::kUtf16Le, "\xF0\x9F\x98\x80", 0},
      {"first half of a pair at the end", std::string("\xFF\xFE" "a\0\x3D\xD8", 6),
       TextEncoding::kUtf16Le, "a" + kReplacement, 2},
      {"second half alone", std::string("\xFF\xFE\x00\xDE" "b\0", 6),
       TextEncoding::kUtf16Le, kReplacement + "b", 0},
      {"half pair before another unit", std::string("\xFF\xFE\x3D\xD8" "c\0", 6),
       TextEncoding::kUtf16Le, kReplacement + "c", 0},
      {"odd byte at the end", std::string("\xFF\xFE" "a\0b", 5),
       TextEncoding::kUtf16Le, "a" + kReplacement, 1},
      {"UTF-32LE", std::string("\xFF\xFE\0\0" "a\0\0\0\x00\xF6\x01\0", 12),
       TextEncoding::kUtf32Le, "a\xF0\x9F\x98\x80", 0},
      {"UTF-32BE", std::string("\0\0\xFE\xFF\0\0\0a", 8),
       TextEncoding::kUtf32Be, "a", 0},
      {"UTF-32 past the last character", std::string("\0\0\xFE\xFF\0\x11\0\0", 8),
       TextEncoding::kUtf32Be, kReplacement, 0},
      {"no mark", std::string("a\0b\0", 4), TextEncoding::kBytes, "", 0},
      {"UTF-8 mark is no wide mark", "\xEF\xBB\xBF" "a", TextEncoding::kBytes,
       "", 0},
  };
  for (const auto& c : kCases) {
    std::size_t mark = 0;
    const TextEncoding encoding =
        EncodingOfMark(c.bytes.data(), c.bytes.size(), &mark);
    EXPECT_EQ(encoding, c.encoding) << c.name;
    if (encoding == TextEncoding::kBytes) continue;
    const std::string text = c.bytes.substr(mark);
    std::string out(Utf8Room(encoding, text.size()), '\0');
    std::size_t used = 0;
    out.resize(TranscodeToUtf8(encoding, text.data(), text.size(), &out[0],
                               &used, true));
    EXPECT_EQ(out, c.utf8) << c.name;
    EXPECT_EQ(used, text.size()) << c.name;
    TranscodeToUtf8(encoding, text.data(), text.size(), &out[0], &used,
                    false);
    EXPECT_EQ(text.size() - used, c.heldBack) << c.name << ", not ended";
  }
}

TEST(TextPiecesTest, SmallBlocksStillTakeLongLines) {
  // A block smaller than a piece: the carried-over text must still fit.
  const std::string bytes = Repeat(3000) + "\r\n" + Repeat(10) + "\n";
  const std::vector<std::string> expected = {Repeat(2047),
                                             Repeat(953) + "\n",
                                             Repeat(10) + "\n"};
  EXPECT_EQ(Split(bytes, 100, 64), expected);
}

}  // namespace

namespace {

struct TrimCase {
  const char* name;
  std::string piece;
  std::string line;
};

TEST(TrimPieceTest, DropsWhitespaceAtBothEndsOnly) {
  const TrimCase cases[] = {
      {"empty", "", ""},
      {"only whitespace", " \t\n\v\f\r", ""},
      {"both ends", "\t x \r", "x"},
      {"inside stays", "a \t b", "a \t b"},
      {"bytes above 0x7F stay", "\xA0x\x85", "\xA0x\x85"},
      {"file and group separators stay", "\x1Cx\x1F", "\x1Cx\x1F"},
      {"0x08 and 0x0E stay", "\x08x\x0E", "\x08x\x0E"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(TrimPiece(c.piece.data(), c.piece.size()), c.line) << c.name;
  }
}

}  // namespace

namespace {

// CountPiece answers the common shapes of line from masks of the bytes and
// reads past the piece's end into the reader's buffer; any slip there shows
// up as a disagreement with trimming and ClassifyLine. The files are lines
// of random length (some past the 64 bytes the shortcut looks at) made of
// indentation, the decoration bytes lines open with, markers, content and
// stray whitespace, in code and inside block comments.
TEST(CountPieceTest, AgreesWithTrimAndClassifyLineOnRandomFiles) {
  const std::string alphabet = "\t  **#@.-/\"\\\rax;\v\xA7_";
  std::mt19937 random(20261224);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 90);
  std::uniform_int_distribution<int> blockSize(1, 300);
  TextPieces pieces;
  for (int file = 0; file < 400; ++file) {
    std::string bytes;
    for (int line = 0; line < 200; ++line) {
      for (int n = length(random); n > 0; --n) bytes += alphabet[pick(random)];
      bytes += '\n';
    }
    const auto block = static_cast<std::size_t>(blockSize(random));
    LineCounts viaPiece;
    LineCounts viaLine;
    int pieceFlag = 0;
    int lineFlag = 0;
    Feed(bytes, block, block, pieces,
         [&](const char* text, std::size_t size, bool) {
           if (::testing::Test::HasFatalFailure()) return;
           const std::string copy(TrimPiece(text, size));
           CountPiece(text, size, pieceFlag, viaPiece);
           ClassifyLine(copy, lineFlag, viaLine);
           ASSERT_EQ(pieceFlag, lineFlag) << "line: " << copy;
           ASSERT_TRUE(SameLineCounts(viaPiece, viaLine)) << "line: " << copy;
         });
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
