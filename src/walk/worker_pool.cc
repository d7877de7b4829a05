// The worker pool.
#include "walk/worker_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "walk/pipeline.h"
#include "walk/step_ring.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// The walk whose walking thread this is, for OnOutOfMemory; null on every
// other thread.
thread_local Walk* tWalking = nullptr;
// How many WorkersMayWaitHere the thread is inside.
thread_local int tLocksWorkersWaitFor = 0;

// Descriptors the table is made ready for before the workers start.
constexpr int kHandleRoom = 2048;

// Room kept for the walking thread: more than its read buffer.
constexpr std::size_t kMemoryReserve = std::size_t{1} << 20;

// Stops the workers and waits for them to end, so that what they hold
// (their read buffers) is freed, and gives the reserve back; from then on
// the walking thread does everything itself. False when there was nothing
// left to free.
bool StopWorkersForMemory(Walk& walk) {
  if (walk.pool.reserve != nullptr) {
    walk.pool.reserve.reset();
    if (walk.pool.threads.empty()) return true;
  }
  {
    std::unique_lock<std::mutex> lock(walk.pool.mutex);
    if (walk.pool.threads.empty()) return false;
    walk.pool.direct.store(true, std::memory_order_release);
    walk.pool.stopWorkers.store(true, std::memory_order_release);
    WakeAll(walk.pool);
    walk.pool.progress.wait(lock,
                            [&] { return walk.pool.activeWorkers == 0; });
  }
  for (platform::ThreadHandle thread : walk.pool.threads) {
    platform::JoinThread(thread);
  }
  walk.pool.threads.clear();
  return true;
}

// Called when an allocation fails, which is then tried again. Out of
// memory on the walking thread is met as a worker short of memory is met:
// the workers stop, as if they could not have been started, and the
// walking thread goes on alone; only when none are left to stop does the
// allocation fail. On a worker it fails at once (the worker then hands
// back what it holds and stops).
void OnOutOfMemory() {
  Walk* walk = tWalking;
  if (walk == nullptr || tLocksWorkersWaitFor > 0 ||
      !StopWorkersForMemory(*walk)) {
    throw std::bad_alloc();
  }
}

// Whether a worker, its stack and its read buffer would fit: where they
// would not, it is not started.
bool RoomForWorker() {
  return std::unique_ptr<char[]>(new (std::nothrow) char[2 * kMemoryReserve]) !=
         nullptr;
}

// Whether this thread's reader has been made, or there is room to make it.
bool RoomForReader() {
  thread_local bool ready = false;
  if (!ready) {
    ready = std::unique_ptr<char[]>(new (std::nothrow) char[kMemoryReserve]) !=
            nullptr;
  }
  return ready;
}

void RunWorker(void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  // One that only counts has a table of its own; where the system gives
  // none (Windows), every worker lists and counts, as before there were
  // such tables.
  const bool countsOnly =
      walk.pool.started.fetch_add(1, std::memory_order_relaxed) >=
          walk.pool.listers &&
      walk.source->CountsWithOwnHandles() && platform::TakeOwnHandleTable();
  for (;;) {
    if (walk.pool.stopWorkers.load(std::memory_order_acquire)) break;
    // Listing ahead comes first while there is room for it: it is what
    // keeps files coming.
    if (!countsOnly && walk.source->HasWorkAhead(walk)) {
      bool done = false;
      if (!walk.source->WorkAhead(walk, &done)) break;
      if (done) continue;
    }
    std::size_t first = 0;
    std::size_t last = 0;
    if (ClaimSteps(walk, &first, &last)) {
      if (last < walk.ring.added.load(std::memory_order_relaxed) &&
          walk.pool.idleWorkers.load(std::memory_order_relaxed) > 0) {
        WakeOneToCount(walk.pool);
      }
      bool stop = false;
      for (std::size_t k = first; k < last; ++k) {
        Step& step = StepAt(walk.ring, k);
        // Only a file not yet done is this worker's: anything else is a
        // heading or a message, or a step reported already whose slot
        // holds a newer one.
        if (step.tag.load(std::memory_order_acquire) != FileTag(k) ||
            step.done.load(std::memory_order_acquire)) {
          continue;
        }
        // Short of descriptors, or of memory: this and the rest go back to
        // the walking thread, and this worker stops, as one that could not
        // be started would not have run (what it held is freed as it ends).
        bool counted = false;
        if (!stop) {
          try {
            counted = CountOnThisThread(walk, step, false);
          } catch (const std::bad_alloc&) {
            counted = false;
          }
        }
        if (!counted) {
          step.retry = true;
          stop = true;
        }
        step.done.store(true, std::memory_order_seq_cst);
        // The walking thread only ever waits for the oldest step, and
        // checks it under the mutex before it waits: taking the mutex
        // before waking it means the wake cannot come in between. It is
        // let go first, so that the woken thread does not wait for it.
        if (stop || k == walk.ring.printed.load(std::memory_order_seq_cst)) {
          { const std::lock_guard<std::mutex> held(walk.pool.mutex); }
          walk.pool.progress.notify_all();
        }
      }
      if (stop) break;
      continue;
    }
    // Nothing to do: sleep until the walk hands over more. Counted idle
    // first, then one more look: the walking thread publishes steps
    // without the mutex and then looks whether any worker is idle (Flush),
    // both in sequentially consistent order, so that either this look sees
    // the steps or the walking thread sees this worker idle and takes the
    // mutex, held here until the wait, to wake one. The work ahead is
    // offered under the mutex.
    std::unique_lock<std::mutex> lock(walk.pool.mutex);
    if (walk.pool.stopWorkers.load(std::memory_order_relaxed)) break;
    walk.pool.idleWorkers.fetch_add(1, std::memory_order_seq_cst);
    if (countsOnly) walk.pool.idleCounters.fetch_add(1, std::memory_order_seq_cst);
    if (std::max(walk.ring.taken.load(std::memory_order_seq_cst),
                 walk.ring.printed.load(std::memory_order_seq_cst)) <
            walk.ring.added.load(std::memory_order_seq_cst) ||
        (!countsOnly && walk.source->HasWorkAhead(walk))) {
      if (countsOnly) walk.pool.idleCounters.fetch_sub(1, std::memory_order_relaxed);
      walk.pool.idleWorkers.fetch_sub(1, std::memory_order_relaxed);
      continue;
    }
    (countsOnly ? walk.pool.countToDo : walk.pool.workToDo).wait(lock);
    if (countsOnly) walk.pool.idleCounters.fetch_sub(1, std::memory_order_relaxed);
    walk.pool.idleWorkers.fetch_sub(1, std::memory_order_relaxed);
  }
  std::lock_guard<std::mutex> lock(walk.pool.mutex);
  --walk.pool.activeWorkers;
  walk.pool.progress.notify_all();
}

}  // namespace

