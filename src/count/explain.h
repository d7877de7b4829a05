// The per-line explanation: each line a classifier received, with its
// number, its kind and its text, one to a line, in a form that grep and diff
// can take apart (`path:12: comment       | * text`).
#ifndef TALLIM_COUNT_EXPLAIN_H_
#define TALLIM_COUNT_EXPLAIN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "count/exact_lexer.h"
#include "count/line_counts.h"

// "code", "comment", "empty comment" or "empty".
const char* LineKindName(LineKind kind);

// The kind that one ClassifyLine (or CountPiece) call gave, from the
// counters before and after it: the one kind counter that went up.
LineKind KindFromCounts(const LineCounts& before, const LineCounts& after);

// Appends `<path>:<number>: <kind, padded to 13> | <text>` and a line feed
// to `out`. `number` is the piece's ordinal in its file, from 1, as the
// `lines` counter has it; `text` is the piece as read, untrimmed.
void AppendExplainLine(std::string& out, std::string_view path,
                       std::int64_t number, LineKind kind,
                       std::string_view text);

// The same, as a string of its own.
std::string FormatExplainLine(std::string_view path, std::int64_t number,
                              LineKind kind, std::string_view text);

// Where the explain lines go as a file is counted, each whole, in order:
// the report of --explain.
class ExplainLines {
 public:
  virtual ~ExplainLines() = default;
  virtual void Line(std::string_view line) = 0;
};

#endif  // TALLIM_COUNT_EXPLAIN_H_
