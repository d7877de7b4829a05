#include "count/exact_lexer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Where the text stands between two bytes.
enum Mode : unsigned char {
  kCode,
  kLineComment,
  kBlockComment,
  kString,        // "..." with escapes, ended by the line's end too
  kChar,          // '...' the same way
  kRawDelimiter,  // C++: between R" and (
  kRaw,           // C++: R"delimiter( ... )delimiter"
  kRawUnclosed,   // C++: a delimiter that was no delimiter, up to the next "
  kInterpolated,  // C#: $"...", escapes, holes, ended by the line's end too
  kVerbatim,      // C#: @"..." and $@"...", "" for a quote, over lines
  kCsRaw,         // C#: """...""" and $"""...""", over lines
  kFormat,        // C#: the format text after ':' in a hole, up to '}'
};

// The forms of C# string a hole returns to, with its flags.
enum Form : unsigned char {
  kFormRegular = 1,
  kFormVerbatim = 2,
  kFormRaw = 3,
  kFormBase = 0x0F,
  kFormSingleLine = 0x20,  // a raw string with text on its opening line
};

inline bool IsSpace(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Letters, digits, '_', '$' and every byte of a UTF-8 sequence: the bytes an
// identifier or a number is made of, as far as a literal's prefix and a
// digit separator need to know.
constexpr bool IsIdentByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
}

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The bytes clang takes in a raw string's delimiter.
constexpr bool IsDelimiterByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9') || c == '_') {
    return true;
  }
  for (char d : "{}[]#<>%:;.?*+-/^&|~!=,\"'") {
    if (d != '\0' && c == static_cast<unsigned char>(d)) return true;
  }
  return false;
}

// Whether [from, to) holds a byte that is not decoration. Rules of one
// decoration byte (`// -----`, `/*****`) are common and long, so a run of
// one byte is skipped sixteen at a time.
inline bool HasContent(const unsigned char* p, std::size_t from,
                       std::size_t to) {
  std::size_t i = from;
  while (i < to) {
    const unsigned char c = p[i];
    if (kContentBytes[c]) return true;
    ++i;
#if defined(__SSE2__)
    const __m128i same = _mm_set1_epi8(static_cast<char>(c));
    while (to - i >= 16) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const int differ = ~_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, same)) &
                         0xFFFF;
      if (differ != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(differ));
        break;
      }
      i += 16;
    }
#endif
    while (i < to && p[i] == c) ++i;
  }
  return false;
}

// The first of the bytes `kStops` at or after `i`, or `n`. Most of the text
// is bytes that change nothing, and skipping them sixteen at a time is where
// the lexer gains its speed, as in the default classifier. Every load stays
// inside [0, n): the last sixteen bytes are loaded again, overlapping.
template <char... kStops>
inline std::size_t Skip(const unsigned char* p, std::size_t i,
                        std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16 && n - i >= 16) {
    auto mask = [](const unsigned char* at) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i hits = _mm_setzero_si128();
      ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kStops)))),
       ...);
      return _mm_movemask_epi8(hits);
    };
    for (; i + 16 <= n; i += 16) {
      const int hits = mask(p + i);
      if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    if (i == n) return n;
    const std::size_t last = n - 16;
    const int hits = mask(p + last) >> (i - last);
    return hits != 0 ? i + static_cast<std::size_t>(__builtin_ctz(hits)) : n;
  }
#endif
  while (i < n && !((p[i] == static_cast<unsigned char>(kStops)) || ...)) ++i;
  return i;
}

// Whether the run of identifier bytes and dots at [from, to) ends inside a
// number: a digit that starts a token (at the run's start or after a dot
// that follows no identifier) makes everything after it one pp-number.
// `startsInNumber` says the run goes on from a number.
inline bool EndsInNumber(const unsigned char* p, std::size_t from,
                         std::size_t to, bool startsInNumber) {
  if (startsInNumber) return true;
  enum { kNone, kIdent, kDot } state = kNone;
  for (std::size_t i = from; i < to; ++i) {
    const unsigned char c = p[i];
    if (c == '.') {
      state = kDot;
    } else if (IsDigit(c) && state != kIdent) {
      return true;
    } else {
      state = kIdent;
    }
  }
  return false;
}

