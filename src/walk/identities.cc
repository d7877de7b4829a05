// Each file counted once a run: the sets behind IsCountedAlready and
// ClaimedEarlier.
#include "walk/identities.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "walk/worker_pool.h"

namespace walk {

namespace {

// Sorts the tail and merges it into the sorted part, from the back and into
// the longer of the two, so that no more than the shorter is allocated.
template <typename Number>
void MergeTail(NodeList<Number>& list) {
  std::sort(list.tail.begin(), list.tail.end());
  if (list.tail.size() > list.sorted.size()) list.sorted.swap(list.tail);
  std::deque<Number>& into = list.sorted;
  const std::deque<Number>& from = list.tail;
  std::size_t kept = into.size();
  std::size_t taken = from.size();
  into.resize(kept + taken);
  for (std::size_t at = kept + taken; taken > 0;) {
    if (kept > 0 && into[kept - 1] > from[taken - 1]) {
      into[--at] = into[--kept];
    } else {
      into[--at] = from[--taken];
    }
  }
  list.tail.clear();
  list.tail.shrink_to_fit();
}

// The unsorted tail is searched one by one while it is short beside the
// sorted part, and merged into it when it grows, so that a run with many
// links costs O(n log n) in all.
template <typename Number>
bool InList(NodeList<Number>& list, Number node) {
  const std::size_t tail = list.tail.size();
  if (tail > 1024 && tail > list.sorted.size() / 8) MergeTail(list);
  return std::binary_search(list.sorted.begin(), list.sorted.end(), node) ||
         std::find(list.tail.begin(), list.tail.end(), node) !=
             list.tail.end();
}

bool IsNarrow(std::uint64_t node) { return node <= UINT32_MAX; }

// Whether `key` is in the plain lists.
bool InPlainList(FileIdentities& files, const IdKey& key) {
  for (PlainNodes& nodes : files.plain) {
    if (nodes.volume != key.volume) continue;
    return IsNarrow(key.node)
               ? InList(nodes.narrow, static_cast<std::uint32_t>(key.node))
               : InList(nodes.wide, key.node);
  }
  return false;
}

void AddToPlainList(FileIdentities& files, const IdKey& key) {
  PlainNodes* nodes = nullptr;
  for (PlainNodes& each : files.plain) {
    if (each.volume == key.volume) nodes = &each;
  }
  if (nodes == nullptr) {
    files.plain.emplace_back();
    nodes = &files.plain.back();
    nodes->volume = key.volume;
  }
  if (IsNarrow(key.node)) {
    nodes->narrow.tail.push_back(static_cast<std::uint32_t>(key.node));
  } else {
    nodes->wide.tail.push_back(key.node);
  }
}

// The first slot to look at for `key`: the top bits of a multiplicative
// hash, which every bit of the key moves.
std::size_t HomeSlot(const IdKey& key, int bits) {
  const std::uint64_t mixed =
      (key.node ^ key.volume * 0xC2B2AE3D27D4EB4FULL) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> (64 - bits));
}

bool IsZero(const IdKey& key) { return key.volume == 0 && key.node == 0; }

// Puts `key`, not in the table, into the first free slot from its home.
void PutInTable(std::vector<IdKey>& slots, int bits, const IdKey& key) {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = HomeSlot(key, bits);
  while (!IsZero(slots[at])) at = (at + 1) & mask;
  slots[at] = key;
}

}  // namespace

bool HasId(const IdSet& set, const IdKey& key) {
  if (IsZero(key)) return set.holdsZero;
  if (set.slots.empty()) return false;
  const std::size_t mask = set.slots.size() - 1;
  for (std::size_t at = HomeSlot(key, set.bits);; at = (at + 1) & mask) {
    if (set.slots[at] == key) return true;
    if (IsZero(set.slots[at])) return false;
  }
}

bool AddId(IdSet& set, const IdKey& key) {
  if (IsZero(key)) {
    if (set.holdsZero) return false;
    set.holdsZero = true;
    ++set.size;
    return true;
  }
  if (HasId(set, key)) return false;
  if ((set.size + 1) * 4 > set.slots.size() * 3) {
    const int bits = set.bits == 0 ? 6 : set.bits + 1;
    std::vector<IdKey> grown(std::size_t{1} << bits, IdKey{0, 0});
    for (const IdKey& held : set.slots) {
      if (!IsZero(held)) PutInTable(grown, bits, held);
    }
    set.slots.swap(grown);
    set.bits = bits;
  }
  PutInTable(set.slots, set.bits, key);
  ++set.size;
  return true;
}

bool ClaimedEarlier(FileOnce& once, const platform::FileId& id,
                    std::size_t index) {
  const IdKey key = KeyOf(id);
  // The share by other bits of the inode than the maps' own buckets use.
  ClaimShare& share =
      once.claimShares[static_cast<std::size_t>(
          ((key.node * 0x9E3779B97F4A7C15ULL) >> 40) % kClaimShares)];
  std::lock_guard<std::mutex> lock(share.mutex);
  const WorkersMayWaitHere held;
  const auto claim = share.claims.emplace(key, index);
  if (claim.second) return false;
  if (claim.first->second < index) return true;
  claim.first->second = index;
  return false;
}

bool IsCountedAlready(FileOnce& once, const platform::FileId& id, bool shared,
                      bool followLinks) {
  if (!id.known) return false;
  const IdKey key = KeyOf(id);
  FileIdentities& files = once.files;
  if (shared) {
    return InPlainList(files, key) || !files.shared.insert(key).second;
  }
  if (!files.shared.empty() && files.shared.count(key) != 0) return true;
  // Without links followed, no second path leads to a file of one name.
  if (followLinks) AddToPlainList(files, key);
  return false;
}

bool HasCounted(FileOnce& once, const platform::FileId& id) {
  const IdKey key = KeyOf(id);
  return once.files.shared.count(key) != 0 || InPlainList(once.files, key);
}

}  // namespace walk
