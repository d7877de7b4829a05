// Fuzzes the ignore patterns. The input is an ignore file's text, a NUL,
// and a path; an input of odd length is matched ignoring case, as under
// git's core.ignoreCase. For any bytes:
//  - parsing and matching end, without reading out of bounds;
//  - the lookup tables pick the same pattern as trying each pattern alone,
//    newest first, for the path as a file and as a directory;
//  - each glob's one-word run agrees with the general run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "select/glob_match.h"
#include "select/ignore_patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view text = input.substr(0, cut);
  const std::string_view path = cut == std::string_view::npos
                                    ? std::string_view()
                                    : input.substr(cut + 1);
  const bool ignoreCase = (size & 1) != 0;
  const selection::PatternList list =
      selection::ParsePatterns(text, "fuzz", ignoreCase);
  for (const bool isDirectory : {false, true}) {
    int expected = -1;
    for (std::size_t k = list.patterns.size(); k-- > 0;) {
      selection::PatternList one;
      one.ignoreCase = ignoreCase;
      selection::AddPattern(&one, list.patterns[k].text, "one", 1);
      selection::IndexPatterns(&one);
      if (selection::LastMatchingPattern(one, path, isDirectory) == 0) {
        expected = static_cast<int>(k);
        break;
      }
    }
    if (selection::LastMatchingPattern(list, path, isDirectory) != expected) {
      std::abort();
    }
  }
  for (const selection::Pattern& pattern : list.patterns) {
    if (pattern.kind != selection::PatternKind::kGlob) continue;
    selection::Glob general = pattern.glob;
    general.advance.clear();
    const std::string_view subject = path.substr(0, 256);
    if (selection::MatchGlob(pattern.glob, subject) !=
        selection::MatchGlob(general, subject)) {
      std::abort();
    }
  }
  return 0;
}
