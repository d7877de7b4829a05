// Turns the raw bytes of a file, given in blocks of any size, into the pieces
// of its lines, so that the counts are the same on every system:
//  - a carriage return directly before a line feed is dropped; a lone one
//    stays;
//  - a byte 0x1A ends the text;
//  - a piece ends after a line feed or at 2047 bytes, whichever comes first:
//    a longer line comes in several pieces, the last of which ends it, and
//    whoever takes them puts the line back together (a line is one line
//    however long);
//  - a NUL ends its line's text: the rest of the line comes as empty pieces;
//  - a UTF-8 byte order mark at the very start is not text.
// Up to the line limit the pieces are those a Windows text-mode line read
// (`fgets` into 2048 bytes) returns. Memory stays at one block plus one
// piece whatever the file holds.
//
// A file that starts with a UTF-16 or UTF-32 byte order mark is turned into
// UTF-8 first (TranscodeToUtf8), so that its characters are counted as
// they are rather than its bytes, every other one of which is a NUL.
#ifndef TALLIM_WALK_TEXT_PIECES_H_
#define TALLIM_WALK_TEXT_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr std::size_t kLineBufferSize = 2048;
inline constexpr std::size_t kMaxPieceBytes = kLineBufferSize - 1;

// The buffer keeps this much room past the last byte it holds, so that the
// search for a line's end, and whoever takes a piece, may read this many
// bytes from where the piece starts, whatever its length, in whole SIMD
// steps. The bytes past a piece's end are other text or stale, and must be
// ignored.
inline constexpr std::size_t kPieceReadAhead = 80;

struct TextPieces {
  std::vector<char> buffer;  // bytes not yet handed over, then free room
  std::size_t held = 0;      // bytes at the front of `buffer` still to split
  bool bomChecked = false;
  bool ended = false;  // the end of the file or a 0x1A has been seen
  bool lineCut = false;  // a NUL has ended the text of the current line
};

// The first line feed among the `size` bytes at `text`, or null. Lines are
// short, so the call into memchr for each one costs more than the search;
// with SSE2 the search is done here, 64 bytes to a step so that most lines
// take one step and the branch out of the loop is rarely mispredicted. The
// steps read up to 63 bytes past `text + size`, which must be readable, as
// the room past TakeBlock's text is (kPieceReadAhead).
inline const char* FindLineFeed(const char* text, std::size_t size) {
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (std::size_t i = 0; i < size; i += 64) {
    std::uint64_t mask = 0;
    for (int j = 0; j < 4; ++j) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 16 * j));
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed))))
              << (16 * j);
    }
    if (size - i < 64) mask &= (std::uint64_t{1} << (size - i)) - 1;
    if (mask != 0) return text + i + __builtin_ctzll(mask);
  }
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(text, '\n', size));
#endif
}

// Makes `pieces` ready for a new file, reading in blocks of `blockSize`.
inline void StartTextPieces(TextPieces& pieces, std::size_t blockSize) {
  // A carried-over partial piece is always shorter than kLineBufferSize, so
  // this much room always leaves a whole block free, and the read-ahead
  // past it.
  const std::size_t capacity = blockSize + kLineBufferSize + kPieceReadAhead;
  if (pieces.buffer.size() != capacity) pieces.buffer.assign(capacity, '\0');
  pieces.held = 0;
  pieces.bomChecked = false;
  pieces.ended = false;
  pieces.lineCut = false;
}

// Where the next bytes of the file go, and how many fit.
inline char* NextBlock(TextPieces& pieces, std::size_t* room) {
  *room = pieces.buffer.size() - kPieceReadAhead - pieces.held;
  return pieces.buffer.data() + pieces.held;
}

