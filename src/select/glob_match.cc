/*
 * Turns a glob into a row of states and runs a name through them byte by byte. CompileGlob appends
 * states in pattern order, with ParseSet filling the byte sets; reading a byte leads from state i
 * to i + 1 or keeps it, and the index just past the last state means a full match. From the
 * finished row it derives word masks for short globs and the literal ending. MatchGlob tests that
 * ending first, then uses the masks if `advance` is filled, or else two StateBits. Both runs must
 * agree, so a new kind of step has to be handled in each.
 */
#include "select/glob_match.h"

#include <cstddef>

namespace selection {

namespace {

using ByteSet = std::array<std::uint64_t, 4>;

void AddByte(ByteSet& set, unsigned char byte) {
  // The top two bits of the byte pick the word and the low six the bit: `a` is 97, so word 1, bit
  // 33.
  set[byte >> 6] |= std::uint64_t{1} << (byte & 63);
}

bool HasByte(const ByteSet& set, unsigned char byte) {
  return (set[byte >> 6] >> (byte & 63)) & 1;
}

// Git's own character classes: ASCII only, whatever the locale, and its
// "space" is tab, line feed, carriage return and space (not \v or \f).
bool InClass(std::string_view name, unsigned char c, bool* known) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool print = c >= 0x20 && c <= 0x7e;
  const bool alpha = upper || lower;
  *known = true;
  if (name == "alnum") return alpha || digit;
  if (name == "alpha") return alpha;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "digit") return digit;
  if (name == "graph") return print && c != ' ';
  if (name == "lower") return lower;
  if (name == "print") return print;
  if (name == "punct") return print && c != ' ' && !alpha && !digit;
  if (name == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (name == "upper") return upper;
  if (name == "xdigit") {
    return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  *known = false;
  // An empty name, as in `[[::]]`, ends here too, and ParseSet then gives up on the whole
  // expression.
  return false;
}

// Reads the bracket expression whose `[` is at `p[at]`, as git's matcher
// reads it. Returns the index just past its `]`, or 0 when it never closes
// or names an unknown class.
std::size_t ParseSet(std::string_view p, std::size_t at, bool ignoreCase,
                     ByteSet* set, bool* negated) {
  const std::size_t n = p.size();
  std::size_t j = at + 1;
  *negated = j < n && (p[j] == '!' || p[j] == '^');
  if (*negated) ++j;
  unsigned char previous = 0;  // 0 after a range or a class: no range start
  // The test for `]` comes only after a member has been taken, so a `]` in first place is a member
  // itself: `[]a]` holds `]` and `a`.
  for (;;) {
    if (j >= n) return 0;
    unsigned char c = static_cast<unsigned char>(p[j]);
    if (c == '\\') {
      if (++j >= n) return 0;
      c = static_cast<unsigned char>(p[j]);
      AddByte(*set, c);
    } else if (c == '-' && previous != 0 && j + 1 < n && p[j + 1] != ']') {
      unsigned char high = static_cast<unsigned char>(p[++j]);
      if (high == '\\') {
        if (++j >= n) return 0;
        high = static_cast<unsigned char>(p[j]);
      }
      // The counter is wider than a byte so that a range up to 255 can end instead of wrapping to
      // 0. With the end below the start nothing is added, so `[z-a]` holds just the `z` taken
      // earlier.
      for (unsigned v = previous; v <= high; ++v) {
        AddByte(*set, static_cast<unsigned char>(v));
      }
      // The text arrives in lower case, so capitals in a range must bring their small letters
      // along: `[A-F]` gains `a` to `f`.
      if (ignoreCase) {
        for (unsigned v = 'a'; v <= 'z'; ++v) {
          const unsigned upper = v - 'a' + 'A';
          if (upper >= previous && upper <= high) {
            AddByte(*set, static_cast<unsigned char>(v));
          }
        }
      }
      // With the start cleared, a second `-` is an ordinary member: `[a-c-e]` holds `a`, `b`, `c`,
      // `-` and `e`.
      c = 0;
    } else if (c == '[' && j + 1 < n && p[j + 1] == ':') {
      std::size_t close = j + 2;
      while (close < n && p[close] != ']') ++close;
      if (close >= n) return 0;
      if (close < j + 3 || p[close - 1] != ':') {
        // No ":]": the `[` is an ordinary member and the scan goes on from
        // the `:` after it.
        AddByte(*set, '[');
      } else {
        // For `[:digit:]` with its `[` at j, `close` is j + 8 and the name is the five bytes from
        // j + 2.
        const std::string_view name = p.substr(j + 2, close - 1 - (j + 2));
        bool known = false;
        for (unsigned v = 0; v < 256; ++v) {
          if (InClass(name, static_cast<unsigned char>(v), &known) ||
              (ignoreCase && name == "upper" && v >= 'a' && v <= 'z')) {
            AddByte(*set, static_cast<unsigned char>(v));
          }
        }
        InClass(name, 0, &known);
        if (!known) return 0;
        j = close;
        c = 0;
      }
    } else {
      AddByte(*set, c);
    }
    previous = c;
    if (++j >= n) return 0;
    // At least one member was read, so this is `at` + 3 or more and cannot be confused with the 0
    // of a failure.
    if (p[j] == ']') return j + 1;
  }
}

// The live states, one bit each; small globs keep them on the stack.
constexpr std::size_t kStackWords = 4;

// `bits` points into this object's own `local` or `heap`, so a plain copy could still point at the
// original. MatchGlob therefore swaps pointers to two of these and copies neither.
struct StateBits {
  std::uint64_t local[kStackWords];
  std::vector<std::uint64_t> heap;
  std::uint64_t* bits;
  std::size_t words;

  // The rounding leaves at least one spare bit: 255 states still fit the four stack words, while
  // 256 go to the heap.
  explicit StateBits(std::size_t stateCount) : words((stateCount + 64) / 64) {
    if (words <= kStackWords) {
      bits = local;
    } else {
      heap.resize(words);
      bits = heap.data();
    }
    Clear();
  }
  void Clear() {
    for (std::size_t w = 0; w < words; ++w) bits[w] = 0;
  }
  void Set(std::size_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }
  bool Test(std::size_t i) const { return (bits[i >> 6] >> (i & 63)) & 1; }
  bool Any() const {
    for (std::size_t w = 0; w < words; ++w) {
      if (bits[w] != 0) return true;
    }
    return false;
  }
};

// Adds the states reached without reading a byte. Those moves only go
// forward, so one pass in order finds them all.
void Close(const std::vector<GlobState>& states, StateBits& live) {
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (!live.Test(i)) continue;
    const GlobStep step = states[i].step;
    if (step == GlobStep::kStar || step == GlobStep::kAnyRun ||
        step == GlobStep::kDirs) {
      live.Set(i + 1);
    }
    if (step == GlobStep::kDirs) live.Set(i + 3);
  }
}

}  // namespace

