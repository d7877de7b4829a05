/*
 * Turns a line's kind into words, recovers that kind by comparing counters taken before and after
 * the line, and joins path, number, kind and text into one explain line.
 */
#include "count/explain.h"

#include <cstring>

const char* LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kCode:
      return "code";
    case LineKind::kComment:
      return "comment";
    case LineKind::kEmptyComment:
      return "empty comment";
    case LineKind::kEmpty:
      return "empty";
  }
  return "code";
}

// Code is what remains when none of the three other counters moved, so equal snapshots give code
// too. The snapshots must lie one line apart: if both the comment and the empty counter rose, the
// answer would be comment.
LineKind KindFromCounts(const LineCounts& before, const LineCounts& after) {
  if (after.commentLines != before.commentLines) return LineKind::kComment;
  if (after.emptyCommentLines != before.emptyCommentLines) {
    return LineKind::kEmptyComment;
  }
  if (after.emptyLines != before.emptyLines) return LineKind::kEmpty;
  return LineKind::kCode;
}

void AppendExplainLine(std::string& out, std::string_view path,
                       std::int64_t number, LineKind kind,
                       std::string_view text) {
  // The widest kind, "empty comment", is 13 bytes: padding to it lines up
  // the bars, so that the texts start in one column for a file's lines.
  constexpr std::size_t kKindWidth = 13;
  const char* name = LineKindName(kind);
  const std::size_t nameLength = std::strlen(name);
  out.append(path.data(), path.size());
  out += ':';
  out += std::to_string(number);
  out += ": ";
  out.append(name, nameLength);
  // "empty" gets 8 spaces and "empty comment" none. A name longer than 13 bytes would wrap this
  // unsigned subtraction, so kKindWidth must grow with the names.
  out.append(kKindWidth - nameLength, ' ');
  out += " | ";
  out.append(text.data(), text.size());
  out += '\n';
}

std::string FormatExplainLine(std::string_view path, std::int64_t number,
                              LineKind kind, std::string_view text) {
  std::string out;
  AppendExplainLine(out, path, number, kind, text);
  return out;
}