struct Scan {
  const unsigned char* p;
  std::size_t tb;  // the trimmed piece is [tb, te)
  std::size_t te;
  std::size_t segment = 0;  // where the current run of one region began
  bool inComment = false;   // the region of that run
  bool code = false;
  bool commentText = false;
  bool commentAny = false;
  // The previous separator's end, so that `1'000'000` is one number without
  // looking back past each quote.
  std::size_t numberFrom = static_cast<std::size_t>(-1);
};

// Closes the run of one region at `at` and starts one of the other.
inline void Mark(Scan& s, std::size_t at, bool toComment) {
  std::size_t from = s.segment < s.tb ? s.tb : s.segment;
  std::size_t to = at > s.te ? s.te : at;
  if (from < to) {
    if (s.inComment) {
      s.commentAny = true;
      if (!s.commentText) s.commentText = HasContent(s.p, from, to);
    } else if (!s.code) {
      s.code = HasContent(s.p, from, to);
    }
  }
  s.segment = at;
  s.inComment = toComment;
}

inline bool IsRawMode(unsigned char mode) {
  return mode == kRaw || mode == kRawUnclosed || mode == kRawDelimiter;
}

Mode ModeOfForm(unsigned char form) {
  switch (form & kFormBase) {
    case kFormVerbatim:
      return kVerbatim;
    case kFormRaw:
      return kCsRaw;
    default:
      return kInterpolated;
  }
}

// Enters a hole of the current C# string, or, past kMaxHoleDepth, leaves
// the brace as text. Returns whether it did.
bool OpenHole(ExactLexer& lx) {
  if (lx.holeDepth >= kMaxHoleDepth) return false;
  HoleFrame& frame = lx.holes[lx.holeDepth++];
  frame.form = lx.form;
  frame.quotes = lx.quotes;
  frame.dollars = lx.dollars;
  frame.braces = 0;
  frame.brackets = 0;
  lx.mode = kCode;
  return true;
}

// Leaves the innermost hole for the string text around it.
void CloseHole(ExactLexer& lx) {
  const HoleFrame& frame = lx.holes[--lx.holeDepth];
  lx.form = frame.form;
  lx.quotes = frame.quotes;
  lx.dollars = frame.dollars;
  lx.rawSingleLine = (frame.form & kFormSingleLine) != 0;
  lx.mode = ModeOfForm(frame.form);
}

// The identifier before the quote at `at`, with what the previous piece
// ended in, is one of a string's prefixes: 0 no, 1 a plain prefix or none,
// 2 a raw one.
int PrefixBefore(const ExactLexer& lx, const unsigned char* p, std::size_t at,
                 bool carried) {
  char text[8];
  std::size_t k = at;
  while (k > 0 && IsIdentByte(p[k - 1]) && at - k < 5) --k;
  std::size_t length = at - k;
  if (k > 0 && IsIdentByte(p[k - 1])) return 0;
  std::size_t total = 0;
  if (k == 0 && carried) {
    if (lx.tailLength > 4) return 0;
    std::memcpy(text, lx.tail, lx.tailLength);
    total = lx.tailLength;
  }
  if (total + length > 4) return 0;
  std::memcpy(text + total, p + k, length);
  total += length;
  const std::string_view prefix(text, total);
  if (prefix.empty() || prefix == "L" || prefix == "u" || prefix == "U" ||
      prefix == "u8") {
    return 1;
  }
  if (lx.language == LexLanguage::kCpp &&
      (prefix == "R" || prefix == "LR" || prefix == "uR" || prefix == "UR" ||
       prefix == "u8R")) {
    return 2;
  }
  return 0;
}

// The directives that `--if0` follows.
enum Directive { kOther, kIfZero, kOpen, kMiddle, kEnd, kInclude };

