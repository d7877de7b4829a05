#include "count/line_counts.h"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What each byte means to the scanner. Everything that is neither decoration
// nor one of the four marker bytes is content.
enum ByteClass : unsigned char {
  kDecoration,
  kContent,
  kQuote,
  kSlash,
  kStar,
  kBackslash,
};

constexpr std::array<unsigned char, 256> MakeClassTable() {
  std::array<unsigned char, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    table[b] = kContentBytes[b] ? kContent : kDecoration;
  }
  table['"'] = kQuote;
  table['/'] = kSlash;
  table['*'] = kStar;
  table['\\'] = kBackslash;
  return table;
}

constexpr std::array<unsigned char, 256> kClass = MakeClassTable();

// Once a line is known to hold code or comment text, only the bytes that can
// change the state matter, and the scan skips everything else. Each state
// stops at two bytes: a quote and the one named here.
constexpr unsigned char kCodeStop = '/';
constexpr unsigned char kStringStop = '\\';
constexpr unsigned char kBlockStop = '*';

// Where the scan stands: outside or inside a string, outside or inside a
// block comment. A line comment ends the scan, so it needs no state.
enum ScanState { kCode, kCodeString, kBlock, kBlockString };

inline std::size_t SkipBytewise(unsigned char stop, const unsigned char* p,
                                std::size_t i, std::size_t n) {
  while (i < n && p[i] != '"' && p[i] != stop) ++i;
  return i;
}

#if defined(__SSE2__)
// Sixteen bytes at a time: the skip is where the scan spent most of its
// time, and this alone made the classifier and reader together about 1.5
// times as fast on the kernel tree. Every load stays inside the line; the
// last sixteen bytes are loaded once more, overlapping, rather than stepped
// through one by one.
inline int StopMask(unsigned char stop, const unsigned char* at) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i hits = _mm_or_si128(
      _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
      _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(stop))));
  return _mm_movemask_epi8(hits);
}

inline std::size_t SkipUntil(unsigned char stop, const unsigned char* p,
                             std::size_t i, std::size_t n) {
  if (n < 16) return SkipBytewise(stop, p, i, n);
  for (; i + 16 <= n; i += 16) {
    const int mask = StopMask(stop, p + i);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i == n) return n;
  const std::size_t last = n - 16;
  const int mask = StopMask(stop, p + last) >> (i - last);
  return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
}

// The last byte of the run of equal bytes that starts at `i`.
inline std::size_t LastOfRun(const unsigned char* p, std::size_t i,
                             std::size_t n) {
  const __m128i byte = _mm_set1_epi8(static_cast<char>(p[i]));
  std::size_t j = i + 1;
  for (; j + 16 <= n; j += 16) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const int differ =
        ~_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, byte)) & 0xFFFF;
    if (differ != 0) {
      return j + static_cast<std::size_t>(__builtin_ctz(differ)) - 1;
    }
  }
  while (j < n && p[j] == p[i]) ++j;
  return j - 1;
}
#else
inline std::size_t SkipUntil(unsigned char stop, const unsigned char* p,
                             std::size_t i, std::size_t n) {
  return SkipBytewise(stop, p, i, n);
}

inline std::size_t LastOfRun(const unsigned char* p, std::size_t i,
                             std::size_t n) {
  while (i + 1 < n && p[i + 1] == p[i]) ++i;
  return i;
}
#endif

}  // namespace

