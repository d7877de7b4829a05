// What each reporter costs per file, on one core: the events of a tree of
// 200 directories of 50 files, with paths as long as the kernel tree's,
// fed to the reporter, which writes to /dev/null through a 64 KiB buffer
// as it does to a redirected standard output. The walk and the counting
// are left out: this is the share of a run that the format adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report/output.h"
#include "report/reporters.h"

namespace {

struct BenchFile {
  std::string path;
  std::string name;
};

void BM_Report(benchmark::State& state, ReportFormat format) {
  const std::string directory = "linux/drivers/net/ethernet/intel/ixgbe";
  std::vector<BenchFile> files;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "ixgbe_main_" + std::to_string(i) + ".c";
    files.push_back({directory + "/" + name, name});
  }
  LineCounts counts;
  counts.lines = 812;
  counts.codeLines = 600;
  counts.commentLines = 100;
  counts.emptyLines = 100;
  counts.emptyCommentLines = 12;

  Output out;
  out.system->OpenForWriting("/dev/null", &out.file);
  ReportOptions options;
  options.format = format;
  options.startDirectory = "linux";
  options.subdirectories = true;
  const auto reporter = MakeReporter(options, &out);
  const DirectoryEvent event{directory, "drivers/net/ethernet/intel/ixgbe", 5};
  for (auto _ : state) {
    for (int d = 0; d < 200; ++d) {
      reporter->DirectoryEntered(event);
      for (const BenchFile& file : files) {
        reporter->FileCounted(FileEvent{file.path, file.name, Language::kC},
                              counts);
      }
      reporter->DirectoryFilesEnded(event);
      reporter->DirectorySubtreeEnded(event);
    }
  }
  state.SetItemsProcessed(state.iterations() * 200 * 50);
  out.system->CloseWritten(out.file);
}

BENCHMARK_CAPTURE(BM_Report, text, ReportFormat::kText);
BENCHMARK_CAPTURE(BM_Report, json, ReportFormat::kJson);
BENCHMARK_CAPTURE(BM_Report, jsonl, ReportFormat::kJsonLines);
BENCHMARK_CAPTURE(BM_Report, csv, ReportFormat::kCsv);

}  // namespace

BENCHMARK_MAIN();
