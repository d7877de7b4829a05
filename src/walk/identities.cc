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

IdKey& KeyIn(IdKey& slot) { return slot; }
const IdKey& KeyIn(const IdKey& slot) { return slot; }
IdKey& KeyIn(IdClaim& slot) { return slot.key; }
const IdKey& KeyIn(const IdClaim& slot) { return slot.key; }

// The slot of `key`, not {0, 0}, in the table, or the empty slot where it
// would go.
template <typename Slot>
std::size_t SlotOf(const IdTable<Slot>& table, const IdKey& key) {
  const std::size_t mask = table.slots.size() - 1;
  std::size_t at = HomeSlot(key, table.bits);
  for (;;) {
    const IdKey& held = KeyIn(table.slots[at]);
    if (held == key || IsZero(held)) return at;
    at = (at + 1) & mask;
  }
}

// Doubles the table. The new slots are taken before the old ones are let
// go: on bad_alloc the table is as it was.
template <typename Slot>
void Grow(IdTable<Slot>& table) {
  const int bits = table.bits == 0 ? 6 : table.bits + 1;
  std::vector<Slot> grown(std::size_t{1} << bits);
  const std::size_t mask = grown.size() - 1;
  for (const Slot& held : table.slots) {
    if (IsZero(KeyIn(held))) continue;
    std::size_t at = HomeSlot(KeyIn(held), bits);
    while (!IsZero(KeyIn(grown[at]))) at = (at + 1) & mask;
    grown[at] = held;
  }
  table.slots.swap(grown);
  table.bits = bits;
}

// The slot of `key` in the table, made for it where it was not there
// (`*added`), with only its key set. On bad_alloc the table is as it was.
template <typename Slot>
Slot& SlotFor(IdTable<Slot>& table, const IdKey& key, bool* added) {
  if (IsZero(key)) {
    *added = !table.holdsZero;
    if (*added) {
      table.holdsZero = true;
      ++table.size;
    }
    return table.zero;
  }
  std::size_t at = 0;
  if (!table.slots.empty()) {
    at = SlotOf(table, key);
    if (KeyIn(table.slots[at]) == key) {
      *added = false;
      return table.slots[at];
    }
  }
  if ((table.size + 1) * 4 > table.slots.size() * 3) {
    Grow(table);
    at = SlotOf(table, key);
  }
  KeyIn(table.slots[at]) = key;
  ++table.size;
  *added = true;
  return table.slots[at];
}

}  // namespace

bool HasId(const IdSet& set, const IdKey& key) {
  if (IsZero(key)) return set.holdsZero;
  return !set.slots.empty() && set.slots[SlotOf(set, key)] == key;
}

bool AddId(IdSet& set, const IdKey& key) {
  bool added = false;
  SlotFor(set, key, &added);
  return added;
}

bool ClaimedBefore(ClaimTable& claims, const IdKey& key, std::size_t index) {
  bool added = false;
  IdClaim& claim = SlotFor(claims, key, &added);
  if (!added && claim.index < index) return true;
  claim.index = index;
  return false;
}

bool ClaimedEarlier(FileOnce& once, const platform::FileId& id,
                    std::size_t index) {
  const IdKey key = KeyOf(id);
  // The share by the top bits of another product than the table's own
  // slots are found by, so that the keys of one share spread over all of
  // its slots.
  static_assert(kClaimShares == 64, "a share is six bits of the product");
  ClaimShare& share = once.claimShares[static_cast<std::size_t>(
      (key.node * 0xD6E8FEB86659FD93ULL) >> 58)];
  std::lock_guard<std::mutex> lock(share.mutex);
  const WorkersMayWaitHere held;
  return ClaimedBefore(share.claims, key, index);
}

bool IsCountedAlready(FileOnce& once, const platform::FileId& id, bool shared,
                      bool followLinks) {
  if (!id.known) return false;
  const IdKey key = KeyOf(id);
  FileIdentities& files = once.files;
  if (shared) {
    return InPlainList(files, key) || !AddId(files.shared, key);
  }
  if (files.shared.size != 0 && HasId(files.shared, key)) return true;
  // Without links followed, no second path leads to a file of one name.
  if (followLinks) AddToPlainList(files, key);
  return false;
}

bool HasCounted(FileOnce& once, const platform::FileId& id) {
  const IdKey key = KeyOf(id);
  return HasId(once.files.shared, key) || InPlainList(once.files, key);
}

}  // namespace walk
