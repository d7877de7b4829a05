// Which names are sources under the settings, with their language, and
// which other files are worth a word in the report.
#ifndef TALLIM_WALK_SOURCE_FILES_H_
#define TALLIM_WALK_SOURCE_FILES_H_

#include "walk/languages.h"
#include "walk/source_walk.h"

namespace walk {

// A file passed over, kept only until the ignore rules have been asked,
// is marked with this plus its row of kOtherExtensions.
constexpr unsigned char kPassedOverMark = 64;
static_assert(kLanguageCount < kPassedOverMark &&
              kPassedOverMark + kOtherExtensionCount < 256);

// The row of kOtherExtensions worth a word for a file named `name` that is
// not counted, or -1.
int NotedRow(const char* name, const WalkSettings& settings);

}  // namespace walk

#endif  // TALLIM_WALK_SOURCE_FILES_H_
