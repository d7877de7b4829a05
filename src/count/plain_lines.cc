#include "count/plain_lines.h"

#include <cstdint>

#include "count/piece_counter.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)

// The functions carry their target, so that the 32-bit program, built for
// any processor, runs them only where FastestPlainLinesScan found SSE2.

// A batch: the line feeds of kBatchWords steps of 64 bytes, and the marks
// of the lines that end there. Its last line that does not end in it starts
// the next batch.
constexpr std::size_t kBatchWords = 16;
constexpr std::size_t kBatchBytes = 64 * kBatchWords;

// The longest line taken here without ClassifyLine, its marks looked at in
// two steps of 64.
constexpr std::size_t kLongestMarked = 127;

struct Marks {
  // The '/' bytes, which may open a comment in code and close one in a
  // block comment. Two more steps, always without marks, for the windows of
  // the batch's last lines.
  std::uint64_t stops[kBatchWords + 2];
  // Past the indentation, the blanks and the two decoration bytes lines
  // most often open with ("#define", " * text"): every other byte.
  std::uint64_t kept[kBatchWords + 2];
  // Where each line feed is, from the batch's start, in order; four more
  // for the slots written past the last.
  std::uint16_t ends[kBatchBytes + 4];
  std::size_t endCount;
};

[[gnu::always_inline, gnu::target("sse2")]] inline std::uint64_t Bits(
    __m128i hits, int lane) {
  return static_cast<std::uint64_t>(
             static_cast<unsigned>(_mm_movemask_epi8(hits)))
         << (16 * lane);
}

[[gnu::always_inline, gnu::target("sse2")]] inline __m128i Match(__m128i chunk,
                                                                 char c) {
  return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c));
}

// The bytes 0x09 to 0x0D and the space, which TrimPiece drops at the ends.
[[gnu::always_inline, gnu::target("sse2")]] inline __m128i Blanks(
    __m128i chunk) {
  // 0x09 to 0x0D: the byte less 9 is at most 4, unsigned.
  const __m128i low = _mm_sub_epi8(chunk, _mm_set1_epi8(9));
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                      Match(chunk, ' '));
}

// Marks the first kBatchBytes of the `size` bytes at `text` (none past
// `size`), each step of 64 reading whole: up to 63 bytes past `size`.
[[gnu::target("sse2")]] void MarkBatch(const char* text, std::size_t size,
                                       Marks& marks) {
  const std::size_t steps = size / 64 + (size % 64 != 0 ? 1 : 0);
  std::uint64_t slash[kBatchWords + 1];
  std::size_t count = 0;
  // Every mark is written, those past `size` as none: a memset of the
  // batch first took a tenth of the time.
  for (std::size_t w = 0; w < kBatchWords + 1; ++w) {
    std::uint64_t lineFeed = 0;
    std::uint64_t slashes = 0;
    std::uint64_t skipped = 0;
    if (w < steps) {
      for (int lane = 0; lane < 4; ++lane) {
        const __m128i chunk = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(text + 64 * w + 16 * lane));
        lineFeed |= Bits(Match(chunk, '\n'), lane);
        slashes |= Bits(Match(chunk, '/'), lane);
        // The space and every byte below it: control bytes too, which are
        // content, so that a line with nothing else is looked at again.
        const __m128i low = _mm_cmpeq_epi8(
            _mm_min_epu8(chunk, _mm_set1_epi8(' ')), chunk);
        skipped |= Bits(_mm_or_si128(low, _mm_or_si128(Match(chunk, '*'),
                                                        Match(chunk, '#'))),
                        lane);
      }
    }
    slash[w] = slashes;
    if (w == kBatchWords) break;
    marks.kept[w] = ~skipped;
    if (size < 64 * (w + 1)) {
      // No line ends past `size`.
      lineFeed &= size <= 64 * w
                      ? 0
                      : (std::uint64_t{1} << (size - 64 * w)) - 1;
    }
    // The line feeds in order: four slots written whatever the step holds,
    // so that the common steps take no branch that varies with them.
    const auto at = static_cast<std::uint16_t>(64 * w);
    for (int k = 0; k < 4; ++k) {
      marks.ends[count] = static_cast<std::uint16_t>(
          at + __builtin_ctzll(lineFeed | (std::uint64_t{1} << 63)));
      count += lineFeed != 0 ? 1 : 0;
      lineFeed &= lineFeed - 1;
    }
    while (lineFeed != 0) {
      marks.ends[count++] =
          static_cast<std::uint16_t>(at + __builtin_ctzll(lineFeed));
      lineFeed &= lineFeed - 1;
    }
  }
  marks.endCount = count;
  for (std::size_t w = 0; w < kBatchWords; ++w) marks.stops[w] = slash[w];
  for (std::size_t w = kBatchWords; w < kBatchWords + 2; ++w) {
    marks.stops[w] = 0;
    marks.kept[w] = 0;
  }
}

// The 64 marks from bit `bit` of step `word` on.
inline std::uint64_t Window(const std::uint64_t* marks, std::size_t word,
                            unsigned bit) {
  return (marks[word] >> bit) | ((marks[word + 1] << 1) << (63 - bit));
}

