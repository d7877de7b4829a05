// --history: every commit of a range, oldest first along first parents,
// with what its tree holds. The log gives each commit's diff against its
// first parent; the versions it brings in that the run has not met are
// counted (each once, many at a time), and the commit's totals are its
// parent's with the changed files taken out and put back in. The commits
// go to the reporter in order, as soon as each is known.
#ifndef TALLIM_HISTORY_HISTORY_RUN_H_
#define TALLIM_HISTORY_HISTORY_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/blob_counts.h"
#include "history/history_totals.h"
#include "history/raw_log.h"
#include "report/history_reporters.h"
#include "report/progress.h"

// What the history is read from: git, or in tests anything that answers
// as git does. Each call returns false, with git's reason in `error`, when
// git fails (a git that dies mid-run fails the run: never a short count).
class HistorySource {
 public:
  virtual ~HistorySource() = default;
  // Runs `git log` with `arguments` (RawLogArguments) and hands its output
  // to `take` in pieces as it comes; `take` returns false to stop.
  using TakeOutput = bool (*)(std::string_view piece, void* context);
  virtual bool ReadLog(const std::vector<std::string>& arguments,
                       TakeOutput take, void* context,
                       std::string* error) = 0;
  // The whole tree of `commit`, every file as an addition (old side empty).
  virtual bool ListTree(const std::string& commit,
                        std::vector<RawChange>* files,
                        std::string* error) = 0;
  // Counts each of `blobs` in `mode` into `counts` (same order); several at
  // once, as many as there are readers.
  virtual bool CountBlobs(const std::vector<BlobToCount>& blobs,
                          const CountMode& mode,
                          std::vector<BlobCounts>* counts,
                          std::string* error) = 0;
};

struct HistoryStats {
  std::int64_t commits = 0;
  std::int64_t blobsCounted = 0;  // distinct versions, each counted once
  std::int64_t changesApplied = 0;
};

// Reports every commit of `range` under `selection`. With `byLanguage`
// each commit's languages are reported too. `progress` is stepped per
// commit. Returns false with the reason in `error` when git failed or its
// output could not be read; the commits before were reported.
bool RunHistory(HistorySource& source, const TreeSelection& selection,
                const std::string& range, bool byLanguage,
                HistoryReporter& reporter, Progress& progress,
                HistoryStats* stats, std::string* error);

#endif  // TALLIM_HISTORY_HISTORY_RUN_H_