// Reads the directive on a line that starts in code, if there is one, and
// leaves `*after` past its name (or past `<...>` for an include).
Directive ReadDirective(const ExactLexer& lx, const unsigned char* p,
                        std::size_t from, std::size_t end,
                        std::size_t* after) {
  std::size_t j = from;
  if (j >= end || p[j] != '#') return kOther;
  ++j;
  while (j < end && (p[j] == ' ' || p[j] == '\t')) ++j;
  const std::size_t nameAt = j;
  while (j < end && j - nameAt < 16 && p[j] >= 'a' && p[j] <= 'z') ++j;
  if (j < end && (IsIdentByte(p[j]))) return kOther;
  const std::string_view name(reinterpret_cast<const char*>(p + nameAt),
                              j - nameAt);
  *after = j;
  const bool cs = lx.language == LexLanguage::kCSharp;
  if (name == "if") {
    std::size_t k = j;
    while (k < end && (p[k] == ' ' || p[k] == '\t')) ++k;
    const std::string_view zero = cs ? "false" : "0";
    if (end - k >= zero.size() &&
        std::memcmp(p + k, zero.data(), zero.size()) == 0) {
      k += zero.size();
      // Only a condition of `0` alone is never true: `#if 0 || X` may be.
      // Comments may follow it.
      while (k < end) {
        if (IsSpace(p[k])) {
          ++k;
        } else if (end - k >= 2 && p[k] == '/' && p[k + 1] == '/') {
          return kIfZero;
        } else if (end - k >= 2 && p[k] == '/' && p[k + 1] == '*') {
          const unsigned char* close = nullptr;
          for (std::size_t c = k + 2; c + 1 < end; ++c) {
            if (p[c] == '*' && p[c + 1] == '/') {
              close = p + c;
              break;
            }
          }
          if (close == nullptr) return kIfZero;
          k = static_cast<std::size_t>(close - p) + 2;
        } else {
          return kOpen;
        }
      }
      return kIfZero;
    }
    return kOpen;
  }
  if (name == "endif") return kEnd;
  if (name == "else" || name == "elif") return kMiddle;
  if (cs) return kOther;
  if (name == "ifdef" || name == "ifndef") return kOpen;
  if (name == "elifdef" || name == "elifndef") return kMiddle;
  if (name == "include" || name == "include_next" || name == "import") {
    // A header name is no string: `<sys//x.h>` holds no comment.
    std::size_t k = j;
    while (k < end && (p[k] == ' ' || p[k] == '\t')) ++k;
    if (k < end && p[k] == '<') {
      const void* close = std::memchr(p + k, '>', end - k);
      if (close != nullptr) {
        *after = static_cast<std::size_t>(
                     static_cast<const unsigned char*>(close) - p) +
                 1;
        return kInclude;
      }
    }
  }
  return kOther;
}

// What the previous piece left for this one: its ending identifier or
// number, when the line goes on.
void KeepTail(ExactLexer& lx, const unsigned char* p, std::size_t end,
              bool carried, bool numberSeparated, std::size_t numberFrom) {
  std::size_t k = end;
  while (k > 0 && (IsIdentByte(p[k - 1]) || p[k - 1] == '.')) --k;
  if (k > 0 && k == numberFrom) numberSeparated = true;
  const bool reachesStart = k == 0 && carried;
  bool number =
      EndsInNumber(p, k, end, (reachesStart && lx.tailNumber) || numberSeparated);
  std::size_t identFrom = end;
  while (identFrom > k && IsIdentByte(p[identFrom - 1]) && end - identFrom < 5) {
    --identFrom;
  }
  const std::size_t length = end - identFrom;
  std::size_t total = length;
  char text[8];
  std::size_t held = 0;
  if (identFrom == 0 && carried) {
    held = lx.tailLength > 4 ? 5 : lx.tailLength;
    std::memcpy(text, lx.tail, held > 4 ? 4 : held);
    total += held;
  } else if (identFrom > 0 && IsIdentByte(p[identFrom - 1])) {
    total = 5;
  }
  if (total > 4) {
    lx.tailLength = 5;
  } else {
    std::memcpy(text + held, p + identFrom, length);
    std::memcpy(lx.tail, text, total);
    lx.tailLength = static_cast<unsigned char>(total);
  }
  lx.tailNumber = number;
}

LineKind CountKind(LineKind kind, LineCounts& counts) {
  ++counts.lines;
  switch (kind) {
    case LineKind::kCode:
      ++counts.codeLines;
      break;
    case LineKind::kComment:
      ++counts.commentLines;
      break;
    case LineKind::kEmptyComment:
      ++counts.emptyCommentLines;
      break;
    case LineKind::kEmpty:
      ++counts.emptyLines;
      break;
  }
  return kind;
}

#if defined(__SSE2__)
inline __m128i Match(__m128i chunk, char c) {
  return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c));
}

// Longer lines than this mostly hold a comment or a string, and go to the
// lexer anyway.
inline constexpr std::size_t kPlainPieceBytes = 256;

