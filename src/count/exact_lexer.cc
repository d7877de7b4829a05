#include "count/exact_lexer.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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
  kHeaderName,    // after `#include`: <...>, in which no comment opens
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
[[gnu::always_inline]] inline bool HasContent(const unsigned char* p,
                                              std::size_t from,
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

// The first byte at or after `i` that is not `c`, or `n`: rules of stars
// in block comments are long, and were a fifth of the time in comments.
inline std::size_t SkipRun(const unsigned char* p, std::size_t i,
                           std::size_t n, unsigned char c) {
#if defined(__SSE2__)
  const __m128i same = _mm_set1_epi8(static_cast<char>(c));
  while (n - i >= 16) {
    const int differ = ~_mm_movemask_epi8(_mm_cmpeq_epi8(
                           _mm_loadu_si128(
                               reinterpret_cast<const __m128i*>(p + i)),
                           same)) &
                       0xFFFF;
    if (differ != 0) return i + static_cast<std::size_t>(__builtin_ctz(differ));
    i += 16;
  }
#endif
  while (i < n && p[i] == c) ++i;
  return i;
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

// Spaces and tabs, and the vertical tab and form feed: what may stand
// between a backslash and the line end it joins. A carriage return is a
// line end of its own.
inline bool IsLineSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// What follows a digit separator: an ASCII letter, digit or '_'.
constexpr bool IsAsciiIdentifierByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Characters past ASCII that end an identifier both in C (C11's allowed
// ranges) and in C++ (XID_Continue): the Unicode spaces clang takes as
// whitespace (U+00A0, U+2000 to U+200A, U+3000, ...), Latin-1 signs and
// punctuation, and the punctuation, arrow, mathematical and box blocks.
// Where the two languages differ the character stays in the identifier.
bool EndsIdentifier(std::uint32_t c) {
  static constexpr std::uint32_t kRanges[][2] = {
      {0x80, 0xA7},     {0xA9, 0xA9},     {0xAB, 0xAC},     {0xAE, 0xAE},
      {0xB0, 0xB1},     {0xB6, 0xB6},     {0xBB, 0xBB},     {0xBF, 0xBF},
      {0xD7, 0xD7},     {0xF7, 0xF7},     {0x1680, 0x1680}, {0x180E, 0x180E},
      {0x2000, 0x200A}, {0x200E, 0x2029}, {0x202F, 0x203E}, {0x2041, 0x2053},
      {0x2055, 0x205F}, {0x2190, 0x245F}, {0x2500, 0x2775}, {0x2794, 0x2BFF},
      {0x2E00, 0x2E7F}, {0x3000, 0x3003}, {0x3008, 0x3020}};
  if (c < 0x80 || c > 0x3020) return false;
  for (const auto& [low, high] : kRanges) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

// The code point of the UTF-8 sequence [q, q + n), or -1 when it is not
// one whole sequence.
std::int32_t DecodeUtf8(const unsigned char* q, std::size_t n) {
  const unsigned char lead = q[0];
  std::size_t want;
  std::int32_t c;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 4;
    c = lead & 0x07;
  } else {
    return -1;
  }
  if (n != want) return -1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((q[k] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (q[k] & 0x3F);
  }
  return c;
}

// Where the identifier that ends at `at` begins, looking no further back
// than `from`. Bytes that are no whole UTF-8 sequence stay in it, as
// before; a character that EndsIdentifier names ends it.
std::size_t IdentifierStart(const unsigned char* p, std::size_t from,
                            std::size_t at) {
  std::size_t k = at;
  while (k > from) {
    const unsigned char c = p[k - 1];
    if (c < 0x80) {
      if (!IsIdentByte(c)) break;
      --k;
      continue;
    }
    std::size_t lead = k - 1;
    while (lead > from && k - lead < 4 && (p[lead] & 0xC0) == 0x80) --lead;
    const std::int32_t code = DecodeUtf8(p + lead, k - lead);
    if (code < 0) {
      --k;
    } else if (EndsIdentifier(static_cast<std::uint32_t>(code))) {
      break;
    } else {
      k = lead;
    }
  }
  return k;
}

// Where the run of identifiers, dots and exponent signs (`1e+5`, `0x1p-3`)
// that ends at `at` begins: all of a pp-number that may end there.
std::size_t RunStart(const unsigned char* p, std::size_t at) {
  std::size_t k = at;
  for (;;) {
    k = IdentifierStart(p, 0, k);
    const bool dot = k > 0 && p[k - 1] == '.';
    const bool exponentSign =
        k >= 2 && (p[k - 1] == '+' || p[k - 1] == '-') &&
        ((p[k - 2] | 0x20) == 'e' || (p[k - 2] | 0x20) == 'p');
    if (!dot && !exponentSign) return k;
    --k;
  }
}

// Whether the run at [from, to) (see RunStart) ends inside a number: a
// digit that starts a token (at the run's start, or after a dot or a sign
// that follows no identifier) makes everything after it one pp-number.
// `startsInNumber` says the run goes on from a number, `startsInIdentifier`
// from an identifier.
inline bool EndsInNumber(const unsigned char* p, std::size_t from,
                         std::size_t to, bool startsInNumber,
                         bool startsInIdentifier = false) {
  if (startsInNumber) return true;
  enum { kNone, kIdent, kDot } state = startsInIdentifier ? kIdent : kNone;
  for (std::size_t i = from; i < to; ++i) {
    const unsigned char c = p[i];
    if (c == '.') {
      state = kDot;
    } else if (c == '+' || c == '-') {
      state = kNone;
    } else if (IsDigit(c) && state != kIdent) {
      return true;
    } else {
      state = kIdent;
    }
  }
  return false;
}

// One piece as it is lexed: its text, and what the modes share.
struct Scan {
  ExactLexer* lx = nullptr;
  const unsigned char* p = nullptr;
  std::size_t length = 0;
  std::size_t tb = 0;  // the trimmed piece is [tb, te)
  std::size_t te = 0;
  // Where lexing stops: the piece's end, or the backslash that ends it.
  std::size_t limit = 0;
  bool endsLine = false;
  bool cs = false;       // C# rules
  bool carried = false;  // the piece goes on from the previous one
  // A quote at the limit may still be a digit separator.
  bool mayGoOn = false;
  // The piece ends in a backslash (spaces after it allowed) that splices
  // the next line on, or that the next piece decides on, as it is cut
  // there.
  bool spliced = false;
  bool deferred = false;
  bool spacesAfterBackslash = false;
  // A raw string's delimiter that took that backslash, and was none, gives
  // it back when lexing goes on before it.
  std::size_t spliceLimit = 0;
  bool wasSpliced = false;
  bool wasDeferred = false;
  bool rawTookBackslash = false;
  // The backslash the previous piece was cut after.
  bool spliceWaits = false;    // this piece is spaces alone and cut again
  bool splicedBefore = false;  // this piece, spaces alone, ends the splice
  bool startsSkipped = false;  // in a skipped group or section
  bool startsInBlock = false;  // in a block comment
  std::size_t segment = 0;     // where the current run of one region began
  bool inComment = false;      // the region of that run
  bool code = false;
  bool commentText = false;
  bool commentAny = false;
  // The previous separator's end, so that `1'000'000` is one number without
  // looking back past each quote.
  std::size_t numberFrom = static_cast<std::size_t>(-1);
  // Where the condition of an `#if` starts and ends in this piece: a '/'
  // at its end may open a comment.
  std::size_t conditionFrom = 0;
  std::size_t conditionTo = static_cast<std::size_t>(-1);
};

// The bytes of an `#if` condition outside comments: `0` alone, whatever
// spaces, comments and splices stand around it, is never true. Kept out of
// Mark, which must stay small enough to be inlined.
[[gnu::noinline]] void WatchCondition(ExactLexer& lx, const unsigned char* p,
                                      std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    if (IsSpace(p[k])) continue;
    if (p[k] == '0' && !lx.conditionZero && !lx.conditionOther) {
      lx.conditionZero = true;
    } else {
      lx.conditionOther = true;
    }
  }
}

// Closes the run of one region at `at` and starts one of the other.
[[gnu::always_inline]] inline void Mark(Scan& s, std::size_t at,
                                      bool toComment) {
  std::size_t from = s.segment < s.tb ? s.tb : s.segment;
  std::size_t to = at > s.te ? s.te : at;
  if (from < to) {
    if (s.inComment) {
      s.commentAny = true;
      if (!s.commentText) s.commentText = HasContent(s.p, from, to);
    } else {
      if (s.lx->conditionWatched) {
        WatchCondition(*s.lx, s.p, from < s.conditionFrom ? s.conditionFrom : from,
                       to < s.conditionTo ? to : s.conditionTo);
      }
      if (!s.code) s.code = HasContent(s.p, from, to);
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

// Whether the run of a number that starts at `run` (see RunStart) goes on
// from the number the previous piece ended in: it starts the piece, or
// follows the sign after that number's exponent (`1e` then `+R"`).
bool RunFromTail(const ExactLexer& lx, const unsigned char* p,
                 std::size_t run, bool carried) {
  if (!carried || !lx.tailNumber) return false;
  if (run == 0) return true;
  return run == 1 && (p[0] == '+' || p[0] == '-') &&
         ((lx.tailLast | 0x20) == 'e' || (lx.tailLast | 0x20) == 'p');
}

// Whether the identifier before the quote at `at`, with what the previous
// piece ended in, is a raw string's prefix. An identifier inside a number
// (`1'R`, `1.R`, `0xR`) is none.
bool RawPrefixBefore(const ExactLexer& lx, const Scan& s, std::size_t at,
                     bool carried) {
  if (lx.language != LexLanguage::kCpp) return false;
  const unsigned char* p = s.p;
  const std::size_t k = IdentifierStart(p, at > 5 ? at - 5 : 0, at);
  const std::size_t length = at - k;
  const char last = at > 0 ? static_cast<char>(p[at - 1])
                    : carried && lx.tailLength > 0 && lx.tailLength <= 4
                        ? lx.tail[lx.tailLength - 1]
                        : '\0';
  if (last != 'R') return false;
  if (k > 0 && IdentifierStart(p, k > 4 ? k - 4 : 0, k) < k) return false;
  char text[8];
  std::size_t total = 0;
  if (k == 0 && carried) {
    if (lx.tailLength > 4) return false;
    std::memcpy(text, lx.tail, lx.tailLength);
    total = lx.tailLength;
  }
  if (total + length > 4) return false;
  std::memcpy(text + total, p + k, length);
  total += length;
  const std::string_view prefix(text, total);
  if (prefix != "R" && prefix != "LR" && prefix != "uR" && prefix != "UR" &&
      prefix != "u8R") {
    return false;
  }
  const std::size_t run = RunStart(p, at);
  const bool fromNumber =
      (run == s.numberFrom && run > 0) || RunFromTail(lx, p, run, carried);
  return !EndsInNumber(p, run, at, fromNumber,
                       run == 0 && carried && lx.tailLength > 0);
}

// How far the start of a C or C++ directive has been read on a logical
// line. A directive is found as the preprocessor finds it: its `#` (or
// `%:`) is the first token of the line, comments and splices before and
// after it being nothing; a block comment over several lines does not
// start a line.
enum DirectiveState : unsigned char {
  kDirNone,       // no directive can start before the line ends
  kDirLineStart,  // nothing but spaces and comments yet
  kDirHash,       // after the `#`
  kDirName,       // in the name, held in directiveName
  kDirHeader,     // after `include`: a `<` opens a header name
  kDirPercent,    // a `%` at the end of a piece, which a `:` makes a `#`
};

// The name of the directive is whole, at `at`: sets what it opens.
void EndDirectiveName(ExactLexer& lx, Scan& s, std::size_t at) {
  lx.directive = kDirNone;
  const std::string_view name(
      lx.directiveName,
      lx.directiveNameLength <= sizeof lx.directiveName ? lx.directiveNameLength
                                                        : 0);
  if (name == "include" || name == "include_next" || name == "import") {
    lx.directive = kDirHeader;
    return;
  }
  if (!lx.if0) return;
  const bool opens = name == "if" || name == "ifdef" || name == "ifndef";
  if (lx.skipDepth > 0) {
    if (opens) {
      if (lx.skipDepth < UINT32_MAX) ++lx.skipDepth;
    } else if (name == "endif") {
      --lx.skipDepth;
    } else if (lx.skipDepth == 1 &&
               (name == "else" || name == "elif" || name == "elifdef" ||
                name == "elifndef")) {
      lx.skipDepth = 0;
    }
  } else if (name == "if") {
    lx.conditionWatched = true;
    lx.conditionZero = false;
    lx.conditionOther = false;
    s.conditionFrom = at;
  }
}

// Reads what may be the start of a directive from `i`, in code, and
// returns where the lexer goes on: at a `/` that may open a comment (the
// state stays for after it), or at the first byte that is no part of it.
std::size_t ReadDirectiveStart(ExactLexer& lx, Scan& s, std::size_t i,
                               std::size_t limit) {
  const unsigned char* p = s.p;
  // Most lines start with no directive: their indentation is passed at
  // once, and their first byte tells.
  if (lx.directive == kDirLineStart) {
    if (i < s.tb) i = s.tb;
    while (i < limit && IsLineSpace(p[i])) ++i;
    if (i < limit && p[i] != '#' && p[i] != '%' && p[i] != '/') {
      lx.directive = kDirNone;
      return i;
    }
  }
  while (i < limit) {
    const unsigned char c = p[i];
    if (lx.directive == kDirName) {
      // Found first and copied at once: a byte at a time through `lx`,
      // which the text may alias, was a tenth of the time on C.
      std::size_t end = i;
      while (end < limit && IsAsciiIdentifierByte(p[end])) ++end;
      const std::size_t held = lx.directiveNameLength;
      if (held < sizeof lx.directiveName) {
        std::memcpy(lx.directiveName + held, p + i,
                    std::min(end - i, sizeof lx.directiveName - held));
      }
      lx.directiveNameLength =
          static_cast<unsigned char>(std::min<std::size_t>(held + end - i, 255));
      i = end;
      // At the limit the name may go on past a splice or a cut; the line's
      // end closes it otherwise.
      if (i < limit) EndDirectiveName(lx, s, i);
      return i;
    }
    if (lx.directive == kDirPercent) {
      lx.directive = c == ':' ? kDirHash : kDirNone;
      if (c != ':') return i;
      ++i;
      continue;
    }
    if (IsLineSpace(c)) {
      ++i;
      continue;
    }
    if (c == '/') {
      if (i + 1 == limit || p[i + 1] == '/' || p[i + 1] == '*') return i;
      lx.directive = kDirNone;
      return i;
    }
    if (lx.directive == kDirLineStart) {
      if (c == '#') {
        lx.directive = kDirHash;
        ++i;
        continue;
      }
      if (c == '%' && i + 1 == limit) {
        lx.directive = kDirPercent;
        return limit;
      }
      if (c == '%' && p[i + 1] == ':') {
        lx.directive = kDirHash;
        i += 2;
        continue;
      }
    } else if (lx.directive == kDirHash) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
        lx.directive = kDirName;
        lx.directiveNameLength = 0;
        continue;
      }
    } else if (lx.directive == kDirHeader && c == '<') {
      // A header name is no string: `<sys//x.h>` holds no comment.
      lx.directive = kDirNone;
      lx.mode = kHeaderName;
      return i + 1;
    }
    lx.directive = kDirNone;
    return i;
  }
  return i;
}

// A C# directive at the line's start `at`: the rest of its line is text,
// in which no comment or literal opens (the line is code either way, so a
// `//` comment after an `#if` changes nothing). `#if false` opens a section
// that the language does not lex, up to its `#else`, `#elif` or `#endif`.
void ReadCSharpDirective(ExactLexer& lx, const unsigned char* p,
                         std::size_t at, std::size_t end) {
  std::size_t j = at + 1;
  while (j < end && (p[j] == ' ' || p[j] == '\t')) ++j;
  const std::size_t nameAt = j;
  while (j < end && j - nameAt < 16 && p[j] >= 'a' && p[j] <= 'z') ++j;
  const std::string_view name(reinterpret_cast<const char*>(p + nameAt),
                              j - nameAt);
  bool isFalse = false;
  if (name == "if" || name == "elif") {
    std::size_t from = j;
    std::size_t to = from;
    while (to < end && !(p[to] == '/' && to + 1 < end && p[to + 1] == '/')) {
      ++to;
    }
    while (from < to && IsSpace(p[from])) ++from;
    while (to > from && IsSpace(p[to - 1])) --to;
    isFalse = std::string_view(reinterpret_cast<const char*>(p + from),
                               to - from) == "false";
  }
  if (lx.skipDepth > 0) {
    if (name == "if") {
      if (lx.skipDepth < UINT32_MAX) ++lx.skipDepth;
    } else if (name == "endif") {
      --lx.skipDepth;
    } else if (lx.skipDepth == 1 &&
               (name == "else" || (name == "elif" && !isFalse))) {
      lx.skipDepth = 0;
    }
  } else if (name == "if" && isFalse) {
    lx.skipDepth = 1;
  }
}

// What the previous piece left for this one: its ending identifier or
// number, when the line goes on.
void KeepTail(ExactLexer& lx, const unsigned char* p, std::size_t end,
              bool carried, std::size_t numberFrom) {
  const std::size_t run = RunStart(p, end);
  const bool fromNumber =
      (run == numberFrom && run > 0) || RunFromTail(lx, p, run, carried);
  const bool number = EndsInNumber(p, run, end, fromNumber,
                                   run == 0 && carried && lx.tailLength > 0);
  const std::size_t identFrom = IdentifierStart(p, end > 5 ? end - 5 : 0, end);
  const std::size_t length = end - identFrom;
  std::size_t held = 0;
  bool longer = length > 4 ||
                (identFrom > 0 &&
                 IdentifierStart(p, identFrom > 4 ? identFrom - 4 : 0,
                                 identFrom) < identFrom);
  if (!longer && identFrom == 0 && carried) {
    held = lx.tailLength;
    longer = held + length > 4;
  }
  if (longer) {
    lx.tailLength = 5;
  } else {
    std::memcpy(lx.tail + held, p + identFrom, length);
    lx.tailLength = static_cast<unsigned char>(held + length);
  }
  lx.tailNumber = number;
  lx.tailLast = end > 0 ? static_cast<char>(p[end - 1])
                : carried ? lx.tailLast
                          : '\0';
}

// The previous piece ended in a backslash that was no splice after all:
// it is a byte of the text, just before this piece. `limit` is where this
// piece's lexing stops; `*i` moves past a byte the backslash escapes.
void TakeBackslash(ExactLexer& lx, std::size_t limit, std::size_t* i) {
  lx.pendingSlash = false;
  lx.pendingStar = false;
  if (lx.mode == kCode) {
    lx.tailLength = 0;
    lx.tailNumber = false;
    if (lx.directive != kDirName) lx.directive = kDirNone;
    if (!lx.pendingSeparator) return;
    // A quote after a number and before a backslash opens a literal.
    lx.pendingSeparator = false;
    lx.mode = kChar;
  }
  if (lx.mode != kString && lx.mode != kChar) return;
  if (lx.pendingEscape) {
    lx.pendingEscape = false;  // the backslash was the escaped byte
  } else if (!lx.pendingSpliceSpaces) {
    if (*i < limit) {
      ++*i;
    } else {
      lx.pendingEscape = true;
    }
  }
}

// The delimiter read since `R"` is none, at `at`: clang goes on to the
// next quote from the delimiter's start, so lexing goes on just past a
// quote in the delimiter, or else at the next quote, over lines. Returns
// where lexing goes on.
std::size_t NoRawString(ExactLexer& lx, Scan& s, std::size_t at,
                        std::size_t limit) {
  const void* quote = std::memchr(lx.delimiter, '"', lx.delimiterLength);
  if (quote == nullptr) {
    lx.mode = kRawUnclosed;
    return at;
  }
  lx.mode = kCode;
  const auto q = static_cast<std::size_t>(static_cast<const char*>(quote) -
                                          lx.delimiter);
  const std::size_t first = at - (lx.delimiterLength - lx.delimiterCarried);
  if (q >= lx.delimiterCarried) return first + (q - lx.delimiterCarried) + 1;
  // The quote came before the reader's cut: the delimiter bytes after it
  // there are lexed again here. None is a space, a backslash or a
  // parenthesis, so only comments and literals can open among them.
  std::size_t from = first;
  bool closedHere = false;
  for (std::size_t k = q + 1; k < lx.delimiterCarried; ++k) {
    const char c = lx.delimiter[k];
    const bool nextHere = k + 1 == lx.delimiterCarried;
    const char next = !nextHere ? lx.delimiter[k + 1]
                      : from < limit ? static_cast<char>(s.p[from])
                                     : '\0';
    if (lx.mode == kCode && c == '"') {
      lx.mode = kString;
    } else if (lx.mode == kCode && c == '\'') {
      lx.mode = kChar;
    } else if ((lx.mode == kString && c == '"') ||
               (lx.mode == kChar && c == '\'')) {
      lx.mode = kCode;
    } else if (lx.mode == kCode && c == '/' && (next == '/' || next == '*')) {
      lx.mode = next == '/' ? kLineComment : kBlockComment;
      nextHere ? ++from : ++k;
    } else if (lx.mode == kBlockComment && c == '*' && next == '/') {
      lx.mode = kCode;
      closedHere = nextHere;
      nextHere ? ++from : ++k;
    }
  }
  if (lx.mode == kLineComment || lx.mode == kBlockComment || closedHere) {
    Mark(s, first, true);
    if (closedHere) Mark(s, from, false);
  }
  return from;
}

// Each mode below lexes from `i`, short of the scan's limit, and returns
// where lexing goes on, having moved `mode` when the text leaves it.

// C#: the string whose first quote is at `i`, its form told by the `$` and
// `@` before it and the quotes that open it. Returns where its text begins.
std::size_t OpenCSharpString(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  const unsigned char* p = s.p;
  std::size_t k = i;
  int dollars = 0;
  bool verbatim = false;
  while (k > 0 && (p[k - 1] == '$' || p[k - 1] == '@')) {
    --k;
    if (p[k] == '@') {
      verbatim = true;
    } else {
      ++dollars;
    }
  }
  std::size_t run = 0;
  while (i + run < s.limit && p[i + run] == '"') ++run;
  lx.dollars = static_cast<unsigned char>(dollars > 200 ? 200 : dollars);
  const unsigned char interpolated = dollars > 0 ? 0x10 : 0;
  if (!verbatim && run >= 3) {
    lx.quotes = static_cast<unsigned char>(run > 255 ? 255 : run);
    i += run;
    lx.rawSingleLine = i < s.te;
    lx.form = static_cast<unsigned char>(
        kFormRaw | interpolated | (lx.rawSingleLine ? kFormSingleLine : 0));
    lx.mode = kCsRaw;
    return i;
  }
  if (verbatim) {
    lx.form = kFormVerbatim | interpolated;
    lx.mode = kVerbatim;
  } else if (interpolated) {
    lx.form = kFormRegular | interpolated;
    lx.dollars = 1;
    lx.mode = kInterpolated;
  } else {
    lx.mode = kString;
  }
  return i + 1;
}

// C and C++: the double quote at `i` opens a raw string after its prefix,
// else a string.
std::size_t OpenString(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  if (RawPrefixBefore(lx, s, i, s.carried)) {
    lx.mode = kRawDelimiter;
    lx.delimiterLength = 0;
    lx.delimiterCarried = 0;
  } else {
    lx.mode = kString;
  }
  return i + 1;
}

// The single quote at `i`: in C and C++ a digit separator when it stands
// inside a number, else a character literal opens.
std::size_t SingleQuote(Scan& s, std::size_t i, unsigned char next) {
  ExactLexer& lx = *s.lx;
  bool separator = false;
  if (!s.cs) {
    const std::size_t k = RunStart(s.p, i);
    const bool fromNumber =
        (k == s.numberFrom && k > 0) || RunFromTail(lx, s.p, k, s.carried);
    // A separator may also start a piece that goes on from a number (after
    // a splice, or where a long line was cut). It stands only before an
    // ASCII letter, digit or '_'; at the limit, the next piece tells.
    if ((k < i || (k == 0 && s.carried)) &&
        EndsInNumber(s.p, k, i, fromNumber,
                     k == 0 && s.carried && lx.tailLength > 0)) {
      if (i + 1 < s.limit) {
        separator = IsAsciiIdentifierByte(next);
      } else if (s.mayGoOn) {
        separator = true;
        lx.pendingSeparator = true;
      }
    }
  }
  ++i;
  if (separator) {
    s.numberFrom = i;
  } else {
    lx.mode = kChar;
  }
  return i;
}

// C#: a hole's own brackets and braces, and the ':' of its format, at `i`.
std::size_t HolePunctuation(Scan& s, std::size_t i, unsigned char c,
                            unsigned char next) {
  ExactLexer& lx = *s.lx;
  HoleFrame& frame = lx.holes[lx.holeDepth - 1];
  ++i;
  if (c == '{') {
    if (frame.braces < 255) ++frame.braces;
  } else if (c == '}') {
    if (frame.braces > 0) {
      --frame.braces;
    } else {
      CloseHole(lx);
      for (int more = 1; more < lx.dollars && i < s.limit && s.p[i] == '}';
           ++more) {
        ++i;
      }
    }
  } else if (c == '(' || c == '[') {
    if (frame.brackets < 255) ++frame.brackets;
  } else if (c == ')' || c == ']') {
    if (frame.brackets > 0) --frame.brackets;
  } else if (frame.braces == 0 && frame.brackets == 0 && next != ':' &&
             (i < 2 || s.p[i - 2] != ':')) {
    lx.mode = kFormat;
  }
  return i;
}

// Code, up to the next byte that may open a comment or a literal (or, in a
// C# hole, close it), and that byte.
[[gnu::always_inline]] inline std::size_t LexCode(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  const unsigned char* p = s.p;
  const std::size_t limit = s.limit;
  if (lx.directive != kDirNone) {
    i = ReadDirectiveStart(lx, s, i, limit);
    if (i >= limit || lx.mode != kCode) return i;
  }
  if (lx.holeDepth == 0) {
    i = Skip<'"', '\'', '/'>(p, i, limit);
  } else {
    i = Skip<'"', '\'', '/', '{', '}', '(', ')', '[', ']', ':'>(p, i, limit);
  }
  if (i >= limit) return i;
  const unsigned char c = p[i];
  const unsigned char next = i + 1 < limit ? p[i + 1] : 0;
  if (c == '/') {
    if (next == '/' || next == '*') {
      Mark(s, i, true);
      lx.mode = next == '/' ? kLineComment : kBlockComment;
      return i + 2;
    }
    if (i + 1 == limit) lx.pendingSlash = true;
    return i + 1;
  }
  if (c == '"') return s.cs ? OpenCSharpString(s, i) : OpenString(s, i);
  if (c == '\'') return SingleQuote(s, i, next);
  return HolePunctuation(s, i, c, next);
}

// A line comment, which a lone carriage return ends, as both the C and the
// C# references take it, unless a splice joins it. Few comments hold one,
// and memchr passes the rest fastest.
std::size_t LexLineComment(Scan& s, std::size_t i) {
  const void* cr = std::memchr(s.p + i, '\r', s.limit - i);
  if (cr == nullptr) return s.limit;
  i = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - s.p);
  std::size_t b = i;
  while (b > 0 && IsLineSpace(s.p[b - 1])) --b;
  if (s.cs || b == 0 || s.p[b - 1] != '\\') {
    Mark(s, i, false);
    s.lx->mode = kCode;
  }
  return i + 1;
}

std::size_t LexBlockComment(Scan& s, std::size_t i) {
  i = Skip<'*'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  // Only the last star of a rule of them can begin the `*/`.
  i = SkipRun(s.p, i + 1, s.limit, '*') - 1;
  if (i + 1 == s.limit) {
    s.lx->pendingStar = true;
    return i + 1;
  }
  if (s.p[i + 1] != '/') return i + 1;
  s.lx->mode = kCode;
  Mark(s, i + 2, false);
  return i + 2;
}

// A string or a character literal, with its escapes and splices; the line's
// end closes it too.
std::size_t LexQuoted(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  i = lx.mode == kString ? Skip<'"', '\\', '\r'>(s.p, i, s.limit)
                         : Skip<'\'', '\\', '\r'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  if (s.p[i] != '\\') {
    lx.mode = kCode;  // the closing quote, or a lone carriage return
    return i + 1;
  }
  std::size_t j = i + 1;
  while (!s.cs && j < s.limit && IsLineSpace(s.p[j])) ++j;
  if (!s.cs && j > i + 1 && j < s.limit && s.p[j] == '\r') {
    return j + 1;  // a splice
  }
  if (i + 1 == s.limit) lx.pendingEscape = true;
  return i + 2;
}

std::size_t LexHeaderName(const Scan& s, std::size_t i) {
  i = Skip<'>'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  s.lx->mode = kCode;
  return i + 1;
}

// C++: the delimiter between `R"` and `(`.
std::size_t LexRawDelimiter(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  const unsigned char c = s.p[i];
  if (c == '(') {
    lx.mode = kRaw;
    lx.closeMatched = -1;
    return i + 1;
  }
  if (lx.delimiterLength < kMaxRawDelimiter && IsDelimiterByte(c)) {
    lx.delimiter[lx.delimiterLength++] = static_cast<char>(c);
    return i + 1;
  }
  i = NoRawString(lx, s, i, s.limit);
  if (s.rawTookBackslash && lx.mode != kRawUnclosed && i <= s.spliceLimit) {
    s.limit = s.spliceLimit;
    s.spliced = s.wasSpliced;
    s.deferred = s.wasDeferred;
    s.rawTookBackslash = false;
  }
  return i;
}

// C++: a raw string's text, up to `)delimiter"`.
std::size_t LexRaw(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  if (lx.closeMatched < 0) {
    i = Skip<')'>(s.p, i, s.limit);
    if (i >= s.limit) return i;
    lx.closeMatched = 0;
    ++i;
  }
  while (i < s.limit) {
    const unsigned char c = s.p[i];
    if (lx.closeMatched == lx.delimiterLength) {
      if (c == '"') {
        lx.mode = kCode;
        ++i;
      }
    } else if (c == static_cast<unsigned char>(lx.delimiter[lx.closeMatched])) {
      ++lx.closeMatched;
      ++i;
      continue;
    }
    // The delimiter cannot hold ')', so a mismatch at one starts the match
    // again there.
    if (lx.mode == kRaw && c == ')') {
      lx.closeMatched = 0;
      ++i;
      continue;
    }
    lx.closeMatched = -1;
    break;
  }
  return i;
}

// C++: after a delimiter that was none, up to the next double quote.
std::size_t LexRawUnclosed(const Scan& s, std::size_t i) {
  i = Skip<'"'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  s.lx->mode = kCode;
  return i + 1;
}

// C#: `$"..."`, with escapes and holes.
std::size_t LexInterpolated(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  i = Skip<'"', '\\', '{', '}', '\r'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  const unsigned char c = s.p[i];
  const unsigned char next = i + 1 < s.limit ? s.p[i + 1] : 0;
  if (c == '\\' || (c != '"' && c != '\r' && next == c)) {
    return i + 2;  // an escape, or `{{` or `}}`, which are text
  }
  if (c == '"' || c == '\r') {
    lx.mode = kCode;
  } else if (c == '{') {
    OpenHole(lx);
  }
  return i + 1;
}

// C#: `@"..."` and `$@"..."`, over lines.
std::size_t LexVerbatim(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  const bool holes = (lx.form & 0x10) != 0;
  i = holes ? Skip<'"', '{', '}'>(s.p, i, s.limit) : Skip<'"'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  const unsigned char c = s.p[i];
  const unsigned char next = i + 1 < s.limit ? s.p[i + 1] : 0;
  if (next == c) return i + 2;  // `""`, `{{` and `}}` are text
  if (c == '"') {
    lx.mode = kCode;
  } else if (c == '{') {
    OpenHole(lx);
  }
  return i + 1;
}

// C#: `"""..."""` and `$"""..."""`, over lines.
std::size_t LexCsRaw(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  const bool holes = (lx.form & 0x10) != 0;
  i = holes ? Skip<'"', '{'>(s.p, i, s.limit) : Skip<'"'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  const unsigned char c = s.p[i];
  std::size_t run = 0;
  while (i + run < s.limit && s.p[i + run] == c) ++run;
  i += run;
  if (c == '"') {
    if (run >= lx.quotes) lx.mode = kCode;
  } else if (run >= lx.dollars) {
    OpenHole(lx);
  }
  return i;
}

// C#: a hole's format text, up to the `}` that closes the hole.
std::size_t LexFormat(Scan& s, std::size_t i) {
  i = Skip<'}'>(s.p, i, s.limit);
  if (i >= s.limit) return i;
  CloseHole(*s.lx);
  return i + 1;
}

[[gnu::always_inline]] inline std::size_t LexMode(Scan& s, std::size_t i) {
  switch (s.lx->mode) {
    case kCode:
      return LexCode(s, i);
    case kLineComment:
      return LexLineComment(s, i);
    case kBlockComment:
      return LexBlockComment(s, i);
    case kString:
    case kChar:
      return LexQuoted(s, i);
    case kHeaderName:
      return LexHeaderName(s, i);
    case kRawDelimiter:
      return LexRawDelimiter(s, i);
    case kRaw:
      return LexRaw(s, i);
    case kRawUnclosed:
      return LexRawUnclosed(s, i);
    case kInterpolated:
      return LexInterpolated(s, i);
    case kVerbatim:
      return LexVerbatim(s, i);
    case kCsRaw:
      return LexCsRaw(s, i);
    case kFormat:
      return LexFormat(s, i);
    default:
      s.lx->mode = kCode;
      return i;
  }
}

// Sets up the scan of one piece: its bounds less the whitespace at either
// end, and the backslash that may end it.
Scan StartScan(ExactLexer& lx, const unsigned char* p, std::size_t length,
               bool endsLine) {
  Scan s;
  s.lx = &lx;
  s.p = p;
  s.length = length;
  s.te = length;
  while (s.te > 0 && IsSpace(p[s.te - 1])) --s.te;
  while (s.tb < s.te && IsSpace(p[s.tb])) ++s.tb;
  s.endsLine = endsLine;
  s.cs = lx.language == LexLanguage::kCSharp;
  s.carried = lx.lineGoesOn;
  // A backslash at the end of a line, spaces after it allowed as clang and
  // gcc allow them, joins the next line to this one, except inside a raw
  // string, which is found out as it is lexed. One before a carriage return
  // joins only what follows that return. Where the reader cut the line
  // after the backslash, the next piece decides.
  std::size_t e = length;
  while (e > 0 && IsLineSpace(p[e - 1])) --e;
  const bool backslashEnd = !s.cs && e > 0 && p[e - 1] == '\\';
  s.spliced = backslashEnd && endsLine;
  s.deferred = backslashEnd && !endsLine;
  s.spacesAfterBackslash = e < length;
  s.limit = backslashEnd ? e - 1 : length;
  s.spliceLimit = s.limit;
  s.wasSpliced = s.spliced;
  s.wasDeferred = s.deferred;
  // A quote at the limit may still be a digit separator.
  s.mayGoOn = !endsLine || s.spliced;
  return s;
}

// The backslash the previous piece was cut after: a splice when this piece
// is spaces up to a line end, else a byte of the text. Returns where
// lexing starts.
std::size_t TakeCutBackslash(Scan& s) {
  s.lx->pendingSplice = false;
  std::size_t j = 0;
  while (j < s.length && IsLineSpace(s.p[j])) ++j;
  if (j == s.length) {
    (s.endsLine ? s.splicedBefore : s.spliceWaits) = true;
    s.limit = s.length;
    return s.length;
  }
  if (s.p[j] == '\r') return j + 1;
  std::size_t i = 0;
  TakeBackslash(*s.lx, s.limit, &i);
  return i;
}

// C#: the directives, on a line that starts in code, and the sections they
// skip, which nothing opened before enters and nothing opened in them
// leaves. Returns where lexing starts: past the line, for a directive.
std::size_t StartCSharpLine(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  if (lx.skipDepth > 0) {
    lx.mode = kCode;
    lx.holeDepth = 0;
  }
  if (lx.mode == kCode && lx.holeDepth == 0 && s.tb < s.te &&
      s.p[s.tb] == '#') {
    ReadCSharpDirective(lx, s.p, s.tb, s.te);
    return s.length;
  }
  return i;
}

// What the end of the previous piece left undecided, at `i`, short of the
// limit. Returns where lexing goes on.
std::size_t TakePendingByte(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  const unsigned char c = s.p[i];
  if (lx.pendingSlash) {
    lx.pendingSlash = false;
    if (c == '/' || c == '*') {
      Mark(s, i, true);
      lx.mode = c == '/' ? kLineComment : kBlockComment;
      return i + 1;
    }
    if (lx.directive != kDirName) lx.directive = kDirNone;
    if (lx.conditionWatched) lx.conditionOther = true;  // that '/'
  } else if (lx.pendingStar) {
    lx.pendingStar = false;
    if (c == '/') {
      lx.mode = kCode;
      Mark(s, i + 1, false);
      return i + 1;
    }
  } else if (lx.pendingEscape) {
    lx.pendingEscape = false;
    return i + 1;
  } else if (lx.pendingSeparator) {
    lx.pendingSeparator = false;
    if (!IsAsciiIdentifierByte(c)) lx.mode = kChar;
  }
  return i;
}

// Lexes the piece from `i` to its end, and closes its last run.
void LexToEnd(Scan& s, std::size_t i) {
  ExactLexer& lx = *s.lx;
  for (;;) {
    while (i < s.limit) i = LexMode(s, i);
    if ((s.spliced || s.deferred) && IsRawMode(lx.mode)) {
      // The backslash is the raw string's own.
      s.spliced = s.deferred = false;
      s.rawTookBackslash = true;
      s.limit = s.length;
      lx.pendingSlash = false;
      continue;
    }
    if (lx.mode == kRawDelimiter && s.endsLine && !s.spliced) {
      // A line feed is no delimiter byte either.
      i = NoRawString(lx, s, s.limit, s.limit);
      if (i < s.limit) continue;
    }
    break;
  }
  if (lx.pendingSlash) s.conditionTo = s.limit - 1;
  Mark(s, s.length, false);
}

// The logical line goes on into the next piece: keeps what that piece
// needs to know of this one's end.
void GoOnToNextPiece(Scan& s) {
  ExactLexer& lx = *s.lx;
  if (s.deferred) {
    lx.pendingSplice = true;
    lx.pendingSpliceSpaces = s.spacesAfterBackslash;
  } else if (s.spliceWaits) {
    lx.pendingSplice = true;
    lx.pendingSpliceSpaces = true;
  }
  if (lx.mode == kRawDelimiter) lx.delimiterCarried = lx.delimiterLength;
  if (s.spliceWaits || s.splicedBefore) {
    // Spaces between a backslash and its line end are no text.
  } else if (lx.mode == kCode && !s.cs) {
    KeepTail(lx, s.p, s.limit, s.carried, s.numberFrom);
  } else {
    lx.tailLength = 0;
    lx.tailNumber = false;
  }
}

// The logical line ends with this piece: what ends with it ends.
void EndLogicalLine(Scan& s) {
  ExactLexer& lx = *s.lx;
  lx.pendingSlash = false;
  lx.pendingStar = false;
  lx.pendingEscape = false;
  lx.pendingSeparator = false;
  lx.pendingSplice = false;
  lx.tailLength = 0;
  lx.tailNumber = false;
  switch (lx.mode) {
    case kLineComment:
    case kString:
    case kChar:
    case kInterpolated:
    case kHeaderName:
      lx.mode = kCode;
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
  if (!s.cs && lx.mode != kBlockComment) {
    // The directive's logical line ends here; a block comment open over
    // the line end goes on with it.
    if (lx.directive == kDirName) EndDirectiveName(lx, s, s.limit);
    if (lx.conditionWatched) {
      lx.conditionWatched = false;
      if (lx.conditionZero && !lx.conditionOther) lx.skipDepth = 1;
    }
    lx.directive = lx.mode == kCode ? kDirLineStart : kDirNone;
  }
  if (s.cs && lx.skipDepth > 0) {
    lx.mode = kCode;
    lx.holeDepth = 0;
  }
}

// The kind of the piece once it is lexed.
LineKind KindOfPiece(const Scan& s) {
  const ExactLexer& lx = *s.lx;
  if (s.startsSkipped && lx.skipDepth > 0 && lx.if0) {
    return HasContent(s.p, s.tb, s.te) ? LineKind::kComment
                                       : LineKind::kEmptyComment;
  }
  if (s.code) return LineKind::kCode;
  if (s.commentText) return LineKind::kComment;
  if (s.commentAny || s.startsInBlock) return LineKind::kEmptyComment;
  return LineKind::kEmpty;
}

#if defined(__x86_64__) || defined(__i386__)
// The plain path, for the lines that need no lexing. It looks at a piece
// with SSE2, which every x86-64 processor has and the 32-bit Windows
// program asks the processor for. The functions carry their target, so
// that the 32-bit program, built for any processor, runs them only where
// FastestLexScan found SSE2.

[[gnu::always_inline, gnu::target("sse2")]] inline __m128i Match(__m128i chunk,
                                                                 char c) {
  return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c));
}

[[gnu::always_inline, gnu::target("sse2")]] inline __m128i Load16(
    const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

[[gnu::always_inline, gnu::target("sse2")]] inline std::uint64_t Bits16(
    __m128i hits, int lane) {
  return static_cast<std::uint64_t>(
             static_cast<unsigned>(_mm_movemask_epi8(hits)))
         << (16 * lane);
}

// Spaces (' ' and '\t' to '\r') among the sixteen bytes of `head`.
[[gnu::always_inline, gnu::target("sse2")]] inline __m128i Spaces(
    __m128i head) {
  const __m128i low = _mm_sub_epi8(head, _mm_set1_epi8(9));
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                      Match(head, ' '));
}

// Only the plain path's own stops count: the bytes of a step past the
// piece's end are dropped.
inline std::uint64_t InPiece(std::uint64_t bits, std::size_t left) {
  return left < 64 ? bits & ((std::uint64_t{1} << left) - 1) : bits;
}

// The double quotes that may open a string that goes on past its line:
// after `R` in C++ (a raw string), after `@`, `$` or another quote in C#
// (verbatim, interpolated and raw strings). In C every string ends with
// its line. `*carry` brings the prefix bit of the byte before the step.
inline std::uint64_t QuoteStops(std::uint64_t quotes, std::uint64_t prefixes,
                                std::uint64_t* carry) {
  const std::uint64_t stops = quotes & ((prefixes << 1) | *carry);
  *carry = prefixes >> 63;
  return stops;
}

// Whether a backslash ends the piece's text, but for line spaces after it:
// in C and C++ it splices the next line on.
inline bool EndsInBackslash(const char* text, std::size_t length) {
  std::size_t e = length;
  while (e > 0 && IsLineSpace(static_cast<unsigned char>(text[e - 1]))) --e;
  return e > 0 && text[e - 1] == '\\';
}

// The bytes the plain path may not pass over. In code: a '/', which may
// open a comment, and the double quotes that QuoteStops names, by
// language; in a block comment, a `*/`.
enum StopSet { kStopsC, kStopsCpp, kStopsCSharp, kStopsBlock };

// Where a piece first holds a byte of `kSet`, or its length. Reads 64
// bytes at a time and one more, as LexBufferedPiece allows.
template <int kSet>
[[gnu::always_inline, gnu::target("sse2")]] inline std::size_t FirstStopOf(
    const char* text, std::size_t length) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < length; i += 64) {
    std::uint64_t stops = 0;
    std::uint64_t quotes = 0;
    std::uint64_t prefixes = 0;
    for (int j = 0; j < 4; ++j) {
      const char* at = text + i + 16 * j;
      const __m128i chunk = Load16(at);
      if constexpr (kSet == kStopsBlock) {
        stops |= Bits16(
            _mm_and_si128(Match(chunk, '*'), Match(Load16(at + 1), '/')), j);
      } else {
        stops |= Bits16(Match(chunk, '/'), j);
      }
      if constexpr (kSet == kStopsCpp || kSet == kStopsCSharp) {
        const __m128i quote = Match(chunk, '"');
        quotes |= Bits16(quote, j);
        prefixes |=
            Bits16(kSet == kStopsCpp
                       ? Match(chunk, 'R')
                       : _mm_or_si128(quote, _mm_or_si128(Match(chunk, '@'),
                                                          Match(chunk, '$'))),
                   j);
      }
    }
    if constexpr (kSet == kStopsCpp || kSet == kStopsCSharp) {
      stops |= QuoteStops(quotes, prefixes, &carry);
    }
    stops = InPiece(stops, length - i);
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctzll(stops));
  }
  return length;
}