// Takes `count` new bytes written at NextBlock (0 when the file has ended)
// and calls onPiece(text, length, endsLine) for every piece now complete.
// `text` excludes the line feed and the carriage return dropped before it and
// is empty from its line's first NUL on. Returns false once the text has ended; nothing
// more is to be read then.
//
// Before each piece, onLines(text, size) may take the pieces of many whole
// lines at once: the `size` bytes at `text`, readable kPieceReadAhead bytes
// on, hold no NUL, and `text` is where a piece starts (a line's, unless the
// last piece given was cut at kMaxPieceBytes). It returns how many bytes
// it took, all of them whole lines, each with its line feed, and counts
// them as onPiece would count their pieces (a line longer than a piece is
// still one line); 0 leaves the next piece to onPiece.
template <typename OnPiece, typename OnLines>
bool TakeBlock(TextPieces& pieces, std::size_t count, OnPiece&& onPiece,
               OnLines&& onLines) {
  char* const data = pieces.buffer.data();
  if (count == 0) {
    pieces.ended = true;
  } else if (const void* eof = std::memchr(data + pieces.held, 0x1A, count)) {
    count = static_cast<std::size_t>(static_cast<const char*>(eof) -
                                     (data + pieces.held));
    pieces.ended = true;
  }
  pieces.held += count;

  std::size_t start = 0;
  if (!pieces.bomChecked) {
    if (pieces.held < 3 && !pieces.ended) return true;
    pieces.bomChecked = true;
    if (pieces.held >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
      start = 3;
    }
  }

  // Where the next NUL is, searched once for the whole held text rather than
  // once per piece: most files have none.
  const char* const end = data + pieces.held;
  const char* nul = static_cast<const char*>(
      std::memchr(data + start, '\0', pieces.held - start));

  for (;;) {
    if (!pieces.lineCut) {
      const std::size_t clean =
          nul != nullptr ? static_cast<std::size_t>(nul - (data + start))
                         : pieces.held - start;
      start += onLines(data + start, clean);
    }
    const char* const text = data + start;
    const std::size_t available = pieces.held - start;
    if (available == 0) break;
    const std::size_t window =
        available < kLineBufferSize ? available : kLineBufferSize;
    const char* lineFeed = FindLineFeed(text, window);
    std::size_t length;
    std::size_t advance;
    bool endsLine = false;
    if (lineFeed != nullptr) {
      const auto at = static_cast<std::size_t>(lineFeed - text);
      // At 0 this looks at the line feed itself, which is no '\r': one load
      // and no branch, which would often be mispredicted (empty lines).
      const std::size_t dropped = text[at - (at > 0 ? 1 : 0)] == '\r' ? 1 : 0;
      if (at + 1 - dropped <= kMaxPieceBytes) {
        length = at - dropped;
        advance = at + 1;
        endsLine = true;
      } else {
        length = advance = kMaxPieceBytes;
      }
    } else if (available > kMaxPieceBytes) {
      length = advance = kMaxPieceBytes;
    } else if (pieces.ended) {
      length = advance = available;
    } else {
      break;  // the rest of this piece is in the next block
    }
    if (pieces.lineCut) {
      length = 0;
    } else if (nul != nullptr && nul < text + length) {
      length = static_cast<std::size_t>(nul - text);
      pieces.lineCut = true;
    }
    if (nul != nullptr && nul < text + advance) {
      nul = static_cast<const char*>(
          std::memchr(text + advance, '\0',
                      static_cast<std::size_t>(end - (text + advance))));
    }
    onPiece(text, length, endsLine);
    if (endsLine) pieces.lineCut = false;
    start += advance;
  }

  if (pieces.ended) {
    pieces.held = 0;
    pieces.lineCut = false;
    return false;
  }
  std::memmove(data, data + start, pieces.held - start);
  pieces.held -= start;
  return true;
}

// TakeBlock with every piece given to onPiece, one at a time.
template <typename OnPiece>
bool TakeBlock(TextPieces& pieces, std::size_t count, OnPiece&& onPiece) {
  return TakeBlock(pieces, count, onPiece,
                   [](const char*, std::size_t) -> std::size_t { return 0; });
}

