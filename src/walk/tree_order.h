// The tree order: depth first and pre-order on an explicit stack of
// frames, each directory's own files before anything below it, and the set
// of directory identities that says whether a directory is new, a cycle
// (on the current descent) or a repeat (walked already).
#ifndef TALLIM_WALK_TREE_ORDER_H_
#define TALLIM_WALK_TREE_ORDER_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "walk/identities.h"

namespace walk {

struct Walk;
struct DirNode;

// Subdirectories still to be walked below one entered directory.
struct Frame {
  std::shared_ptr<DirNode> node;
  std::vector<std::shared_ptr<DirNode>> children;
  std::size_t next = 0;
  IdKey id;
};

struct TreeOrder {
  // Every directory entered so far, and whether it is on the current
  // descent. The walking thread's alone: a worker goes by `listed`, which
  // holds every identity here too.
  std::unordered_map<IdKey, bool, IdKeyHash> visited;
  // Every identity listed so far, ahead or not, under a mutex of its own.
  std::mutex listedMutex;
  std::unordered_set<IdKey, IdKeyHash> listed;
  // Walking thread only.
  std::vector<Frame> frames;
};

// Walks the tree below `root`, which is not listed yet, in pre-order.
void WalkTree(Walk& walk, const std::shared_ptr<DirNode>& root);

}  // namespace walk

#endif  // TALLIM_WALK_TREE_ORDER_H_
