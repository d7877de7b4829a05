// The worker pool: the threads that count files and list ahead, how many
// are started, how they sleep and are woken one at a time, and how they
// stop (at the end, or when a shortage makes the walk lean).
#ifndef TALLIM_WALK_WORKER_POOL_H_
#define TALLIM_WALK_WORKER_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace walk {

struct WorkerPool {
  // Held for the list-ahead heap and each directory's listing state, by a
  // thread from its last look until it waits, and before a wake-up that
  // must not come between such a look and the wait. Steps are published
  // and reported without it (step_ring.h).
  std::mutex mutex;
  std::condition_variable workToDo;  // workers that list ahead wait here
  std::condition_variable countToDo;  // workers that only count wait here
  std::condition_variable progress;  // the walking thread waits here
  int activeWorkers = 0;
  // The first `listers` workers started share the process's table of
  // descriptors and list ahead as well as count; the others, where the
  // source allows (Source::CountsWithOwnHandles), each take a table of
  // their own and only count: opening and closing in one shared table
  // makes every thread wait on its lock.
  int listers = 0;
  std::atomic<int> started{0};
  // Workers asleep on `workToDo`. Whoever hands over work wakes one of them,
  // and a worker that takes work and sees more left wakes the next: the
  // walking thread, which everything waits on, pays for one wake-up at a
  // time however many workers are asleep, and none while all are busy.
  std::atomic<int> idleWorkers{0};
  // Of those, the ones that only count (asleep on `countToDo`).
  std::atomic<int> idleCounters{0};
  std::size_t workerCount = 0;  // as started; read without the mutex
  // The workers are to stop: the walk is lean, or has ended.
  std::atomic<bool> stopWorkers{false};
  // Report each step as soon as it is added: no workers, or lean.
  // Set by the walking thread under the mutex; read by workers listing
  // ahead without it (whether to hand on what they listed).
  std::atomic<bool> direct{true};
  // The workers running, joined at the end, or as soon as the walking
  // thread runs out of memory (so that what they hold is freed).
  std::vector<platform::ThreadHandle> threads;
  // Memory taken before the workers start and given back when the walking
  // thread runs out: what the stopped workers leave (their stacks stay
  // mapped for reuse) may not be enough for the walking thread's own
  // read buffer.
  std::unique_ptr<char[]> reserve;
};

// Held by the walking thread while it holds a lock a worker may wait for
// and allocates under it: an allocation that fails there cannot wait for
// the workers to stop, so it fails at once; the caller lets the lock go,
// calls FreeMemoryForWalkingThread and tries again.
class WorkersMayWaitHere {
 public:
  WorkersMayWaitHere();
  ~WorkersMayWaitHere();
  WorkersMayWaitHere(const WorkersMayWaitHere&) = delete;
  WorkersMayWaitHere& operator=(const WorkersMayWaitHere&) = delete;
};

struct Walk;
struct Step;

// Wake-ups, each after the mutex was held since the last look that
// decided on it. For steps to count: one that only counts if one is
// asleep, else one that lists. For directories to list ahead: one that
// lists. All: the workers are to stop.
void WakeOneToCount(WorkerPool& pool);
void WakeOneToList(WorkerPool& pool);
void WakeAll(WorkerPool& pool);

// On the walking thread of `walk`, out of memory: stops the workers (what
// they hold is freed) and gives the walk's reserve back. False when there
// is nothing left to free, or on any other thread: the allocation fails.
bool FreeMemoryForWalkingThread(Walk& walk);

// The source's Count, once this thread has room for its reader, which is
// made with the first file it reads: looked at first, since the C library,
// with no memory for its record of what to free when the thread ends,
// ends the process. A worker with no room hands the step back, as one
// short of descriptors does; on the walking thread a lack of room first
// frees what the workers hold.
bool CountOnThisThread(Walk& walk, Step& step, bool onWalkingThread);

// RunPipeline (pipeline.h) is here: it starts the workers (as many as the
// system will start), has the source fill the ring on the walking thread,
// reports every step left, and stops them again.

}  // namespace walk

#endif  // TALLIM_WALK_WORKER_POOL_H_
