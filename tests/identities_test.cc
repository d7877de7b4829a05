// The identities a walk keeps: a file counted once whichever path reaches
// it, however many files came before, and a directory set that tells every
// key from every other.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "walk/identities.h"

namespace {

platform::FileId File(std::uint64_t volume, std::uint64_t node) {
  platform::FileId id;
  id.volume = volume;
  id.node = node;
  id.known = true;
  return id;
}

// One arrival at a file: by its one name (plain) or by a link or as one of
// several names (shared), and whether it must be found counted already.
struct Arrival {
  std::uint64_t volume;
  std::uint64_t node;
  bool shared;
  bool repeat;
};

constexpr std::uint64_t kWide = std::uint64_t{1} << 32;

// Plain files by the thousand, then links to some of them and to some of
// those before, in rounds, so that searches come while the list of plain
// files is long and unsorted, longer than its sorted part and shorter;
// nodes on each side of the 32-bit line, on two volumes.
std::vector<Arrival> RoundsOfFilesThenLinks() {
  std::vector<Arrival> arrivals;
  std::uint64_t first = 1;
  for (const std::uint64_t count : {1500, 3000, 1100, 1}) {
    for (std::uint64_t i = 0; i < count; ++i) {
      // Spread out and not in order: the walk's order is not the nodes'.
      const std::uint64_t node = first + (i * 7919) % count;
      arrivals.push_back({1, node, false, false});
      arrivals.push_back({1, kWide + node, false, false});
    }
    const std::uint64_t roundFirst = first;
    first += count;
    for (std::uint64_t node = first - 1; node >= 1; node -= 3) {
      arrivals.push_back({1, node, true, true});
      arrivals.push_back({1, kWide + node, true, true});
      if (node >= roundFirst) {
        // The same nodes elsewhere are other files.
        arrivals.push_back({2, node, true, false});
        arrivals.push_back({1, 2 * kWide + node, true, false});
      }
      if (node <= 3) break;
    }
  }
  return arrivals;
}

TEST(FileIdentitiesTest, EachFileCountedOnceWhicheverPathComesFirst) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
  };
  const std::vector<Case> cases = {
      {"a link after the name", {{1, 10, false, false}, {1, 10, true, true}}},
      {"a link before the name", {{1, 10, true, false}, {1, 10, false, true}}},
      {"two names of a hard-linked file",
       {{1, 10, true, false}, {1, 10, true, true}}},
      {"the same node on another volume",
       {{1, 10, false, false}, {2, 10, true, false}}},
      {"a node past 32 bits is not its low half",
       {{1, 10, false, false},
        {1, kWide + 10, true, false},
        {1, kWide + 10, true, true}}},
      {"node zero",
       {{0, 0, false, false}, {0, 0, true, true}, {0, 1, true, false}}},
      {"rounds of many files, then links", RoundsOfFilesThenLinks()},
  };
  for (const Case& c : cases) {
    walk::FileOnce once;
    for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
      const Arrival& a = c.arrivals[i];
      EXPECT_EQ(walk::IsCountedAlready(once, File(a.volume, a.node), a.shared,
                                       /*followLinks=*/true),
                a.repeat)
          << c.name << ", arrival " << i << " (" << a.volume << ", " << a.node
          << ")";
    }
  }
}

TEST(IdSetTest, HoldsEveryKeyAddedAndNoOther) {
  walk::IdSet set;
  std::vector<walk::IdKey> keys = {{0, 0}, {0, 1}, {1, 0}};
  for (std::uint64_t node = 1; node <= 20000; ++node) {
    keys.push_back({7, node});
    keys.push_back({8, node * 4096});
    keys.push_back({7, kWide * node});
  }
  for (const walk::IdKey& key : keys) {
    EXPECT_FALSE(walk::HasId(set, key)) << key.volume << ", " << key.node;
    EXPECT_TRUE(walk::AddId(set, key)) << key.volume << ", " << key.node;
  }
  for (const walk::IdKey& key : keys) {
    EXPECT_TRUE(walk::HasId(set, key)) << key.volume << ", " << key.node;
    EXPECT_FALSE(walk::AddId(set, key)) << key.volume << ", " << key.node;
  }
  EXPECT_EQ(set.size, keys.size());
  const walk::IdKey absent[] = {{7, 0}, {7, 20001}, {8, 4095}, {9, 1}};
  for (const walk::IdKey& key : absent) {
    EXPECT_FALSE(walk::HasId(set, key)) << key.volume << ", " << key.node;
  }
}

}  // namespace
