// Fuzzes the exact lexer behind the text-mode read. For any bytes, in any
// of the three languages, with or without `--if0`:
//  - every piece adds 1 to `lines` and to the counter of the kind returned;
//  - LexBufferedPiece, which reads past a piece where the reader's buffer
//    holds it, gives the kinds that LexPiece gives for a heap copy of
//    exactly the piece's size, so that AddressSanitizer sees any read past
//    a piece's end;
//  - the kinds are the same however the reads cut the file into blocks.
// A hang shows up as libFuzzer's timeout.
//
// Input: the first byte chooses the language (bits 0-1: C, C++, C#, C++),
// `--if0` (bit 2) and the block sizes (bits 3-7); the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "count/exact_lexer.h"
#include "count/line_counts.h"
#include "walk/text_pieces.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "exact lexer fuzzer: %s\n", what);
  std::abort();
}

struct Lexed {
  std::string kinds;  // one byte a piece
  LineCounts counts;
};

Lexed LexInBlocks(std::string_view file, LexLanguage language, bool if0,
                  std::size_t blockSize) {
  TextPieces pieces;
  StartTextPieces(pieces, blockSize);
  ExactLexer buffered;
  ExactLexer copied;
  StartExactLexer(buffered, language, if0);
  StartExactLexer(copied, language, if0);
  Lexed out;
  LineCounts copiedCounts;
  auto onPiece = [&](const char* text, std::size_t length, bool endsLine) {
    const LineCounts before = out.counts;
    const LineKind kind =
        LexBufferedPiece(buffered, text, length, endsLine, out.counts);
    Check(out.counts.lines == before.lines + 1, "a piece not counted once");
    Check(out.counts.codeLines + out.counts.commentLines +
                  out.counts.emptyLines + out.counts.emptyCommentLines ==
              out.counts.lines,
          "lines is not the sum of the four kinds");
    const std::int64_t* counter[] = {
        &out.counts.codeLines, &out.counts.commentLines,
        &out.counts.emptyCommentLines, &out.counts.emptyLines};
    const std::int64_t* was[] = {&before.codeLines, &before.commentLines,
                                 &before.emptyCommentLines,
                                 &before.emptyLines};
    const auto k = static_cast<std::size_t>(kind);
    Check(k < 4 && *counter[k] == *was[k] + 1,
          "the kind returned is not the kind counted");

    const std::unique_ptr<char[]> copy(new char[length == 0 ? 1 : length]);
    std::copy(text, text + length, copy.get());
    Check(LexPiece(copied, copy.get(), length, endsLine, copiedCounts) == kind,
          "LexBufferedPiece and LexPiece disagree");
    out.kinds.push_back(static_cast<char>('0' + k));
  };
  std::size_t at = 0;
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    const std::size_t count = std::min({room, blockSize, file.size() - at});
    file.copy(block, count, at);
    at += count;
    more = TakeBlock(pieces, count, onPiece);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static constexpr LexLanguage kLanguages[] = {
      LexLanguage::kC, LexLanguage::kCpp, LexLanguage::kCSharp,
      LexLanguage::kCpp};
  static constexpr std::size_t kBlocks[] = {1, 2, 3, 7, 16, 61, 2047, 2049};
  const LexLanguage language = kLanguages[data[0] & 3];
  const bool if0 = (data[0] & 4) != 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  const Lexed whole = LexInBlocks(file, language, if0, file.size() + 1);
  const Lexed cut = LexInBlocks(file, language, if0, kBlocks[data[0] >> 5]);
  Check(whole.kinds == cut.kinds, "the kinds depend on the blocks");
  return 0;
}
