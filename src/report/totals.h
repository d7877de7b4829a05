// The one place where counts are added up. Each counted file goes into its
// own directory's files, the subtree of every directory open above it, its
// language and the run; the sources (a walk, a list, a stored tree) only
// say what they counted and where, and every reporter reads its sums here.
#ifndef TALLIM_REPORT_TOTALS_H_
#define TALLIM_REPORT_TOTALS_H_

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "count/language.h"
#include "count/line_counts.h"
#include "report/reporter.h"

// A directory's sums; each `files` is how many files they add up.
struct DirectoryTotals {
  LineCounts own;      // its own files
  LineCounts subtree;  // its files and every file below it
};

struct Totals {
  LineCounts run;  // every file counted
  std::array<LineCounts, kLanguageCount> languages{};
  // The directories entered whose subtree has not ended, innermost last.
  std::vector<DirectoryTotals> open;
};

// A directory is entered: it is the innermost open one now.
void OpenDirectoryTotals(Totals& totals);

// A file of `language` counted in the innermost open directory (in none,
// the run and the language alone).
void AddFileCounts(Totals& totals, Language language,
                   const LineCounts& counts);

// The innermost directory's subtree has ended: it is closed, and its
// subtree added to its parent's.
void CloseDirectoryTotals(Totals& totals);

// The innermost open directory's sums; all zero when none is open.
const DirectoryTotals& InnermostDirectory(const Totals& totals);

// A Reporter that adds every event into totals of its own and hands the
// event on to the reporter `make` makes, which reads its sums from those
// totals: while an event is handed on they hold it and everything before
// it, and a directory stays the innermost open one until its
// DirectorySubtreeEnded has been handed on.
std::unique_ptr<Reporter> MakeTotallingReporter(
    const std::function<std::unique_ptr<Reporter>(const Totals&)>& make);

#endif  // TALLIM_REPORT_TOTALS_H_
