// The patterns of one ignore file, or of the command line, in git's
// `.gitignore` syntax, and the last of them that matches a path.
//
// A line is a pattern unless it is blank or starts with `#`; `\#` and `\!`
// start a pattern with those bytes. Trailing spaces go unless escaped with
// `\`, and a carriage return before the line feed goes too. `!` negates, a
// trailing `/` keeps a pattern to directories, and a pattern with a `/`
// elsewhere is anchored at the directory the patterns belong to (their base);
// one without matches the bare name at any depth below it.
//
// Within one list the last matching pattern decides. Lookups cost a few
// hashes per path, not one compare per pattern: literal names, `*.ext`
// extensions and literal paths sit in hash tables, plain `*suffix` patterns
// in a short list, globs are found by a literal part they must hold, and only
// the few left are tried on every path, newest first, stopping once an older
// pattern could no longer decide.
#ifndef TALLIM_SELECT_IGNORE_PATTERNS_H_
#define TALLIM_SELECT_IGNORE_PATTERNS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "select/glob_match.h"

namespace selection {

enum class PatternKind : unsigned char {
  kLiteralName,  // "Makefile", "build/": the bare name equals the pattern
  kExtension,    // "*.o": the bare name's last extension
  kSuffix,       // "*~", "*.tar.gz": the bare name ends with the text
  kLiteralPath,  // "/build", "doc/html/": the path from the base equals it
  kGlob,         // everything else, through the glob automaton
};

struct Pattern {
  std::string text;  // as written, for messages
  std::string body;  // without `!`, the trailing `/` and a leading `/`
  PatternKind kind = PatternKind::kGlob;
  bool negative = false;       // "!..." re-includes
  bool directoryOnly = false;  // "dir/": matches directories alone
  bool nameOnly = false;       // no `/` in it: matches the bare name
  // For anchored globs: the bytes before the first wildcard, compared as they
  // are before the automaton runs on the rest (git does the same, and where
  // `**` is special depends on that cut).
  std::size_t literalPrefix = 0;
  Glob glob;                 // of the body, or of the body past the prefix
  std::uint32_t source = 0;  // index into PatternList::sources
  std::uint32_t line = 0;    // 1-based line in its source
  std::uint32_t sameKeyOlder = 0;  // hash chain: older pattern + 1, or 0
};

// Open addressing over pattern numbers: slot = newest pattern with that key,
// plus 1 (0 is empty). Keys are views into the patterns, so the table holds
// no strings of its own.
struct KeyTable {
  std::vector<std::uint32_t> slots;
};

// Patterns by three bytes in a row (the trigram) that every match holds,
// newest first. A path looks up each of its trigrams, so a bit per hash of a
// trigram held (`present`) turns most of those lookups away before the map
// is asked.
struct TrigramIndex {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> lists;
  std::vector<std::uint64_t> present;  // empty while `lists` is
  unsigned shift = 0;                  // a hash's top bits pick the bit
};

struct PatternList {
  // git's core.ignoreCase: ASCII letters match in either case. Set it before
  // the first Add.
  bool ignoreCase = false;
  std::vector<Pattern> patterns;     // in the order they were read
  std::vector<std::string> sources;  // names of the files they came from
  KeyTable names;                    // kLiteralName
  KeyTable extensions;               // kExtension
  KeyTable paths;                    // kLiteralPath
  // kSuffix: by their last three bytes; shorter ones, newest first, tried
  // on every path.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> longSuffixes;
  std::vector<std::uint32_t> suffixes;
  // kGlob: by three literal bytes in a row that every match holds, looked
  // up at each place of the bare name (bare-name globs) or of the path
  // ("**/out/*.c", "tools/**/gen*.c"); anchored globs without such bytes by
  // the hash of their literal first part ("tools" of "tools/**/*.c"); the
  // rest, newest first, are tried on every path.
  TrigramIndex nameGlobs;
  TrigramIndex pathTrigramGlobs;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> pathGlobs;
  std::vector<std::uint32_t> globs;
  bool indexed = false;
};

// An ignore file's patterns taken as its bytes are read, a piece at a time:
// only the line being read is held besides the patterns kept, so a huge file
// costs what its patterns cost. A line holding a NUL byte is dropped as soon
// as the NUL is seen (no path holds one, so it could match nothing), which
// keeps a file of zeros (a sparse file) from being held as one long line.
// Past `limit` bytes of patterns (about: their text, compiled forms and
// records) every pattern of this file is dropped and the rest is not read:
// the caller reports kTooManyPatterns and goes on without the file.
inline constexpr std::size_t kMaxPatternBytes = std::size_t{64} << 20;
inline constexpr const char* kTooManyPatterns =
    "too many patterns to keep (over 64 MiB); left out";

struct PatternFeed {
  PatternList* list = nullptr;
  std::string sourceName;
  std::size_t limit = kMaxPatternBytes;
  std::string line;  // the line read so far
  std::uint32_t lineNumber = 0;
  std::size_t firstPattern = 0;  // where this file's patterns begin
  std::size_t kept = 0;          // bytes its patterns hold, about
  bool hasNul = false;           // the line being read holds a NUL
  bool tooLarge = false;         // past `limit`: its patterns are gone
};

PatternFeed StartPatternFeed(PatternList* list, std::string_view sourceName,
                             std::size_t limit = kMaxPatternBytes);
// Takes the next bytes. Returns false once the patterns are too large to
// keep: read no further.
bool FeedPatterns(PatternFeed* feed, std::string_view bytes);
// Takes the last line, when the file does not end with a line feed.
void EndPatternFeed(PatternFeed* feed);

// Adds every pattern of an ignore file's bytes (a UTF-8 byte order mark at
// the start is passed over, as git does). Lines that are blank or comments
// add nothing.
void AddPatternText(PatternList* list, std::string_view text,
                    std::string_view sourceName);

// Adds `pattern` exactly as given, as git takes a `--exclude` value: no
// comment, no trimming.
void AddPattern(PatternList* list, std::string_view pattern,
                std::string_view sourceName, std::uint32_t line);

// Builds the lookup tables. Call it after the last Add and before matching.
void IndexPatterns(PatternList* list);

// AddPatternText then IndexPatterns, for one file.
PatternList ParsePatterns(std::string_view text, std::string_view sourceName,
                          bool ignoreCase = false);

// The number of the last pattern that matches `path` (relative to the
// patterns' base, `/` between parts, no leading or trailing `/`), or -1.
// `isDirectory` says whether the path names a directory.
int LastMatchingPattern(const PatternList& list, std::string_view path,
                        bool isDirectory);

}  // namespace selection

#endif  // TALLIM_SELECT_IGNORE_PATTERNS_H_
