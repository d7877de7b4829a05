/*
 * Turns raw arguments into option words, looks those words up in two constant tables, and proposes
 * a near match for a word that neither table holds. ReadOptionWord takes off the prefix,
 * SplitOptionValue parts name from value, and MatchOption and MatchLongOption return pointers into
 * the tables. ReadOptionWord also uses the three others itself to tell a "/" option from an
 * absolute path. The views handed back point into the caller's argument, so that text must outlive
 * them.
 */
#include "cli/options.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/platform.h"
#include "walk/source_walk.h"

// Help must stay first: MatchOption returns entry 0 for "?", and the empty word, which is a
// leading part of every entry, stops at the first.
const OptionWord kOptionWords[4] = {
    {"help", 0, nullptr},
    {"noheader", OPT_NOHEADER, "> Do not parse header files\n"},
    {"subdir", OPT_SUBDIR, "> Process files in sub-directories\n"},
    {"verbose", OPT_VERBOSE, "> Verbose mode enabled\n"},
};

// Entries are found by word and carry their id, so the order need not follow LongOptionId. It does
// settle which word SuggestOption picks when several fit equally well.
const LongOption kLongOptions[24] = {
    {"format", LongOptionId::kFormat, OptionValue::kRequired},
    {"output", LongOptionId::kOutput, OptionValue::kRequired},
    {"by-directory", LongOptionId::kByDirectory, OptionValue::kOptional},
    {"by-language", LongOptionId::kByLanguage, OptionValue::kNone},
    {"version", LongOptionId::kVersion, OptionValue::kNone},
    {"exclude", LongOptionId::kExclude, OptionValue::kRequired},
    {"exclude-from", LongOptionId::kExcludeFrom, OptionValue::kRequired},
    {"gitignore", LongOptionId::kGitignore, OptionValue::kNone},
    {"files-from", LongOptionId::kFilesFrom, OptionValue::kRequired},
    {"files0-from", LongOptionId::kFiles0From, OptionValue::kRequired},
    {"as-listed", LongOptionId::kAsListed, OptionValue::kNone},
    {"max-depth", LongOptionId::kMaxDepth, OptionValue::kRequired},
    {"ext", LongOptionId::kExt, OptionValue::kRequired},
    {"header-ext", LongOptionId::kHeaderExt, OptionValue::kRequired},
    {"all-extensions", LongOptionId::kAllExtensions, OptionValue::kNone},
    {"skip-generated", LongOptionId::kSkipGenerated, OptionValue::kNone},
    {"generated-marker", LongOptionId::kGeneratedMarker, OptionValue::kRequired},
    {"no-follow", LongOptionId::kNoFollow, OptionValue::kNone},
    {"exact", LongOptionId::kExact, OptionValue::kNone},
    {"if0", LongOptionId::kIf0, OptionValue::kNone},
    {"explain", LongOptionId::kExplain, OptionValue::kNone},
    {"rev", LongOptionId::kRev, OptionValue::kRequired},
    {"diff", LongOptionId::kDiff, OptionValue::kRequired},
    {"history", LongOptionId::kHistory, OptionValue::kOptional},
};

namespace {

// The number of single-byte insertions, deletions, replacements and swaps
// of neighbours that turn `a` into `b`.
std::size_t Distance(std::string_view a, std::string_view b) {
  // Three rows of the edit table are enough: a swap of neighbours looks back two rows, everything
  // else one.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = previous[j - 1] + (a[i - 1] != b[j - 1]);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, replace});
      // Turning "formta" into "format" costs 1 here, where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows: `previous` becomes the row just filled, and `row` gets the oldest one, to
    // be overwritten. `before` holds no real row until i is 2, hence the i > 1 test above.
    before.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()];
}

// The words other line counters and tools take for one of ours.
struct OtherWord {
  const char* word;
  const char* ours;
};

constexpr OtherWord kOtherWords[] = {
    {"r", "subdir"},         {"recursive", "subdir"},
    {"recurse", "subdir"},   {"json", "format"},
    {"csv", "format"},       {"exclude-dir", "exclude"},
    {"include-ext", "ext"},  {"by-file", "verbose"},
};

}  // namespace

const char* SuggestOption(std::string_view name) {
  // The comparisons below are byte for byte and the tables are in lower case.
  const std::string word = platform::AsciiLowered(name);
  if (word.empty()) return nullptr;
  for (const OtherWord& other : kOtherWords) {
    if (word == other.word) return other.ours;
  }
  std::vector<const char*> words;
  for (const OptionWord& option : kOptionWords) words.push_back(option.word);
  for (const LongOption& option : kLongOptions) words.push_back(option.word);
  // A leading part of a whole word ("by-dir"), long enough to mean it.
  if (word.size() >= 3) {
    // The first candidate in table order wins, so "excl" gives "exclude" and not "exclude-from".
    // "ex" is too short for this test and reaches "ext" below, at distance 1.
    for (const char* candidate : words) {
      if (std::strncmp(candidate, word.c_str(), word.size()) == 0) {
        return candidate;
      }
    }
  }
  // One slip in a short word, two in a longer one.
  const std::size_t allowed = word.size() <= 4 ? 1 : 2;
  const char* best = nullptr;
  // Starting one past the limit lets the strict comparison below both enforce the limit and keep
  // the earliest of equally near words.
  std::size_t bestDistance = allowed + 1;
  for (const char* candidate : words) {
    const std::size_t distance = Distance(word, candidate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

const OptionWord* MatchOption(std::string_view word) {
  if (!word.empty() && word.front() == '?') return &kOptionWords[0];
  for (const OptionWord& option : kOptionWords) {
    // The table's word must start with the given one, not the reverse: "sub" names subdir,
    // "subdirs" names nothing.
    if (platform::StartsWithIgnoringAsciiCase(option.word, word)) {
      return &option;
    }
  }
  return nullptr;
}

const LongOption* MatchLongOption(std::string_view name) {
  for (const LongOption& option : kLongOptions) {
    if (platform::EqualsIgnoringAsciiCase(name, option.word)) return &option;
  }
  return nullptr;
}

bool SplitOptionValue(std::string_view word, std::string_view* name,
                      std::string_view* value) {
  // Only the first separator splits, so "exclude=a:b" has the value "a:b". "format=" returns true
  // with an empty value, which keeps it distinct from plain "format".
  const std::size_t at = word.find_first_of("=:");
  if (at == std::string_view::npos) {
    *name = word;
    *value = std::string_view();
    return false;
  }
  *name = word.substr(0, at);
  *value = word.substr(at + 1);
  return true;
}

bool ReadOptionWord(std::string_view argument, std::string_view* word) {
  if (argument.empty()) return false;
  if (argument.front() == '-') {
    const std::size_t skip = argument.size() >= 2 && argument[1] == '-' ? 2 : 1;
    *word = argument.substr(skip);
    return true;
  }
  if (argument.front() != '/') return false;
  // Where absolute paths begin with "/", an argument such as "/s", "/?" or
  // "/format:json" is still an option, but "/home/me/src" is a path.
  const std::string_view rest = argument.substr(1);
  std::string_view name;
  std::string_view value;
  SplitOptionValue(rest, &name, &value);
  // MatchOption gets the whole rest, MatchLongOption only the name before a separator:
  // "/format:json" passes through "format", while "home/me/src" matches neither and is a path. A
  // lone "/" has an empty rest and counts as an option.
  if (!platform::SlashStartsEveryOption() && !rest.empty() &&
      rest.front() != '?' && MatchOption(rest) == nullptr &&
      MatchLongOption(name) == nullptr) {
    return false;
  }
  *word = rest;
  return true;
}