Glob CompileGlob(std::string_view p, bool pathMode, bool ignoreCase) {
  Glob glob;
  glob.pathMode = pathMode;
  glob.ignoreCase = ignoreCase;
  const std::size_t n = p.size();
  std::size_t i = 0;
  auto addByte = [&](unsigned char byte) {
    GlobState state;
    state.byte = byte;
    glob.states.push_back(state);
  };
  auto addStep = [&](GlobStep step) {
    GlobState state;
    state.step = step;
    glob.states.push_back(state);
  };
  while (i < n) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= n) {
        // Returning early leaves `advance` and `fixedTail` empty, so MatchGlob has to look at
        // `matchesNothing` before either of them.
        glob.matchesNothing = true;
        return glob;
      }
      addByte(static_cast<unsigned char>(p[i + 1]));
      i += 2;
    } else if (c == '?') {
      addStep(GlobStep::kOne);
      ++i;
    } else if (c == '[') {
      ByteSet set{};
      bool negated = false;
      const std::size_t end = ParseSet(p, i, ignoreCase, &set, &negated);
      if (end == 0) {
        glob.matchesNothing = true;
        return glob;
      }
      // The inversion has to come before `/` is taken out; the other way round, `[!a]` would get
      // the `/` back in a path.
      if (negated) {
        for (std::uint64_t& word : set) word = ~word;
      }
      if (pathMode) set['/' >> 6] &= ~(std::uint64_t{1} << ('/' & 63));
      GlobState state;
      state.step = GlobStep::kSet;
      state.set = static_cast<std::uint16_t>(glob.sets.size());
      glob.sets.push_back(set);
      glob.states.push_back(state);
      i = end;
    } else if (c == '*') {
      std::size_t j = i;
      while (j < n && p[j] == '*') ++j;
      const bool afterSlash = i == 0 || p[i - 1] == '/';
      // In paths, `a**` and `**b` fail this test and become a single kStar, the same as one `*`.
      const bool special = pathMode && j - i >= 2 && afterSlash &&
                           (j == n || p[j] == '/' ||
                            (p[j] == '\\' && j + 1 < n && p[j + 1] == '/'));
      if (pathMode && !special) {
        addStep(GlobStep::kStar);
      } else if (pathMode && j < n && p[j] == '/') {
        addStep(GlobStep::kDirs);
        addStep(GlobStep::kAnyRun);
        addByte('/');
        glob.states.back().skippable = true;
        ++j;
      } else {
        // Outside paths every star crosses everything; a trailing `**` takes
        // the rest of the path; and before "\/" git tries no empty run, so
        // it is any run, then the `/`.
        addStep(GlobStep::kAnyRun);
      }
      i = j;
    } else {
      const unsigned char byte = static_cast<unsigned char>(c);
      addByte(ignoreCase ? AsciiLower(byte) : byte);
      ++i;
    }
  }
  const std::size_t m = glob.states.size();
  // The end state needs a bit as well: with 63 states it is bit 63, the last in the word. For
  // longer globs `advance` stays empty, which sends MatchGlob to the general run.
  if (m < 64) {
    glob.advance.assign(256, 0);
    for (std::size_t k = 0; k < m; ++k) {
      const GlobState& state = glob.states[k];
      const std::uint64_t bit = std::uint64_t{1} << k;
      switch (state.step) {
        case GlobStep::kByte:
          glob.advance[state.byte] |= bit;
          break;
        case GlobStep::kOne:
          for (unsigned c = 0; c < 256; ++c) {
            if (!pathMode || c != '/') glob.advance[c] |= bit;
          }
          break;
        case GlobStep::kSet:
          for (unsigned c = 0; c < 256; ++c) {
            if (HasByte(glob.sets[state.set], static_cast<unsigned char>(c))) {
              glob.advance[c] |= bit;
            }
          }
          break;
        case GlobStep::kStar:
          glob.stayNoSlash |= bit;
          glob.skipNext |= bit;
          break;
        case GlobStep::kAnyRun:
          glob.stayAny |= bit;
          glob.skipNext |= bit;
          break;
        // This state is in neither `advance` nor a stay mask, so it drops out at the next byte; it
        // acts only in `close`, between bytes.
        case GlobStep::kDirs:
          glob.skipNext |= bit;
          glob.skipDirs |= bit;
          break;
      }
    }
  }
  std::size_t tail = glob.states.size();
  while (tail > 0 && glob.states[tail - 1].step == GlobStep::kByte &&
         !glob.states[tail - 1].skippable) {
    --tail;
  }
  for (std::size_t k = tail; k < glob.states.size(); ++k) {
    glob.fixedTail.push_back(static_cast<char>(glob.states[k].byte));
  }
  return glob;
}

