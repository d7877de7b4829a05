// The walk's state, as a composition of its rooms' own: each room's struct
// is in its header, and each room's functions reach the others' through
// this. Internal to src/walk/.
#ifndef TALLIM_WALK_WALK_STATE_H_
#define TALLIM_WALK_WALK_STATE_H_

#include "platform/system.h"
#include "walk/descriptor_budget.h"
#include "walk/identities.h"
#include "walk/pipeline.h"
#include "walk/source_walk.h"
#include "walk/step_report.h"
#include "walk/step_ring.h"
#include "walk/worker_pool.h"

// The directories a run has walked, kept from one path named to the next so
// that a directory reached again is not counted again.
struct WalkedDirectories {
  walk::IdSet visited;
  walk::IdSet listed;
  walk::FileIdentities files;
};

namespace walk {

struct Walk {
  const WalkSettings* settings = nullptr;
  // The settings' system, or the disk.
  platform::System* system = nullptr;
  // What is counted, in report order (pipeline.h).
  Source* source = nullptr;
  StepReport report;
  WorkerPool pool;
  StepRing ring;
  FileOnce once;
  DescriptorBudget budget;
};

inline void StartWalk(Walk& walk, const WalkSettings& settings,
                      Reporter& reporter) {
  walk.settings = &settings;
  walk.system =
      settings.system != nullptr ? settings.system : &platform::DiskSystem();
  walk.report.reporter = &reporter;
}

}  // namespace walk

#endif  // TALLIM_WALK_WALK_STATE_H_