void ClassifyLine(std::string_view line, int& inBlockComment,
                  LineCounts& counts) {
  ++counts.lines;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  const bool startState = inBlockComment != 0;
  ScanState state = startState ? kBlock : kCode;
  bool code = false;
  bool comment = false;
  bool lineComment = false;
  auto next = [p, n](std::size_t at) -> unsigned char {
    return at + 1 < n ? p[at + 1] : 0;
  };

  // Most lines are code that opens with a content byte: those go straight
  // to the skip, and most end there.
  std::size_t i = 0;
  if (!startState && n != 0 && kClass[p[0]] == kContent) {
    code = true;
    i = SkipUntil(kCodeStop, p, 1, n);
  }
  while (i < n) {
    switch (state) {
      case kCode: {
        if (code) {
          i = SkipUntil(kCodeStop, p, i, n);
          if (i == n) break;
        }
        const unsigned char cls = kClass[p[i]];
        if (cls == kQuote) {
          code = true;
          state = kCodeString;
          ++i;
        } else if (cls == kSlash) {
          const unsigned char after = next(i);
          if (after == '/') {
            lineComment = true;
            i += 2;
          } else if (after == '*') {
            state = kBlock;
            i += 2;
          } else {
            ++i;
          }
        } else {
          code = code || cls == kContent;
          ++i;
        }
        break;
      }
      case kCodeString: {
        if (code) {
          i = SkipUntil(kStringStop, p, i, n);
          if (i == n) break;
        }
        const unsigned char c = p[i];
        if (c == '\\' && next(i) == '"') {
          i += 2;
        } else {
          if (c == '"') state = kCode;
          code = code || kClass[c] == kContent || c == '"';
          ++i;
        }
        break;
      }
      case kBlock: {
        if (comment) {
          i = SkipUntil(kBlockStop, p, i, n);
          if (i == n) break;
        }
        const unsigned char c = p[i];
        if (c == '"') {
          comment = true;
          state = kBlockString;
          ++i;
        } else if (c == '*' && next(i) == '/') {
          state = kCode;
          i += 2;
        } else if (kClass[c] != kContent && next(i) == c) {
          // A rule of one decoration byte, `*****` or `-----`: only its last
          // byte can begin a `*/`, so the scan goes on from there.
          i = LastOfRun(p, i, n);
        } else {
          comment = comment || kClass[c] == kContent;
          ++i;
        }
        break;
      }
      case kBlockString: {
        const unsigned char c = p[i];
        if (c == '\\' && next(i) == '"') {
          i += 2;
        } else if (c == '*' && next(i) == '/') {
          state = kCodeString;
          i += 2;
        } else {
          if (c == '"') state = kBlock;
          comment = comment || kClass[c] == kContent || c == '"';
          ++i;
        }
        break;
      }
    }
    if (lineComment) {
      // Nothing after `//` can open or close a comment. What is left to learn
      // is whether any content follows it, and only when there is no code.
      if (!code) {
        while (i < n && kClass[p[i]] != kContent && p[i] != '"') {
          i = next(i) == p[i] ? LastOfRun(p, i, n) + 1 : i + 1;
        }
        comment = comment || i < n;
      }
      break;
    }
  }

  const bool block = state == kBlock || state == kBlockString;
  if (code) {
    ++counts.codeLines;
  } else if (comment) {
    ++counts.commentLines;
  } else if (lineComment || block || startState) {
    ++counts.emptyCommentLines;
  } else {
    ++counts.emptyLines;
  }
  inBlockComment = block ? 1 : 0;
}