bool MatchGlob(const Glob& glob, std::string_view text) {
  if (glob.matchesNothing) return false;
  const std::string_view tail = glob.fixedTail;
  if (text.size() < tail.size()) return false;
  const std::size_t from = text.size() - tail.size();
  for (std::size_t k = 0; k < tail.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[from + k]);
    if (glob.ignoreCase) c = AsciiLower(c);
    if (c != static_cast<unsigned char>(tail[k])) return false;
  }
  const std::vector<GlobState>& states = glob.states;
  const std::size_t m = states.size();
  if (!glob.advance.empty()) {
    auto close = [&glob](std::uint64_t live) {
      for (;;) {
        const std::uint64_t more = live | ((live & glob.skipNext) << 1) |
                                   ((live & glob.skipDirs) << 3);
        if (more == live) return live;
        live = more;
      }
    };
    std::uint64_t live = close(1);
    for (const char ch : text) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (glob.ignoreCase) c = AsciiLower(c);
      const std::uint64_t stay =
          glob.stayAny | (glob.pathMode && c == '/' ? 0 : glob.stayNoSlash);
      // For `a*b` on `axb`, `live` starts as 1. `a` gives 2, closed to 6; `x` keeps only the star,
      // 2, closed to 6 again; `b` gives 10, closed to 14, where bit 3, the end, is set. The end
      // bit is in no mask, so any further byte clears it.
      live = ((live & glob.advance[c]) << 1) | (live & stay);
      if (live == 0) return false;
      live = close(live);
    }
    return (live >> m) & 1;
  }
  StateBits first(m + 1);
  StateBits second(m + 1);
  StateBits* live = &first;
  StateBits* next = &second;
  live->Set(0);
  Close(states, *live);
  for (const char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (glob.ignoreCase) c = AsciiLower(c);
    const bool slash = glob.pathMode && c == '/';
    next->Clear();
    for (std::size_t i = 0; i < m; ++i) {
      if (!live->Test(i)) continue;
      const GlobState& state = states[i];
      switch (state.step) {
        case GlobStep::kByte:
          if (c == state.byte) next->Set(i + 1);
          break;
        case GlobStep::kOne:
          if (!slash) next->Set(i + 1);
          break;
        case GlobStep::kSet:
          if (HasByte(glob.sets[state.set], c)) next->Set(i + 1);
          break;
        case GlobStep::kStar:
          if (!slash) next->Set(i);
          break;
        case GlobStep::kAnyRun:
          next->Set(i);
          break;
        // Close has already made the states after it live, so there is nothing to do for a byte.
        case GlobStep::kDirs:
          break;
      }
    }
    if (!next->Any()) return false;
    Close(states, *next);
    // Both buffers are reused: `next` now holds the old states, which is why it is cleared at the
    // top of the loop.
    std::swap(live, next);
  }
  return live->Test(m);
}

}  // namespace selection
