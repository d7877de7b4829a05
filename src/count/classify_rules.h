// The classifier written out rule by rule, byte by byte, exactly as the rules
// read. It is slow and plain on purpose: tests and the fuzzer hold the fast
// ClassifyLine to it.
#ifndef TALLIM_COUNT_CLASSIFY_RULES_H_
#define TALLIM_COUNT_CLASSIFY_RULES_H_

#include <string_view>

#include "count/line_counts.h"

void ClassifyLineByRules(std::string_view line, int& inBlockComment,
                         LineCounts& counts);

#endif  // TALLIM_COUNT_CLASSIFY_RULES_H_
