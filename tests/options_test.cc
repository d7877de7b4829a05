#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "walk/source_walk.h"

namespace {

constexpr int kHelp = -1;
constexpr int kUnknown = -2;
constexpr int kPath = -3;

// What the argument comes to: an option bit, help, an unknown option word
// (unless it is one of the options beyond the four), or a path to look at.
int Outcome(const char* argument) {
  std::string_view word;
  if (!ReadOptionWord(argument, &word)) return kPath;
  const OptionWord* option = MatchOption(word);
  if (option == nullptr) return kUnknown;
  return option->bit == 0 ? kHelp : option->bit;
}

struct Case {
  const char* argument;
  int outcome;
  // Where every "/" begins an option, an argument read as a path here is an
  // unknown option there.
  bool pathOnlyWhereSlashCanStartAPath = false;
};

const Case kCases[] = {
    {"/?", kHelp},
    {"-?", kHelp},
    {"/?anything", kHelp},
    {"/h", kHelp},
    {"-HELP", kHelp},
    {"/He", kHelp},
    {"/", kHelp},
    {"-", kHelp},
    {"--help", kHelp},
    {"--", kHelp},
    {"--?", kHelp},
    {"/N", OPT_NOHEADER},
    {"-no", OPT_NOHEADER},
    {"/NOHEADER", OPT_NOHEADER},
    {"--noheader", OPT_NOHEADER},
    {"/s", OPT_SUBDIR},
    {"--subdir", OPT_SUBDIR},
    {"-Sub", OPT_SUBDIR},
    {"/V", OPT_VERBOSE},
    {"--verb", OPT_VERBOSE},
    {"-helpme", kUnknown},
    {"-noheaders", kUnknown},
    {"-x", kUnknown},
    {"---help", kUnknown},
    {"/helpme", kPath, true},
    {"/noheaders", kPath, true},
    {"/home/me/src", kPath, true},
    {"/s/", kPath, true},
    {"src", kPath},
    {"", kPath},
};

TEST(OptionsTest, ReadsEachArgument) {
  const bool slashAlwaysOption = platform::SlashStartsEveryOption();
  for (const Case& c : kCases) {
    int expected = c.outcome;
    if (c.pathOnlyWhereSlashCanStartAPath && slashAlwaysOption) {
      expected = kUnknown;
    }
    EXPECT_EQ(Outcome(c.argument), expected) << "argument: " << c.argument;
  }
}

TEST(OptionsTest, HelpIsTriedFirstAndWordsNeverOverrun) {
  // The four words begin with different letters, so one letter is enough,
  // and a word longer than the option word never matches it.
  for (const OptionWord& option : kOptionWords) {
    EXPECT_EQ(MatchOption(std::string(1, option.word[0])), &option)
        << option.word;
    EXPECT_EQ(MatchOption(std::string(option.word) + "s"), nullptr)
        << option.word;
  }
  EXPECT_EQ(MatchOption(""), &kOptionWords[0]);
}

// The option an unknown word is taken for in the message: one slip away,
// a leading part of a whole word, or another counter's word for it; and
// nothing for a word that is near none.
TEST(OptionsTest, SuggestsTheNearestOption) {
  struct Suggestion {
    const char* name;
    const char* suggested;  // nullptr: none
  };
  const Suggestion kSuggestions[] = {
      {"formt", "format"},        {"FROMAT", "format"},
      {"by-dir", "by-directory"}, {"noheaders", "noheader"},
      {"helpme", "help"},         {"recursive", "subdir"},
      {"r", "subdir"},            {"exclude-dir", "exclude"},
      {"gitignores", "gitignore"}, {"if1", "if0"},
      {"x", nullptr},             {"colour", nullptr},
      {"", nullptr},
  };
  for (const Suggestion& c : kSuggestions) {
    const char* got = SuggestOption(c.name);
    EXPECT_STREQ(got, c.suggested) << "word: " << c.name;
  }
}

}  // namespace
