/*
 * Parses ignore lines into patterns and finds the newest one that matches a path, using indexes to
 * pass over patterns that cannot match. A feed cuts the text into lines, TakeLine tidies each, and
 * AddPattern classifies and stores it. IndexPatterns files the patterns by kind into tables and
 * candidate lists, and LastMatchingPattern searches those, keeping the highest pattern index. It
 * sees only what was indexed, so IndexPatterns must run after the last pattern is added.
 * `ignoreCase` must be set before any pattern is added, since it shapes the compiled globs and the
 * hashes.
 */
#include "select/ignore_patterns.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace selection {

namespace {

// A backslash counts as a wildcard so that text with an escape goes to the glob compiler, which
// can read it; compared as plain bytes, the backslash itself would be looked for.
bool IsWildcard(char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\';
}

std::size_t LiteralLength(std::string_view p) {
  std::size_t n = 0;
  while (n < p.size() && !IsWildcard(p[n])) ++n;
  return n;
}

// Git drops trailing spaces unless a backslash escapes them; a line that ends
// in a lone backslash keeps everything.
std::string_view TrimTrailingSpaces(std::string_view line) {
  // Any byte but a space resets this, so only the last run of spaces counts: in `a b  ` it is set
  // at 1, cleared at `b` and set again at 3.
  std::size_t firstTrailingSpace = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (firstTrailingSpace == std::string_view::npos) firstTrailingSpace = i;
    } else if (line[i] == '\\') {
      // The byte after the backslash is stepped over, so of two spaces after `a\` the first stays
      // and the second is cut.
      if (++i == line.size()) return line;
      firstTrailingSpace = std::string_view::npos;
    } else {
      firstTrailingSpace = std::string_view::npos;
    }
  }
  return firstTrailingSpace == std::string_view::npos
             ? line
             : line.substr(0, firstTrailingSpace);
}

char Fold(char c, bool fold) { return fold ? AsciiLower(c) : c; }

// Byte for byte, or with ASCII letters in either case when `fold`.
bool Same(std::string_view a, std::string_view b, bool fold) {
  if (a.size() != b.size()) return false;
  if (!fold) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i], true) != Fold(b[i], true)) return false;
  }
  return true;
}

// Folds letters as Same does, so keys that Same holds equal get the same hash. A table must be
// built and searched with the same `fold`.
std::uint64_t HashKey(std::string_view key, bool fold) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(Fold(c, fold));
    hash *= 1099511628211ull;
  }
  return hash;
}

// `*.cc` is filed under `cc`, the part that LastMatchingPattern cuts from a name after its last
// dot.
std::string_view KeyOf(const Pattern& pattern) {
  const std::string_view body = pattern.body;
  return pattern.kind == PatternKind::kExtension ? body.substr(2) : body;
}

// Builds a hash table with linear probing whose slots hold a pattern's index plus one, 0 meaning
// empty. Each key has one slot, held by its newest pattern; older ones hang behind it through
// `sameKeyOlder`. Going through the patterns in rising order is what puts the newest in front.
void BuildTable(const std::vector<Pattern>& patterns, PatternKind kind,
                bool fold, KeyTable* table, std::vector<Pattern>* chained) {
  std::size_t count = 0;
  for (const Pattern& pattern : patterns) count += pattern.kind == kind;
  table->slots.clear();
  if (count == 0) return;
  // A power of two lets `mask` wrap the probe, and twice the count leaves at least half the slots
  // empty, so a search for an absent key comes to a 0 and stops. Five patterns ask for 10 slots
  // and get 16.
  std::size_t size = 8;
  while (size < count * 2) size *= 2;
  table->slots.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::uint32_t k = 0; k < patterns.size(); ++k) {
    if (patterns[k].kind != kind) continue;
    const std::string_view key = KeyOf(patterns[k]);
    std::size_t slot = static_cast<std::size_t>(HashKey(key, fold)) & mask;
    // Passes slots held by other keys and stops at an empty one, or at this same key, whose
    // pattern then becomes the next link of the chain.
    while (table->slots[slot] != 0 &&
           !Same(KeyOf(patterns[table->slots[slot] - 1]), key, fold)) {
      slot = (slot + 1) & mask;
    }
    (*chained)[k].sameKeyOlder = table->slots[slot];
    table->slots[slot] = k + 1;
  }
}

