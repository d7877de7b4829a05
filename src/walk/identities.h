// Identities as keys, and each file counted once a run: the identities of
// the files counted so far, and which step first reached a file that may
// have another path. A directory's identity is a key of the tree order's
// set (tree_order.h); a file's is looked up here.
#ifndef TALLIM_WALK_IDENTITIES_H_
#define TALLIM_WALK_IDENTITIES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace walk {

// An identity as a key, a directory's or a file's: device and inode here,
// volume serial number and file index on Windows.
struct IdKey {
  std::uint64_t volume;
  std::uint64_t node;
  bool operator==(const IdKey& other) const {
    return volume == other.volume && node == other.node;
  }
};

struct IdKeyHash {
  std::size_t operator()(const IdKey& key) const {
    return static_cast<std::size_t>(key.node * 0x9E3779B97F4A7C15ULL ^
                                    key.volume);
  }
};

// A table of identities in one flat array (open addressing, a slot the key
// and what goes with it, at most three quarters full): a look or an add is
// one probe into contiguous memory, and growth copies the slots, where a
// table of one allocation a key kept three times the memory and spent as
// much again allocating and freeing its nodes.
template <typename Slot>
struct IdTable {
  std::vector<Slot> slots;  // a slot whose key is {0, 0} is empty
  int bits = 0;             // slots.size() is 1 << bits
  std::size_t size = 0;     // keys held, the zero key among them
  bool holdsZero = false;   // the key {0, 0}, held outside the table...
  Slot zero{};              // ...in this slot
};

// A set of identities, 16 bytes a slot: 100,000 directories keep 2 MiB in
// it, where a set of one allocation a key kept 5.
using IdSet = IdTable<IdKey>;

// Which step first reached a file: the step's index in the walk's order.
struct IdClaim {
  IdKey key;
  std::size_t index;
};

using ClaimTable = IdTable<IdClaim>;

// Whether `set` holds `key`.
bool HasId(const IdSet& set, const IdKey& key);

// Adds `key` to `set`: false where it was there already. On bad_alloc
// `set` is as it was.
bool AddId(IdSet& set, const IdKey& key);

// Whether a step before step `index` holds the claim on `key` in `claims`;
// else step `index` takes it. On bad_alloc `claims` is as it was.
bool ClaimedBefore(ClaimTable& claims, const IdKey& key, std::size_t index);

// Numbers kept sorted as far as a search needs it: in blocks, never moved to
// a bigger array as they grow, the `sorted` ones ascending and the `tail` in
// arrival order.
template <typename Number>
struct NodeList {
  std::deque<Number> sorted;
  std::deque<Number> tail;
};

// The files of one volume counted by their one name, known by node alone:
// 4 bytes each where the node fits (every inode of most file systems), 8
// where it does not.
struct PlainNodes {
  std::uint64_t volume = 0;
  NodeList<std::uint32_t> narrow;
  NodeList<std::uint64_t> wide;
};

// The identities of the files a run has counted (see IsCountedAlready):
// those that may have another path in a set, and those of one name, reached
// by it, in plain lists, one a volume. A tree of a million files keeps 4 MiB
// of these.
struct FileIdentities {
  IdSet shared;
  std::vector<PlainNodes> plain;
};

inline IdKey KeyOf(const platform::DirectoryId& id) {
  return IdKey{id.volume, id.node};
}

inline bool SameId(const platform::DirectoryId& a,
                   const platform::DirectoryId& b) {
  return a.known && b.known && a.volume == b.volume && a.node == b.node;
}

// Which step first reached each file of a share of the identities, under
// a mutex of its own. On a cache line of its own: the shares are taken by
// every worker at once.
struct alignas(64) ClaimShare {
  std::mutex mutex;
  ClaimTable claims;
};

// The claims are split by identity into shares: in a tree whose every file
// has more than one name each file is claimed, and with one mutex for all
// of them, over the Linux tree on 15 processors, two claims in three of
// the workers' waits were on that mutex (7,400 sleeps a run).
constexpr std::size_t kClaimShares = 64;

// Each file counted once: what the walking thread has counted, and, for
// the workers, which step first reached each file that may have another
// path.
struct FileOnce {
  // Every file counted so far (see IsCountedAlready). The walking thread's.
  FileIdentities files;
  std::array<ClaimShare, kClaimShares> claimShares;
};

// Whether a step before step `index` in the walk's order has claimed the
// file `id`, which may have another path; else step `index` claims it. A
// file reached again and again (a tree of hard-linked copies) is then read
// once, not once per path: the walking thread still decides, in order,
// which path counts it.
bool ClaimedEarlier(FileOnce& once, const platform::FileId& id,
                    std::size_t index);

// Each file is counted once a run, by identity, as directories are: the
// first path in the walk's order counts it, whichever worker read it first.
// A file of one name, reached by it, is a second arrival only where a link
// to it came first; it is only put in the plain list, which is searched
// only when a link, or a file of more names, comes. `shared`: the file may
// be reached by another path too.
bool IsCountedAlready(FileOnce& once, const platform::FileId& id, bool shared,
                      bool followLinks);

// Whether the file `id`, which may have another path, has been counted.
bool HasCounted(FileOnce& once, const platform::FileId& id);

}  // namespace walk

#endif  // TALLIM_WALK_IDENTITIES_H_
