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
  // Bytes that are content wherever they stand in a line: all of them with
  // AVX2; with SSE2 the letters, '[', '{' and '}', which most lines of code
  // and comment text hold.
  std::uint64_t content;
  // With AVX2, the tab, vertical tab, form feed and carriage return:
  // content inside a line, nothing at its ends, where the line is trimmed.
  // Every other byte is content or not for certain, so that a line with no
  // '/', no content and none of these is blank, or decoration alone.
  std::uint64_t tabs;
};

// A movemask's bits, `shift` bits up.
inline std::uint64_t Bits(int mask, int shift) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask))
         << shift;
}

struct Sse2Steps {
  // Which lines are blank would take a mask of whitespace and another
  // count in each step, which with SSE2 cost more than they save: the
  // kernel tree's files were read and counted 13% slower. The empty lines
  // are counted where they are left, without ClassifyLine.
  static constexpr bool kSettlesBlank = false;

  [[gnu::target("sse2")]] static Step Mark(const char* text) {
    Step step{0, 0, 0, 0};
    for (int lane = 0; lane < 4; ++lane) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * lane));
      const int shift = 16 * lane;
      const int lineFeeds =
          _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
      const int slashes =
          _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('/')));
      // 'A' to '[' and 'a' to '{' are 'a' to '{' with the 0x20 bit set:
      // less 'a', at most 26, unsigned.
      const __m128i folded = _mm_sub_epi8(
          _mm_or_si128(chunk, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
      const __m128i letters = _mm_cmpeq_epi8(
          _mm_min_epu8(folded, _mm_set1_epi8(26)), folded);
      const int content = _mm_movemask_epi8(
          _mm_or_si128(letters, _mm_cmpeq_epi8(chunk, _mm_set1_epi8('}'))));
      step.lineFeeds |= Bits(lineFeeds, shift);
      step.slashes |= Bits(slashes, shift);
      step.content |= Bits(content, shift);
    }
    return step;
  }

  static int Count(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
  }
};

// With AVX2 each byte is sorted by a table lookup on each of its two
// nibbles: the two classes ANDed are the byte's bits below. Each bit is the
// bytes of a set of low nibbles with a set of high nibbles; the bytes that
// are no content (the decoration bytes and whitespace) take eight such sets,
// and a byte in none of them is content. Two lookups give what the letters
// alone took five instructions for, and exactly: digits, ';', ')' and the
// like are content too.
constexpr unsigned char kSlashClass = 0x80;  // movemask reads it as it is
constexpr unsigned char kSpaceClass = 0x40;  // 0x09 to 0x0D

struct NibbleSet {
  const char* lows;   // hexadecimal digits
  const char* highs;
  unsigned char bit;
};

constexpr NibbleSet kNoContent[] = {
    {"F", "2", kSlashClass},        // '/'
    {"9ABCD", "0", kSpaceClass},    // tab, line feed, VT, FF, CR
    {"01345ABDEF", "2", 0x01},      // space ! # $ % * + - . /
    {"ACDE", "3", 0x02},            // : < = >
    {"0", "4B", 0x04},              // @ and 0xB0
    {"CEF", "5", 0x08},             // \ ^ _
    {"CE", "7", 0x10},              // | ~
    {"7", "A", 0x20},               // 0xA7
};

constexpr int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

struct NibbleClasses {
  unsigned char low[16];
  unsigned char high[16];
};

constexpr NibbleClasses MakeNibbleClasses() {
  NibbleClasses classes{};
  for (const NibbleSet& set : kNoContent) {
    for (const char* c = set.lows; *c != 0; ++c) {
      classes.low[HexDigit(*c)] |= set.bit;
    }
    for (const char* c = set.highs; *c != 0; ++c) {
      classes.high[HexDigit(*c)] |= set.bit;
    }
  }
  return classes;
}

alignas(16) constexpr NibbleClasses kNibbleClasses = MakeNibbleClasses();

