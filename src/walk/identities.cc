// Each file counted once a run: the sets behind IsCountedAlready and
// ClaimedEarlier.
#include "walk/identities.h"

#include <algorithm>
#include <cstddef>

#include "walk/worker_pool.h"

namespace walk {

namespace {

bool IdKeyBefore(const IdKey& a, const IdKey& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.node < b.node;
}

// Whether `key` is in the plain list. The unsorted tail is searched one by
// one while it is short beside the sorted part, and sorted into it when it
// grows, so that a run with many links costs O(n log n) in all.
bool InPlainList(FileIdentities& files, const IdKey& key) {
  std::vector<IdKey>& plain = files.plain;
  const std::size_t tail = plain.size() - files.sorted;
  if (tail > 1024 && tail > files.sorted / 8) {
    std::sort(plain.begin() + static_cast<std::ptrdiff_t>(files.sorted),
              plain.end(), IdKeyBefore);
    std::inplace_merge(
        plain.begin(),
        plain.begin() + static_cast<std::ptrdiff_t>(files.sorted), plain.end(),
        IdKeyBefore);
    files.sorted = plain.size();
  }
  const auto sortedEnd =
      plain.begin() + static_cast<std::ptrdiff_t>(files.sorted);
  return std::binary_search(plain.begin(), sortedEnd, key, IdKeyBefore) ||
         std::find(sortedEnd, plain.end(), key) != plain.end();
}

}  // namespace

bool ClaimedEarlier(FileOnce& once, const platform::FileId& id,
                    std::size_t index) {
  std::lock_guard<std::mutex> lock(once.claimsMutex);
  const WorkersMayWaitHere held;
  const auto claim = once.claims.emplace(KeyOf(id), index);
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
  if (followLinks) files.plain.push_back(key);
  return false;
}

bool HasCounted(FileOnce& once, const platform::FileId& id) {
  const IdKey key = KeyOf(id);
  return once.files.shared.count(key) != 0 || InPlainList(once.files, key);
}

}  // namespace walk
