// The listing of one directory: open, identity, read, filter, children.
#include "walk/directory_listing.h"

#include <mutex>
#include <new>
#include <utility>

#include "select/ignore_file.h"
#include "select/ignore_rules.h"
#include "walk/list_ahead.h"
#include "walk/source_files.h"
#include "walk/tree_order.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// Whether a listed entry is kept for the walk: sources and, when the walk
// descends there, directories. Everything else is dropped at once, so that
// a directory of a million other files costs no memory for them. A source
// file's language is found on the way, once.
bool KeepEntry(const Walk& walk, const DirNode& node,
               const platform::Entry& entry, Language* language) {
  const WalkSettings& settings = *walk.settings;
  if (entry.type == platform::EntryType::kRegular) {
    return IsSourceFileWith(entry.name.c_str(), settings, language);
  }
  if (entry.type == platform::EntryType::kDirectory) {
    return (settings.options & OPT_SUBDIR) != 0 &&
           (settings.maxDepth < 0 || node.depth < settings.maxDepth);
  }
  return false;
}

// What the listing of `node` keeps as it is read: what KeepEntry keeps,
// marked with its language plus one, and, unmarked, the two names the
// ignore rules look at.
struct ListingFilter {
  const Walk* walk;
  const DirNode* node;
};

bool KeepListed(platform::Entry& entry, const void* context) {
  const auto& filter = *static_cast<const ListingFilter*>(context);
  Language language = Language::kOtherC;
  if (KeepEntry(*filter.walk, *filter.node, entry, &language)) {
    entry.mark =
        static_cast<unsigned char>(static_cast<unsigned char>(language) + 1);
    return true;
  }
  const WalkSettings& settings = *filter.walk->settings;
  if (settings.passedOver != nullptr &&
      entry.type == platform::EntryType::kRegular) {
    const int row = NotedRow(entry.name.c_str(), settings);
    if (row >= 0) {
      entry.mark = static_cast<unsigned char>(kPassedOverMark + row);
      return true;
    }
  }
  return filter.walk->settings->gitignore &&
         (entry.name == ".git" || entry.name == ".gitignore");
}

}  // namespace

void PathsOfNode(const DirNode& node, std::string* path,
                 std::string* relative) {
  if (node.parent == nullptr) {
    *path = node.path;
    relative->clear();
    return;
  }
  PathsOf(*node.parent, path, relative);
  AppendName(path, node.name);
  AppendRelative(relative, node.name);
}

