#include "history/history_run.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/platform.h"

namespace {

// How many commits, and how many versions to count, are read ahead before
// the versions are counted together: enough for every reader to be kept
// busy, few enough that the first commits show at once and memory stays
// small (a commit's changed files, not its tree).
constexpr std::size_t kWindowCommits = 512;
constexpr std::size_t kWindowBlobs = 2048;

// How much of git's log may wait, read but not yet taken, while the
// versions of earlier commits are counted: enough that git is seldom held
// up by a full pipe, a bound so that a long history's log is never all in
// memory at once.
constexpr std::size_t kQueuedLogBytes = 32 * 1024 * 1024;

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
    // The report cannot be written: the rest of the history is not worth
    // counting. The write error is what the run says.
    if (run.reporter->Failed()) {
      return Fail(run, "the report could not be written");
    }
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

// git's log, read on a thread of its own into a queue that the counting
// thread empties: git goes on writing while the versions of earlier commits
// are counted, instead of waiting on a full pipe.
struct LogQueue {
  HistorySource* source = nullptr;
  const std::vector<std::string>* arguments = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  // Under the mutex:
  std::deque<std::string> pieces;
  std::size_t queuedBytes = 0;
  bool stop = false;   // the counting side has given up
  bool ended = false;  // ReadLog has returned
  bool read = false;   // what it returned
  std::string error;   // and its reason
};

bool QueuePiece(std::string_view piece, void* context) {
  LogQueue& queue = *static_cast<LogQueue*>(context);
  std::unique_lock<std::mutex> lock(queue.mutex);
  queue.changed.wait(lock, [&queue] {
    return queue.stop || queue.queuedBytes < kQueuedLogBytes;
  });
  if (queue.stop) return false;
  queue.pieces.emplace_back(piece);
  queue.queuedBytes += piece.size();
  queue.changed.notify_all();
  return true;
}

void ReadLogIntoQueue(void* context) {
  LogQueue& queue = *static_cast<LogQueue*>(context);
  std::string error;
  const bool read =
      queue.source->ReadLog(*queue.arguments, QueuePiece, &queue, &error);
  const std::lock_guard<std::mutex> lock(queue.mutex);
  queue.read = read;
  queue.error = std::move(error);
  queue.ended = true;
  queue.changed.notify_all();
}

// Reads the log on a thread of its own, handing each piece to TakeOutput
// here. Falls back to reading it here when no thread can be started.
bool ReadLogBeside(HistorySource& source,
                   const std::vector<std::string>& arguments,
                   LogReading& reading, std::string* error) {
  LogQueue queue;
  queue.source = &source;
  queue.arguments = &arguments;
  platform::ThreadHandle thread = 0;
  if (!platform::StartThread(ReadLogIntoQueue, &queue, &thread)) {
    return source.ReadLog(arguments, TakeOutput, &reading, error);
  }
  bool stopped = false;
  std::unique_lock<std::mutex> lock(queue.mutex);
  for (;;) {
    queue.changed.wait(
        lock, [&queue] { return !queue.pieces.empty() || queue.ended; });
    if (queue.pieces.empty()) break;
    std::string piece = std::move(queue.pieces.front());
    queue.pieces.pop_front();
    queue.queuedBytes -= piece.size();
    queue.changed.notify_all();
    lock.unlock();
    const bool more = TakeOutput(piece, &reading);
    lock.lock();
    if (!more) {
      stopped = true;
      queue.stop = true;
      queue.changed.notify_all();
      break;
    }
  }
  lock.unlock();
  platform::JoinThread(thread);
  // Joined: the queue is this thread's alone again. Stopped here, the
  // reason is the counting side's, already in `error`.
  if (stopped) return false;
  if (!queue.read) *error = std::move(queue.error);
  return queue.read;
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
  const std::vector<std::string> arguments = RawLogArguments(range);
  const bool read = ReadLogBeside(source, arguments, reading, error);
  if (run.failed) return false;
  if (!read) return false;
  if (!EndRawLog(reading.reader, TakeCommit, &run)) {
    return Fail(run, "git log: " + reading.reader.error);
  }
  if (run.failed) return false;
  return FlushWindow(run);
}
