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

// Whether `argument` is written as an option; if so, sets `word` to it
// without its leading "/", "-" or "--".
bool ReadOptionWord(std::string_view argument, std::string_view* word);

#endif  // TALLIM_CLI_OPTIONS_H_
