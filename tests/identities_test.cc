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

// One step's claim on a file, and whether a step before it must be found
// holding the claim.
struct Claim {
  std::uint64_t volume;
  std::uint64_t node;
  std::size_t index;
  bool claimedBefore;
};

// Thousands of files claimed by late steps, so that the claims outlive
// several growths of the table; then each claimed by an earlier step, which
// takes it over, and by the steps on each side of that one.
std::vector<Claim> ClaimsThroughGrowth() {
  std::vector<Claim> claims;
  constexpr std::size_t kFiles = 5000;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::uint64_t node = (i * 7919) % kFiles;
    claims.push_back({1, node, 100 * i + 50, false});
    claims.push_back({1, kWide + i, 100 * i + 50, false});
  }
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::uint64_t node = (i * 7919) % kFiles;
    claims.push_back({1, node, 100 * i + 60, true});
    claims.push_back({1, node, 100 * i + 40, false});
    claims.push_back({1, node, 100 * i + 50, true});
    claims.push_back({1, node, 100 * i + 30, false});
    claims.push_back({1, kWide + i, 100 * i + 50, false});
  }
  return claims;
}

TEST(ClaimTableTest, TheEarliestStepHoldsTheClaim) {
  struct Case {
    const char* name;
    std::vector<Claim> claims;
  };
  const std::vector<Case> cases = {
      {"the first claim", {{1, 10, 5, false}}},
      {"a later step", {{1, 10, 5, false}, {1, 10, 9, true}}},
      {"the same step again", {{1, 10, 5, false}, {1, 10, 5, false}}},
      {"an earlier step takes the claim over",
       {{1, 10, 5, false}, {1, 10, 3, false}, {1, 10, 4, true},
        {1, 10, 5, true}, {1, 10, 2, false}}},
      {"step zero", {{1, 10, 0, false}, {1, 10, 1, true}}},
      {"the same node on another volume",
       {{1, 10, 5, false}, {2, 10, 9, false}, {2, 10, 7, false}}},
      {"a node past 32 bits is not its low half",
       {{1, 10, 5, false}, {1, kWide + 10, 9, false}, {1, 10, 9, true}}},
      {"node zero",
       {{0, 0, 5, false}, {0, 0, 9, true}, {0, 0, 3, false},
        {0, 1, 9, false}, {1, 0, 9, false}, {0, 0, 4, true}}},
      {"thousands of files", ClaimsThroughGrowth()},
  };
  for (const Case& c : cases) {
    walk::ClaimTable table;
    for (std::size_t i = 0; i < c.claims.size(); ++i) {
      const Claim& a = c.claims[i];
      EXPECT_EQ(walk::ClaimedBefore(table, {a.volume, a.node}, a.index),
                a.claimedBefore)
          << c.name << ", claim " << i << " (" << a.volume << ", " << a.node
          << ") by step " << a.index;
    }
  }
}

// The inverse of the multiplier the tables spread nodes by: `node * kMixed`
// is then any number we choose, here the top bits the first slot is found
// by.
constexpr std::uint64_t InverseOf(std::uint64_t odd) {
  std::uint64_t inverse = odd;
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}
constexpr std::uint64_t kSpreadInverse = InverseOf(0x9E3779B97F4A7C15ULL);

// Keys of volume 0 whose first slot is the same at every size of table:
// the first (`last` false) or the last, from which the search goes round to
// the first.
std::vector<walk::IdKey> KeysOfOneSlot(std::uint64_t count, bool last) {
  std::vector<walk::IdKey> keys;
  for (std::uint64_t j = 1; j <= count; ++j) {
    keys.push_back({0, (last ? ~j : j) * kSpreadInverse});
  }
  return keys;
}

std::vector<walk::IdKey> Joined(std::vector<walk::IdKey> a,
                                const std::vector<walk::IdKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Keys that meet in one slot: both tables keep each apart from the others
// and from what is not there, however long the run of full slots grows.
TEST(IdTablesTest, KeysOfOneSlotAreTold) {
  struct Case {
    const char* name;
    std::vector<walk::IdKey> keys;
  };
  const std::vector<Case> cases = {
      {"the first slot", KeysOfOneSlot(3000, false)},
      {"the last slot, and round to the first", KeysOfOneSlot(3000, true)},
      {"both", Joined(KeysOfOneSlot(1500, true), KeysOfOneSlot(1500, false))},
  };
  for (const Case& c : cases) {
    walk::IdSet set;
    walk::ClaimTable claims;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_TRUE(walk::AddId(set, c.keys[i])) << c.name << ", key " << i;
      EXPECT_FALSE(walk::ClaimedBefore(claims, c.keys[i], 2 * i + 1))
          << c.name << ", key " << i;
    }
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_TRUE(walk::HasId(set, c.keys[i])) << c.name << ", key " << i;
      EXPECT_TRUE(walk::ClaimedBefore(claims, c.keys[i], 2 * i + 2))
          << c.name << ", key " << i;
      EXPECT_FALSE(walk::ClaimedBefore(claims, c.keys[i], 2 * i))
          << c.name << ", key " << i;
    }
    const walk::IdKey absent = {0, (c.keys.size() + 1) * kSpreadInverse};
    EXPECT_FALSE(walk::HasId(set, absent)) << c.name;
    EXPECT_FALSE(walk::ClaimedBefore(claims, absent, 1)) << c.name;
    EXPECT_EQ(set.size, c.keys.size()) << c.name;
  }
}

}  // namespace