// How a file's text is encoded, from the byte order mark it starts with.
enum class TextEncoding : unsigned char {
  kBytes,  // no UTF-16 or UTF-32 mark: the bytes are the text
  kUtf16Le,
  kUtf16Be,
  kUtf32Le,
  kUtf32Be,
};

// The encoding that the first `size` bytes at `data` mark, and in
// `*markLength` the mark's length. FF FE 00 00 is taken for UTF-32, not for
// UTF-16 text that starts with a NUL.
inline TextEncoding EncodingOfMark(const char* data, std::size_t size,
                                   std::size_t* markLength) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  *markLength = 0;
  if (size >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
    *markLength = 4;
    return TextEncoding::kUtf32Le;
  }
  if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
    *markLength = 4;
    return TextEncoding::kUtf32Be;
  }
  if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    *markLength = 2;
    return TextEncoding::kUtf16Le;
  }
  if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    *markLength = 2;
    return TextEncoding::kUtf16Be;
  }
  return TextEncoding::kBytes;
}

// The most UTF-8 that TranscodeToUtf8 writes for `size` bytes of input:
// 3 bytes for a UTF-16 unit (4 for a pair of them), 4 for a UTF-32 one,
// and 3 for a unit cut short at the end.
inline std::size_t Utf8Room(TextEncoding encoding, std::size_t size) {
  return encoding == TextEncoding::kUtf16Le ||
                 encoding == TextEncoding::kUtf16Be
             ? (size + 1) / 2 * 3
             : (size + 3) / 4 * 4;
}

// Writes the UTF-8 of the code units at [in, in + size) to `out`, which has
// Utf8Room bytes of room, and returns how many it wrote. `*used` is the
// input taken: whole units, less the first half of a surrogate pair whose
// second half may come in the next input; with `ended`, which says no more
// input comes, all of it. A half pair, a unit cut short at the end and a
// UTF-32 value that is no character are each U+FFFD.
inline std::size_t TranscodeToUtf8(TextEncoding encoding, const char* in,
                                   std::size_t size, char* out,
                                   std::size_t* used, bool ended) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const bool wide32 = encoding == TextEncoding::kUtf32Le ||
                      encoding == TextEncoding::kUtf32Be;
  const bool big = encoding == TextEncoding::kUtf16Be ||
                   encoding == TextEncoding::kUtf32Be;
  const std::size_t unit = wide32 ? 4 : 2;
  auto read = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      value = (value << 8) | p[at + (big ? k : unit - 1 - k)];
    }
    return value;
  };
  auto put = [&](std::uint32_t c, std::size_t* n) {
    if (c < 0x80) {
      out[(*n)++] = static_cast<char>(c);
      return;
    }
    if (c < 0x800) {
      out[(*n)++] = static_cast<char>(0xC0 | (c >> 6));
    } else {
      if (c < 0x10000) {
        out[(*n)++] = static_cast<char>(0xE0 | (c >> 12));
      } else {
        out[(*n)++] = static_cast<char>(0xF0 | (c >> 18));
        out[(*n)++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      }
      out[(*n)++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out[(*n)++] = static_cast<char>(0x80 | (c & 0x3F));
  };
  std::size_t at = 0;
  std::size_t written = 0;
  while (size - at >= unit) {
    std::uint32_t c = read(at);
    std::size_t taken = unit;
    if (!wide32 && c >= 0xD800 && c <= 0xDBFF) {
      if (size - at < 4) {
        if (!ended) break;
        c = 0xFFFD;
      } else if (const std::uint32_t low = read(at + 2);
                 low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        taken = 4;
      } else {
        c = 0xFFFD;
      }
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      c = 0xFFFD;
    }
    put(c, &written);
    at += taken;
  }
  if (ended && at < size) {
    put(0xFFFD, &written);
    at = size;
  }
  *used = at;
  return written;
}

#endif  // TALLIM_WALK_TEXT_PIECES_H_
