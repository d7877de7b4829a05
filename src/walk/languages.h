// The C-family extensions beyond the default seven and the language each
// is counted as.
#ifndef TALLIM_WALK_LANGUAGES_H_
#define TALLIM_WALK_LANGUAGES_H_

#include <cstddef>

#include "count/language.h"

// The C-family extensions beyond the seven counted by default: what each
// is counted as once added (--ext, --header-ext, --all-extensions), and
// whether it is surely C or C++ source, so that files passed over with it
// are worth a word at the end of the run.
struct OtherExtension {
  const char* extension;  // lower-case, without the full stop
  Language language;
  bool header;  // added as a header: /noheader leaves it out
  bool noted;   // surely of the C family
};

inline constexpr std::size_t kOtherExtensionCount = 18;
extern const OtherExtension kOtherExtensions[kOtherExtensionCount];

// The row of kOtherExtensions for `extension` (any ASCII case), or nullptr.
const OtherExtension* FindOtherExtension(const char* extension);

// The language of an added extension: its row's, else "other C family".
Language AddedLanguage(const char* extension);

#endif  // TALLIM_WALK_LANGUAGES_H_
