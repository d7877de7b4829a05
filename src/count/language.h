// The languages a counted file can be of, and the names the reports give
// them. Here, below both the walk that finds a file's language and the
// reports that sum by it, so that neither has to reach into the other.
#ifndef TALLIM_COUNT_LANGUAGE_H_
#define TALLIM_COUNT_LANGUAGE_H_

#include <cstddef>

enum class Language : unsigned char {
  kC,
  kCpp,
  kCSharp,
  kCHeader,     // ".h": C or C++
  kCppHeader,
  kOtherC,      // an added extension whose language is not known for sure
};

inline constexpr std::size_t kLanguageCount = 6;

// The name reports print, in the table's order: "C", "C++", "C#",
// "C/C++ header", "C++ header", "other C family".
const char* LanguageName(Language language);

#endif  // TALLIM_COUNT_LANGUAGE_H_