// Whether the line of `length` bytes at `text` (at most 16), which holds
// only bytes up to the space and skipped decoration, holds content: a
// control byte other than 0x09 to 0x0D, or one of those between two bytes
// that are no blanks, which TrimPiece keeps and which are no decoration.
[[gnu::always_inline, gnu::target("sse2")]] inline bool LowBytesContent(
    const char* text, unsigned length) {
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const unsigned inLine = (1u << length) - 1;
  const unsigned blanks =
      static_cast<unsigned>(_mm_movemask_epi8(Blanks(head))) & inLine;
  const unsigned spaces =
      static_cast<unsigned>(_mm_movemask_epi8(Match(head, ' '))) & inLine;
  const unsigned low =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
          _mm_min_epu8(head, _mm_set1_epi8(' ')), head))) &
      inLine;
  const unsigned solid = ~blanks & inLine;
  // The bits strictly between the lowest and the highest solid byte.
  const unsigned lowest = solid & (0u - solid);
  const unsigned highest = solid == 0 ? 0 : 1u << (31 - __builtin_clz(solid));
  const unsigned between =
      (highest - (highest != 0 ? 1 : 0)) & (0u - (lowest << 1));
  return (low & ~blanks) != 0 || (blanks & ~spaces & between) != 0;
}

[[gnu::target("sse2")]] std::size_t CountPlainLinesSse2(
    const char* text, std::size_t size, int& inBlockComment,
    LineCounts& counts) {
  // By kind, added at the end; in registers, with the block-comment flag,
  // because an increment through memory at an index that varies, line after
  // line, made the lines wait for each other.
  std::int64_t code = 0;
  std::int64_t withContent = 0;  // code or comment text
  std::int64_t inBlock = 0;      // comment text or empty comment
  std::int64_t all = 0;
  int block = inBlockComment != 0 ? 1 : 0;
  Marks marks;
  std::size_t base = 0;  // of the batch, and of the line that starts it
  for (;;) {
    MarkBatch(text + base, size - base, marks);
    if (marks.endCount == 0) break;  // a line longer than a batch, or no end
    const char* const batch = text + base;
    std::size_t start = 0;  // of the next line, from the batch's start
    for (std::size_t i = 0; i < marks.endCount; ++i) {
      const std::size_t end = marks.ends[i];
      const char* const line = batch + start;
      const std::size_t word = start / 64;
      const auto bit = static_cast<unsigned>(start % 64);
      // At the line's start this looks at the line feed itself, no '\r'.
      const std::size_t length =
          end - start - (batch[end - (end != start ? 1 : 0)] == '\r' ? 1 : 0);
      start = end + 1;
      if (length <= kLongestMarked) {
        const std::uint64_t inFirst = length >= 64
                                          ? ~std::uint64_t{0}
                                          : (std::uint64_t{1} << length) - 1;
        const std::uint64_t inSecond =
            (std::uint64_t{1} << (length > 64 ? length - 64 : 0)) - 1;
        const std::uint64_t stops =
            (Window(marks.stops, word, bit) & inFirst) |
            (Window(marks.stops, word + 1, bit) & inSecond);
        const std::uint64_t kept = Window(marks.kept, word, bit) & inFirst;
        if (stops == 0) {
          bool content = false;
          bool settled = true;
          if (kept != 0) {
            // Skipping decoration cannot hide content: if the first or the
            // last byte left (of the first 64) is content, the line has
            // content.
            content = kContentBytes[static_cast<unsigned char>(
                          line[__builtin_ctzll(kept)])] ||
                      kContentBytes[static_cast<unsigned char>(
                          line[63 - __builtin_clzll(kept)])];
            settled = content;
          } else if (length <= 16) {
            content = LowBytesContent(line, static_cast<unsigned>(length));
          } else {
            settled = false;
          }
          if (settled) {
            ++all;
            withContent += content ? 1 : 0;
            code += content && block == 0 ? 1 : 0;
            inBlock += block;
            continue;
          }
        }
      }
      int flag = block;
      ClassifyLine(TrimPiece(line, length), flag, counts);
      block = flag != 0 ? 1 : 0;
    }
    base += start;
  }
  inBlockComment = block;
  counts.lines += all;
  counts.codeLines += code;
  counts.commentLines += withContent - code;
  counts.emptyCommentLines += inBlock - (withContent - code);
  counts.emptyLines += all - withContent - (inBlock - (withContent - code));
  return base;
}

#endif

}  // namespace

PlainLinesScan FastestPlainLinesScan() {
#if defined(__x86_64__)
  return PlainLinesScan::kSse2;
#elif defined(__i386__)
  static const PlainLinesScan fastest = __builtin_cpu_supports("sse2")
                                            ? PlainLinesScan::kSse2
                                            : PlainLinesScan::kNone;
  return fastest;
#else
  return PlainLinesScan::kNone;
#endif
}

std::size_t CountPlainLines(PlainLinesScan scan, const char* text,
                            std::size_t size, int& inBlockComment,
                            LineCounts& counts) {
#if defined(__x86_64__) || defined(__i386__)
  if (scan == PlainLinesScan::kSse2) {
    return CountPlainLinesSse2(text, size, inBlockComment, counts);
  }
#else
  (void)text;
  (void)size;
  (void)inBlockComment;
  (void)counts;
#endif
  (void)scan;
  return 0;
}
