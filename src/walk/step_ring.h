// The ring of steps: what the walk reports, in the walk's order, filled by
// the walking thread, published to the workers, claimed by them without a
// lock, and reported oldest first once done. The memory-order argument for
// all of it is stated here, once.
//
// Step k lives at steps[k % size] (StepAt). Three counters only move on:
// `filled` (the walking thread's alone), `added` (published: written by the
// walking thread, read by workers), `taken` (claimed, by compare and swap,
// by a worker or the walking thread) and `printed` (reported, written by
// the walking thread). None is written under a lock: the pool's mutex is
// taken only by a thread about to wait and by one that wakes it. A step's
// fields are the walking thread's until `added` passes it (release; a
// worker's acquire load of `added` sees them), then the claimer's until it
// stores `done`, then the walking thread's again. Two races matter, both
// settled the same way, a store and then a look on each side, all four in
// sequentially consistent order, so that at least one side sees the
// other's store (acquire and release alone let both loads see old values):
// - the wait for the oldest step: a worker stores `done` and then looks
//   whether `printed` is its step; the walking thread moves `printed` on
//   and then, under the mutex, looks at `done` before it waits. A worker
//   that finds its step the oldest takes the mutex to wake it, so the wake
//   cannot fall between the walking thread's look and its wait;
// - a worker going to sleep: it counts itself in `idleWorkers` under the
//   mutex and then looks at `added`; the walking thread stores `added` and
//   then looks at `idleWorkers`, and where one is idle takes the mutex
//   (held by the worker from its look until it waits) before it wakes one.
// A worker that claimed an index long reported tells by the slot's `tag`
// that it holds a newer step.
#ifndef TALLIM_WALK_STEP_RING_H_
#define TALLIM_WALK_STEP_RING_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "count/line_counts.h"
#include "platform/platform.h"
#include "walk/descriptor_budget.h"
#include "walk/languages.h"

namespace walk {

struct Walk;
struct DirNode;

// One thing the walk reports, in the order the walk meets them. Files are
// counted by the workers meanwhile; everything is reported by the walking
// thread alone, in this order, so the report is the same whatever the
// number of workers and whichever file is done first.
enum class StepKind {
  kHeading,     // a directory entered
  kFile,        // a source file
  kFilesEnd,    // the end of a directory's files
  kSubtreeEnd,  // the end of a directory and everything below it
  kError,       // "<path>: <error>"
};

struct Step {
  StepKind kind = StepKind::kHeading;
  std::string path;
  std::string name;      // a file's bare name
  std::string relative;  // a directory's path below the start
  int depth = 0;
  Language language = Language::kC;
  std::shared_ptr<DirRef> dir;  // the directory a file is opened in
  std::string blob;      // a stored tree's file: the id its bytes are read by
  bool viaLink = false;  // a file reached through a link, or named in a list
  // Set by whoever counts a file; read by the walking thread once `done`.
  LineCounts counts;
  bool counted = false;
  // The file's identity, and whether it may be reached by another path too
  // (it was reached through a link, or has more than one name).
  platform::FileId fileId;
  bool shared = false;
  // Not read: a step before it in the walk's order has the same file.
  bool laterArrival = false;
  bool mustRead = false;  // read it whatever other steps have
  bool retry = false;     // a worker was short of descriptors: count it again
  std::string error;
  std::string skipped;    // left out on purpose, and why
  std::size_t bytes = 0;  // of its paths, counted in Walk::stepBytes
  // Set by whoever finished it. A worker sets it without the mutex and then
  // looks whether the walking thread waits on this very step, while the
  // walking thread moves `printed` on and then looks at `done`: both in
  // sequentially consistent order, so that at least one of the two sees the
  // other's store and the walking thread is never left waiting for a step
  // that is done (acquire and release alone let both loads see old values).
  std::atomic<bool> done{false};
  // Which step the slot holds, and whether it is a file (FileTag): a
  // worker that claimed an index long reported tells by this that the slot
  // holds a newer step, which is not its own.
  std::atomic<std::size_t> tag{0};
};

inline std::size_t FileTag(std::size_t index) { return 2 * index + 1; }

// 4096 steps keep 15 workers busy across runs of small directories and hold
// well under a megabyte of paths. WalkSettings::ringSteps may say fewer.
constexpr std::size_t kRingSteps = 4096;
// Paths held by steps not yet reported: past this, the walk waits for the
// report to catch up, so that a deep tree of long names holds about one
// path at a time, not one per step in the ring.
constexpr std::size_t kMaxStepBytes = std::size_t{4} << 20;
// Room a reported step keeps for the next use of its strings.
constexpr std::size_t kStepRoom = 4096;

struct StepRing {
  // The steps not yet reported, in a ring of fixed size: when it is full
  // the walk waits for the oldest, so it never runs far ahead of the
  // workers and memory stays flat.
  std::unique_ptr<Step[]> steps;
  std::size_t size = kRingSteps;  // a power of two
  // Steps reported, and their slots free again.
  std::atomic<std::size_t> printed{0};
  // Steps claimed by a worker (or by the walking thread).
  std::atomic<std::size_t> taken{0};
  // Steps handed over by the walk.
  std::atomic<std::size_t> added{0};
  std::size_t filled = 0;     // steps filled by the walk, handed over or not
  std::size_t stepBytes = 0;  // paths held by steps not yet reported
};

// Where step `index` lives.
inline Step& StepAt(const StepRing& ring, std::size_t index) {
  return ring.steps[index & (ring.size - 1)];
}

// The next free slot of the ring, filled with `kind` and `path`; it goes to
// the workers and the report at the next Flush. `added` and `printed` are
// only written by the walking thread, which is the one that calls this.
Step& NewStep(Walk& walk, StepKind kind, const std::string& path);

void AddError(Walk& walk, const std::string& path, const std::string& reason);

void AddDirectoryStep(Walk& walk, StepKind kind, const DirNode& node);
void AddDirectoryStep(Walk& walk, StepKind kind, const std::string& path,
                      const std::string& relative, int depth);

// Hands every step filled since the last time to the workers and the
// report, with one lock for all of them.
void Flush(Walk& walk);

// Reports the oldest steps for as long as they are done, and waits for them
// while more than `keep` are left. A file no worker has taken yet is
// counted here rather than waited for where there are no workers. Steps
// that are done are reported in runs, the lock let go meanwhile: no worker
// touches a step that is done.
void ReportDoneSteps(Walk& walk, std::size_t keep);

// Claims a run of the steps handed over that no one has claimed, without
// the mutex: `taken` only moves on, by compare and swap, so each step is
// claimed once. Steps already reported are passed over (their slots may
// hold newer steps by now; the claim's tag check tells). Returns false
// when there is nothing to claim. At most `most` steps at once.
bool ClaimSteps(Walk& walk, std::size_t* first, std::size_t* last,
                std::size_t most = 8);

// Lets go of the directory a file step opens through, unless this thread
// has a table of descriptors of its own (platform::TakeOwnHandleTable):
// closing the directory there would close another descriptor of that
// number, so the walking thread lets go of it when it reports the step.
void LetGoOfDirectory(Step& step);

// Lets the file of `step` go unread, once the report has failed: its
// directory is let go, nothing is counted and nothing said of it.
void LetGoUnread(Step& step);

}  // namespace walk

#endif  // TALLIM_WALK_STEP_RING_H_
