// Writes the history report of a made-up history, in the format named by
// its first argument (text, json, jsonl, csv or svg), to standard output,
// for the checks in check_history.py. A second argument, "languages", adds
// each commit's languages; a third is the number of commits (60 unless
// given). The repository's name holds markup characters and a byte that
// is not UTF-8, so that every format must escape or mark them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/history_reporters.h"
#include "report/output.h"
#include "report/pieces.h"

namespace {

// The history of a project that grows, with a commit now and then that
// removes much of it, and languages that come and go.
CommitCounts MadeUpCommit(int n) {
  CommitCounts commit;
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned value = 2654435761u * static_cast<unsigned>(n + 1);
  for (int i = 0; i < 40; ++i) {
    commit.id += kHex[(value >> ((i % 8) * 4)) & 0xF];
    if (i % 8 == 7) value = value * 1103515245u + 12345u;
  }
  commit.time = 1104537600 + static_cast<std::int64_t>(n) * 86400 * 9 + n * 37;
  for (std::size_t l = 0; l < kLanguageCount; ++l) {
    if ((n + static_cast<int>(l)) % 4 == 0 && l != 0) continue;
    LineCounts& counts = commit.languages[l];
    const std::int64_t scale =
        std::int64_t{n % 17 == 16 ? 3 : 10} * (n + 1);
    counts.files = 1 + n / 5 + static_cast<std::int64_t>(l);
    counts.codeLines = scale * (7 + static_cast<std::int64_t>(l));
    counts.commentLines = scale * 2 + n % 7;
    counts.emptyCommentLines = n % 5;
    counts.emptyLines = scale + n % 3;
    counts.lines = counts.codeLines + counts.commentLines +
                   counts.emptyCommentLines + counts.emptyLines;
    AddCounts(commit.totals, counts);
    commit.totals.files += counts.files;
  }
  return commit;
}

}  // namespace

int main(int argc, char** argv) {
  ReportOptions options;
  const std::string format = argc >= 2 ? argv[1] : "";
  if (format == "svg") {
    options.format = ReportFormat::kSvg;
  } else if (!ReportFormatFromName(format, &options.format)) {
    std::fputs("usage: tallim_history_sample text|json|jsonl|csv|svg "
               "[languages [COMMITS]]\n", stderr);
    return 2;
  }
  options.byLanguage = argc >= 3 && std::string(argv[2]) == "languages";
  const int commits = argc >= 4 ? std::atoi(argv[3]) : 60;
  options.startDirectory = "src";
  options.version = "1.0.3.1";
  options.subdirectories = true;
  HistoryInfo info{"proj<&>\"'\xff", "v1.0..HEAD"};
  Output out;
  OpenStandardOutput(false, false, &out);
  {
    const auto reporter = MakeHistoryReporter(options, info, &out);
    for (int n = 0; n < commits; ++n) reporter->CommitCounted(MadeUpCommit(n));
    reporter->RunEnded();
  }
  FinishOutput(out);
  return 0;
}