[[gnu::always_inline, gnu::target("sse2")]] inline std::size_t FirstStop(
    const ExactLexer& lx, const char* text, std::size_t length) {
  if (lx.mode == kBlockComment) return FirstStopOf<kStopsBlock>(text, length);
  switch (lx.language) {
    case LexLanguage::kC:
      return FirstStopOf<kStopsC>(text, length);
    case LexLanguage::kCpp:
      return FirstStopOf<kStopsCpp>(text, length);
    default:
      return FirstStopOf<kStopsCSharp>(text, length);
  }
}

// Longer lines than this mostly hold a comment or a string, and go to the
// lexer anyway.
inline constexpr std::size_t kPlainPieceBytes = 256;

// Whether a piece that ends a line that started in it may take the plain
// path at all.
inline bool MayBePlain(const ExactLexer& lx, std::size_t length) {
  return length <= kPlainPieceBytes && lx.holeDepth == 0 && lx.skipDepth == 0 &&
         (lx.mode == kCode || lx.mode == kBlockComment);
}

// Where the text of a piece less its whitespace begins and ends.
inline void TrimBounds(const unsigned char* p, std::size_t length,
                       std::size_t* tb, std::size_t* te) {
  std::size_t e = length;
  while (e > 0 && IsSpace(p[e - 1])) --e;
  std::size_t b = 0;
  while (b < e && IsSpace(p[b])) ++b;
  *tb = b;
  *te = e;
}

