#include "history/history_run.h"

#include <chrono>
#include <utility>

namespace {

// How many commits, and how many versions to count, are read ahead before
// the versions are counted together: enough for every reader to be kept
// busy, few enough that the first commits show at once and memory stays
// small (a commit's changed files, not its tree).
constexpr std::size_t kWindowCommits = 512;
constexpr std::size_t kWindowBlobs = 2048;

struct PendingCommit {
  std::string id;
  std::int64_t time = 0;
  bool fromScratch = false;  // totals start again from nothing
  std::vector<CountedChange> changes;
};

struct Run {
  HistorySource* source = nullptr;
  const TreeSelection* selection = nullptr;
  bool byLanguage = false;
  HistoryReporter* reporter = nullptr;
  Progress* progress = nullptr;
  HistoryStats* stats = nullptr;
  std::string* error = nullptr;

  BlobCountCache cache;
  HistoryTotals totals;
  std::string lastId;  // the last commit read
  std::vector<PendingCommit> window;
  std::vector<BlobToCount> missing;
  bool failed = false;
};

bool Fail(Run& run, std::string why) {
  if (!run.failed) *run.error = std::move(why);
  run.failed = true;
  return false;
}

// Counts what the window needs, then reports its commits in order.
bool FlushWindow(Run& run) {
  if (!run.missing.empty()) {
    std::vector<BlobCounts> counts;
    if (!run.source->CountBlobs(run.missing, run.selection->settings.count,
                                &counts, run.error)) {
      run.failed = true;
      return false;
    }
    for (std::size_t i = 0; i < run.missing.size(); ++i) {
      KeepBlobCounts(run.cache, run.missing[i].key, counts[i]);
    }
    run.stats->blobsCounted += static_cast<std::int64_t>(run.missing.size());
    run.missing.clear();
  }
  CommitCounts commit;
  for (PendingCommit& pending : run.window) {
    if (pending.fromScratch) run.totals = HistoryTotals();
    if (!ApplyChanges(pending.changes, run.cache, &run.totals)) {
      return Fail(run, "a file's earlier version was never counted");
    }
    run.stats->changesApplied +=
        static_cast<std::int64_t>(pending.changes.size());
    commit.id = std::move(pending.id);
    commit.time = pending.time;
    commit.totals = run.totals.totals;
    if (run.byLanguage) commit.languages = run.totals.languages;
    run.reporter->CommitCounted(commit);
    ++run.stats->commits;
    StepProgress(*run.progress, run.stats->commits,
                 std::chrono::steady_clock::now());
  }
  run.window.clear();
  return true;
}

void TakeCommit(LogCommit& commit, void* context) {
  Run& run = *static_cast<Run*>(context);
  if (run.failed) return;
  PendingCommit pending;
  pending.id = commit.id;
  pending.time = commit.time;
  // The log diffs a commit against its first parent: when that is not the
  // commit before (the range's first commit, or a range that is not one
  // line), its whole tree is taken instead.
  const std::vector<RawChange>* changes = &commit.changes;
  std::vector<RawChange> tree;
  if (commit.firstParent != run.lastId) {
    pending.fromScratch = true;
    if (!commit.firstParent.empty()) {
      if (!run.source->ListTree(commit.id, &tree, run.error)) {
        run.failed = true;
        return;
      }
      changes = &tree;
    }
  }
  run.lastId = commit.id;
  SelectChanges(*changes, *run.selection, &run.cache, &pending.changes,
                &run.missing);
  run.window.push_back(std::move(pending));
  if (run.window.size() >= kWindowCommits ||
      run.missing.size() >= kWindowBlobs) {
    FlushWindow(run);
  }
}

struct LogReading {
  Run* run = nullptr;
  RawLogReader reader;
};

bool TakeOutput(std::string_view piece, void* context) {
  LogReading& reading = *static_cast<LogReading*>(context);
  if (!ReadRawLog(reading.reader, piece, TakeCommit, reading.run)) {
    Fail(*reading.run, "git log: " + reading.reader.error);
  }
  return !reading.run->failed;
}

}  // namespace

bool RunHistory(HistorySource& source, const TreeSelection& selection,
                const std::string& range, bool byLanguage,
                HistoryReporter& reporter, Progress& progress,
                HistoryStats* stats, std::string* error) {
  Run run;
  run.source = &source;
  run.selection = &selection;
  run.byLanguage = byLanguage;
  run.reporter = &reporter;
  run.progress = &progress;
  run.stats = stats;
  run.error = error;
  LogReading reading;
  reading.run = &run;
  const bool read =
      source.ReadLog(RawLogArguments(range), TakeOutput, &reading, error);
  if (run.failed) return false;
  if (!read) return false;
  if (!EndRawLog(reading.reader, TakeCommit, &run)) {
    return Fail(run, "git log: " + reading.reader.error);
  }
  if (run.failed) return false;
  return FlushWindow(run);
}
