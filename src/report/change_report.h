// The report of --diff: for every source file that git's diff between two
// revisions shows, the lines removed and added, each of its kind; per
// file, per directory, per language and in total, as text, JSON, JSON Lines
// or CSV. doc/report-formats.md describes the records.
#ifndef TALLIM_REPORT_CHANGE_REPORT_H_
#define TALLIM_REPORT_CHANGE_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "count/language.h"
#include "report/output.h"
#include "report/reporters.h"

struct KindCounts {
  std::int64_t code = 0;
  std::int64_t comment = 0;
  std::int64_t emptyComment = 0;
  std::int64_t empty = 0;
};

enum class ChangeState : unsigned char { kAdded, kDeleted, kRenamed, kChanged };

struct ChangedFile {
  std::string relative;  // below the start, '/' between the parts
  std::string path;      // as shown: the start joined with `relative`
  std::string oldPath;   // renamed: the path it had, as shown
  ChangeState state = ChangeState::kChanged;
  Language language = Language::kC;
  KindCounts added;
  KindCounts removed;
};

struct ChangeReport {
  std::string from;  // the revisions as the user gave them
  std::string to;    // empty: the work tree
  std::vector<ChangedFile> files;  // in git's order
};

// Writes the whole report in `options.format`: with `options.verbose` a
// row per file, with `byDirectory` per directory (subtree totals, down to
// `byDirectoryDepth` levels), with `byLanguage` per language, and always
// the totals.
void WriteChangeReport(const ChangeReport& report, const ReportOptions& options,
                       Output* out);

#endif  // TALLIM_REPORT_CHANGE_REPORT_H_
