// A table of identities that cannot grow for want of memory is left whole:
// the walk then frees memory and tries again, or reads the file anyway.
// Each case runs in a child process (a death test) whose address space is
// held to what it has mapped, so that the growth, and nothing else, fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "walk/identities.h"

// Under a sanitizer the allocator does not return failure but ends the
// process.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALLIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALLIM_SANITIZED 1
#endif
#endif

namespace {

// The bytes of address space the process has mapped.
rlim_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Runs `add` with no more address space than is mapped now: true where it
// threw bad_alloc.
bool RunsOutOfMemory(const std::function<void()>& add) {
  rlimit old;
  if (getrlimit(RLIMIT_AS, &old) != 0) return false;
  rlimit tight = old;
  tight.rlim_cur = MappedBytes();
  if (setrlimit(RLIMIT_AS, &tight) != 0) return false;
  bool failed = false;
  try {
    add();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  setrlimit(RLIMIT_AS, &old);
  return failed;
}

// The table's slots are 2^17 before and 2^18 after: the growth needs
// megabytes more than any free memory the slots before it left.
constexpr std::size_t kSlotsBefore = std::size_t{1} << 17;

walk::IdKey KeyNumber(std::uint64_t i) { return {3, i * 977}; }

template <typename Slot>
bool MustGrow(const walk::IdTable<Slot>& table) {
  return (table.size + 1) * 4 > table.slots.size() * 3;
}

// Fills a set to where the next key grows it, fails that growth, and
// checks the set: "" where it is whole.
std::string SetLeftWhole() {
  walk::IdSet set;
  std::uint64_t keys = 0;
  while (!MustGrow(set) || set.slots.size() < kSlotsBefore) {
    walk::AddId(set, KeyNumber(keys++));
  }
  if (!RunsOutOfMemory([&] { walk::AddId(set, KeyNumber(keys)); })) {
    return "the growth did not fail";
  }
  if (set.size != keys || set.slots.size() != kSlotsBefore) {
    return "size " + std::to_string(set.size) + ", slots " +
           std::to_string(set.slots.size());
  }
  for (std::uint64_t i = 0; i < keys; ++i) {
    if (!walk::HasId(set, KeyNumber(i))) return "lost key " + std::to_string(i);
  }
  if (walk::HasId(set, KeyNumber(keys))) return "holds the key not added";
  if (!walk::AddId(set, KeyNumber(keys)) || !walk::HasId(set, KeyNumber(keys))) {
    return "the key is not added once memory is there";
  }
  return "";
}

// The same for the claims, whose steps must be kept too.
std::string ClaimsLeftWhole() {
  walk::ClaimTable claims;
  std::uint64_t keys = 0;
  while (!MustGrow(claims) || claims.slots.size() < kSlotsBefore) {
    walk::ClaimedBefore(claims, KeyNumber(keys), 10 * keys + 5);
    ++keys;
  }
  if (!RunsOutOfMemory(
          [&] { walk::ClaimedBefore(claims, KeyNumber(keys), 1); })) {
    return "the growth did not fail";
  }
  if (claims.size != keys || claims.slots.size() != kSlotsBefore) {
    return "size " + std::to_string(claims.size) + ", slots " +
           std::to_string(claims.slots.size());
  }
  for (std::uint64_t i = 0; i < keys; ++i) {
    if (!walk::ClaimedBefore(claims, KeyNumber(i), 10 * i + 6) ||
        walk::ClaimedBefore(claims, KeyNumber(i), 10 * i + 5)) {
      return "lost the claim of step " + std::to_string(10 * i + 5);
    }
  }
  if (walk::ClaimedBefore(claims, KeyNumber(keys), 2) ||
      !walk::ClaimedBefore(claims, KeyNumber(keys), 3)) {
    return "the claim is not taken once memory is there";
  }
  return "";
}

TEST(IdTablesPosixTest, AFailedGrowthLeavesTheTableWhole) {
#ifdef TALLIM_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead";
#endif
  struct Case {
    const char* name;
    std::function<std::string()> check;
  };
  const Case kCases[] = {
      {"a set", SetLeftWhole},
      {"the claims", ClaimsLeftWhole},
  };
  // Each child starts the test program afresh: a forked one has the heap of
  // every test run before it in this process, whose free memory, already
  // mapped, holds the growth (the whole program run at once failed here,
  // each test run alone did not).
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : kCases) {
    EXPECT_EXIT(
        {
          const std::string failed = c.check();
          std::fputs(failed.c_str(), stderr);
          std::_Exit(failed.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Eq(std::string())) << c.name;
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
