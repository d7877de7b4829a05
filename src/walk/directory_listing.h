// The listing of one directory: it is opened (through its parent), its
// identity looked at before anything is read, its entries read and
// filtered as they come, its .gitignore read, and its files and its
// subdirectories' nodes made. A worker lists ahead of the walk; the walking
// thread lists what no worker has.
#ifndef TALLIM_WALK_DIRECTORY_LISTING_H_
#define TALLIM_WALK_DIRECTORY_LISTING_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "walk/descriptor_budget.h"

namespace selection {
struct DirectoryRules;
}

namespace walk {

struct Walk;
class DirectoryTree;

// A directory to be listed. Whoever lists its parent makes it; a worker,
// or the walking thread itself, lists it, and so on down, ahead of the
// report within a bounded window.
struct DirNode {
  // As printed, and below the start: a list's and a stored tree's
  // directories keep them; a walk's directory below the start keeps only
  // its name, its paths made from the chain of names when needed
  // (PathsOfNode), so that a deep tree holds about one copy of the path
  // being walked.
  std::string path;
  std::string relative;
  std::string name;
  int depth = 0;
  std::shared_ptr<DirRef> parent;
  // Its identity in its parent's listing (platform::Entry::node), 0 when
  // not known: an open by path must find this very directory.
  std::uint64_t listedNode = 0;
  // What is left out inside it: its parent's rules until it is listed, and
  // then, with its own .gitignore, its own.
  std::shared_ptr<const selection::DirectoryRules> rules;
  std::string ignoreError;  // its .gitignore could not be read
  bool excluded = false;    // a repository of its own: not entered
  // Where it comes in the walk's order: the index of each directory on the
  // way down from the start. Listing ahead takes the smallest first, which
  // is the one the walk will need soonest.
  std::vector<std::uint32_t> order;

  enum class State { kWaiting, kListing, kListed };
  State state = State::kWaiting;  // under the walk's mutex

  // Set by whoever lists it, before `state` becomes kListed.
  platform::Error openError;  // it could not be opened
  platform::Error readError;  // its listing was cut short
  bool repeat = false;        // its identity was walked already: not read
  // A worker found an identity another listing ahead has too: whether this
  // one is the first to be walked is only known in the walk's order, so
  // the walking thread decides, and lists it then if it is.
  bool deferred = false;
  std::shared_ptr<DirRef> ref;
  std::vector<platform::Entry> files;  // its source files, each its language
                                       // in `mark`, one up
  // How many files of each row of kOtherExtensions it holds, when the run
  // counts them; empty when none.
  std::vector<std::uint32_t> passedOver;
  std::vector<std::shared_ptr<DirNode>> children;

  // A worker's listing counts against the window until the walk takes it
  // or drops it.
  std::atomic<std::size_t>* window = nullptr;

  DirNode() = default;
  DirNode(const DirNode&) = delete;
  DirNode& operator=(const DirNode&) = delete;
  ~DirNode() { LeaveWindow(); }
  void LeaveWindow() {
    if (window != nullptr) window->fetch_sub(1, std::memory_order_relaxed);
    window = nullptr;
  }
};

// The printed path and the path below the start of the walk's `node`.
void PathsOfNode(const DirNode& node, std::string* path,
                 std::string* relative);

// Opens and lists `node`, and makes its subdirectories' nodes. Returns the
// error when short of descriptors, having changed nothing, so that it can
// be tried again; else no error, with the outcome in `node`.
platform::Error ListNode(Walk& walk, DirectoryTree& tree, DirNode& node,
                         bool onWorker);

// Lists `node` on the walking thread, with the shortage handling of
// CountFileOnDisk.
void ListHere(Walk& walk, DirectoryTree& tree, DirNode& node);

}  // namespace walk

#endif  // TALLIM_WALK_DIRECTORY_LISTING_H_
