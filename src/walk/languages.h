// The language of each source extension: the one table the reports name
// languages from.
#ifndef TALLIM_WALK_LANGUAGES_H_
#define TALLIM_WALK_LANGUAGES_H_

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

#endif  // TALLIM_WALK_LANGUAGES_H_
