// The tree order: depth first and pre-order on an explicit stack of
// frames, each directory's own files before anything below it, and the set
// of directory identities that says whether a directory is new, a cycle
// (on the current descent) or a repeat (walked already).
#ifndef TALLIM_WALK_TREE_ORDER_H_
#define TALLIM_WALK_TREE_ORDER_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "walk/identities.h"
#include "walk/list_ahead.h"
#include "walk/pipeline.h"

namespace walk {

struct Walk;
struct Step;
struct DirNode;

// Subdirectories still to be walked below one entered directory.
struct Frame {
  std::shared_ptr<DirNode> node;
  std::vector<std::shared_ptr<DirNode>> children;
  std::size_t next = 0;
  IdKey id;
};

struct TreeOrder {
  // Every directory entered so far. The walking thread's alone: a worker
  // goes by `listed`, which holds every identity here too.
  IdSet visited;
  // Those on the current descent, which a cycle comes back to.
  std::unordered_set<IdKey, IdKeyHash> descent;
  // Every identity listed so far, ahead or not, under a mutex of its own.
  std::mutex listedMutex;
  IdSet listed;
  // Walking thread only.
  std::vector<Frame> frames;
  // The paths of the directory being entered or ended, made from its chain
  // of names (a walk's directory keeps only its name).
  std::string path;
  std::string relative;
};

// The directory tree as a source: the start directory and, on request,
// everything below it, in pre-order, each directory listed (ahead of the
// walk by a worker, or here) before it is entered.
class DirectoryTree final : public Source {
 public:
  // The start, not listed yet: shown as its path, opened as `openPath`.
  std::shared_ptr<DirNode> root;
  std::string openPath;
  // Whether the printed paths open what they name: not where the start was
  // opened by another name than the one printed ("." for a current
  // directory whose name does not lead back to it).
  bool pathsLeadBack = true;
  TreeOrder order;
  ListAhead ahead;

  void Fill(Walk& walk) override;
  bool Count(Walk& walk, Step& step, bool onWalkingThread) override;
  bool CountsWithOwnHandles() const override { return true; }
  bool HasWorkAhead(const Walk& walk) const override;
  bool WorkAhead(Walk& walk, bool* done) override;
  void GiveUpDescriptors(Walk& walk) override;
};

}  // namespace walk

#endif  // TALLIM_WALK_TREE_ORDER_H_
