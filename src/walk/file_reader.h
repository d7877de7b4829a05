// The reader's side of counting a file: what happens to each piece of text
// that TakeBlock hands over, and counting an open file. The reader prints
// nothing: its errors go back to the caller as values.
#ifndef TALLIM_WALK_FILE_READER_H_
#define TALLIM_WALK_FILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "count/exact_lexer.h"
#include "count/line_counts.h"
#include "platform/platform.h"
#include "walk/text_pieces.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Large reads keep the system-call count low; 256 KiB is where larger blocks
// stop paying on the trees we measure, and it keeps memory flat.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;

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

// The longest piece that CountPlainPiece looks at.
inline constexpr std::size_t kPlainPieceBytes = 64;
static_assert(kPlainPieceBytes + 16 <= kPieceReadAhead,
              "the scan of a plain piece reads up to 16 bytes past it");

// Counts a piece of one of the shapes most lines have and returns true;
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
// TakeBlock's loop. `text` must be readable for kPieceReadAhead bytes, as
// TakeBlock's pieces are.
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
};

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

// How much of a line `--explain` shows: a longer line's text is cut there,
// so that memory stays flat whatever the file holds.
inline constexpr std::size_t kExplainTextBytes = 1024 * 1024;

// How a file's pieces are classified, and who sees each one.
struct CountMode {
  // Comments and literals found as the language's lexer finds them, for
  // the language of `name`; else the default classifier.
  bool exact = false;
  bool if0 = false;
  // When set, called with each piece's explain line ("<path>:<n>: <kind> |
  // <text>\n"), in order.
  void (*explain)(void* context, const std::string& line) = nullptr;
  void* explainContext = nullptr;
  // When set, called with the kind of each line, in order (what --diff
  // sorts the lines git says changed by).
  void (*lineKind)(void* context, LineKind kind) = nullptr;
  void* lineKindContext = nullptr;
  // Files whose first lines say they are generated are left out; the
  // markers given beside the fixed ones, or null for none. The vector must
  // outlive the count.
  bool skipGenerated = false;
  const std::vector<std::string>* generatedMarkers = nullptr;
};

// Counts the lines of the open regular file `file`, `size` bytes long when
// it was opened, into `counts`, and closes it. True when it was read to its
// end; false when a read failed, with the reason in `error`, or when the
// file was left out, with the reason in `skipped`. `path` and `name` are the
// file's, for the exact lexer's language and explain lines.
bool CountOpenFile(platform::FileHandle file, std::uint64_t size,
                   const CountMode& mode, const std::string& path,
                   const std::string& name, LineCounts& counts,
                   std::string* error, std::string* skipped);

// Bytes to count that come from elsewhere than an open file: a blob that
// git writes down a pipe. `read` returns how many bytes it put in `buffer`
// (at most `size`), 0 at the end, or -1 with `error` set; `close` is called
// once, whether or not everything was read.
struct ByteStream {
  std::ptrdiff_t (*read)(void* context, char* buffer, std::size_t size,
                         std::string* error);
  void (*close)(void* context);
  void* context;
};

// CountOpenFile over `file`, which holds `size` bytes (0: read to its end).
bool CountStream(const ByteStream& file, std::uint64_t size,
                 const CountMode& mode, const std::string& path,
                 const std::string& name, LineCounts& counts,
                 std::string* error, std::string* skipped);

#endif  // TALLIM_WALK_FILE_READER_H_
