// The default classifier over the pieces the reader hands over: a piece as
// the classifier takes it (TrimPiece), the fast path for the shapes most
// lines have (CountPlainPiece), and lines that come in several pieces
// (PieceCounter). The pieces are those of walk/text_pieces.h, whose buffer
// lets a piece be read kPlainPieceReadAhead bytes from its start.
#ifndef TALLIM_COUNT_PIECE_COUNTER_H_
#define TALLIM_COUNT_PIECE_COUNTER_H_

#include <cstddef>
#include <string_view>

#include "count/line_counts.h"
#include "count/plain_lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A piece as the classifier takes it: without the whitespace at either end,
// which is the bytes 0x09 to 0x0D and the space. No byte of 0x80 or above is
// whitespace, whatever the locale says. The end goes first, then the start.
inline std::string_view TrimPiece(const char* text, std::size_t length) {
  auto isSpace = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
  };
  while (length > 0 && isSpace(text[length - 1])) --length;
  std::size_t first = 0;
  while (first < length && isSpace(text[first])) ++first;
  return std::string_view(text + first, length - first);
}

// The longest piece that CountPlainPiece looks at.
inline constexpr std::size_t kPlainPieceBytes = 64;

// How far from a piece's start CountPlainPiece reads: its 64 bytes in 16-byte
// steps, each step in a block comment also looked at one byte on.
inline constexpr std::size_t kPlainPieceReadAhead = kPlainPieceBytes + 16;

#if defined(__SSE2__)
// The bytes 0x09 to 0x0D and the space, which TrimPiece drops at the ends.
inline __m128i MatchLineSpaces(__m128i chunk) {
  // 0x09 to 0x0D: the byte less 9 is at most 4, unsigned.
  const __m128i low = _mm_sub_epi8(chunk, _mm_set1_epi8(9));
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                      _mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')));
}

inline __m128i MatchByte(__m128i chunk, char c) {
  return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c));
}
// returns false, having counted nothing, for any other piece. The shapes,
// none of which changes the block-comment flag:
//  - in code, no '/', so that no comment opens, and the first byte past the
//    indentation and a few decoration bytes is content: code; or nothing
//    but whitespace: empty;
//  - in a block comment, no "*/", so that it stays open, and that first
//    byte is content: comment.
// A '"' changes nothing here: with no comment opening or closing, a string
// only matters to whether content follows, and it is content itself.
// The piece is looked at 64 bytes at a time, whatever its length, and its
// opening only in its first 16 bytes. ClassifyLine and TrimPiece take
// branches at every line that vary with its length and indentation, and
// their mispredictions were much of the time; these branches rarely vary.
// Any doubt goes to ClassifyLine, so a shape missed costs time, never a
// wrong count.
inline bool CountPlainPiece(const char* text, std::size_t length,
                            int inBlockComment, LineCounts& counts) {
  if (length > kPlainPieceBytes) return false;
  alignas(16) static constexpr char kIndexes[kPlainPieceBytes] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
      32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
      48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m128i size = _mm_set1_epi8(static_cast<char>(length));
  __m128i stops = _mm_setzero_si128();
  for (std::size_t i = 0; i < kPlainPieceBytes; i += 16) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i hits;
    if (inBlockComment == 0) {
      hits = MatchByte(chunk, '/');
    } else {
      // A '*' that is the piece's last byte counts as a stop too: that only
      // sends the piece to ClassifyLine.
      const __m128i after =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
      hits = _mm_and_si128(MatchByte(chunk, '*'), MatchByte(after, '/'));
    }
    const __m128i inPiece = _mm_cmpgt_epi8(
        size, _mm_load_si128(reinterpret_cast<const __m128i*>(kIndexes + i)));
    stops = _mm_or_si128(stops, _mm_and_si128(hits, inPiece));
  }
  if (_mm_movemask_epi8(stops) != 0) return false;

  // Past the indentation, the first byte that is not one of the decoration
  // bytes lines most often open with ("#define", " * @arg", ".field =").
  // Skipping decoration cannot hide content, so if that byte is content the
  // line has content.
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i spaces = MatchLineSpaces(head);
  const __m128i skipped = _mm_or_si128(
      _mm_or_si128(spaces,
                   _mm_or_si128(MatchByte(head, '*'), MatchByte(head, '#'))),
      _mm_or_si128(MatchByte(head, '@'), MatchByte(head, '.')));
  const unsigned inHead =
      (1u << (length < 16 ? length : 16)) - 1;  // the head's bytes in the piece
  const unsigned kept =
      ~static_cast<unsigned>(_mm_movemask_epi8(skipped)) & inHead;
  if (kept == 0) {
    // Whitespace alone, in code, is an empty line; the rest is left to
    // ClassifyLine: lines of decoration, lines longer than the head.
    const unsigned nonSpace =
        ~static_cast<unsigned>(_mm_movemask_epi8(spaces)) & inHead;
    if (inBlockComment != 0 || nonSpace != 0 || length > 16) return false;
    ++counts.lines;
    ++counts.emptyLines;
    return true;
  }
  if (!kContentBytes[static_cast<unsigned char>(text[__builtin_ctz(kept)])]) {
    return false;
  }
  ++counts.lines;
  ++(inBlockComment == 0 ? counts.codeLines : counts.commentLines);
  return true;
}
#else
inline bool CountPlainPiece(const char*, std::size_t, int, LineCounts&) {
  return false;
}
#endif

