// The reader's side of counting a file: what happens to each piece of text
// that TakeBlock hands over, and counting a file without printing, for a
// worker thread whose messages the walk prints in their place.
#ifndef TALLIM_WALK_FILE_READER_H_
#define TALLIM_WALK_FILE_READER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "count/line_counts.h"

// Large reads keep the system-call count low; 256 KiB is where larger blocks
// stop paying on the trees we measure, and it keeps memory flat.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;

inline bool IsLineSpace(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Trims one piece (whitespace off its end, then off its start) and
// classifies what is left. Inline, so that it stays in TakeBlock's loop.
inline void CountPiece(const char* text, std::size_t length,
                       int& inBlockComment, LineCounts& counts) {
  while (length > 0 &&
         IsLineSpace(static_cast<unsigned char>(text[length - 1]))) {
    --length;
  }
  std::size_t first = 0;
  while (first < length &&
         IsLineSpace(static_cast<unsigned char>(text[first]))) {
    ++first;
  }
  ClassifyLine(std::string_view(text + first, length - first), inBlockComment,
               counts);
}

// Counts the lines of the file at `path` into `counts` as CountFileLines
// does, but leaves in `error` the text of the message it would print
// ("<reason>", to follow "<path>: "), or empty when there is none.
bool CountFileLinesQuietly(const std::string& path, LineCounts& counts,
                           std::string* error);

#endif  // TALLIM_WALK_FILE_READER_H_
