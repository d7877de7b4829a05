// The descriptor budget: directory handles shared by everything still to be
// opened through them and closed with the last, opened again one name at a
// time when one had to be given up, given up (evicted) in a shortage, and
// the lean mode a shortage puts the walk in, the walking thread alone at
// work.
#ifndef TALLIM_WALK_DESCRIPTOR_BUDGET_H_
#define TALLIM_WALK_DESCRIPTOR_BUDGET_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/system.h"

namespace walk {

struct Walk;

// An open directory, shared by everything that still opens entries through
// it: its files waiting to be counted and its subdirectories waiting to be
// listed. Its descriptor is closed as soon as the last of them has been
// opened, so that a deep or wide walk holds few. The chain of parents stays,
// so that a directory whose descriptor had to be given up in a shortage can
// be opened again, one name at a time, however long its path.
struct DirRef {
  platform::System* system = nullptr;  // what `dir` was opened on
  platform::Directory* dir = nullptr;  // null once closed
  std::shared_ptr<DirRef> parent;      // null for the start directory
  // The name in the parent, or the start's open path. The printed path is
  // made from the chain of names when needed (PathsOf): each level keeps
  // its own name only, so that a deep tree of long names holds about one
  // copy of the path being walked, not one per level.
  std::string openName;
  std::string startPath;  // the start's printed path (the start's ref only)
  platform::DirectoryId id;
  std::atomic<int> users{0};  // opens still to come through `dir`
  // The one directory lean mode keeps open when nothing is to be opened
  // through it any more (DescriptorBudget::kept): neither its last user
  // nor a first giving up of descriptors closes it.
  std::atomic<bool> kept{false};

  DirRef() = default;
  DirRef(const DirRef&) = delete;
  DirRef& operator=(const DirRef&) = delete;
  ~DirRef() {
    if (dir != nullptr) system->CloseDirectory(dir);
  }
};

// The budget's own state.
struct DescriptorBudget {
  // Short of descriptors: the workers have stopped, and the walking thread
  // does everything itself, giving up descriptors it can open again.
  bool lean = false;
  // While lean, the directory the walking thread opened last, kept open:
  // the next one it needs is most often its parent or an ancestor a few
  // levels up (the walk going back up to the next sibling), reached from
  // it by "..", one level each, rather than down from the top, which past
  // a path's length is one name at a time (quadratic on a deep tree).
  std::shared_ptr<DirRef> kept;
  // Every descriptor the walk can open again has been given up, the one
  // kept too, in the shortage being handled (EvictDirectories).
  bool givenUpAll = false;
};

// One opener fewer for `ref`; the last one closes it.
void ReleaseUser(const std::shared_ptr<DirRef>& ref);

// The printed path of `ref`, and its path below the start (when
// `relative` is not null), made from the chain of names up to the start.
void PathsOf(const DirRef& ref, std::string* path, std::string* relative);

// A path that opens `ref` from the current directory, whether or not the
// printed one does: the start's open path and the chain of names below it.
void OpenPathOf(const DirRef& ref, std::string* path);

// Appends `name` to the printed path `path` as platform::JoinPath joins
// them, in place.
void AppendName(std::string* path, std::string_view name);

// Appends `name` to the path below the start `relative` ('/' between).
void AppendRelative(std::string* relative, std::string_view name);

// Opens `ref` again, and any parents it needs, one name at a time from the
// nearest one still open: only while lean, on the walking thread. Returns
// what failed: kDirectoryChanged where one opened again is not the one
// first listed.
platform::Error Reopen(Walk& walk, DirRef* ref);

// The last way in, with one descriptor to spare past the longest path:
// where an open of `name` through `at` (open) failed with `*error`, and the
// walk is lean, still short with everything given up, and `pathLength` is
// too long to open in one call, `at` is made the current directory and
// given up (it opens again later like any other), `open` opens `name` by it
// alone (no parent), and the current directory is moved back at once. The
// workers are stopped while lean: nothing else resolves a relative path
// meanwhile. Returns whether it was tried; `*error` is then what `open`
// gave.
template <typename OpenByName>
bool OpenByEntering(Walk& walk, DirRef* at, std::size_t pathLength,
                    OpenByName open, platform::Error* error);

// Whether OpenByEntering may be tried for an open that failed with `error`
// at a path of `pathLength` bytes.
bool MayEnter(const Walk& walk, const platform::Error& error,
              std::size_t pathLength);

template <typename OpenByName>
bool OpenByEntering(Walk& walk, DirRef* at, std::size_t pathLength,
                    OpenByName open, platform::Error* error) {
  if (at == nullptr || at->dir == nullptr ||
      !MayEnter(walk, *error, pathLength)) {
    return false;
  }
  if (at->system->EnterDirectory(at->dir).failed()) return false;
  at->dir = nullptr;
  *error = open();
  at->system->LeaveDirectory();
  return true;
}

// Makes `ref` (open) the directory lean mode keeps open, in place of the one
// kept before, which is closed if nothing is to be opened through it.
void Keep(Walk& walk, const std::shared_ptr<DirRef>& ref);

// Closes the directory kept open, if any.
void Unkeep(Walk& walk);

// Gives up `ref`'s descriptor, which can be opened again; not the one kept.
void Evict(const std::shared_ptr<DirRef>& ref);

// Gives up every directory descriptor the walk can open again later, the
// one kept too unless `keepLast`: only while lean. Tried first with it
// kept, and, where descriptors are still short, without.
void EvictDirectories(Walk& walk, bool keepLast);

// Stops the workers once they have finished what they hold; from then on
// the walking thread does everything itself.
void EnterLeanMode(Walk& walk);

// The words for an open's `error`, kDirectoryChanged among them.
std::string ReasonOf(const platform::Error& error);

inline bool IsShort(const platform::Error& error) {
  return error.kind == platform::ErrorKind::kShortOfHandles;
}

inline bool IsTooLong(const platform::Error& error) {
  return error.kind == platform::ErrorKind::kPathTooLong;
}

// Whether an open by path is to be done through the directory instead,
// opened again: every failure but a shortage. A path that is too long, was
// not tried (no identity known to check it by) or leads to another entry
// than the one listed says so itself; but a path whose directories were
// turned elsewhere meanwhile (a link flipped) fails as an entry missing or
// not a directory would, so only the directory, opened again and checked
// by identity, tells a file gone from a tree gone.
inline bool WantsDirectory(const platform::Error& error) {
  return error.failed() && !IsShort(error);
}

}  // namespace walk

#endif  // TALLIM_WALK_DESCRIPTOR_BUDGET_H_
