#include "report/reporters.h"

#include <cstddef>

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

bool EqualsIgnoringAsciiCase(std::string_view word, std::string_view name) {
  if (word.size() != name.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

bool ReportFormatFromName(std::string_view name, ReportFormat* format) {
  for (const FormatName& row : kFormatNames) {
    if (EqualsIgnoringAsciiCase(name, row.name)) {
      *format = row.format;
      return true;
    }
  }
  return false;
}

std::unique_ptr<Reporter> MakeReporter(const ReportOptions& options,
                                       Output* out) {
  switch (options.format) {
    case ReportFormat::kText:
    case ReportFormat::kSvg:  // refused without --history
      break;
    case ReportFormat::kTable:
      return MakeTableReporter(options, out);
    case ReportFormat::kJson:
    case ReportFormat::kJsonLines:
      return MakeJsonReporter(options, out);
    case ReportFormat::kCsv:
      return MakeCsvReporter(options, out);
  }
  return MakeTextReporter(options, out);
}
