// The reader's side of counting a file: what happens to each piece of text
// that TakeBlock hands over, and counting a file without printing, for a
// worker thread whose messages the walk prints in their place.
#ifndef TALLIM_WALK_FILE_READER_H_
#define TALLIM_WALK_FILE_READER_H_

#include <cstddef>
#include <string>

#include "count/line_counts.h"
#include "walk/text_pieces.h"

// Large reads keep the system-call count low; 256 KiB is where larger blocks
// stop paying on the trees we measure, and it keeps memory flat.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;

// Trims one piece and classifies what is left. Inline, so that it stays in
// TakeBlock's loop.
inline void CountPiece(const char* text, std::size_t length,
                       int& inBlockComment, LineCounts& counts) {
  ClassifyLine(TrimPiece(text, length), inBlockComment, counts);
}

// Counts the lines of the file at `path` into `counts` as CountFileLines
// does, but leaves in `error` the text of the message it would print
// ("<reason>", to follow "<path>: "), or empty when there is none.
bool CountFileLinesQuietly(const std::string& path, LineCounts& counts,
                           std::string* error);

#endif  // TALLIM_WALK_FILE_READER_H_
