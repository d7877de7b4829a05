// The ring of steps: fill, publish, claim, and wait for the oldest (the
// memory-order argument is in step_ring.h).
#include "walk/step_ring.h"

#include <mutex>

#include "platform/platform.h"
#include "report/reporter.h"
#include "walk/directory_listing.h"
#include "walk/pipeline.h"
#include "walk/step_report.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// Whether a step handed over is still unclaimed; a look without the mutex.
bool AnyUnclaimed(const Walk& walk) {
  const std::size_t taken = walk.ring.taken.load(std::memory_order_acquire);
  const std::size_t printed = walk.ring.printed.load(std::memory_order_acquire);
  return (taken < printed ? printed : taken) <
         walk.ring.added.load(std::memory_order_acquire);
}

// Claims the next unclaimed step, as a worker would but one alone, and
// counts it here if it is a file not yet done.
void CountNextUnclaimed(Walk& walk) {
  std::size_t first = 0;
  std::size_t last = 0;
  if (!ClaimSteps(walk, &first, &last, 1)) return;
  Step& step = StepAt(walk.ring, first);
  if (step.tag.load(std::memory_order_acquire) != FileTag(first) ||
      step.done.load(std::memory_order_acquire)) {
    return;
  }
  if (walk.report.stopped.load(std::memory_order_relaxed)) {
    LetGoUnread(step);
  } else {
    walk.source->Count(walk, step, true);
  }
  step.done.store(true, std::memory_order_seq_cst);
}

}  // namespace

void LetGoOfDirectory(Step& step) {
  if (step.dir == nullptr || platform::HasOwnHandleTable()) return;
  ReleaseUser(step.dir);
  step.dir.reset();
}

void LetGoUnread(Step& step) {
  LetGoOfDirectory(step);
  step.retry = false;
  step.counted = false;
  step.error.clear();
}

void ReportDoneSteps(Walk& walk, std::size_t keep) {
  StepRing& ring = walk.ring;
  // `printed` and `added` are written by this thread alone: it reads them
  // plainly, and takes the mutex only to wait.
  for (;;) {
    const std::size_t printed = ring.printed.load(std::memory_order_relaxed);
    const std::size_t added = ring.added.load(std::memory_order_relaxed);
    if (printed == added) break;
    std::size_t ready = 0;
    while (printed + ready < added &&
           StepAt(ring, printed + ready).done.load(std::memory_order_seq_cst)) {
      ++ready;
    }
    if (ready != 0) {
      for (std::size_t k = 0; k < ready; ++k) {
        Step& step = StepAt(ring, printed + k);
        ReportStep(walk, step);
        LetGoOfDirectory(step);
        ring.stepBytes -= step.bytes;
        step.bytes = 0;
        if (step.path.capacity() > kStepRoom) std::string().swap(step.path);
        if (step.relative.capacity() > kStepRoom) {
          std::string().swap(step.relative);
        }
      }
      walk.report.reporter->Pause(false);
      walk.report.unflushed = true;
      if (walk.report.reporter->Failed()) {
        walk.report.stopped.store(true, std::memory_order_relaxed);
      }
      ring.printed.store(printed + ready, std::memory_order_seq_cst);
      continue;
    }
    if (added - printed <= keep) break;
    Step& oldest = StepAt(ring, printed);
    std::size_t taken = ring.taken.load(std::memory_order_acquire);
    if (taken <= printed && walk.pool.direct.load(std::memory_order_acquire) &&
        ring.taken.compare_exchange_strong(taken, printed + 1,
                                           std::memory_order_acq_rel)) {
      // Without workers the walking thread counts the oldest step itself.
      CountOnThisThread(walk, oldest, true);
      oldest.done.store(true, std::memory_order_seq_cst);
    } else if (walk.report.unflushed) {
      // What was reported goes out before the wait; then look again.
      walk.report.unflushed = false;
      walk.report.reporter->Pause(true);
    } else if (AnyUnclaimed(walk)) {
      // Waiting here, the walk lists nothing (the ring is full, or it has
      // ended), so the workers have work enough: rather than sleep until
      // the oldest step is done and be woken for every one after it, the
      // walking thread counts a file too. On 2 processors it slept and
      // woke 3,000 to 7,000 times over the Linux tree, and a tenth of the
      // processors' time went on switching between threads.
      CountNextUnclaimed(walk);
    } else {
      // The oldest step is claimed and not done: wait for it. The look at
      // `done` under the mutex pairs with the worker's look at `printed`
      // after it stores `done` (step_ring.h): one of the two sees the
      // other, and a worker that sees this step oldest takes the mutex to
      // wake this thread, so the wake cannot come before the wait.
      std::unique_lock<std::mutex> lock(walk.pool.mutex);
      if (oldest.done.load(std::memory_order_seq_cst)) continue;
      // Every worker has stopped (short of descriptors, say): the oldest
      // is counted here.
      taken = ring.taken.load(std::memory_order_acquire);
      if (taken <= printed && walk.pool.activeWorkers == 0 &&
          ring.taken.compare_exchange_strong(taken, printed + 1,
                                             std::memory_order_acq_rel)) {
        lock.unlock();
        CountOnThisThread(walk, oldest, true);
        oldest.done.store(true, std::memory_order_seq_cst);
        continue;
      }
      walk.pool.progress.wait(lock);
    }
  }
}