// Whether a line that starts in code at `tb` may be a directive the lexer
// follows: every one in C#, and with `if0` in C and C++ (`#` and the `%:`
// digraph).
inline bool MayBeDirective(const ExactLexer& lx, unsigned char first) {
  if (lx.language == LexLanguage::kCSharp) return first == '#';
  return lx.if0 && (first == '#' || first == '%');
}

// The kind of a piece without stops: code or comment when it holds
// content, else empty or an empty comment. Past the indentation and the
// decoration lines most often open with, the first byte mostly tells:
// content there means content in the line. Returns false, having set
// nothing, for a line the lexer must read: one that a backslash joins to
// the next, or a directive.
[[gnu::always_inline, gnu::target("sse2")]] inline bool KindOfPlainPiece(
    const ExactLexer& lx, const char* text, std::size_t length,
    LineKind* kind) {
  const bool block = lx.mode == kBlockComment;
  if (lx.language != LexLanguage::kCSharp && EndsInBackslash(text, length)) {
    return false;
  }
  const __m128i head = Load16(text);
  const __m128i spaces = Spaces(head);
  const unsigned inHead = (1u << (length < 16 ? length : 16)) - 1;
  const unsigned nonSpace =
      ~static_cast<unsigned>(_mm_movemask_epi8(spaces)) & inHead;
  if (!block && nonSpace != 0 &&
      MayBeDirective(
          lx, static_cast<unsigned char>(text[__builtin_ctz(nonSpace)]))) {
    return false;
  }
  const __m128i skipped = _mm_or_si128(
      _mm_or_si128(spaces, _mm_or_si128(Match(head, '*'), Match(head, '#'))),
      _mm_or_si128(Match(head, '@'), Match(head, '.')));
  const unsigned kept =
      ~static_cast<unsigned>(_mm_movemask_epi8(skipped)) & inHead;
  bool content = true;
  if (kept == 0 ||
      !kContentBytes[static_cast<unsigned char>(text[__builtin_ctz(kept)])]) {
    // Decoration first, or a tab inside, which is content: the whole text
    // tells.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t tb = 0;
    std::size_t te = 0;
    TrimBounds(p, length, &tb, &te);
    if (!block && tb < te && MayBeDirective(lx, p[tb])) return false;
    content = HasContent(p, tb, te);
  }
  *kind = content ? (block ? LineKind::kComment : LineKind::kCode)
                  : (block ? LineKind::kEmptyComment : LineKind::kEmpty);
  return true;
}