void WakeOneToCount(WorkerPool& pool) {
  if (pool.idleCounters.load(std::memory_order_seq_cst) > 0) {
    pool.countToDo.notify_one();
  } else {
    pool.workToDo.notify_one();
  }
}

void WakeOneToList(WorkerPool& pool) { pool.workToDo.notify_one(); }

void WakeAll(WorkerPool& pool) {
  pool.workToDo.notify_all();
  pool.countToDo.notify_all();
}

bool FreeMemoryForWalkingThread(Walk& walk) {
  return tWalking == &walk && StopWorkersForMemory(walk);
}

bool CountOnThisThread(Walk& walk, Step& step, bool onWalkingThread) {
  // The report has failed: nothing more is worth reading.
  if (walk.report.stopped.load(std::memory_order_relaxed)) {
    LetGoUnread(step);
    return true;
  }
  if (!RoomForReader()) {
    if (onWalkingThread) throw std::bad_alloc();
    step.retry = true;
    return false;
  }
  return walk.source->Count(walk, step, onWalkingThread);
}

WorkersMayWaitHere::WorkersMayWaitHere() { ++tLocksWorkersWaitFor; }
WorkersMayWaitHere::~WorkersMayWaitHere() { --tLocksWorkersWaitFor; }

void RunPipeline(Walk& walk, Source& source) {
  walk.source = &source;
  if (walk.settings->ringSteps != 0) walk.ring.size = walk.settings->ringSteps;
  walk.ring.steps.reset(new Step[walk.ring.size]);
  // The walking thread lists directories and reports; the counting, which
  // is nearly all of the work, and listing ahead go to one worker per
  // processor. With eight processors or more, one fewer: everything waits
  // on the walking thread, and it runs best on a processor of its own
  // (measured over the Linux tree: 5% faster on 8, 7 to 10% on 15; on 4,
  // a worker fewer is 27% slower). On a single processor a worker would
  // only add hand-overs, so the walk counts. Workers the system will not
  // start are done without.
  const WalkSettings& settings = *walk.settings;
  const int processors = platform::UsableCpuCount();
  int wanted = settings.workers >= 0 ? settings.workers
               : processors >= 8     ? processors - 1
                                     : processors;
  if (settings.count.explain != nullptr) wanted = 0;
  if (wanted < 2) wanted = 0;
  std::vector<platform::ThreadHandle>& threads = walk.pool.threads;
  threads.clear();
  threads.reserve(static_cast<std::size_t>(wanted));
  if (wanted > 0) {
    walk.pool.reserve.reset(new (std::nothrow) char[kMemoryReserve]);
    // Room for the directories the workers keep open, made while this is
    // the only thread (the Linux tree on 15 processors holds up to 560).
    platform::MakeRoomForHandles(kHandleRoom);
  }
  // Listing ahead keeps the files coming: two workers list (one where
  // there are four or fewer), the rest count with tables of their own.
  // Over the Linux tree on 15 processors one lister was 7% slower than
  // two, three or four no faster; on 2, one lister and one counter were
  // as fast as two listers.
  walk.pool.listers = wanted > 4 ? 2 : 1;
  walk.pool.started.store(0, std::memory_order_relaxed);
  for (int i = 0; i < wanted && RoomForWorker(); ++i) {
    {
      std::lock_guard<std::mutex> lock(walk.pool.mutex);
      ++walk.pool.activeWorkers;
    }
    platform::ThreadHandle thread = 0;
    if (!platform::StartThread(RunWorker, &walk, &thread)) {
      std::lock_guard<std::mutex> lock(walk.pool.mutex);
      --walk.pool.activeWorkers;
      break;
    }
    threads.push_back(thread);
  }
  walk.pool.direct.store(threads.empty(), std::memory_order_release);
  walk.pool.workerCount = threads.size();

  tWalking = &walk;
  const std::new_handler outerHandler = std::set_new_handler(OnOutOfMemory);
  try {
    source.Fill(walk);
    Flush(walk);
    ReportDoneSteps(walk, 0);
  } catch (const std::bad_alloc&) {
    // The walking thread itself cannot go on. The run ends here, with one
    // line and exit status 1: unwinding would free the walk under the
    // workers still at work on it.
    std::fputs("tallim: out of memory\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::set_new_handler(outerHandler);
  tWalking = nullptr;

  {
    std::lock_guard<std::mutex> lock(walk.pool.mutex);
    walk.pool.stopWorkers.store(true, std::memory_order_release);
  }
  WakeAll(walk.pool);
  for (platform::ThreadHandle thread : threads) platform::JoinThread(thread);
  threads.clear();
  walk.pool.reserve.reset();
}

}  // namespace walk