constexpr bool NibbleClassesAgree() {
  for (int b = 0; b < 256; ++b) {
    const int cls = kNibbleClasses.low[b & 15] & kNibbleClasses.high[b >> 4];
    const bool space = b == ' ' || (b >= 0x09 && b <= 0x0D);
    if ((cls == 0) != (kContentBytes[static_cast<std::size_t>(b)] && !space)) {
      return false;
    }
    if (((cls & kSlashClass) != 0) != (b == '/')) return false;
    if (((cls & kSpaceClass) != 0) != (b >= 0x09 && b <= 0x0D)) return false;
  }
  return true;
}
static_assert(NibbleClassesAgree(),
              "the nibble classes must be the decoration bytes exactly");

struct Avx2Steps {
  static constexpr bool kSettlesBlank = true;

  [[gnu::target("avx2")]] static Step Mark(const char* text) {
    const __m256i lowClasses = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleClasses.low)));
    const __m256i highClasses = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleClasses.high)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    Step step{0, 0, 0, 0};
    for (int half = 0; half < 2; ++half) {
      const __m256i chunk = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(text + 32 * half));
      const int shift = 32 * half;
      const __m256i classes = _mm256_and_si256(
          _mm256_shuffle_epi8(lowClasses, _mm256_and_si256(chunk, nibble)),
          _mm256_shuffle_epi8(
              highClasses,
              _mm256_and_si256(_mm256_srli_epi16(chunk, 4), nibble)));
      const int lineFeeds = _mm256_movemask_epi8(
          _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\n')));
      // Doubled, each byte's space bit is its top bit.
      const int spaces =
          _mm256_movemask_epi8(_mm256_add_epi8(classes, classes));
      step.lineFeeds |= Bits(lineFeeds, shift);
      step.slashes |= Bits(_mm256_movemask_epi8(classes), shift);
      step.content |= Bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                               classes, _mm256_setzero_si256())),
                           shift);
      step.tabs |= Bits(spaces & ~lineFeeds, shift);
    }
    return step;
  }

  [[gnu::target("popcnt")]] static int Count(std::uint64_t x) {
    return __builtin_popcountll(x);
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

// Lines settled by their marks, summed in registers and added at the end.
struct Settled {
  std::int64_t code = 0;
  std::int64_t comment = 0;
  std::int64_t empty = 0;
  std::int64_t emptyComment = 0;
};

// Adds the lines of `full` (content) and of `blank` (none), in a block
// comment or not.
template <typename Steps>
inline void AddSettled(std::uint64_t full, std::uint64_t blank, int block,
                       Settled& settled) {
  const int content = Steps::Count(full);
  settled.code += block == 0 ? content : 0;
  settled.comment += block != 0 ? content : 0;
  if constexpr (Steps::kSettlesBlank) {
    const int empty = Steps::Count(blank);
    settled.empty += block == 0 ? empty : 0;
    settled.emptyComment += block != 0 ? empty : 0;
  } else {
    (void)blank;
  }
}

// Counts the line of the step at `at` that ends at bit `bit` of its line
// feeds, by ClassifyLine, in the file whose flag (0 or 1) is `block`.
inline void CountLeftLine(const char* text, std::size_t at,
                          std::size_t lineStart, std::uint64_t lineFeeds,
                          unsigned bit, int& block, LineCounts& counts) {
  const std::uint64_t before = lineFeeds & ((std::uint64_t{1} << bit) - 1);
  const std::size_t start =
      before != 0
          ? at + 64 - static_cast<std::size_t>(__builtin_clzll(before))
          : lineStart;
  const std::size_t end = at + bit;
  const std::size_t length =
      end - start - (end != start && text[end - 1] == '\r' ? 1 : 0);
  if (length == 0) {
    // An empty line, the commonest left here by SSE2.
    ++counts.lines;
    ++(block != 0 ? counts.emptyCommentLines : counts.emptyLines);
    return;
  }
  int flag = block;
  ClassifyLine(TrimPiece(text + start, length), flag, counts);
  block = flag != 0 ? 1 : 0;
}

template <typename Steps>
std::size_t CountMarkedLines(const char* text, std::size_t size,
                             int& inBlockComment, LineCounts& counts) {
  Settled settled;
  int block = inBlockComment != 0 ? 1 : 0;
  std::uint64_t slashCarry = 0;
  std::uint64_t contentCarry = 0;
  std::uint64_t maybeCarry = 0;
  std::size_t lineStart = 0;  // of the line that goes on into the next step
  for (std::size_t at = 0; at < size; at += 64) {
    Step step = Steps::Mark(text + at);
    if (size - at < 64) {
      step.lineFeeds &= (std::uint64_t{1} << (size - at)) - 1;
    }
    const std::uint64_t lineFeeds = step.lineFeeds;
    if (lineFeeds == 0) {
      // The middle of a long line: all that goes on is whether it holds
      // each mark.
      slashCarry |= step.slashes != 0 ? 1 : 0;
      contentCarry |= step.content != 0 ? 1 : 0;
      maybeCarry |= (step.content | step.tabs) != 0 ? 1 : 0;
      continue;
    }
    const std::uint64_t stopped =
        LinesHolding(step.slashes, lineFeeds, &slashCarry);
    const std::uint64_t filled =
        LinesHolding(step.content, lineFeeds, &contentCarry);
    // A line with no '/' leaves the block-comment flag as it was: content
    // in it is code, or comment text in a block comment, and a line of
    // nothing but decoration and whitespace is empty, or an empty comment
    // line in a block comment.
    const std::uint64_t full = filled & ~stopped;
    std::uint64_t blank = 0;
    std::uint64_t rest = lineFeeds & ~full;
    if constexpr (Steps::kSettlesBlank) {
      // A tab or a carriage return right before the line feed is trimmed
      // away with it, the commonest place for one.
      const std::uint64_t maybe =
          LinesHolding(step.content | (step.tabs & ~(lineFeeds >> 1)),
                       lineFeeds, &maybeCarry);
      blank = lineFeeds & ~(maybe | stopped);
      rest &= ~blank;
    }
    if constexpr (!Steps::kSettlesBlank) {
      // Without the popcnt instruction (SSE2, and the 32-bit program) a
      // count costs a dozen instructions or more, where a step with a '/'
      // has one or two settled lines: those are counted one by one, with
      // the rest, in order. The comment-heavy benchmark was 12% slower
      // with the counts.
      if (stopped != 0) {
        rest = lineFeeds;
      } else {
        AddSettled<Steps>(full, blank, block, settled);
      }
      while (rest != 0) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(rest));
        rest &= rest - 1;
        if (((full >> bit) & 1) != 0) {
          settled.code += block == 0 ? 1 : 0;
          settled.comment += block;
          continue;
        }
        int flag = block;
        CountLeftLine(text, at, lineStart, lineFeeds, bit, flag, counts);
        block = flag;
      }
    } else {
      // The rest go to ClassifyLine in order. Where one changes the flag,
      // the settled lines before it are counted with the flag they had.
      std::uint64_t uncounted = ~std::uint64_t{0};
      while (rest != 0) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(rest));
        rest &= rest - 1;
        int flag = block;
        CountLeftLine(text, at, lineStart, lineFeeds, bit, flag, counts);
        if (flag != block) {
          const std::uint64_t upTo = (std::uint64_t{2} << bit) - 1;
          AddSettled<Steps>(full & uncounted & upTo, blank & uncounted & upTo,
                            block, settled);
          uncounted = ~upTo;
          block = flag;
        }
      }
      AddSettled<Steps>(full & uncounted, blank & uncounted, block, settled);
    }
    lineStart = at + 64 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
  }
  inBlockComment = block;
  counts.lines +=
      settled.code + settled.comment + settled.empty + settled.emptyComment;
  counts.codeLines += settled.code;
  counts.commentLines += settled.comment;
  counts.emptyLines += settled.empty;
  counts.emptyCommentLines += settled.emptyComment;
  return lineStart;
}

[[gnu::flatten, gnu::target("sse2")]] std::size_t CountPlainLinesSse2(
    const char* text, std::size_t size, int& inBlockComment,
    LineCounts& counts) {
  return CountMarkedLines<Sse2Steps>(text, size, inBlockComment, counts);
}

[[gnu::flatten, gnu::target("avx2,popcnt")]] std::size_t CountPlainLinesAvx2(
    const char* text, std::size_t size, int& inBlockComment,
    LineCounts& counts) {
  return CountMarkedLines<Avx2Steps>(text, size, inBlockComment, counts);
}

#endif

}  // namespace


PlainLinesScan FastestPlainLinesScan() {
#if defined(__x86_64__) || defined(__i386__)
  static const PlainLinesScan fastest =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
          ? PlainLinesScan::kAvx2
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
