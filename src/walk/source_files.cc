// Which names are sources, and which other files are worth a word.
#include "walk/source_files.h"

#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/platform.h"

namespace walk {

namespace {

struct SourceExtension {
  const char* extension;
  bool header;
  Language language;
};

// Searched first by IsSourceFileWith, so a built-in extension keeps the language given here even
// when the settings add it again.
constexpr SourceExtension kSourceExtensions[] = {
    {"h", true, Language::kCHeader},     {"c", false, Language::kC},
    {"hpp", true, Language::kCppHeader}, {"cpp", false, Language::kCpp},
    {"hxx", true, Language::kCppHeader}, {"cxx", false, Language::kCpp},
    {"cs", false, Language::kCSharp},
};

}  // namespace

// Doesn't test whether the file is counted: KeepProbed asks IsSourceFileWith first. "a.INL" gives
// 12, or -1 under OPT_NOHEADER; "a.ino" gives -1, its row not being noted.
int NotedRow(const char* name, const WalkSettings& settings) {
  const char* dot = platform::FindExtension(name);
  if (*dot == '\0') return -1;
  const OtherExtension* row = FindOtherExtension(dot + 1);
  if (row == nullptr || !row->noted) return -1;
  if (row->header && (settings.options & OPT_NOHEADER) != 0) return -1;
  return static_cast<int>(row - kOtherExtensions);
}

}  // namespace walk

// `*language` is written only when the result is true.
bool IsSourceFileWith(const char* name, const WalkSettings& settings,
                      Language* language) {
  const char* dot = platform::FindExtension(name);
  if (*dot == '\0') return false;
  const char* extension = dot + 1;
  const std::string_view wanted(extension);
  for (const walk::SourceExtension& row : walk::kSourceExtensions) {
    // Skips the row, not the file: under OPT_NOHEADER "x.h" still counts if settings.extensions
    // holds "h", then as kOtherC, since kOtherExtensions has no such row.
    if (row.header && (settings.options & OPT_NOHEADER)) continue;
    if (platform::EqualsIgnoringAsciiCase(row.extension, wanted)) {
      *language = row.language;
      return true;
    }
  }
  // OPT_NOHEADER isn't consulted for this list: an "hh" added here counts even then, as
  // kCppHeader.
  for (const std::string& added : settings.extensions) {
    if (platform::EqualsIgnoringAsciiCase(added, wanted)) {
      *language = AddedLanguage(extension);
      return true;
    }
  }
  if ((settings.options & OPT_NOHEADER) == 0) {
    for (const std::string& added : settings.headerExtensions) {
      if (platform::EqualsIgnoringAsciiCase(added, wanted)) {
        *language = AddedLanguage(extension);
        return true;
      }
    }
  }
  return false;
}

// Only `options` is passed on; extensions added to a run's own settings aren't seen here.
bool IsSourceFile(const char* name, int options) {
  WalkSettings settings;
  settings.options = options;
  Language language;
  return IsSourceFileWith(name, settings, &language);
}
