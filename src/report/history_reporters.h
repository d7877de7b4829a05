// The reports of --history: one record per commit, oldest first, in the
// text table, JSON, JSON Lines, CSV or an SVG chart. The history is worked
// out elsewhere; a HistoryReporter is only told each commit's counts as they
// become known, then the end of the run.
#ifndef TALLIM_REPORT_HISTORY_REPORTERS_H_
#define TALLIM_REPORT_HISTORY_REPORTERS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "count/language.h"
#include "count/line_counts.h"
#include "report/output.h"
#include "report/reporters.h"

// One commit of the history and what its tree holds.
struct CommitCounts {
  std::string id;         // the full object name, in hex
  std::int64_t time = 0;  // the committer date, seconds since 1970 (UTC)
  LineCounts totals;      // `files`: the files counted
  // Each language's share of `totals`, `files` set; all zero unless the
  // report asks for languages.
  std::array<LineCounts, kLanguageCount> languages{};
};

// What the history is of, for the reports' heads and the chart's title.
struct HistoryInfo {
  std::string repository;  // the name of the repository's top directory
  std::string range;       // the range as given ("HEAD" when none was)
};

class HistoryReporter {
 public:
  virtual ~HistoryReporter() = default;
  // The next commit, oldest first.
  virtual void CommitCounted(const CommitCounts& commit) = 0;
  // The end of the run: what waits for the whole history is written now.
  virtual void RunEnded() = 0;
  // A write has failed: the report is lost, and the run is to stop.
  virtual bool Failed() const = 0;
};

// The reporter for `options.format`; `options.byLanguage` adds each
// commit's languages.
std::unique_ptr<HistoryReporter> MakeHistoryReporter(
    const ReportOptions& options, const HistoryInfo& info, Output* out);

std::unique_ptr<HistoryReporter> MakeHistoryChart(const ReportOptions& options,
                                                  const HistoryInfo& info,
                                                  Output* out);

// `seconds` since 1970 as ISO 8601 in UTC: "2024-03-01T17:05:09Z".
std::string UtcDateText(std::int64_t seconds);

// How many hex digits of a commit's id the text table shows.
inline constexpr std::size_t kShortIdDigits = 10;

#endif  // TALLIM_REPORT_HISTORY_REPORTERS_H_