// Trims one piece and classifies what is left. Inline, so that it stays in
// the reader's loop over the pieces. `text` must be readable for
// kPlainPieceReadAhead bytes, as the reader's pieces are.
inline void CountPiece(const char* text, std::size_t length,
                       int& inBlockComment, LineCounts& counts) {
  if (CountPlainPiece(text, length, inBlockComment, counts)) return;
  ClassifyLine(TrimPiece(text, length), inBlockComment, counts);
}

// The default classifier over the pieces of a file: a line that comes in one
// piece, nearly every line, goes to CountPiece; a longer one is put back
// together by LinePieces, so that it is one line, of the kind of the whole.
struct PieceCounter {
  int inBlockComment = 0;
  bool inLine = false;  // pieces of a line not yet ended have come
  LinePieces line;
  // How CountWholeLines marks the lines it takes (kNone: it takes none, and
  // every line goes through CountLinePiece).
  PlainLinesScan scan = FastestPlainLinesScan();
};

// Counts whole lines at the front of the `size` bytes at `text` (see
// CountPlainLines), if a line starts there, and returns how many bytes they
// took.
inline std::size_t CountWholeLines(PieceCounter& counter, const char* text,
                                   std::size_t size, LineCounts& counts) {
  if (counter.inLine) return 0;
  return CountPlainLines(counter.scan, text, size, counter.inBlockComment,
                         counts);
}

// A piece of a line that comes in more than one. Not inline, so that the
// loop over the pieces keeps to the common case.
void CountLongLinePiece(PieceCounter& counter, const char* text,
                        std::size_t length, bool endsLine, LineCounts& counts);

inline void CountLinePiece(PieceCounter& counter, const char* text,
                           std::size_t length, bool endsLine,
                           LineCounts& counts) {
  if (endsLine && !counter.inLine) {
    CountPiece(text, length, counter.inBlockComment, counts);
  } else {
    CountLongLinePiece(counter, text, length, endsLine, counts);
  }
}

// Counts the last line of a file that does not end in a line feed.
inline void FinishPieceCounter(PieceCounter& counter, LineCounts& counts) {
  if (!counter.inLine) return;
  FinishLinePieces(counter.line, counter.inBlockComment, counts);
  counter.inLine = false;
}

#endif  // TALLIM_COUNT_PIECE_COUNTER_H_
