// The tree order: pre-order on an explicit stack, and new, cycle or repeat.
#include "walk/tree_order.h"

#include <string>
#include <utility>

#include "report/reporter.h"
#include "walk/count_step.h"
#include "walk/directory_listing.h"
#include "walk/list_ahead.h"
#include "walk/step_ring.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

constexpr char kCycleReason[] = "Directory cycle, not entered";
constexpr char kRepeatReason[] = "Directory already counted, not entered";

// Waits for `node`'s listing, reporting what is done meanwhile, or lists it
// here when no worker has taken it.
void ObtainListing(Walk& walk, DirectoryTree& tree, DirNode& node) {
  Flush(walk);
  std::unique_lock<std::mutex> lock(walk.pool.mutex);
  for (;;) {
    if (node.state == DirNode::State::kListed) break;
    if (node.state == DirNode::State::kWaiting) {
      node.state = DirNode::State::kListing;
      lock.unlock();
      // A listing may take long (a million names, a slow disk): what was
      // reported goes out first.
      if (walk.report.unflushed) {
        walk.report.unflushed = false;
        walk.report.reporter->Pause(true);
      }
      ListHere(walk, tree, node);
      lock.lock();
      node.state = DirNode::State::kListed;
      break;
    }
    if (walk.ring.printed < walk.ring.added &&
        StepAt(walk.ring, walk.ring.printed)
            .done.load(std::memory_order_seq_cst)) {
      lock.unlock();
      ReportDoneSteps(walk, walk.ring.size);
      lock.lock();
      continue;
    }
    if (walk.report.unflushed) {
      walk.report.unflushed = false;
      lock.unlock();
      walk.report.reporter->Pause(true);
      lock.lock();
      continue;
    }
    walk.pool.progress.wait(lock);
  }
  list_ahead::Take(walk, tree.ahead, node);
  if (!node.deferred) return;
  // Listed ahead under an identity another listing had too: walked already
  // by now, or this is the first, and it is listed here.
  node.deferred = false;
  if (HasId(tree.order.visited, KeyOf(node.ref->id))) {
    node.repeat = true;
    lock.unlock();
    ReleaseUser(node.parent);
    return;
  }
  lock.unlock();
  node.ref.reset();
  ListHere(walk, tree, node);
}

// Takes a listed directory: reports it, or why it is not entered, and
// leaves a frame for its subdirectories when it is entered.
void EnterNode(Walk& walk, DirectoryTree& tree,
               const std::shared_ptr<DirNode>& nodePointer) {
  DirNode& node = *nodePointer;
  std::string& path = tree.order.path;
  PathsOfNode(node, &path, &tree.order.relative);
  if (node.openError.failed()) {
    // A directory that cannot be listed is passed over in silence, except
    // the one the user named, a path too long for the system, and a
    // shortage that outlasted every remedy: nothing else would say why.
    if (node.depth == 0 || IsTooLong(node.openError) ||
        IsShort(node.openError) ||
        node.openError.kind == platform::ErrorKind::kDirectoryChanged) {
      AddError(walk, path, ReasonOf(node.openError));
    }
    return;
  }
  // Neither is a directory entered once the report is lost.
  if (node.excluded || walk.report.stopped.load(std::memory_order_relaxed)) {
    return;
  }
  const IdKey key = KeyOf(node.ref->id);
  if (node.ref->id.known && HasId(tree.order.visited, key)) {
    node.repeat = true;
    node.files.clear();
    node.children.clear();
  }
  if (node.repeat) {
    const bool onDescent = tree.order.descent.count(key) != 0;
    AddError(walk, path, onDescent ? kCycleReason : kRepeatReason);
    return;
  }
  if (node.ref->id.known) {
    AddId(tree.order.visited, key);
    tree.order.descent.insert(key);
  }
  if (walk.settings->passedOver != nullptr) {
    for (std::size_t row = 0; row < node.passedOver.size(); ++row) {
      walk.settings->passedOver->files[row] += node.passedOver[row];
    }
  }

  AddDirectoryStep(walk, StepKind::kHeading, path, tree.order.relative,
                   node.depth);
  if (!node.ignoreError.empty()) {
    std::string ignoreFile;
    platform::JoinPath(path, ".gitignore", &ignoreFile);
    AddError(walk, ignoreFile, node.ignoreError);
  }
  std::string fullPath;
  for (std::size_t i = 0; i < node.files.size(); ++i) {
    platform::Entry& entry = node.files[i];
    const int error = platform::JoinPath(path, entry.name, &fullPath);
    if (error != 0) {
      ReleaseUser(node.ref);
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    Step& step = NewStep(walk, StepKind::kFile, fullPath);
    // The listing's mark holds the language, one up (0: kept for the
    // ignore rules alone, never a file here).
    step.language = static_cast<Language>(entry.mark - 1);
    step.name = std::move(entry.name);
    step.dir = node.ref;
    step.viaLink = entry.isLink;
    // The file as the listing gave it, until it is opened: what an open
    // by path must find (CountFileOnDisk).
    if (entry.node != 0 && node.ref->id.known) {
      step.fileId.volume = node.ref->id.volume;
      step.fileId.node = entry.node;
      step.fileId.known = true;
    }
    SkipByName(walk, step);
  }
  if (node.readError.failed()) {
    AddError(walk, path, platform::ErrorText(node.readError));
  }
  AddDirectoryStep(walk, StepKind::kFilesEnd, path, tree.order.relative,
                   node.depth);
  Flush(walk);
  node.files.clear();
  node.files.shrink_to_fit();

  Frame frame;
  frame.node = nodePointer;
  frame.id = key;
  frame.children = std::move(node.children);
  tree.order.frames.push_back(std::move(frame));
}

}  // namespace

