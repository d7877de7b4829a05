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
#ifndef TALLIM_WALK_TEXT_PIECES_H_
#define TALLIM_WALK_TEXT_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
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
template <typename OnPiece>
bool TakeBlock(TextPieces& pieces, std::size_t count, OnPiece&& onPiece) {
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

#endif  // TALLIM_WALK_TEXT_PIECES_H_
