// The source walk: which files are sources, counting one file, and walking a
// directory (and, on request, every directory below it) with the progress
// output on standard output.
#ifndef TALLIM_WALK_SOURCE_WALK_H_
#define TALLIM_WALK_SOURCE_WALK_H_

#include <string>

#include "count/line_counts.h"

// Option bits, set from the command line.
enum : int {
  OPT_VERBOSE = 1,   // a summary block per file, a file count per directory
  OPT_NOHEADER = 2,  // header files are not counted
  OPT_SUBDIR = 4,    // descend into subdirectories
};

// Whether the bare file name `name` is a source file to count.
bool IsSourceFile(const char* name, int options);

// Counts the lines of the file at `path` into `counts`, which the caller has
// zeroed. True when the file was read to its end; false when it cannot be
// opened or a read fails, and `counts` is then to be ignored.
bool CountFileLines(const std::string& path, LineCounts& counts);

// Walks the directory `path`, printing its heading and progress, and adds
// every counted file into `totals`.
void ProcessPath(const std::string& path, int options, LineCounts& totals);

// Writes "<path>: <reason>" and a blank line to standard error, after
// flushing standard output so that the two stay in order.
void ReportPathError(const std::string& path, const std::string& reason);

#endif  // TALLIM_WALK_SOURCE_WALK_H_
