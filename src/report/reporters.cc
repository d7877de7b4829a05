/*
 * Maps a format name to its ReportFormat, and a run's options to the Reporter that prints them.
 */
#include "report/reporters.h"

#include <cstddef>

#include "platform/ascii.h"
#include "report/totals.h"

namespace {

struct FormatName {
  const char* name;
  ReportFormat format;
};

constexpr FormatName kFormatNames[] = {
    {"text", ReportFormat::kText},
    {"table", ReportFormat::kTable},
    {"json", ReportFormat::kJson},
    {"jsonl", ReportFormat::kJsonLines},
    {"csv", ReportFormat::kCsv},
    {"svg", ReportFormat::kSvg},
};

}  // namespace

// On an unknown word `*format` keeps its old value, so the caller's default survives.
bool ReportFormatFromName(std::string_view name, ReportFormat* format) {
  for (const FormatName& row : kFormatNames) {
    if (platform::EqualsIgnoringAsciiCase(name, row.name)) {
      *format = row.format;
      return true;
    }
  }
  return false;
}

std::unique_ptr<Reporter> MakeReporter(const ReportOptions& options,
                                       Output* out) {
  // Tested first, so explain wins over whatever format is set, and no totals are involved.
  if (options.explain) return MakeExplainReporter(out);
  // The reporter is built in a callback because it needs a reference to the totals. `options` is
  // captured by reference, so the callback must not outlive it.
  return MakeTotallingReporter(
      [&options, out](const Totals& totals) -> std::unique_ptr<Reporter> {
        switch (options.format) {
          case ReportFormat::kText:
          case ReportFormat::kSvg:  // refused without --history
            break;
          case ReportFormat::kTable:
            return MakeTableReporter(options, out, totals);
          case ReportFormat::kJson:
          // Both JSON formats share one reporter, which receives `options.format` with the rest.
          case ReportFormat::kJsonLines:
            return MakeJsonReporter(options, out, totals);
          case ReportFormat::kCsv:
            return MakeCsvReporter(options, out, totals);
        }
        return MakeTextReporter(options, out, totals);
      });
}
