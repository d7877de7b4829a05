// The command line: which arguments are options, and what each option word
// means.
#ifndef TALLIM_CLI_OPTIONS_H_
#define TALLIM_CLI_OPTIONS_H_

#include <string_view>

struct OptionWord {
  const char* word;     // the full word; any leading part of it names it
  int bit;              // the option bit it sets; 0 for help
  const char* message;  // printed when the option is taken; none for help
};

// The options, in the order they are tried.
extern const OptionWord kOptionWords[4];

// The option that `word` (an argument without its "/", "-" or "--") names,
// or nullptr. Help is named by the empty word and by any word that begins
// with "?".
const OptionWord* MatchOption(std::string_view word);

// The options beyond the four. They are whole words (no leading parts), in
// any letter case, after "--", "-" or "/"; a value follows "=" or ":" in the
// same argument or, where one is required, comes as the next argument.
enum class LongOptionId {
  kFormat,
  kOutput,
  kByDirectory,
  kByLanguage,
  kVersion,
  kExclude,
  kExcludeFrom,
  kGitignore,
  kFilesFrom,
  kFiles0From,
  kMaxDepth,
  kExt,
  kHeaderExt,
  kSkipGenerated,
  kGeneratedMarker,
  kNoFollow,
  kExact,
  kIf0,
  kExplain,
  kRev,
  kDiff,
  kAllExtensions,
  kHistory,
  kAsListed,
};

enum class OptionValue { kNone, kRequired, kOptional };

struct LongOption {
  const char* word;
  LongOptionId id;
  OptionValue value;
};

extern const LongOption kLongOptions[24];

// The long option whose word is `name` without regard to ASCII case, or
// nullptr.
const LongOption* MatchLongOption(std::string_view name);

// Splits an option word at its first "=" or ":" into the name and the value.
// False when there is neither.
bool SplitOptionValue(std::string_view word, std::string_view* name,
                      std::string_view* value);

// The option word closest to `name` (an unknown option without its "/", "-"
// or "--" and its value): one typing slip away, a word it is a leading part
// of, or the option other line counters spell that way ("recursive" for
// "subdir"). nullptr when none is near.
const char* SuggestOption(std::string_view name);

// Whether `argument` is written as an option; if so, sets `word` to it
// without its leading "/", "-" or "--".
bool ReadOptionWord(std::string_view argument, std::string_view* word);

#endif  // TALLIM_CLI_OPTIONS_H_