// Most lines are short, start and end in code or in a block comment, and
// hold none of the few bytes that could change that: those need no lexing,
// only the kind, which their first bytes past the indentation mostly tell.
// Sets `*kind` and returns true for such a piece; returns false, having
// changed nothing, for any other, or in any doubt. The piece is looked at 64
// bytes at a time, the last step reading up to 65 bytes past its end (see
// LexBufferedPiece); the bytes past its end are ignored. Without this the lexer and reader
// together ran at about 0.6 GB/s on the benchmark's mix.
bool LexPlainPiece(const ExactLexer& lx, const char* text, std::size_t length,
                   LineKind* kind) {
  if (length > kPlainPieceBytes || lx.holeDepth != 0 || lx.skipDepth != 0) {
    return false;
  }
  const bool block = lx.mode == kBlockComment;
  if (!block && lx.mode != kCode) return false;
  const LexLanguage language = lx.language;
  // Sixteen bytes at a time, four to a step, so that most lines take one
  // step and the branch out of the loop is rarely mispredicted.
  for (std::size_t i = 0; i < length; i += 64) {
    std::uint64_t mask = 0;
    for (int j = 0; j < 4; ++j) {
      const char* at = text + i + 16 * j;
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // A splice can join a line to the next in C and C++, so a backslash
      // is a stop there in every state.
      __m128i hits = language == LexLanguage::kCSharp ? _mm_setzero_si128()
                                                      : Match(chunk, '\\');
      if (block) {
        const __m128i after =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        hits = _mm_or_si128(
            hits, _mm_and_si128(Match(chunk, '*'), Match(after, '/')));
      } else {
        // Strings and character literals end with their line in C, but a
        // quote may open a raw or verbatim one in C++ and C#.
        hits = _mm_or_si128(hits, Match(chunk, '/'));
        if (language != LexLanguage::kC) {
          hits = _mm_or_si128(hits, Match(chunk, '"'));
        }
        if (lx.if0) hits = _mm_or_si128(hits, Match(chunk, '#'));
      }
      mask |= static_cast<std::uint64_t>(
                  static_cast<unsigned>(_mm_movemask_epi8(hits)))
              << (16 * j);
    }
    if (length - i < 64) mask &= (std::uint64_t{1} << (length - i)) - 1;
    if (mask != 0) return false;
  }

  // Past the indentation and the decoration lines most often open with,
  // the first byte: content there means content in the line.
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i low = _mm_sub_epi8(head, _mm_set1_epi8(9));
  const __m128i spaces =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                   Match(head, ' '));
  const __m128i skipped = _mm_or_si128(
      _mm_or_si128(spaces, _mm_or_si128(Match(head, '*'), Match(head, '#'))),
      _mm_or_si128(Match(head, '@'), Match(head, '.')));
  const unsigned inHead = (1u << (length < 16 ? length : 16)) - 1;
  const unsigned kept =
      ~static_cast<unsigned>(_mm_movemask_epi8(skipped)) & inHead;
  if (kept == 0) {
    const unsigned nonSpace =
        ~static_cast<unsigned>(_mm_movemask_epi8(spaces)) & inHead;
    if (nonSpace != 0 || length > 16) return false;
    *kind = block ? LineKind::kEmptyComment : LineKind::kEmpty;
    return true;
  }
  if (!kContentBytes[static_cast<unsigned char>(text[__builtin_ctz(kept)])]) {
    return false;
  }
  *kind = block ? LineKind::kComment : LineKind::kCode;
  return true;
}
#endif

}  // namespace

LineKind LexBufferedPiece(ExactLexer& lexer, const char* text,
                          std::size_t length, bool endsLine,
                          LineCounts& counts) {
#if defined(__SSE2__)
  LineKind kind;
  if (endsLine && !lexer.lineGoesOn &&
      LexPlainPiece(lexer, text, length, &kind)) {
    return CountKind(kind, counts);
  }
#endif
  return LexPiece(lexer, text, length, endsLine, counts);
}

LexLanguage LexLanguageForName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return LexLanguage::kCpp;
  const std::string_view extension = fileName.substr(dot + 1);
  // Extensions are matched in any letter case, as the walk matches them.
  if (extension == "c" || extension == "C") return LexLanguage::kC;
  if (extension.size() == 2 && (extension[0] == 'c' || extension[0] == 'C') &&
      (extension[1] == 's' || extension[1] == 'S')) {
    return LexLanguage::kCSharp;
  }
  return LexLanguage::kCpp;
}

void StartExactLexer(ExactLexer& lexer, LexLanguage language, bool if0) {
  lexer = ExactLexer{};
  lexer.language = language;
  lexer.if0 = if0;
}