// Depth first and pre-order, on an explicit stack: a directory's own files
// are all reported before anything of its first subdirectory, and no tree
// is deep enough to run the walking thread out of stack.
void DirectoryTree::Fill(Walk& walk) {
  DirectoryTree& tree = *this;
  // Sixteen directories listed ahead for each worker: with four, over the
  // Linux tree on 15 processors, the walking thread found a fifth of the
  // directories not yet listed and listed them itself while the workers
  // slept 1,400 times; with sixteen, 1% of them and 870 sleeps. A listing
  // kept holds only its sources and subdirectories.
  tree.ahead.prefetchLimit = 16 * walk.pool.workerCount + 16;
  ObtainListing(walk, tree, *root);
  EnterNode(walk, tree, root);
  while (!tree.order.frames.empty()) {
    Frame& frame = tree.order.frames.back();
    if (frame.next == frame.children.size()) {
      PathsOfNode(*frame.node, &tree.order.path, &tree.order.relative);
      AddDirectoryStep(walk, StepKind::kSubtreeEnd, tree.order.path,
                       tree.order.relative, frame.node->depth);
      tree.order.descent.erase(frame.id);
      tree.order.frames.pop_back();
      continue;
    }
    std::shared_ptr<DirNode> child = std::move(frame.children[frame.next]);
    ++frame.next;
    ObtainListing(walk, tree, *child);
    // May grow `tree.order.frames`: `frame` is stale now.
    EnterNode(walk, tree, child);
  }
  Unkeep(walk);
}

bool DirectoryTree::Count(Walk& walk, Step& step, bool onWalkingThread) {
  OnDisk how;
  how.pathsLeadBack = pathsLeadBack;
  return CountFileOnDisk(walk, step, onWalkingThread, how);
}

bool DirectoryTree::HasWorkAhead(const Walk& /*walk*/) const {
  return list_ahead::HasRoom(ahead);
}

bool DirectoryTree::WorkAhead(Walk& walk, bool* done) {
  return list_ahead::ListOne(walk, *this, done);
}

void DirectoryTree::GiveUpDescriptors(Walk& /*walk*/) {
  for (Frame& frame : order.frames) {
    Evict(frame.node->ref);
    for (std::size_t i = frame.next; i < frame.children.size(); ++i) {
      if (frame.children[i] != nullptr) Evict(frame.children[i]->ref);
    }
  }
}

}  // namespace walk
