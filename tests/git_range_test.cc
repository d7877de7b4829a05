#include <gtest/gtest.h>

#include <string>

#include "git/diff.h"

namespace {

// What --diff's value comes to: the two sides, whether the older one is
// where the newer left it, or the reason it is refused.
struct Case {
  const char* value;
  const char* from;
  const char* to;
  bool mergeBase;
  const char* error;  // null when the value is taken
};

const Case kCases[] = {
    {"v1.0..v2.0", "v1.0", "v2.0", false, nullptr},
    {"main...topic", "main", "topic", true, nullptr},
    {"HEAD~3", "HEAD~3", "", false, nullptr},
    // Three dots are looked for before two: "a...b" is never "a." and ".b".
    {"a...b..c", "a", "b..c", true, nullptr},
    {"HEAD@{1}..HEAD", "HEAD@{1}", "HEAD", false, nullptr},
    {"..HEAD", nullptr, nullptr, false,
     "'..HEAD' wants a revision on each side of '..'"},
    {"HEAD...", nullptr, nullptr, false,
     "'HEAD...' wants a revision on each side of '...'"},
    {"-p", nullptr, nullptr, false,
     "'-p' starts with '-', which no revision does"},
    {"HEAD..--output=x", nullptr, nullptr, false,
     "'--output=x' starts with '-', which no revision does"},
};

TEST(GitDiffRangeTest, ValuesAsGitTakesThem) {
  for (const Case& c : kCases) {
    std::string from;
    std::string to;
    bool mergeBase = false;
    std::string error;
    const bool taken = git::ReadDiffRange(c.value, &from, &to, &mergeBase, &error);
    EXPECT_EQ(taken, c.error == nullptr) << c.value;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.value;
      continue;
    }
    EXPECT_EQ(from, c.from) << c.value;
    EXPECT_EQ(to, c.to) << c.value;
    EXPECT_EQ(mergeBase, c.mergeBase) << c.value;
  }
}

}  // namespace