void Flush(Walk& walk) {
  StepRing& ring = walk.ring;
  const std::size_t added = ring.added.load(std::memory_order_relaxed);
  if (ring.filled != added) {
    // Published without the mutex; a worker going to sleep counts itself
    // idle and then looks at `added`, this thread stores `added` and then
    // looks whether any is idle, both in sequentially consistent order: one
    // of the two sees the other. The mutex is taken only to wake one, and
    // a worker holds it from its look until it waits.
    ring.added.store(ring.filled, std::memory_order_seq_cst);
    if (walk.pool.idleWorkers.load(std::memory_order_seq_cst) > 0) {
      // Only a file not yet done is work: one whose count was kept while a
      // list was read (or left out by its name) is not, and a worker woken
      // for it wakes the next; the report of a long list woke every worker
      // for each of its directories (60,000 sleeps over 200,000 names).
      bool wake = false;
      for (std::size_t k = added; k < ring.filled && !wake; ++k) {
        const Step& step = StepAt(ring, k);
        wake = step.kind == StepKind::kFile &&
               !step.done.load(std::memory_order_relaxed);
      }
      if (wake) {
        { const std::lock_guard<std::mutex> lock(walk.pool.mutex); }
        WakeOneToCount(walk.pool);
      }
    }
  }
  if (walk.pool.direct.load(std::memory_order_relaxed)) {
    ReportDoneSteps(walk, 0);
    return;
  }
  ReportDoneSteps(walk, ring.size);
}

Step& NewStep(Walk& walk, StepKind kind, const std::string& path) {
  if (walk.ring.filled - walk.ring.printed >= walk.ring.size) {
    Flush(walk);
    ReportDoneSteps(walk, walk.ring.size - 1);
  }
  if (walk.ring.stepBytes > kMaxStepBytes) {
    Flush(walk);
    ReportDoneSteps(walk, 0);
  }
  Step& step = StepAt(walk.ring, walk.ring.filled);
  ++walk.ring.filled;
  step.kind = kind;
  step.path = path;
  step.name.clear();
  step.relative.clear();
  step.depth = 0;
  step.dir.reset();
  step.blob.clear();
  step.viaLink = false;
  step.fileId = platform::FileId{};
  step.shared = false;
  step.laterArrival = false;
  step.mustRead = false;
  step.counts = LineCounts{};
  step.counted = false;
  step.retry = false;
  step.error.clear();
  step.skipped.clear();
  step.bytes = path.size();
  walk.ring.stepBytes += step.bytes;
  step.done.store(kind != StepKind::kFile, std::memory_order_relaxed);
  const std::size_t index = walk.ring.filled - 1;
  step.tag.store(kind == StepKind::kFile ? FileTag(index) : 2 * index,
                 std::memory_order_relaxed);
  return step;
}

void AddError(Walk& walk, const std::string& path, const std::string& reason) {
  Step& step = NewStep(walk, StepKind::kError, path);
  step.error = reason;
}

void AddDirectoryStep(Walk& walk, StepKind kind, const std::string& path,
                      const std::string& relative, int depth) {
  Step& step = NewStep(walk, kind, path);
  step.relative = relative;
  step.bytes += step.relative.size();
  walk.ring.stepBytes += step.relative.size();
  step.depth = depth;
}

void AddDirectoryStep(Walk& walk, StepKind kind, const DirNode& node) {
  AddDirectoryStep(walk, kind, node.path, node.relative, node.depth);
}

bool ClaimSteps(Walk& walk, std::size_t* first, std::size_t* last,
                std::size_t most) {
  std::size_t taken = walk.ring.taken.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t printed =
        walk.ring.printed.load(std::memory_order_acquire);
    const std::size_t added = walk.ring.added.load(std::memory_order_acquire);
    const std::size_t from = taken < printed ? printed : taken;
    if (from >= added) return false;
    // While many files wait, a worker takes several at once.
    std::size_t batch = (added - from) / (2 * walk.pool.workerCount + 1);
    if (batch < 1) batch = 1;
    if (batch > most) batch = most;
    if (walk.ring.taken.compare_exchange_weak(taken, from + batch,
                                              std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
      *first = from;
      *last = from + batch;
      return true;
    }
  }
}

}  // namespace walk
