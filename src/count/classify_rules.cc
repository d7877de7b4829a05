/*
 * Walks the bytes of a line once, tallying code and comment bytes that are not decoration, then
 * raises one kind's counter: code wins over comment, comment over empty comment. Only the block
 * comment state passes between calls, so lines must come in file order.
 */
#include "count/classify_rules.h"

#include <cstddef>

namespace {

bool IsDecoration(unsigned char c) {
  for (char d : kDecorationChars) {
    if (static_cast<unsigned char>(d) == c) return true;
  }
  return false;
}

}  // namespace

void ClassifyLineByRules(std::string_view line, int& inBlockComment,
                         LineCounts& counts) {
  ++counts.lines;
  const bool startState = inBlockComment != 0;
  bool block = startState;
  if (!line.empty()) {
    bool inString = false;
    bool lineComment = false;
    int codeChars = 0;
    int commentChars = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const unsigned char n =
          i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
      if (inString) {  // rule S
        if (c == '\\' && n == '"') {
          i += 2;
          continue;
        }
        if (c == '"') inString = false;
      } else {  // rule O
        if (c == '"') {
          inString = true;
        } else if (!lineComment && !block && c == '/') {
          if (n == '/') {
            lineComment = true;
            i += 2;
          } else if (n == '*') {
            block = true;
            i += 2;
          } else {
            i += 1;
          }
          continue;
        }
      }
      // rule E
      if (block && c == '*' && n == '/') {
        block = false;
        i += 2;
        continue;
      }
      if (!IsDecoration(c)) {
        if (lineComment || block) {
          ++commentChars;
        } else {
          ++codeChars;
        }
      }
      i += 1;
    }
    if (codeChars != 0) {
      ++counts.codeLines;
      inBlockComment = block;
      return;
    }
    if (commentChars != 0) {
      ++counts.commentLines;
      inBlockComment = block;
      return;
    }
    if (lineComment) {
      ++counts.emptyCommentLines;
      inBlockComment = block;
      return;
    }
  }
  if (block || startState) {
    ++counts.emptyCommentLines;
  } else {
    ++counts.emptyLines;
  }
  inBlockComment = block;
}