// The newest pattern with `key` that may decide for this path, or -1.
int LookUp(const PatternList& list, const KeyTable& table, std::string_view key,
           bool isDirectory) {
  if (table.slots.empty()) return -1;
  const std::size_t mask = table.slots.size() - 1;
  const bool fold = list.ignoreCase;
  std::size_t slot = static_cast<std::size_t>(HashKey(key, fold)) & mask;
  while (table.slots[slot] != 0) {
    std::uint32_t k = table.slots[slot];
    if (Same(KeyOf(list.patterns[k - 1]), key, fold)) {
      // With `build` as pattern 0 and `build/` as pattern 1, both have the key `build` and the
      // slot holds 2. For a file, pattern 1 is passed over as directory-only, and its link, 1,
      // leads to pattern 0.
      for (; k != 0; k = list.patterns[k - 1].sameKeyOlder) {
        const Pattern& pattern = list.patterns[k - 1];
        if (!pattern.directoryOnly || isDirectory) {
          return static_cast<int>(k - 1);
        }
      }
      // A key has a single slot, so probing further could not find it again.
      return -1;
    }
    slot = (slot + 1) & mask;
  }
  return -1;
}

// Packs three folded bytes, the first one highest: `.gz` gives 0x2E677A. It reads three bytes
// whatever follows `at`, so callers check the length first.
std::uint32_t Trigram(const char* at, bool fold) {
  return static_cast<std::uint32_t>(
             static_cast<unsigned char>(Fold(at[0], fold)))
             << 16 |
         static_cast<std::uint32_t>(
             static_cast<unsigned char>(Fold(at[1], fold)))
             << 8 |
         static_cast<unsigned char>(Fold(at[2], fold));
}

// The filter has about 32 bits for each trigram held, from 64 to 65,536
// (8 KiB), so that a `.gitignore` of a few globs costs a few words.
constexpr unsigned kMaxFilterLog2 = 16;

// The product wraps at 32 bits and the shift keeps its top bits, just as many as it takes to
// number the filter's bits.
std::size_t TrigramBit(const TrigramIndex& index, std::uint32_t trigram) {
  return static_cast<std::size_t>((trigram * 0x9E3779B1u) >> index.shift);
}

