// The list-ahead queue and its window.
#include "walk/list_ahead.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>

#include "walk/directory_listing.h"
#include "walk/tree_order.h"
#include "walk/walk_state.h"

namespace walk {

namespace list_ahead {

namespace {

// The heap's order: a directory the walk needs later sinks below one it
// needs sooner.
bool NeededLater(const std::shared_ptr<DirNode>& a,
                 const std::shared_ptr<DirNode>& b) {
  return b->order < a->order;
}

}  // namespace

void OfferChildren(Walk& walk, ListAhead& ahead, const DirNode& node) {
  if (!node.children.empty() &&
      !walk.pool.direct.load(std::memory_order_acquire)) {
    bool wake = false;
    for (;;) {
      try {
        std::lock_guard<std::mutex> lock(walk.pool.mutex);
        {
          // The one allocation, before anything is changed.
          const WorkersMayWaitHere held;
          ahead.prefetch.reserve(ahead.prefetch.size() + node.children.size());
        }
        for (const std::shared_ptr<DirNode>& child : node.children) {
          if (child->openError.failed()) continue;
          ahead.prefetch.push_back(child);
          std::push_heap(ahead.prefetch.begin(), ahead.prefetch.end(),
                         NeededLater);
          wake = true;
        }
        ahead.prefetchSize.store(ahead.prefetch.size(),
                                 std::memory_order_release);
        wake = wake && walk.pool.idleWorkers > 0;
        break;
      } catch (const std::bad_alloc&) {
        if (!FreeMemoryForWalkingThread(walk)) throw;
      }
    }
    if (wake) WakeOneToList(walk.pool);
  }
}

bool HasRoom(const ListAhead& ahead) {
  return ahead.prefetchSize.load(std::memory_order_acquire) != 0 &&
         ahead.listedAhead.load(std::memory_order_relaxed) <
             ahead.prefetchLimit;
}

void Take(Walk& walk, ListAhead& ahead, DirNode& node) {
  const bool windowWasFull =
      node.window != nullptr &&
      ahead.listedAhead.load(std::memory_order_relaxed) >=
          ahead.prefetchLimit &&
      walk.pool.idleWorkers > 0;
  node.LeaveWindow();
  if (windowWasFull) WakeOneToList(walk.pool);
}

// Lists the directory on top of the prefetch heap, if there is room in the
// window. Returns false when this worker is to stop (short of descriptors),
// and sets `*listed` when it listed one.
bool ListOne(Walk& walk, DirectoryTree& tree, bool* listed) {
  ListAhead& ahead = tree.ahead;
  *listed = false;
  std::unique_lock<std::mutex> lock(walk.pool.mutex);
  std::shared_ptr<DirNode> node;
  while (node == nullptr && !ahead.prefetch.empty() &&
         ahead.listedAhead.load(std::memory_order_relaxed) <
             ahead.prefetchLimit) {
    std::pop_heap(ahead.prefetch.begin(), ahead.prefetch.end(), NeededLater);
    std::shared_ptr<DirNode> next = std::move(ahead.prefetch.back());
    ahead.prefetch.pop_back();
    if (next != nullptr && next->state == DirNode::State::kWaiting) {
      node = std::move(next);
    }
  }
  ahead.prefetchSize.store(ahead.prefetch.size(), std::memory_order_release);
  if (node == nullptr) return true;
  node->state = DirNode::State::kListing;
  ahead.listedAhead.fetch_add(1, std::memory_order_relaxed);
  node->window = &ahead.listedAhead;
  const bool more = walk.pool.idleWorkers > 0 && !ahead.prefetch.empty();
  lock.unlock();
  if (more) WakeOneToList(walk.pool);
  platform::Error error;
  try {
    error = ListNode(walk, tree, *node, true);
  } catch (const std::bad_alloc&) {
    // Out of memory part way through the listing: the walking thread lists
    // it again, as it does one a worker was short of descriptors for, and
    // this worker stops. What the listing had made is dropped; a parent it
    // had already let go of is opened again by path where it is needed.
    node->files.clear();
    node->children.clear();
    node->ref.reset();
    node->openError = platform::kNoError;
    node->readError = platform::kNoError;
    node->deferred = false;
    error = platform::ErrorOfKind(platform::ErrorKind::kShortOfHandles);
  }
  lock.lock();
  if (error.failed()) {
    // Short of descriptors: the walking thread lists it instead, and this
    // worker stops, leaving its descriptors to the others.
    node->state = DirNode::State::kWaiting;
    node->LeaveWindow();
  } else {
    node->state = DirNode::State::kListed;
    *listed = true;
  }
  // The walking thread may wait for this listing: woken once the mutex is
  // let go, so that it does not wake only to wait for the mutex.
  lock.unlock();
  walk.pool.progress.notify_all();
  return !error.failed();
}

}  // namespace list_ahead

}  // namespace walk