platform::Error ListNode(Walk& walk, DirectoryTree& tree, DirNode& node,
                         bool onWorker) {
  platform::System& system = *walk.system;
  // Made for this listing only: the node keeps its name.
  std::string path;
  std::string nodeRelative;
  PathsOfNode(node, &path, &nodeRelative);
  platform::Directory* dir = nullptr;
  platform::DirectoryId id;
  const std::string& openName =
      node.parent != nullptr ? node.name : tree.openPath;
  // What an open by path must find: the directory its parent's listing
  // gave, not one a link or a rename on the way leads to now.
  platform::DirectoryId listed;
  if (node.parent != nullptr && node.parent->id.known && node.listedNode != 0) {
    listed.volume = node.parent->id.volume;
    listed.node = node.listedNode;
    listed.known = true;
  }
  const platform::DirectoryId* listedId = listed.known ? &listed : nullptr;
  platform::Error error;
  if (node.parent != nullptr && node.parent->dir == nullptr) {
    // The parent's descriptor was given up in a shortage: open by a path
    // that leads to it (the printed one, or, where that does not lead back
    // to the start, the start's open path and the names below it), or
    // through the parent opened again where the path is too long, leads
    // elsewhere than the listing said, or there is no identity to check it
    // by.
    std::string openPath;
    if (!tree.pathsLeadBack) {
      OpenPathOf(*node.parent, &openPath);
      AppendName(&openPath, node.name);
    }
    error = listed.known
                ? system.OpenDirectory(nullptr,
                                       tree.pathsLeadBack ? path : openPath,
                                       path, &dir, &id, &listed)
                : platform::ErrorOfKind(platform::ErrorKind::kNotTried);
    if (WantsDirectory(error)) {
      error = Reopen(walk, node.parent.get());
      if (!error.failed()) {
        error = system.OpenDirectory(node.parent->dir, node.name, path, &dir,
                                     &id, listedId);
        // One descriptor, and the parent holds it.
        OpenByEntering(
            walk, node.parent.get(), path.size(),
            [&] {
              return system.OpenDirectory(nullptr, node.name, node.name, &dir,
                                          &id, listedId);
            },
            &error);
        // Opened only to reach this one (lean, on the walking thread): its
        // descriptor goes back at once, since the listing may need one more
        // (its .gitignore) and a descriptor short run has no other.
        Evict(node.parent);
      }
    }
  } else {
    error = system.OpenDirectory(
        node.parent != nullptr ? node.parent->dir : nullptr, openName, path,
        &dir, &id, listedId);
  }
  if (IsShort(error)) return error;
  if (error.failed()) {
    ReleaseUser(node.parent);
    node.openError = error;
    return platform::kNoError;
  }
  auto ref = std::make_shared<DirRef>();
  ref->system = &system;
  ref->dir = dir;
  ref->parent = node.parent;
  ref->openName = openName;
  if (node.parent == nullptr) ref->startPath = path;
  ref->id = id;

  // The identity is known before anything is read: a directory walked
  // already costs one open, however big it is.
  bool repeat = false;
  bool deferred = false;
  if (id.known) {
    // A worker cannot know whether this identity was walked, only that it
    // was listed (every one walked was): the walking thread decides.
    repeat = !onWorker && HasId(tree.order.visited, KeyOf(id));
    for (;;) {
      try {
        std::lock_guard<std::mutex> lock(tree.order.listedMutex);
        const WorkersMayWaitHere held;
        deferred =
            !AddId(tree.order.listed, KeyOf(id)) && !repeat && onWorker;
        break;
      } catch (const std::bad_alloc&) {
        // Nothing was inserted; a worker gives up the listing.
        if (!FreeMemoryForWalkingThread(walk)) throw;
      }
    }
  }
  if (deferred) {
    // The parent stays open for the walking thread to list it again.
    node.deferred = true;
    system.CloseDirectory(ref->dir);
    ref->dir = nullptr;
    node.ref = std::move(ref);
    return platform::kNoError;
  }
  std::vector<platform::Entry> entries;
  if (!repeat) {
    const ListingFilter filter{&walk, &node};
    error = system.ReadDirectory(dir, walk.settings->followLinks, &entries,
                                 KeepListed, &filter);
    if (IsShort(error) && entries.empty()) {
      return error;  // `ref` closes the directory again
    }
    node.readError = error;
  }
  if (walk.settings->rules != nullptr && !repeat && walk.settings->gitignore) {
    const selection::DirectoryBeingListed listing{
        path, nodeRelative, node.depth > 0, dir, nullptr, &system};
    error = selection::ApplyIgnoreFile(listing, entries, &node.rules,
                                       &node.ignoreError, &node.excluded);
    if (IsShort(error) && !onWorker && walk.budget.lean) {
      // Lean and still short: a single descriptor free cannot hold the
      // directory and its .gitignore at once. The directory is given up,
      // as any in a shortage (its files are opened by path, or through it
      // opened again), and the .gitignore is read by a path that leads to
      // it: the start's open path and the names below.
      system.CloseDirectory(ref->dir);
      ref->dir = nullptr;
      std::string openPath;
      OpenPathOf(*ref, &openPath);
      const selection::DirectoryBeingListed byPath{
          path, nodeRelative, node.depth > 0, nullptr, &openPath, &system};
      error = selection::ApplyIgnoreFile(byPath, entries, &node.rules,
                                         &node.ignoreError, &node.excluded);
    }
    if (IsShort(error)) {
      node.excluded = false;
      return error;  // `ref` closes the directory again
    }
  }
  ReleaseUser(node.parent);
  node.repeat = repeat;
  std::size_t users = 0;
  std::string relative;
  std::string childPath;
  for (platform::Entry& entry : entries) {
    // Kept for the ignore rules alone.
    if (entry.mark == 0) continue;
    if (node.rules != nullptr) {
      relative = nodeRelative;
      AppendRelative(&relative, entry.name);
      if (selection::IsExcluded(
              *node.rules, relative,
              entry.type == platform::EntryType::kDirectory)) {
        continue;
      }
    }
    if (entry.mark >= kPassedOverMark) {
      if (node.passedOver.empty()) node.passedOver.resize(kOtherExtensionCount);
      ++node.passedOver[entry.mark - kPassedOverMark];
      continue;
    }
    if (entry.type != platform::EntryType::kDirectory) {
      node.files.push_back(std::move(entry));
      ++users;
      continue;
    }
    auto child = std::make_shared<DirNode>();
    // A path too long for the system is reported in the walk's order.
    child->openError =
        platform::ErrorOfCode(platform::JoinPath(path, entry.name, &childPath));
    if (!child->openError.failed()) {
      ++users;
    } else {
      // Nothing to open: the parent is not kept open for it, and the walk
      // only reports it.
      child->state = DirNode::State::kListed;
    }
    child->name = std::move(entry.name);
    child->listedNode = entry.node;
    child->depth = node.depth + 1;
    child->parent = ref;
    child->rules = node.rules;
    child->order.reserve(node.order.size() + 1);
    child->order = node.order;
    child->order.push_back(static_cast<std::uint32_t>(node.children.size()));
    node.children.push_back(std::move(child));
  }
  node.files.shrink_to_fit();
  ref->users.store(static_cast<int>(users), std::memory_order_release);
  if (!onWorker && walk.budget.lean && ref->dir != nullptr) {
    // The walk's next directory is below it, or reached from it by "..".
    Keep(walk, ref);
  } else if (users == 0) {
    system.CloseDirectory(ref->dir);
    ref->dir = nullptr;
  }
  node.ref = std::move(ref);
  list_ahead::OfferChildren(walk, tree.ahead, node);
  return platform::kNoError;
}

// Lists `node` on the walking thread, with the shortage handling of
// CountStep.
void ListHere(Walk& walk, DirectoryTree& tree, DirNode& node) {
  for (int attempt = 0;; ++attempt) {
    const platform::Error error = ListNode(walk, tree, node, false);
    if (!error.failed()) return;
    if (attempt > 1) {
      ReleaseUser(node.parent);
      node.openError = error;
      return;
    }
    EnterLeanMode(walk);
    EvictDirectories(walk, attempt == 0);
  }
}

}  // namespace walk
