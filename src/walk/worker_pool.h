// The worker pool: the threads that count files and list ahead, how many
// are started, how they sleep and are woken one at a time, and how they
// stop (at the end, or when a shortage makes the walk lean).
#ifndef TALLIM_WALK_WORKER_POOL_H_
#define TALLIM_WALK_WORKER_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace walk {

struct WorkerPool {
  // The hand-over lock: held to publish steps, to move `printed` on, for
  // the list-ahead heap and each directory's listing state, and before a
  // wake-up that must not come between a look and a wait.
  std::mutex mutex;
  std::condition_variable workToDo;  // workers wait here
  std::condition_variable progress;  // the walking thread waits here
  int activeWorkers = 0;
  // Workers asleep on `workToDo`. Whoever hands over work wakes one of them,
  // and a worker that takes work and sees more left wakes the next: the
  // walking thread, which everything waits on, pays for one wake-up at a
  // time however many workers are asleep, and none while all are busy.
  std::atomic<int> idleWorkers{0};
  std::size_t workerCount = 0;  // as started; read without the mutex
  // The workers are to stop: the walk is lean, or has ended.
  std::atomic<bool> stopWorkers{false};
  // Report each step as soon as it is added: no workers, or lean.
  // Set by the walking thread under the mutex; read by workers listing
  // ahead without it (whether to hand on what they listed).
  std::atomic<bool> direct{true};
};

// RunPipeline (pipeline.h) is here: it starts the workers (as many as the
// system will start), has the source fill the ring on the walking thread,
// reports every step left, and stops them again.

}  // namespace walk

#endif  // TALLIM_WALK_WORKER_POOL_H_