namespace {

inline bool IsLineSpace(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// ClassifyLine's scan, one byte at a time: `c`, with `next` the byte after
// it in the trimmed line (0 at its end). True when the step took `next` too,
// as `//`, `/*`, `*/` and `\"` do.
bool StepLineByte(LinePieces& line, unsigned char c, unsigned char next) {
  if (line.lineComment) {
    if (!line.code && (kClass[c] == kContent || c == '"')) line.comment = true;
    return false;
  }
  switch (line.state) {
    case kCode:
      if (c == '"') {
        line.code = true;
        line.state = kCodeString;
      } else if (c == '/') {
        if (next == '/') {
          line.lineComment = true;
          return true;
        }
        if (next == '*') {
          line.state = kBlock;
          return true;
        }
      } else {
        line.code = line.code || kClass[c] == kContent;
      }
      return false;
    case kCodeString:
      if (c == '\\' && next == '"') return true;
      if (c == '"') line.state = kCode;
      line.code = line.code || kClass[c] == kContent || c == '"';
      return false;
    case kBlock:
      if (c == '"') {
        line.comment = true;
        line.state = kBlockString;
        return false;
      }
      if (c == '*' && next == '/') {
        line.state = kCode;
        return true;
      }
      line.comment = line.comment || kClass[c] == kContent;
      return false;
    default:  // kBlockString
      if (c == '\\' && next == '"') return true;
      if (c == '*' && next == '/') {
        line.state = kCodeString;
        return true;
      }
      if (c == '"') line.state = kBlock;
      line.comment = line.comment || kClass[c] == kContent || c == '"';
      return false;
  }
}

}  // namespace

void StartLinePieces(LinePieces& line, int inBlockComment) {
  line = LinePieces{};
  line.startState = inBlockComment != 0;
  line.state = line.startState ? kBlock : kCode;
}

void AddLinePiece(LinePieces& line, const char* text, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    if (line.lineComment) {
      // Nothing after `//` can change the state; once the kind is known,
      // nothing more of the line matters.
      if (line.code || line.comment) return;
    } else if (line.held == 0) {
      // Once a line holds code (or comment text, in a block comment), only
      // the bytes that can change the state matter, as in ClassifyLine.
      if (line.code && line.state == kCode) {
        i = SkipUntil(kCodeStop, p, i, length);
      } else if (line.code && line.state == kCodeString) {
        i = SkipUntil(kStringStop, p, i, length);
      } else if (line.comment && line.state == kBlock) {
        i = SkipUntil(kBlockStop, p, i, length);
      }
      if (i == length) return;
    }
    const unsigned char c = p[i++];
    if (IsLineSpace(c)) {
      if (!line.started) continue;
      if (line.held != 0) {
        StepLineByte(line, line.held, c);
        line.held = 0;
      }
      line.spaces = true;
      line.spaceContent = line.spaceContent || c != ' ';
      continue;
    }
    line.started = true;
    if (line.spaces) {
      // The whitespace is inside the line after all. A space changes
      // nothing; any other whitespace byte is content, and never takes the
      // byte after it.
      if (line.spaceContent) StepLineByte(line, '\t', c);
      line.spaces = false;
      line.spaceContent = false;
    }
    if (line.held != 0) {
      const bool took = StepLineByte(line, line.held, c);
      line.held = 0;
      if (took) continue;
    }
    // Only these bytes mean something that depends on the byte after them.
    if (c == '/' || c == '*' || c == '\\') {
      line.held = c;
    } else {
      StepLineByte(line, c, 0);
    }
  }
}

void FinishLinePieces(LinePieces& line, int& inBlockComment,
                      LineCounts& counts) {
  if (line.held != 0) StepLineByte(line, line.held, 0);
  line.held = 0;
  ++counts.lines;
  const bool block = line.state == kBlock || line.state == kBlockString;
  if (line.code) {
    ++counts.codeLines;
  } else if (line.comment) {
    ++counts.commentLines;
  } else if (line.lineComment || block || line.startState) {
    ++counts.emptyCommentLines;
  } else {
    ++counts.emptyLines;
  }
  inBlockComment = block ? 1 : 0;
}

void AddCounts(LineCounts& total, const LineCounts& one) {
  total.lines += one.lines;
  total.codeLines += one.codeLines;
  total.commentLines += one.commentLines;
  total.emptyLines += one.emptyLines;
  total.emptyCommentLines += one.emptyCommentLines;
}

std::string SummaryBlock(std::string_view title, const LineCounts& counts) {
  static constexpr char kRule[] =
      "--------------------------------------------------------\n";
  const struct {
    const char* label;
    std::int64_t number;
  } kLines[] = {
      {"  Total number of lines:               ", counts.lines},
      {"  Total number of lines of code:       ", counts.codeLines},
      {"  Total number of empty lines:         ", counts.emptyLines},
      {"  Total number of comment lines:       ", counts.commentLines},
      {"  Total number of empty comment lines: ", counts.emptyCommentLines},
  };
  std::string text;
  text.reserve(title.size() + 360);
  text.append(title);
  text += '\n';
  text += kRule;
  for (const auto& line : kLines) {
    text += line.label;
    text += std::to_string(line.number);
    text += '\n';
  }
  text += kRule;
  text += '\n';
  return text;
}

void PrintSummary(const char* title, const LineCounts& counts) {
  const std::string block = SummaryBlock(title, counts);
  std::fwrite(block.data(), 1, block.size(), stdout);
}