// The lines the plain path stops in that are still common enough to be
// told apart without the lexer: a block comment that closes with the
// line's text, and in code a comment that ends the line, after code or
// alone. Sets `*kind` and what the lexer carries to the next line, and
// returns true, for such a piece; returns false, having changed nothing,
// for any other.
bool LexAroundStop(ExactLexer& lx, const char* text, std::size_t length,
                   std::size_t stop, LineKind* kind) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const bool cs = lx.language == LexLanguage::kCSharp;
  if (!cs && EndsInBackslash(text, length)) return false;
  std::size_t tb = 0;
  std::size_t te = 0;
  TrimBounds(p, length, &tb, &te);
  if (lx.mode == kBlockComment) {
    // `*/` and nothing after it (a step may have found its '/' past the
    // piece). A directive whose name or `#if` condition goes on over the
    // comment is the lexer's.
    if (stop + 1 == length || te > stop + 2 || lx.conditionWatched ||
        lx.directive == kDirName) {
      return false;
    }
    lx.mode = kCode;
    if (!cs) lx.directive = kDirLineStart;
    *kind =
        HasContent(p, tb, stop) ? LineKind::kComment : LineKind::kEmptyComment;
    return true;
  }
  // A quote or a division is the lexer's, and so is a comment after a
  // quote, which may hold it, and any line the lexer reads as a directive.
  if (p[stop] != '/' || stop + 1 == length) return false;
  const unsigned char next = p[stop + 1];
  if (next != '/' && next != '*') return false;
  if (MayBeDirective(lx, p[tb])) return false;
  if (Skip<'"', '\''>(p, tb, stop) < stop) return false;
  const bool code = HasContent(p, tb, stop);
  if (next == '/') {
    // A lone carriage return would end the comment, and what follows it
    // would be lexed.
    if (Skip<'\r'>(p, stop + 2, length) < length) return false;
    *kind = code                          ? LineKind::kCode
            : HasContent(p, stop + 2, te) ? LineKind::kComment
                                          : LineKind::kEmptyComment;
    return true;
  }
  // Only the last star of a rule of them can begin the `*/`.
  std::size_t close = Skip<'*'>(p, stop + 2, te);
  while (close < te) {
    close = SkipRun(p, close + 1, te, '*') - 1;
    if (close + 1 == te || p[close + 1] == '/') break;
    close = Skip<'*'>(p, close + 1, te);
  }
  if (close + 1 >= te) {
    // The comment goes on over the line end. Opened after code, it is the
    // lexer's, which follows what the code was.
    if (tb != stop) return false;
    lx.mode = kBlockComment;
    *kind = HasContent(p, stop + 2, te) ? LineKind::kComment
                                        : LineKind::kEmptyComment;
    return true;
  }
  if (te > close + 2) return false;
  *kind = code                             ? LineKind::kCode
          : HasContent(p, stop + 2, close) ? LineKind::kComment
                                           : LineKind::kEmptyComment;
  return true;
}

