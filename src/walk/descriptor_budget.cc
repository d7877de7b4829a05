// The descriptor budget: closing a shared directory with its last user,
// opening one again, giving descriptors up, and the lean mode.
#include "walk/descriptor_budget.h"

#include <cstddef>
#include <mutex>
#include <vector>

#include "walk/pipeline.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

constexpr char kChangedReason[] = "Directory changed while being counted";

}  // namespace

void ReleaseUser(const std::shared_ptr<DirRef>& ref) {
  if (ref == nullptr) return;
  if (ref->users.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      ref->dir != nullptr) {
    ref->system->CloseDirectory(ref->dir);
    ref->dir = nullptr;
  }
}

void AppendName(std::string* path, std::string_view name) {
  if (path->empty()) {
    path->assign(name.data(), name.size());
    return;
  }
  // JoinPath's separator goes by the directory's last character alone.
  std::string joined;
  platform::JoinPath(std::string(1, path->back()), name, &joined);
  path->append(joined, 1, std::string::npos);
}

void AppendRelative(std::string* relative, std::string_view name) {
  if (!relative->empty()) relative->push_back('/');
  relative->append(name.data(), name.size());
}

void PathsOf(const DirRef& ref, std::string* path, std::string* relative) {
  std::vector<const DirRef*> chain;
  const DirRef* start = &ref;
  for (; start->parent != nullptr; start = start->parent.get()) {
    chain.push_back(start);
  }
  *path = start->startPath;
  if (relative != nullptr) relative->clear();
  for (std::size_t i = chain.size(); i-- > 0;) {
    AppendName(path, chain[i]->openName);
    if (relative != nullptr) AppendRelative(relative, chain[i]->openName);
  }
}

void OpenPathOf(const DirRef& ref, std::string* path) {
  std::vector<const DirRef*> chain;
  const DirRef* start = &ref;
  for (; start->parent != nullptr; start = start->parent.get()) {
    chain.push_back(start);
  }
  *path = start->openName;
  for (std::size_t i = chain.size(); i-- > 0;) {
    AppendName(path, chain[i]->openName);
  }
}

platform::Error Reopen(DirRef* ref) {
  std::vector<DirRef*> chain;
  for (DirRef* r = ref; r != nullptr && r->dir == nullptr;
       r = r->parent.get()) {
    chain.push_back(r);
  }
  if (chain.empty()) return platform::kNoError;
  std::string path;
  PathsOf(*chain.back(), &path, nullptr);
  // Closes `r`'s descriptor, if it has one.
  auto close = [](DirRef* r) {
    if (r->dir != nullptr) r->system->CloseDirectory(r->dir);
    r->dir = nullptr;
  };
  platform::Error error;
  for (std::size_t i = chain.size(); i-- > 0;) {
    DirRef* r = chain[i];
    if (i + 1 < chain.size()) AppendName(&path, r->openName);
    platform::DirectoryId id;
    const platform::Directory* parent =
        r->parent != nullptr ? r->parent->dir : nullptr;
    // A path that leads elsewhere now is opened through the parent instead.
    error = r->system->OpenDirectory(parent, r->openName, path, &r->dir, &id,
                                     r->id.known ? &r->id : nullptr);
    if (error.failed()) {
      r->dir = nullptr;
    } else if (r->id.known && !SameId(id, r->id)) {
      close(r);
      error.kind = platform::ErrorKind::kDirectoryChanged;
      error.code = 0;
    }
    // A parent opened only to reach this one is given up again.
    if (i + 1 < chain.size()) close(chain[i + 1]);
    if (error.failed()) break;
  }
  if (error.failed()) {
    for (DirRef* r : chain) close(r);
  }
  return error;
}

std::string ReasonOf(const platform::Error& error) {
  return error.kind == platform::ErrorKind::kDirectoryChanged
             ? std::string(kChangedReason)
             : platform::ErrorText(error);
}

void Evict(const std::shared_ptr<DirRef>& ref) {
  if (ref != nullptr && ref->dir != nullptr) {
    ref->system->CloseDirectory(ref->dir);
    ref->dir = nullptr;
  }
}

// Gives up every directory descriptor the walk can open again later: only
// while lean.
void EvictDirectories(Walk& walk) {
  for (std::size_t k = walk.ring.printed; k < walk.ring.added; ++k) {
    Evict(StepAt(walk.ring, k).dir);
  }
  walk.source->GiveUpDescriptors(walk);
}

// Stops the workers once they have finished what they hold; from then on
// the walking thread does everything itself.
void EnterLeanMode(Walk& walk) {
  std::unique_lock<std::mutex> lock(walk.pool.mutex);
  if (walk.budget.lean) return;
  walk.budget.lean = true;
  walk.pool.direct.store(true, std::memory_order_release);
  walk.pool.stopWorkers.store(true, std::memory_order_release);
  walk.pool.workToDo.notify_all();
  walk.pool.progress.wait(lock, [&] { return walk.pool.activeWorkers == 0; });
}

}  // namespace walk
