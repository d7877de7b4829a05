#include "cli/options.h"

#include <cstring>

#include "platform/platform.h"
#include "walk/source_walk.h"

const OptionWord kOptionWords[4] = {
    {"help", 0, nullptr},
    {"noheader", OPT_NOHEADER, "> Do not parse header files\n"},
    {"subdir", OPT_SUBDIR, "> Process files in sub-directories\n"},
    {"verbose", OPT_VERBOSE, "> Verbose mode enabled\n"},
};

namespace {

bool IsLeadingPart(std::string_view word, const char* optionWord) {
  if (word.size() > std::strlen(optionWord)) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(word[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(optionWord[i])) return false;
  }
  return true;
}

}  // namespace

const OptionWord* MatchOption(std::string_view word) {
  if (!word.empty() && word.front() == '?') return &kOptionWords[0];
  for (const OptionWord& option : kOptionWords) {
    if (IsLeadingPart(word, option.word)) return &option;
  }
  return nullptr;
}

bool ReadOptionWord(std::string_view argument, std::string_view* word) {
  if (argument.empty()) return false;
  if (argument.front() == '-') {
    const std::size_t skip = argument.size() >= 2 && argument[1] == '-' ? 2 : 1;
    *word = argument.substr(skip);
    return true;
  }
  if (argument.front() != '/') return false;
  // Where absolute paths begin with "/", an argument such as "/s" or "/?" is
  // still an option, but "/home/me/src" is a path.
  const std::string_view rest = argument.substr(1);
  if (!platform::SlashStartsEveryOption() && !rest.empty() &&
      rest.front() != '?' && MatchOption(rest) == nullptr) {
    return false;
  }
  *word = rest;
  return true;
}