// Most lines are short, start and end in code or in a block comment, and
// hold none of the few bytes that could change that: those need no lexing,
// only the kind, which their first bytes past the indentation mostly tell.
// Sets `*kind` and returns true for such a piece; returns false, having
// changed nothing, for any other, or in any doubt. The piece is looked at 64
// bytes at a time, the last step reading up to 65 bytes past its end (see
// LexBufferedPiece); the bytes past its end are ignored. Without this the
// lexer and reader together ran at about 0.6 GB/s on the benchmark's mix.
[[gnu::target("sse2")]] bool LexPlainPiece(ExactLexer& lx, const char* text,
                                           std::size_t length, LineKind* kind) {
  std::size_t stop = FirstStop(lx, text, length);
  // In code, a '/' that opens no comment (a division, a path) is code.
  while (stop < length && lx.mode == kCode && text[stop] == '/' &&
         (stop + 1 == length ||
          (text[stop + 1] != '/' && text[stop + 1] != '*'))) {
    ++stop;
    stop += FirstStop(lx, text + stop, length - stop);
  }
  return stop == length ? KindOfPlainPiece(lx, text, length, kind)
                        : LexAroundStop(lx, text, length, stop, kind);
}

#endif

}  // namespace

LexScan FastestLexScan() {
#if defined(__x86_64__) || defined(__i386__)
  static const LexScan fastest =
      __builtin_cpu_supports("sse2") ? LexScan::kSse2 : LexScan::kBytes;
  return fastest;
#else
  return LexScan::kBytes;
#endif
}

