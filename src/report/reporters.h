// The reporters: the text report, JSON, JSON Lines and CSV, each a Reporter
// that writes to an Output. The command line picks one with MakeReporter;
// the walk then feeds it events and never learns which one it is.
#ifndef TALLIM_REPORT_REPORTERS_H_
#define TALLIM_REPORT_REPORTERS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "count/line_counts.h"
#include "report/output.h"
#include "report/reporter.h"

// kSvg, a chart, is a format of --history only.
enum class ReportFormat : unsigned char {
  kText,
  kTable,
  kJson,
  kJsonLines,
  kCsv,
  kSvg,
};

// The name --format takes ("text", "table", "json", "jsonl", "csv", "svg"),
// any letter case;
// false for any other word.
bool ReportFormatFromName(std::string_view name, ReportFormat* format);

// What the reporters are to print, and about what run.
struct ReportOptions {
  ReportFormat format = ReportFormat::kText;
  // The start directory as given (or the current directory as found), and
  // the version as "major.minor.build.revision" ("" when unknown): both are
  // written at the head of a JSON report.
  std::string startDirectory;
  std::string version;
  // Every path named on the command line, in order; none for the current
  // directory alone.
  std::vector<std::string> paths;
  // The options that decide what is counted, as the run took them.
  bool subdirectories = false;
  bool headers = true;  // false with /noheader
  bool followLinks = true;
  int maxDepth = -1;  // -1: no limit
  std::vector<std::string> extensions;
  std::vector<std::string> headerExtensions;
  bool allExtensions = false;
  std::vector<std::string> excludes;      // --exclude patterns
  std::vector<std::string> excludeFiles;  // --exclude-from files
  bool gitignore = false;
  bool skipGenerated = false;
  bool exact = false;
  bool if0 = false;
  bool filesFromGiven = false;
  std::string filesFrom;  // "-" for standard input
  // The report is every line's explanation (--explain), and nothing else.
  bool explain = false;
  // The text report only.
  bool verbose = false;
  bool byDirectory = false;
  int byDirectoryDepth = -1;  // levels below the start; -1 for all
  bool byLanguage = false;
};

// The reporter of `options.format`, with the totals it reads its sums from;
// with `options.explain`, the explain reporter.
std::unique_ptr<Reporter> MakeReporter(const ReportOptions& options,
                                       Output* out);

// --explain's: the lines its ExplainSink is given are the report, and
// errors go to standard error; nothing else is written.
std::unique_ptr<Reporter> MakeExplainReporter(Output* out);

struct Totals;

// One reporter per format, each reading its sums from `totals`, which must
// be kept up to date with every event (MakeTotallingReporter does).
std::unique_ptr<Reporter> MakeTextReporter(const ReportOptions& options,
                                           Output* out, const Totals& totals);
std::unique_ptr<Reporter> MakeJsonReporter(const ReportOptions& options,
                                           Output* out, const Totals& totals);
std::unique_ptr<Reporter> MakeTableReporter(const ReportOptions& options,
                                            Output* out, const Totals& totals);
std::unique_ptr<Reporter> MakeCsvReporter(const ReportOptions& options,
                                          Output* out, const Totals& totals);

#endif  // TALLIM_REPORT_REPORTERS_H_
