#include "count/plain_lines.h"

#include <cstdint>

#include "count/piece_counter.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)

// The marks are made with SSE2 or AVX2, in functions that carry their
// target, so that the program, built for any processor of its kind, runs
// them only where FastestPlainLinesScan found the instructions. The loop
// over the steps is written once and flattened into one function for each.

// The marks of one step of 64 bytes.
struct Step {
  std::uint64_t lineFeeds;
  std::uint64_t slashes;  // '/': may open a comment, or close one
  // Bytes that are content wherever they stand: the letters, '[', '{' and
  // '}', which most lines of code and comment text hold.
  std::uint64_t letters;
};

// A movemask's bits, `shift` bits up.
inline std::uint64_t Bits(int mask, int shift) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask))
         << shift;
}

struct Sse2Steps {
  [[gnu::target("sse2")]] static Step Mark(const char* text) {
    Step step{0, 0, 0};
    for (int lane = 0; lane < 4; ++lane) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * lane));
      const int shift = 16 * lane;
      step.lineFeeds |= Bits(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                 chunk, _mm_set1_epi8('\n'))),
                             shift);
      step.slashes |= Bits(
          _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('/'))),
          shift);
      // 'A' to '[' and 'a' to '{' are 'a' to '{' with the 0x20 bit set:
      // less 'a', at most 26, unsigned.
      const __m128i folded = _mm_sub_epi8(
          _mm_or_si128(chunk, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
      const __m128i letters = _mm_cmpeq_epi8(
          _mm_min_epu8(folded, _mm_set1_epi8(26)), folded);
      step.letters |= Bits(_mm_movemask_epi8(_mm_or_si128(
                               letters,
                               _mm_cmpeq_epi8(chunk, _mm_set1_epi8('}')))),
                           shift);
    }
    return step;
  }
};

// The same 32 bytes at a time: half the instructions, the marking being
// most of them.
struct Avx2Steps {
  [[gnu::target("avx2")]] static Step Mark(const char* text) {
    Step step{0, 0, 0};
    for (int half = 0; half < 2; ++half) {
      const __m256i chunk = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(text + 32 * half));
      const int shift = 32 * half;
      step.lineFeeds |= Bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                                 chunk, _mm256_set1_epi8('\n'))),
                             shift);
      step.slashes |= Bits(_mm256_movemask_epi8(
                               _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('/'))),
                           shift);
      const __m256i folded = _mm256_sub_epi8(
          _mm256_or_si256(chunk, _mm256_set1_epi8(0x20)),
          _mm256_set1_epi8('a'));
      const __m256i letters = _mm256_cmpeq_epi8(
          _mm256_min_epu8(folded, _mm256_set1_epi8(26)), folded);
      step.letters |=
          Bits(_mm256_movemask_epi8(_mm256_or_si256(
                   letters, _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('}')))),
               shift);
    }
    return step;
  }
};

// The line feeds of `lineFeeds` that end a line holding a byte of `marks`,
// the line that goes on from the last step (`*carry`) included; `*carry`
// becomes whether the line that goes on into the next step holds one. A
// mark's carry runs through the bytes that are no line feed and stops at
// the first line feed: one addition for all the lines of the step.
inline std::uint64_t LinesHolding(std::uint64_t marks, std::uint64_t lineFeeds,
                                  std::uint64_t* carry) {
  const std::uint64_t rest = ~lineFeeds;
  const std::uint64_t sum = rest + marks;
  const std::uint64_t total = sum + *carry;
  *carry = (sum < rest || total < sum) ? 1 : 0;
  return total & lineFeeds;
}

inline int CountBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

