// Reading the whole command line before anything is written: the four
// option words, the long options with their values, and the paths.
#ifndef TALLIM_CLI_ARGUMENTS_H_
#define TALLIM_CLI_ARGUMENTS_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "report/reporters.h"
#include "select/ignore_patterns.h"


// One exclusion pattern and where it came from, for messages.
struct ExcludePattern {
  std::string text;    // the pattern (a file's patterns are read as a stream)
  std::string source;  // "--exclude" or the pattern file's name
  bool isFile = false;
  selection::PatternList patterns;  // a file's, not indexed
  bool tooLarge = false;  // a file with too many patterns: left out
};

// A path named on the command line, looked at before anything is written.
struct NamedPath {
  std::string path;  // as typed
  bool isDirectory = false;  // else a regular file
};

struct RunSettings {
  int options = 0;  // the OPT_ bits
  // The option messages, in the order the options were met.
  std::vector<const char*> messages;
  bool help = false;     // the help was asked for: nothing after it is read
  bool version = false;  // --version: the banner's first line alone

  // Every path named, in the order given; none for the current directory.
  std::vector<NamedPath> paths;

  ReportFormat format = ReportFormat::kText;
  std::string outputFile;  // empty: standard output
  bool byDirectory = false;
  int byDirectoryDepth = -1;  // negative: every level
  bool byLanguage = false;

  std::vector<ExcludePattern> excludes;
  bool gitignore = false;
  bool filesFromGiven = false;
  std::string filesFrom;     // "-" for standard input
  bool filesFromNul = false;  // --files0-from
  // The list, opened with the arguments and read only once every argument
  // is known good: a list that never ends (standard input) must not hold
  // up a bad value's message. Names are counted as they are read.
  std::FILE* fileList = nullptr;
  std::size_t filesFromAt = 0;  // how many paths were named before the list
  // --as-listed: the list's files reported in its order, as they come.
  bool asListed = false;
  int maxDepth = -1;
  std::vector<std::string> extensions;        // --ext, lower-cased
  std::vector<std::string> headerExtensions;  // --header-ext, lower-cased
  bool allExtensions = false;
  bool skipGenerated = false;
  // --generated-marker: more markers of a generated file, as given; each
  // also turns --skip-generated on.
  std::vector<std::string> generatedMarkers;
  bool noFollow = false;

  bool exact = false;
  bool if0 = false;
  bool explain = false;

  bool revGiven = false;
  std::string rev;  // --rev: the revision whose tree is counted
  bool diffGiven = false;
  std::string diff;  // --diff: "A..B", "A...B" or "A"
  // --history[=RANGE]: a record per commit of RANGE ("HEAD" when none).
  bool history = false;
  std::string historyRange;
};

// Reads `argv[1..argc-1]` into `settings`. Returns true; or false with
// `error` set to the one line to print: "tallim: <option>: <reason>" for a
// missing or bad value, "tallim: unknown option '<argument>'" for an option
// word that names none, "tallim: <path>: <reason>" for a path that is not
// there or cannot be opened. Nothing is printed here.
bool ReadArguments(int argc, const char* const* argv, RunSettings* settings,
                   std::string* error);

// The help lines of the options beyond the four, in the help's style.
extern const char kMoreSyntax[];

#endif  // TALLIM_CLI_ARGUMENTS_H_
