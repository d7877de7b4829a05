#include "cli/history_command.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "cli/settings.h"
#include "history/history_run.h"
#include "platform/platform.h"
#include "report/history_reporters.h"
#include "report/progress.h"
#include "select/ignore_patterns.h"
#include "select/ignore_rules.h"

bool PrepareHistory(const RunSettings& settings, const std::string& open,
                    HistoryPlace* place, std::string* message) {
  std::string error;
  if (!FindHistory(open, settings.historyRange, place, &error)) {
    *message = "tallim: --history: " + error;
    return false;
  }
  return true;
}

int CountHistory(const RunSettings& settings, const ReportOptions& report,
                 const std::string& open, const HistoryPlace& place,
                 Output* out) {
  // The files of each commit's tree that --rev counts: the same selection,
  // links never followed, no ignore files (everything in a tree is
  // tracked), the command line's patterns anchored at the start.
  TreeSelection selection;
  selection.prefix = place.prefix;
  selection.settings = SourceSettings(settings);
  selection.settings.followLinks = false;
  if (!settings.excludes.empty()) {
    selection.settings.rules =
        selection::MakeStartRules(CommandLinePatterns(settings), false, {});
  }

  ReportOptions options = report;
  options.followLinks = false;
  const HistoryInfo info{place.repository, settings.historyRange};
  const std::unique_ptr<HistoryReporter> reporter =
      MakeHistoryReporter(options, info, out);
  // Records streamed to the same terminal show how far the run has got
  // themselves; a progress line between them would only be in the way.
  const bool streams = out->terminal &&
                       settings.format != ReportFormat::kText &&
                       settings.format != ReportFormat::kSvg;
  Progress progress;
  StartProgress(&progress, stderr, platform::StderrIsTerminal() && !streams,
                place.commits);
  GitHistorySource source(open, platform::UsableCpuCount());
  HistoryStats stats;
  std::string error;
  bool counted = RunHistory(source, selection, settings.historyRange,
                            settings.byLanguage, *reporter, progress, &stats,
                            &error);
  std::string stopped;
  if (!source.Stop(&stopped) && counted) {
    counted = false;
    error = stopped;
  }
  EndProgress(progress);
  reporter->RunEnded();
  if (!counted) {
    FlushForTerminal(*out, true);
    // After a failed write, the write error is the one line more.
    if (!OutputFailed(*out)) {
      std::fprintf(stderr, "tallim: --history: %s\n", error.c_str());
    }
    return 1;
  }
  return 0;
}