template <typename Steps>
std::size_t CountMarkedLines(const char* text, std::size_t size,
                             int& inBlockComment, LineCounts& counts) {
  // In registers, added at the end: lines settled by their marks, in code
  // and in a block comment.
  std::int64_t settledCode = 0;
  std::int64_t settledComment = 0;
  int block = inBlockComment != 0 ? 1 : 0;
  std::uint64_t slashCarry = 0;
  std::uint64_t letterCarry = 0;
  std::size_t lineStart = 0;  // of the line that goes on into the next step
  for (std::size_t at = 0; at < size; at += 64) {
    Step step = Steps::Mark(text + at);
    if (size - at < 64) {
      step.lineFeeds &= (std::uint64_t{1} << (size - at)) - 1;
    }
    const std::uint64_t lineFeeds = step.lineFeeds;
    const std::uint64_t stopped =
        LinesHolding(step.slashes, lineFeeds, &slashCarry);
    const std::uint64_t lettered =
        LinesHolding(step.letters, lineFeeds, &letterCarry);
    // A line with no '/' leaves the block-comment flag as it was, and a
    // letter in it is content: code, or comment text in a block comment.
    const std::uint64_t settled = lettered & ~stopped;
    std::uint64_t rest = lineFeeds;
    if (stopped == 0) {
      // No line of the step changes the flag: the settled ones are counted
      // at once, the rest one by one in any order.
      const int n = CountBits(settled);
      settledCode += block == 0 ? n : 0;
      settledComment += block != 0 ? n : 0;
      rest &= ~settled;
    }
    while (rest != 0) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(rest));
      rest &= rest - 1;
      if (((settled >> bit) & 1) != 0) {
        settledCode += block == 0 ? 1 : 0;
        settledComment += block;
        continue;
      }
      const std::uint64_t before =
          lineFeeds & ((std::uint64_t{1} << bit) - 1);
      const std::size_t start =
          before != 0 ? at + 64 - static_cast<std::size_t>(
                                     __builtin_clzll(before))
                      : lineStart;
      const std::size_t end = at + bit;
      const std::size_t length =
          end - start -
          (end != start && text[end - 1] == '\r' ? 1 : 0);
      if (length == 0) {
        // An empty line, the commonest left here.
        ++counts.lines;
        ++(block != 0 ? counts.emptyCommentLines : counts.emptyLines);
        continue;
      }
      int flag = block;
      ClassifyLine(TrimPiece(text + start, length), flag, counts);
      block = flag != 0 ? 1 : 0;
    }
    if (lineFeeds != 0) {
      lineStart =
          at + 64 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
    }
  }
  inBlockComment = block;
  counts.lines += settledCode + settledComment;
  counts.codeLines += settledCode;
  counts.commentLines += settledComment;
  return lineStart;
}

[[gnu::flatten, gnu::target("sse2")]] std::size_t CountPlainLinesSse2(
    const char* text, std::size_t size, int& inBlockComment,
    LineCounts& counts) {
  return CountMarkedLines<Sse2Steps>(text, size, inBlockComment, counts);
}

[[gnu::flatten, gnu::target("avx2")]] std::size_t CountPlainLinesAvx2(
    const char* text, std::size_t size, int& inBlockComment,
    LineCounts& counts) {
  return CountMarkedLines<Avx2Steps>(text, size, inBlockComment, counts);
}

#endif

}  // namespace


PlainLinesScan FastestPlainLinesScan() {
#if defined(__x86_64__) || defined(__i386__)
  static const PlainLinesScan fastest =
      __builtin_cpu_supports("avx2")   ? PlainLinesScan::kAvx2
      : __builtin_cpu_supports("sse2") ? PlainLinesScan::kSse2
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
  switch (scan) {
    case PlainLinesScan::kNone:
      break;
    case PlainLinesScan::kSse2:
      return CountPlainLinesSse2(text, size, inBlockComment, counts);
    case PlainLinesScan::kAvx2:
      return CountPlainLinesAvx2(text, size, inBlockComment, counts);
  }
#else
  (void)scan;
  (void)text;
  (void)size;
  (void)inBlockComment;
  (void)counts;
#endif
  return 0;
}
