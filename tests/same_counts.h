// Comparison of two sets of line counters, for tests that run two ways of
// counting over the same lines and expect the same answer.
#ifndef TALLIM_TESTS_SAME_COUNTS_H_
#define TALLIM_TESTS_SAME_COUNTS_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "count/line_counts.h"

// Succeeds when every line counter agrees; otherwise names the first that
// differs, with both values. `files` is not a line counter and is left out.
inline testing::AssertionResult SameLineCounts(const LineCounts& a,
                                               const LineCounts& b) {
  struct Counter {
    const char* name;
    std::int64_t a;
    std::int64_t b;
  };
  const Counter counters[] = {
      {"lines", a.lines, b.lines},
      {"codeLines", a.codeLines, b.codeLines},
      {"commentLines", a.commentLines, b.commentLines},
      {"emptyLines", a.emptyLines, b.emptyLines},
      {"emptyCommentLines", a.emptyCommentLines, b.emptyCommentLines},
  };
  for (const Counter& c : counters) {
    if (c.a != c.b) {
      return testing::AssertionFailure()
             << c.name << " differ: " << c.a << " against " << c.b;
    }
  }
  return testing::AssertionSuccess();
}

#endif  // TALLIM_TESTS_SAME_COUNTS_H_
