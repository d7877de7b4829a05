// The list-ahead queue and its window: directories the walk will enter,
// listed by the workers ahead of it, the one needed soonest first, and at
// most `prefetchLimit` of them listed and not yet taken.
#ifndef TALLIM_WALK_LIST_AHEAD_H_
#define TALLIM_WALK_LIST_AHEAD_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace walk {

struct Walk;
struct DirNode;
class DirectoryTree;

struct ListAhead {
  // Directories to list ahead of the walk, a heap with the one the walk
  // will need first on top. Under the pool's mutex.
  std::vector<std::shared_ptr<DirNode>> prefetch;
  std::atomic<std::size_t> listedAhead{0};  // listed by workers, not taken
  std::size_t prefetchLimit = 0;
  // How many directories wait in `prefetch`, for a look without the mutex.
  std::atomic<std::size_t> prefetchSize{0};
};

namespace list_ahead {

// Puts the subdirectories `node`'s listing made on the heap, unless every
// step is reported as soon as it is added, and wakes a worker for them.
void OfferChildren(Walk& walk, ListAhead& ahead, const DirNode& node);

// Lists the directory on top of the heap, if there is room in the window.
// Returns false when this worker is to stop (short of descriptors), and
// sets `*listed` when it listed one.
bool ListOne(Walk& walk, DirectoryTree& tree, bool* listed);

// The walk takes `node`, listed: out of the window, and a worker woken if
// the window was full.
void Take(Walk& walk, ListAhead& ahead, DirNode& node);

// Whether there is work for a worker in the heap and room in the window.
bool HasRoom(const ListAhead& ahead);

}  // namespace list_ahead

}  // namespace walk

#endif  // TALLIM_WALK_LIST_AHEAD_H_
