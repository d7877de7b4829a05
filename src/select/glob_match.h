// One glob of git's ignore dialect, compiled once and matched against names
// without backtracking: `*`, `?`, `[...]` with ranges, `!`/`^` and the
// `[:alpha:]` classes, backslash escapes, and `**` where git gives it its
// meaning (at the start or after a `/`, and followed by `/` or the end).
//
// Git matches these with a recursive matcher that can take exponential time
// on patterns like `*a*a*a*a*b`; here the glob becomes a small automaton that
// is run over the name once, a set of live states at a time, so a match
// costs at most (name length) x (glob length) steps whatever the bytes.
#ifndef TALLIM_SELECT_GLOB_MATCH_H_
#define TALLIM_SELECT_GLOB_MATCH_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace selection {

// git folds case byte by byte, ASCII only.
using platform::AsciiLower;

enum class GlobStep : unsigned char {
  kByte,    // one given byte
  kOne,     // `?`: any byte but `/` (any byte at all outside paths)
  kSet,     // `[...]`: a byte of the set; never `/` in paths
  kStar,    // `*`: any run of bytes without `/` (any run outside paths)
  kAnyRun,  // a trailing `**`: any run of bytes, slashes too
  kDirs,    // `**/`: reads nothing; goes on to the kAnyRun and `/` after
            // it, or past both (no directory at all)
};

struct GlobState {
  GlobStep step = GlobStep::kByte;
  unsigned char byte = 0;  // for kByte
  std::uint16_t set = 0;   // for kSet: index into `sets`
  bool skippable = false;  // a `/` that kDirs may pass over
};

struct Glob {
  std::vector<GlobState> states;
  std::vector<std::array<std::uint64_t, 4>> sets;  // one bit per byte value
  // Bytes every match ends with: a cheap test before the automaton runs.
  std::string fixedTail;
  // Git never matches a glob with an unclosed `[`, an unknown `[:class:]`
  // or a lone `\` at its end; such a glob matches nothing here either.
  bool matchesNothing = false;
  bool pathMode = false;  // `*`, `?` and sets stop at `/`
  bool ignoreCase = false;  // the text is lowered before it is matched
  // Globs of fewer than 64 states, nearly all, run as one word of state
  // bits: per byte, the states that read it and move on (`advance`, 256
  // words), the states that read it and stay (`stayAny`, and `stayNoSlash`
  // but for `/`), and the states left at once for the next (`skipNext`) or
  // past a `**/` (`skipDirs`). On 50-byte paths, 7 to 9 times faster than
  // the general run where the glob must look at the whole path.
  std::vector<std::uint64_t> advance;
  std::uint64_t stayAny = 0;
  std::uint64_t stayNoSlash = 0;
  std::uint64_t skipNext = 0;
  std::uint64_t skipDirs = 0;
};

// Compiles `pattern`. With `pathMode` (git's WM_PATHNAME) `*` and `?` do not
// cross `/` and `**` is special; without it the glob is matched against a
// bare name, which has no `/`. With `ignoreCase` (git's core.ignoreCase)
// ASCII letters match in either case, as git's matcher has it: the text is
// lowered, plain letters of the glob too, but an escaped capital or a
// capital alone in `[...]` is compared as written and so matches nothing,
// while a range also takes the capital of a lowered letter.
Glob CompileGlob(std::string_view pattern, bool pathMode,
                 bool ignoreCase = false);

// Whether `text` as a whole matches the glob.
bool MatchGlob(const Glob& glob, std::string_view text);

}  // namespace selection

#endif  // TALLIM_SELECT_GLOB_MATCH_H_