void FinishIndex(TrigramIndex* index) {
  // An empty index keeps `present` empty, and tryTrigrams tests for that before it searches;
  // FindInIndex would otherwise read past its end.
  if (index->lists.empty()) return;
  // Three trigrams ask for 96 bits and get 128: `bits` is 7, the shift 25, and `present` two
  // words. Starting at 6 ensures at least one whole word.
  unsigned bits = 6;
  while (bits < kMaxFilterLog2 &&
         (std::size_t{1} << bits) < 32 * index->lists.size()) {
    ++bits;
  }
  index->shift = 32 - bits;
  index->present.assign((std::size_t{1} << bits) / 64, 0);
  for (const auto& entry : index->lists) {
    const std::size_t bit = TrigramBit(*index, entry.first);
    index->present[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
}

// The patterns indexed under the trigram at `at`, or null.
const std::vector<std::uint32_t>* FindInIndex(const TrigramIndex& index,
                                              const char* at, bool fold) {
  const std::uint32_t trigram = Trigram(at, fold);
  const std::size_t bit = TrigramBit(index, trigram);
  // A clear bit proves that the trigram is absent and saves the map lookup. A set bit may come
  // from another trigram, so the map has the last word.
  if (((index.present[bit >> 6] >> (bit & 63)) & 1) == 0) return nullptr;
  const auto found = index.lists.find(trigram);
  return found == index.lists.end() ? nullptr : &found->second;
}

// The last three bytes of the glob's longest run of literal bytes, which
// every match holds in a row; false when no run is three long.
bool RequiredTrigram(const Glob& glob, bool fold, std::uint32_t* trigram) {
  std::string best, run;
  for (const GlobState& state : glob.states) {
    // A skippable `/` breaks the run because a match may lack it. In `*test*.json` the runs are
    // `test` and `.json`, so the trigram is `son`.
    if (state.step == GlobStep::kByte && !state.skippable) {
      run.push_back(static_cast<char>(state.byte));
      if (run.size() > best.size()) best = run;
    } else {
      run.clear();
    }
  }
  if (best.size() < 3) return false;
  *trigram = Trigram(best.data() + best.size() - 3, fold);
  return true;
}

bool GlobMatches(const Pattern& pattern, std::string_view path,
                 std::string_view name, bool fold) {
  if (pattern.nameOnly) return MatchGlob(pattern.glob, name);
  const std::size_t prefix = pattern.literalPrefix;
  return path.size() >= prefix &&
         Same(path.substr(0, prefix),
              std::string_view(pattern.body).substr(0, prefix), fold) &&
         MatchGlob(pattern.glob, path.substr(prefix));
}

Pattern MakePattern(std::string_view text, bool fold) {
  Pattern pattern;
  pattern.text = std::string(text);
  std::string_view p = text;
  if (!p.empty() && p[0] == '!') {
    pattern.negative = true;
    p.remove_prefix(1);
  }
  // Git measures the literal start before it drops the trailing slash.
  std::size_t literal = LiteralLength(p);
  if (!p.empty() && p.back() == '/') {
    pattern.directoryOnly = true;
    p.remove_suffix(1);
  }
  // `literal` may still count the slash just dropped: `foo/` has four literal bytes but three are
  // left. Without the cap the lengths would differ and a plain name would be compiled as a glob.
  literal = std::min(literal, p.size());
  // The trailing slash is already gone, so `build/` is still a bare name, while `/build` and `a/b`
  // are paths.
  pattern.nameOnly = p.find('/') == std::string_view::npos;
  if (pattern.nameOnly) {
    pattern.body = std::string(p);
    if (literal == p.size()) {
      pattern.kind = PatternKind::kLiteralName;
    } else if (p[0] == '*' && LiteralLength(p.substr(1)) == p.size() - 1) {
      // A tail whose one dot comes first can be looked up by a name's last extension. `*.tar.gz`
      // has two dots and `*~` none, so they are compared as endings, and so is a lone `*`, whose
      // empty tail fits every name.
      const std::string_view tail = p.substr(1);
      pattern.kind = tail.size() >= 1 && tail[0] == '.' &&
                             tail.find('.', 1) == std::string_view::npos
                         ? PatternKind::kExtension
                         : PatternKind::kSuffix;
    } else {
      pattern.kind = PatternKind::kGlob;
      pattern.glob = CompileGlob(p, false, fold);
    }
    return pattern;
  }
  // The slash has already made this a path pattern, and the body is kept without it. Being no
  // wildcard it was counted in `literal`, which is therefore at least 1 here.
  if (p[0] == '/') {
    p.remove_prefix(1);
    --literal;
  }
  pattern.body = std::string(p);
  pattern.literalPrefix = literal;
  if (literal == p.size()) {
    pattern.kind = PatternKind::kLiteralPath;
  } else {
    pattern.kind = PatternKind::kGlob;
    pattern.glob = CompileGlob(p.substr(literal), true, fold);
  }
  return pattern;
}

std::uint32_t SourceIndex(PatternList* list, std::string_view sourceName) {
  // Only the latest name is compared, so patterns added in a row from one source share an entry.
  if (list->sources.empty() || list->sources.back() != sourceName) {
    list->sources.emplace_back(sourceName);
  }
  return static_cast<std::uint32_t>(list->sources.size() - 1);
}

bool EndsWith(std::string_view text, std::string_view tail, bool fold) {
  return text.size() >= tail.size() &&
         Same(text.substr(text.size() - tail.size()), tail, fold);
}

}  // namespace

void AddPattern(PatternList* list, std::string_view pattern,
                std::string_view sourceName, std::uint32_t line) {
  Pattern made = MakePattern(pattern, list->ignoreCase);
  // An empty body ("", "!", "/") names nothing git could match.
  if (made.body.empty()) return;
  made.source = SourceIndex(list, sourceName);
  made.line = line;
  list->patterns.push_back(std::move(made));
  // The tables do not hold the new pattern until IndexPatterns runs again.
  list->indexed = false;
}

PatternFeed StartPatternFeed(PatternList* list, std::string_view sourceName,
                             std::size_t limit) {
  PatternFeed feed;
  feed.list = list;
  feed.sourceName = std::string(sourceName);
  feed.limit = limit;
  // DropAll erases from this index on, so patterns already in the list before the feed began are
  // kept.
  feed.firstPattern = list->patterns.size();
  return feed;
}

namespace {

void TakeLine(PatternFeed* feed) {
  ++feed->lineNumber;
  const bool hasNul = feed->hasNul;
  feed->hasNul = false;
  // A line with a NUL byte gives no pattern, but it has been counted, so the numbers of later
  // lines stay right.
  if (hasNul) {
    feed->line.clear();
    return;
  }
  std::string_view line = feed->line;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (feed->lineNumber == 1 &&
      line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    line.remove_prefix(kByteOrderMark.size());
  }
  // Names are matched as UTF-8, as git writes them.
  thread_local std::string utf8;
  // `line` may now point into `utf8`, which the next line taken on this thread can overwrite; the
  // pattern keeps copies of its own.
  if (platform::LineToUtf8(line, &utf8)) line = utf8;
  if (!line.empty() && line[0] != '#') {
    // Git ends the last line with a line feed of its own, so a carriage
    // return goes there too.
    if (line.back() == '\r') line.remove_suffix(1);
    // This has to follow the removal of the carriage return: in `foo \r` the space would otherwise
    // not be last and would stay.
    line = TrimTrailingSpaces(line);
    const std::size_t before = feed->list->patterns.size();
    AddPattern(feed->list, line, feed->sourceName, feed->lineNumber);
    // AddPattern stores nothing for an empty body, and such a line is not charged to the limit.
    if (feed->list->patterns.size() != before) {
      // The text, the body and the compiled glob, and the record.
      feed->kept += 3 * line.size() + sizeof(Pattern);
    }
  }
  feed->line.clear();
}

// Ends the feed for good: once `tooLarge` is set, FeedPatterns and EndPatternFeed take nothing
// more.
void DropAll(PatternFeed* feed) {
  std::vector<Pattern>& patterns = feed->list->patterns;
  patterns.erase(
      patterns.begin() + static_cast<std::ptrdiff_t>(feed->firstPattern),
      patterns.end());
  patterns.shrink_to_fit();
  feed->line = std::string();
  feed->tooLarge = true;
}

}  // namespace

// The text may be cut anywhere between calls: bytes after the last line feed wait in `feed->line`
// for the next piece. After a NUL the rest of its line is skipped until TakeLine resets the flag.
// The result is false from the moment the limit is passed.
bool FeedPatterns(PatternFeed* feed, std::string_view bytes) {
  while (!feed->tooLarge && !bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!feed->hasNul) {
      if (piece.find('\0') != std::string_view::npos) {
        feed->hasNul = true;
        feed->line.clear();
      } else if (feed->kept + feed->line.size() + piece.size() > feed->limit) {
        // Checked before the append, so a line that never ends cannot grow the buffer past the
        // limit.
        DropAll(feed);
        break;
      } else {
        feed->line.append(piece);
      }
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
    TakeLine(feed);
    // A stored pattern is charged more than the bytes of its line, so the limit can be passed here
    // although the line itself fitted.
    if (feed->kept > feed->limit) DropAll(feed);
  }
  return !feed->tooLarge;
}

void EndPatternFeed(PatternFeed* feed) {
  // Text that ends in a line feed leaves nothing pending, so no extra line is counted. A pending
  // line with a NUL has an empty buffer, hence the test of the flag.
  if (feed->tooLarge || (feed->line.empty() && !feed->hasNul)) return;
  TakeLine(feed);
  if (feed->kept > feed->limit) DropAll(feed);
}

void AddPatternText(PatternList* list, std::string_view text,
                    std::string_view sourceName) {
  PatternFeed feed = StartPatternFeed(list, sourceName, SIZE_MAX);
  FeedPatterns(&feed, text);
  EndPatternFeed(&feed);
}

void IndexPatterns(PatternList* list) {
  std::vector<Pattern>& patterns = list->patterns;
  const bool fold = list->ignoreCase;
  BuildTable(patterns, PatternKind::kLiteralName, list->ignoreCase,
             &list->names, &patterns);
  BuildTable(patterns, PatternKind::kExtension, list->ignoreCase,
             &list->extensions, &patterns);
  BuildTable(patterns, PatternKind::kLiteralPath, list->ignoreCase,
             &list->paths, &patterns);
  list->suffixes.clear();
  list->longSuffixes.clear();
  list->nameGlobs = TrigramIndex();
  list->pathTrigramGlobs = TrigramIndex();
  list->pathGlobs.clear();
  list->globs.clear();
  // Going from the last pattern to the first leaves every candidate list newest first, the order
  // that lets tryEach stop early.
  for (std::uint32_t k = static_cast<std::uint32_t>(patterns.size());
       k-- > 0;) {
    const Pattern& pattern = patterns[k];
    if (pattern.kind == PatternKind::kSuffix) {
      // The body is "*" and the tail.
      if (pattern.body.size() > 3) {
        // `*.tar.gz` is filed under `.gz` and tried only on names with that ending; a tail such as
        // `~` is too short for a trigram and goes to `suffixes`.
        list
            ->longSuffixes[Trigram(
                pattern.body.data() + pattern.body.size() - 3, fold)]
            .push_back(k);
      } else {
        list->suffixes.push_back(k);
      }
    }
    if (pattern.kind != PatternKind::kGlob) continue;
    std::uint32_t trigram = 0;
    const std::size_t slash = std::string_view(pattern.body)
                                  .substr(0, pattern.literalPrefix)
                                  .find('/');
    // Every match holds the trigram within the name, or within the path
    // past the literal first part (a superset of places is looked at).
    if (RequiredTrigram(pattern.glob, fold, &trigram)) {
      TrigramIndex& index =
          pattern.nameOnly ? list->nameGlobs : list->pathTrigramGlobs;
      index.lists[trigram].push_back(k);
    } else if (!pattern.nameOnly && slash != std::string_view::npos) {
      list->pathGlobs[HashKey(std::string_view(pattern.body).substr(0, slash),
                              fold)]
          .push_back(k);
    } else {
      list->globs.push_back(k);
    }
  }
  FinishIndex(&list->nameGlobs);
  FinishIndex(&list->pathTrigramGlobs);
  list->indexed = true;
}

PatternList ParsePatterns(std::string_view text, std::string_view sourceName,
                          bool ignoreCase) {
  PatternList list;
  list.ignoreCase = ignoreCase;
  AddPatternText(&list, text, sourceName);
  IndexPatterns(&list);
  return list;
}

// Returns an index into `list.patterns`, or -1 when nothing matches. A negated pattern is returned
// like any other, so the caller has to read `negative` itself.
int LastMatchingPattern(const PatternList& list, std::string_view path,
                        bool isDirectory) {
  if (path.empty()) return -1;
  const bool fold = list.ignoreCase;
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  int best = LookUp(list, list.names, name, isDirectory);
  // The last dot is enough because an extension key holds no dot: `a.tar.gz` is looked up under
  // `gz`.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    best = std::max(
        best, LookUp(list, list.extensions, name.substr(dot + 1), isDirectory));
  }
  best = std::max(best, LookUp(list, list.paths, path, isDirectory));
  // The newest of `candidates` (newest first) that `matches` and is newer
  // than the best so far.
  auto tryEach = [&](const std::vector<std::uint32_t>& candidates,
                     auto matches) {
    for (const std::uint32_t k : candidates) {
      // Only a higher index can change the answer. With `best` at 7 and candidates 9 and 5, 9 is
      // tried and, if it fails, the loop ends at 5.
      if (static_cast<int>(k) <= best) break;
      const Pattern& pattern = list.patterns[k];
      if (pattern.directoryOnly && !isDirectory) continue;
      if (matches(pattern)) {
        best = static_cast<int>(k);
        break;
      }
    }
  };
  auto trySuffixes = [&](const std::vector<std::uint32_t>& candidates) {
    tryEach(candidates, [&](const Pattern& pattern) {
      return EndsWith(name, std::string_view(pattern.body).substr(1), fold);
    });
  };
  trySuffixes(list.suffixes);
  if (!list.longSuffixes.empty() && name.size() >= 3) {
    const auto found =
        list.longSuffixes.find(Trigram(name.data() + name.size() - 3, fold));
    if (found != list.longSuffixes.end()) trySuffixes(found->second);
  }
  // The globs, and the candidates from the tables.
  auto tryAll = [&](const std::vector<std::uint32_t>& candidates) {
    tryEach(candidates, [&](const Pattern& pattern) {
      return GlobMatches(pattern, path, name, fold);
    });
  };
  tryAll(list.globs);
  auto tryTrigrams = [&](const TrigramIndex& index, std::string_view text) {
    if (index.present.empty()) return;
    // Written as a sum because `text.size() - 3` would wrap around for a text of fewer than three
    // bytes. A glob found again at a later position is not run twice once it is the best.
    for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
      const std::vector<std::uint32_t>* found =
          FindInIndex(index, text.data() + at, fold);
      if (found != nullptr) tryAll(*found);
    }
  };
  tryTrigrams(list.nameGlobs, name);
  tryTrigrams(list.pathTrigramGlobs, path);
  const std::size_t firstSlash = path.find('/');
  // These globs all have a `/` in their literal start, so a path without one cannot match them.
  if (!list.pathGlobs.empty() && firstSlash != std::string_view::npos) {
    const auto found =
        list.pathGlobs.find(HashKey(path.substr(0, firstSlash), fold));
    if (found != list.pathGlobs.end()) tryAll(found->second);
  }
  return best;
}

}  // namespace selection
