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

// Opens `ref` again by going up from the directory kept open, by "..", each
// level checked against the identity first listed, when `ref` is an
// ancestor of it fewer than `most` levels up. Whatever is opened on the way
// is closed again. False, with nothing left open, where it cannot.
bool ReopenFromKept(Walk& walk, DirRef* ref, std::size_t most) {
  const std::shared_ptr<DirRef> keptRef = walk.budget.kept;
  const DirRef* kept = keptRef.get();
  if (kept == nullptr || kept->dir == nullptr) return false;
  std::size_t levels = 0;
  const DirRef* r = kept;
  for (; r != nullptr && r != ref && levels < most; r = r->parent.get()) {
    ++levels;
  }
  if (r != ref || levels >= most) return false;
  const std::string noPath;
  platform::Directory* at = kept->dir;  // not ours to close
  bool ours = false;
  for (DirRef* up = kept->parent.get(); up != nullptr; up = up->parent.get()) {
    platform::Directory* opened = nullptr;
    platform::DirectoryId id;
    // No path: ".." is opened through `at` alone.
    const platform::Error error =
        up->dir != nullptr
            ? platform::kNoError
            : up->system->OpenDirectory(at, "..", noPath, &opened, &id,
                                        nullptr);
    const bool same = up->dir != nullptr || (!error.failed() && up->id.known &&
                                             SameId(id, up->id));
    if (ours) {
      up->system->CloseDirectory(at);
    } else if (same && at == kept->dir) {
      // Its parent reached: the one kept is given up too, so that two
      // descriptors are enough to go up (it opens again from its parent).
      Unkeep(walk);
      Evict(keptRef);
    }
    if (!same) {
      if (opened != nullptr) up->system->CloseDirectory(opened);
      return false;
    }
    if (up == ref) {
      ref->dir = opened;
      return true;
    }
    at = up->dir != nullptr ? up->dir : opened;
    ours = up->dir == nullptr;
  }
  return false;
}

}  // namespace

void ReleaseUser(const std::shared_ptr<DirRef>& ref) {
  if (ref == nullptr) return;
  if (ref->users.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      ref->dir != nullptr && !ref->kept.load(std::memory_order_relaxed)) {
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

bool MayEnter(const Walk& walk, const platform::Error& error,
              std::size_t pathLength) {
  return walk.budget.lean && walk.budget.givenUpAll && IsShort(error) &&
         pathLength > platform::LongestPath();
}

platform::Error Reopen(Walk& walk, DirRef* ref) {
  // The ones to open again, `ref` first, up to the nearest one still open.
  std::vector<DirRef*> chain;
  for (DirRef* r = ref; r != nullptr && r->dir == nullptr;
       r = r->parent.get()) {
    chain.push_back(r);
  }
  if (chain.empty()) return platform::kNoError;
  const std::size_t top = chain.size() - 1;
  std::string path;
  OpenPathOf(*chain[top], &path);
  const std::size_t topLength = path.size();
  // Where to begin: the deepest of them whose path the system opens in one
  // call, so that a deep tree is not opened again level by level from its
  // start, each level by a longer path (quadratic: 2,500 levels took
  // minutes); below it, one name at a time, each through the one above.
  std::size_t begin = top;
  std::size_t length = topLength;
  for (std::size_t i = top; i-- > 0;) {
    length += 1 + chain[i]->openName.size();
    if (length > platform::LongestPath()) break;
    begin = i;
  }
  // Closes `r`'s descriptor, if it has one.
  auto close = [](DirRef* r) {
    if (r->dir != nullptr) r->system->CloseDirectory(r->dir);
    r->dir = nullptr;
  };
  // Opens chain[i]: by `path` alone where `byPath`, else in its parent. A
  // path that leads elsewhere than the one first listed is not taken.
  auto open = [&](std::size_t i, bool byPath) {
    DirRef* r = chain[i];
    const platform::Directory* parent =
        byPath || r->parent == nullptr ? nullptr : r->parent->dir;
    platform::DirectoryId id;
    const platform::DirectoryId* listed = r->id.known ? &r->id : nullptr;
    platform::Error error = r->system->OpenDirectory(
        parent, byPath ? path : r->openName, path, &r->dir, &id, listed);
    if (error.failed() && parent != nullptr) {
      // One descriptor, and the parent holds it.
      OpenByEntering(
          walk, r->parent.get(), path.size(),
          [&] {
            return r->system->OpenDirectory(nullptr, r->openName, r->openName,
                                            &r->dir, &id, listed);
          },
          &error);
    }
    if (error.failed()) {
      r->dir = nullptr;
    } else if (r->id.known && !SameId(id, r->id)) {
      close(r);
      error.kind = platform::ErrorKind::kDirectoryChanged;
      error.code = 0;
    }
    return error;
  };
  // From the directory kept open, when `ref` is an ancestor of it fewer
  // levels up than there are to open down here.
  if (ReopenFromKept(walk, ref, begin + 1)) return platform::kNoError;
  for (std::size_t i = top; i > begin; --i) {
    AppendName(&path, chain[i - 1]->openName);
  }
  platform::Error error = open(begin, begin != top);
  if (error.failed() && begin != top && !IsShort(error)) {
    // That path does not lead back (a link on the way turned elsewhere):
    // from the top, through the one still open, as far as need be.
    path.resize(topLength);
    begin = top;
    error = open(begin, false);
  }
  for (std::size_t i = begin; i-- > 0 && !error.failed();) {
    AppendName(&path, chain[i]->openName);
    error = open(i, false);
    // A parent opened only to reach this one is given up again.
    close(chain[i + 1]);
  }
  if (error.failed()) {
    for (DirRef* r : chain) close(r);
  }
  return error;
}

void Keep(Walk& walk, const std::shared_ptr<DirRef>& ref) {
  if (walk.budget.kept == ref) return;
  Unkeep(walk);
  ref->kept.store(true, std::memory_order_relaxed);
  walk.budget.kept = ref;
}

void Unkeep(Walk& walk) {
  std::shared_ptr<DirRef> old = std::move(walk.budget.kept);
  walk.budget.kept.reset();
  if (old == nullptr) return;
  old->kept.store(false, std::memory_order_relaxed);
  if (old->users.load(std::memory_order_acquire) == 0) Evict(old);
}

std::string ReasonOf(const platform::Error& error) {
  return error.kind == platform::ErrorKind::kDirectoryChanged
             ? std::string(kChangedReason)
             : platform::ErrorText(error);
}

void Evict(const std::shared_ptr<DirRef>& ref) {
  if (ref != nullptr && ref->dir != nullptr &&
      !ref->kept.load(std::memory_order_relaxed)) {
    ref->system->CloseDirectory(ref->dir);
    ref->dir = nullptr;
  }
}

// Gives up every directory descriptor the walk can open again later: only
// while lean.
void EvictDirectories(Walk& walk, bool keepLast) {
  walk.budget.givenUpAll = !keepLast;
  if (!keepLast) Unkeep(walk);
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
  WakeAll(walk.pool);
  walk.pool.progress.wait(lock, [&] { return walk.pool.activeWorkers == 0; });
}

}  // namespace walk