LineKind LexBufferedPiece(ExactLexer& lexer, const char* text,
                          std::size_t length, bool endsLine,
                          LineCounts& counts) {
#if defined(__x86_64__) || defined(__i386__)
  if (endsLine && !lexer.lineGoesOn && lexer.scan != LexScan::kBytes &&
      MayBePlain(lexer, length)) {
    LineKind kind;
    if (LexPlainPiece(lexer, text, length, &kind)) {
      CountLineKind(kind, counts);
      return kind;
    }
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

void StartExactLexer(ExactLexer& lexer, LexLanguage language, bool if0,
                     LexScan scan) {
  lexer = ExactLexer{};
  lexer.language = language;
  lexer.if0 = if0;
  lexer.scan = std::min(scan, FastestLexScan());
  lexer.directive = language == LexLanguage::kCSharp ? kDirNone : kDirLineStart;
}

LineKind LexPiece(ExactLexer& lx, const char* text, std::size_t length,
                  bool endsLine, LineCounts& counts) {
  Scan s = StartScan(lx, reinterpret_cast<const unsigned char*>(text), length,
                     endsLine);
  std::size_t i = lx.pendingSplice ? TakeCutBackslash(s) : 0;
  s.startsSkipped = lx.skipDepth > 0;
  if (s.cs && !s.carried) i = StartCSharpLine(s, i);
  s.startsInBlock = lx.mode == kBlockComment;
  s.inComment = lx.mode == kLineComment || lx.mode == kBlockComment;
  // A piece that holds nothing but a splice leaves what the previous one
  // left undecided for the next.
  if (i < s.limit) i = TakePendingByte(s, i);
  LexToEnd(s, i);
  lx.lineGoesOn = !endsLine || s.spliced || s.splicedBefore;
  if (lx.lineGoesOn) {
    GoOnToNextPiece(s);
  } else {
    EndLogicalLine(s);
  }
  const LineKind kind = KindOfPiece(s);
  CountLineKind(kind, counts);
  return kind;
}