LineKind LexPiece(ExactLexer& lx, const char* text, std::size_t length,
                  bool endsLine, LineCounts& counts) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  Scan s{};
  s.p = p;
  s.te = length;
  while (s.te > 0 && IsSpace(p[s.te - 1])) --s.te;
  s.tb = 0;
  while (s.tb < s.te && IsSpace(p[s.tb])) ++s.tb;

  const bool cs = lx.language == LexLanguage::kCSharp;
  const bool carried = lx.lineGoesOn;
  const bool startsInBlock = lx.mode == kBlockComment;
  // A backslash at the end of a line, spaces after it allowed as clang and
  // gcc allow them, joins the next line to this one, except inside a raw
  // string, which is found out below.
  bool spliced = endsLine && !cs && s.te > 0 && p[s.te - 1] == '\\';
  std::size_t limit = spliced ? s.te - 1 : length;
  std::size_t i = 0;

  bool inSkipped = lx.skipDepth > 0;
  if (!carried && lx.mode == kCode && lx.holeDepth == 0) {
    std::size_t after = 0;
    const Directive directive = ReadDirective(lx, p, s.tb, limit, &after);
    if (directive == kInclude) i = after;
    if (lx.if0 && directive != kOther && directive != kInclude) {
      if (lx.skipDepth > 0) {
        if (directive == kIfZero || directive == kOpen) {
          if (lx.skipDepth < UINT32_MAX) ++lx.skipDepth;
        } else if (directive == kEnd) {
          --lx.skipDepth;
        } else if (lx.skipDepth == 1) {
          lx.skipDepth = 0;
        }
        inSkipped = lx.skipDepth > 0;
      } else if (directive == kIfZero) {
        lx.skipDepth = 1;
      }
    }
  }

  s.inComment = lx.mode == kLineComment || lx.mode == kBlockComment;
  if (lx.pendingSlash) {
    lx.pendingSlash = false;
    if (length > 0 && (p[0] == '/' || p[0] == '*')) {
      lx.mode = p[0] == '/' ? kLineComment : kBlockComment;
      s.inComment = true;
      i = 1;
    }
  } else if (lx.pendingStar) {
    lx.pendingStar = false;
    if (length > 0 && p[0] == '/') {
      lx.mode = kCode;
      i = 1;
      Mark(s, 1, false);
    }
  } else if (lx.pendingEscape) {
    lx.pendingEscape = false;
    if (length > 0) i = 1;
  }

  for (;;) {
    while (i < limit) {
      switch (lx.mode) {
        case kCode: {
          if (lx.holeDepth == 0) {
            i = Skip<'"', '\'', '/'>(p, i, limit);
          } else {
            i = Skip<'"', '\'', '/', '{', '}', '(', ')', '[', ']', ':'>(
                p, i, limit);
          }
          if (i >= limit) break;
          const unsigned char c = p[i];
          const unsigned char next = i + 1 < limit ? p[i + 1] : 0;
          if (c == '/') {
            if (next == '/') {
              Mark(s, i, true);
              lx.mode = kLineComment;
              i = limit;
            } else if (next == '*') {
              Mark(s, i, true);
              lx.mode = kBlockComment;
              i += 2;
            } else {
              if (i + 1 == limit) lx.pendingSlash = true;
              ++i;
            }
          } else if (c == '"') {
            if (!cs) {
              const int prefix = PrefixBefore(lx, p, i, carried);
              ++i;
              if (prefix == 2) {
                lx.mode = kRawDelimiter;
                lx.delimiterLength = 0;
              } else {
                lx.mode = kString;
              }
            } else {
              std::size_t k = i;
              int dollars = 0;
              bool at = false;
              while (k > 0 && (p[k - 1] == '$' || p[k - 1] == '@')) {
                --k;
                if (p[k] == '@') {
                  at = true;
                } else {
                  ++dollars;
                }
              }
              std::size_t run = 0;
              while (i + run < limit && p[i + run] == '"') ++run;
              lx.dollars = static_cast<unsigned char>(dollars > 200 ? 200 : dollars);
              const unsigned char interpolated = dollars > 0 ? 0x10 : 0;
              if (!at && run >= 3) {
                lx.quotes = static_cast<unsigned char>(run > 255 ? 255 : run);
                i += run;
                lx.rawSingleLine = i < s.te;
                lx.form = static_cast<unsigned char>(
                    kFormRaw | interpolated |
                    (lx.rawSingleLine ? kFormSingleLine : 0));
                lx.mode = kCsRaw;
              } else if (at) {
                lx.form = kFormVerbatim | interpolated;
                lx.mode = kVerbatim;
                ++i;
              } else if (interpolated) {
                lx.form = kFormRegular | interpolated;
                lx.dollars = 1;
                lx.mode = kInterpolated;
                ++i;
              } else {
                lx.mode = kString;
                ++i;
              }
            }
          } else if (c == '\'') {
            bool separator = false;
            if (!cs) {
              std::size_t k = i;
              while (k > 0 && (IsIdentByte(p[k - 1]) || p[k - 1] == '.')) --k;
              const bool fromNumber =
                  (k == s.numberFrom && k > 0) ||
                  (k == 0 && carried && lx.tailNumber);
              // A separator may also start a piece that goes on from a
              // number (after a splice, or where a long line was cut).
              separator = (k < i || (k == 0 && carried)) &&
                          EndsInNumber(p, k, i, fromNumber) &&
                          (i + 1 >= limit || IsIdentByte(next));
            }
            ++i;
            if (separator) {
              s.numberFrom = i;
            } else {
              lx.mode = kChar;
            }
          } else {
            // A hole's own brackets and braces, and the ':' of its format.
            HoleFrame& frame = lx.holes[lx.holeDepth - 1];
            ++i;
            if (c == '{') {
              if (frame.braces < 255) ++frame.braces;
            } else if (c == '}') {
              if (frame.braces > 0) {
                --frame.braces;
              } else {
                CloseHole(lx);
                for (int more = 1; more < lx.dollars && i < limit && p[i] == '}';
                     ++more) {
                  ++i;
                }
              }
            } else if (c == '(' || c == '[') {
              if (frame.brackets < 255) ++frame.brackets;
            } else if (c == ')' || c == ']') {
              if (frame.brackets > 0) --frame.brackets;
            } else if (frame.braces == 0 && frame.brackets == 0 &&
                       next != ':' && (i < 2 || p[i - 2] != ':')) {
              lx.mode = kFormat;
            }
          }
          break;
        }
        case kLineComment:
          i = limit;
          break;
        case kBlockComment: {
          i = Skip<'*'>(p, i, limit);
          if (i >= limit) break;
          // Only the last star of a rule of them can begin the `*/`.
          while (i + 1 < limit && p[i + 1] == '*') ++i;
          if (i + 1 == limit) {
            lx.pendingStar = true;
            ++i;
          } else if (p[i + 1] == '/') {
            i += 2;
            lx.mode = kCode;
            Mark(s, i, false);
          } else {
            ++i;
          }
          break;
        }
        case kString:
        case kChar: {
          i = lx.mode == kString ? Skip<'"', '\\'>(p, i, limit)
                                 : Skip<'\'', '\\'>(p, i, limit);
          if (i >= limit) break;
          if (p[i] == '\\') {
            if (i + 1 == limit) lx.pendingEscape = true;
            i += 2;
          } else {
            lx.mode = kCode;
            ++i;
          }
          break;
        }
        case kRawDelimiter: {
          const unsigned char c = p[i];
          if (c == '(' ) {
            lx.mode = kRaw;
            lx.closeMatched = -1;
            ++i;
          } else if (lx.delimiterLength < kMaxRawDelimiter &&
                     IsDelimiterByte(c)) {
            lx.delimiter[lx.delimiterLength++] = static_cast<char>(c);
            ++i;
          } else {
            // No raw string after all. clang goes on to the next quote,
            // from the delimiter's start, and so does this.
            const void* quote =
                std::memchr(lx.delimiter, '"', lx.delimiterLength);
            if (quote != nullptr) {
              // Rare enough not to find where that quote was in this piece:
              // the delimiter's text is code either way.
              lx.mode = kCode;
            } else {
              lx.mode = kRawUnclosed;
            }
          }
          break;
        }
        case kRaw: {
          if (lx.closeMatched < 0) {
            i = Skip<')'>(p, i, limit);
            if (i >= limit) break;
            lx.closeMatched = 0;
            ++i;
          }
          while (i < limit) {
            const unsigned char c = p[i];
            if (lx.closeMatched == lx.delimiterLength) {
              if (c == '"') {
                lx.mode = kCode;
                ++i;
              }
            } else if (c == static_cast<unsigned char>(
                                lx.delimiter[lx.closeMatched])) {
              ++lx.closeMatched;
              ++i;
              continue;
            }
            // The delimiter cannot hold ')', so a mismatch at one starts
            // the match again there.
            if (lx.mode == kRaw && c == ')') {
              lx.closeMatched = 0;
              ++i;
              continue;
            }
            lx.closeMatched = -1;
            break;
          }
          break;
        }
        case kRawUnclosed: {
          i = Skip<'"'>(p, i, limit);
          if (i >= limit) break;
          lx.mode = kCode;
          ++i;
          break;
        }
        case kInterpolated: {
          i = Skip<'"', '\\', '{', '}'>(p, i, limit);
          if (i >= limit) break;
          const unsigned char c = p[i];
          const unsigned char next = i + 1 < limit ? p[i + 1] : 0;
          if (c == '\\' || (c != '"' && next == c)) {
            i += 2;  // an escape, or `{{` or `}}`, which are text
          } else if (c == '"') {
            lx.mode = kCode;
            ++i;
          } else {
            ++i;
            if (c == '{') OpenHole(lx);
          }
          break;
        }
        case kVerbatim: {
          const bool holes = (lx.form & 0x10) != 0;
          i = holes ? Skip<'"', '{', '}'>(p, i, limit) : Skip<'"'>(p, i, limit);
          if (i >= limit) break;
          const unsigned char c = p[i];
          const unsigned char next = i + 1 < limit ? p[i + 1] : 0;
          if (next == c) {
            i += 2;  // `""`, `{{` and `}}` are text
          } else if (c == '"') {
            lx.mode = kCode;
            ++i;
          } else {
            ++i;
            if (c == '{') OpenHole(lx);
          }
          break;
        }
        case kCsRaw: {
          const bool holes = (lx.form & 0x10) != 0;
          i = holes ? Skip<'"', '{'>(p, i, limit) : Skip<'"'>(p, i, limit);
          if (i >= limit) break;
          const unsigned char c = p[i];
          std::size_t run = 0;
          while (i + run < limit && p[i + run] == c) ++run;
          i += run;
          if (c == '"') {
            if (run >= lx.quotes) lx.mode = kCode;
          } else if (run >= lx.dollars) {
            OpenHole(lx);
          }
          break;
        }
        case kFormat: {
          i = Skip<'}'>(p, i, limit);
          if (i >= limit) break;
          ++i;
          CloseHole(lx);
          break;
        }
        default:
          lx.mode = kCode;
          break;
      }
    }
    if (spliced && IsRawMode(lx.mode)) {
      // The backslash is the raw string's own.
      spliced = false;
      limit = length;
      lx.pendingSlash = false;
      continue;
    }
    break;
  }
  Mark(s, length, false);

  const bool goesOn = !endsLine || spliced;
  lx.lineGoesOn = goesOn;
  if (goesOn) {
    if (lx.mode == kCode && !cs) {
      KeepTail(lx, p, limit, carried, false, s.numberFrom);
    } else {
      lx.tailLength = 0;
      lx.tailNumber = false;
    }
  } else {
    lx.pendingSlash = false;
    lx.pendingStar = false;
    lx.pendingEscape = false;
    lx.tailLength = 0;
    lx.tailNumber = false;
    switch (lx.mode) {
      case kLineComment:
      case kString:
      case kChar:
      case kInterpolated:
        lx.mode = kCode;
        break;
      case kRawDelimiter:
        // A line feed is no delimiter byte.
        lx.mode = std::memchr(lx.delimiter, '"', lx.delimiterLength) != nullptr
                      ? kCode
                      : kRawUnclosed;
        break;
      case kCsRaw:
        if (lx.rawSingleLine) lx.mode = kCode;
        break;
      case kFormat:
        if ((lx.holes[lx.holeDepth - 1].form & kFormBase) == kFormRegular) {
          --lx.holeDepth;
          lx.mode = kCode;
        }
        break;
      default:
        break;
    }
  }

  LineKind kind;
  if (inSkipped) {
    kind = HasContent(p, s.tb, s.te) ? LineKind::kComment
                                     : LineKind::kEmptyComment;
  } else if (s.code) {
    kind = LineKind::kCode;
  } else if (s.commentText) {
    kind = LineKind::kComment;
  } else if (s.commentAny || startsInBlock) {
    kind = LineKind::kEmptyComment;
  } else {
    kind = LineKind::kEmpty;
  }
  return CountKind(kind, counts);
}
