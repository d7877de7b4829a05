// The walk's state, as a composition of its rooms' own: each room's struct
// is in its header, and each room's functions reach the others' through
// this. Internal to src/walk/.
#ifndef TALLIM_WALK_WALK_STATE_H_
#define TALLIM_WALK_WALK_STATE_H_

#include <cstdint>
#include <string>

#include "walk/descriptor_budget.h"
#include "walk/directory_listing.h"
#include "walk/identities.h"
#include "walk/list_ahead.h"
#include "walk/source_walk.h"
#include "walk/step_report.h"
#include "walk/step_ring.h"
#include "walk/tree_order.h"
#include "walk/worker_pool.h"

// The directories a run has walked, kept from one path named to the next so
// that a directory reached again is not counted again.
struct WalkedDirectories {
  std::unordered_map<walk::IdKey, bool, walk::IdKeyHash> visited;
  std::unordered_set<walk::IdKey, walk::IdKeyHash> listed;
  walk::FileIdentities files;
};

namespace walk {

// Where the files to count are opened from.
struct Origin {
  // The start directory as opened ("." for the current directory).
  std::string openPath;
  // Whether the printed paths open what they name: not where the start was
  // opened by another name than the one printed ("." for a current
  // directory whose name does not lead back to it).
  bool pathsLeadBack = true;
  // Counting a list of files: each named file is looked at before it is
  // opened, and every failure is reported, since the user named it.
  bool fromList = false;
  // Counting a stored tree: files are read from here, by their ids.
  const BlobSource* blobs = nullptr;
};

struct Walk {
  const WalkSettings* settings = nullptr;
  Origin origin;
  StepReport report;
  WorkerPool pool;
  StepRing ring;
  ListAhead ahead;
  TreeOrder order;
  FileOnce once;
  DescriptorBudget budget;
};

inline void StartWalk(Walk& walk, const WalkSettings& settings,
                      Reporter& reporter, LineCounts& totals) {
  walk.settings = &settings;
  walk.report.reporter = &reporter;
  walk.report.totals = &totals;
}

}  // namespace walk

#endif  // TALLIM_WALK_WALK_STATE_H_
