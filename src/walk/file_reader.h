// The reader's side of counting a file: what happens to each piece of text
// that TakeBlock hands over, and counting an open file. The reader prints
// nothing: its errors go back to the caller as values.
#ifndef TALLIM_WALK_FILE_READER_H_
#define TALLIM_WALK_FILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "count/exact_lexer.h"
#include "count/line_counts.h"
#include "count/piece_counter.h"
#include "platform/platform.h"
#include "walk/text_pieces.h"

// Large reads keep the system-call count low; 256 KiB is where larger blocks
// stop paying on the trees we measure, and it keeps memory flat.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;

static_assert(kPlainPieceReadAhead <= kPieceReadAhead,
              "the classifier's fast path reads past a piece's end");

// How much of a line `--explain` shows: a longer line's text is cut there,
// so that memory stays flat whatever the file holds.
inline constexpr std::size_t kExplainTextBytes = 1024 * 1024;

// How a file's pieces are classified, and who sees each one.
struct CountMode {
  // Comments and literals found as the language's lexer finds them, for
  // the language of `name`; else the default classifier.
  bool exact = false;
  bool if0 = false;
  // When set, called with each piece's explain line ("<path>:<n>: <kind> |
  // <text>\n"), in order.
  void (*explain)(void* context, const std::string& line) = nullptr;
  void* explainContext = nullptr;
  // When set, called with the kind of each line, in order (what --diff
  // sorts the lines git says changed by).
  void (*lineKind)(void* context, LineKind kind) = nullptr;
  void* lineKindContext = nullptr;
  // Files whose first lines say they are generated are left out; the
  // markers given beside the fixed ones, or null for none. The vector must
  // outlive the count.
  bool skipGenerated = false;
  const std::vector<std::string>* generatedMarkers = nullptr;
};

// Counts the lines of the open regular file `file`, `size` bytes long when
// it was opened, into `counts`, and closes it. True when it was read to its
// end; false when a read failed, with the reason in `error`, or when the
// file was left out, with the reason in `skipped`. `path` and `name` are the
// file's, for the exact lexer's language and explain lines.
bool CountOpenFile(platform::FileHandle file, std::uint64_t size,
                   const CountMode& mode, const std::string& path,
                   const std::string& name, LineCounts& counts,
                   std::string* error, std::string* skipped);

// Bytes to count that come from elsewhere than an open file: a blob that
// git writes down a pipe. `read` returns how many bytes it put in `buffer`
// (at most `size`), 0 at the end, or -1 with `error` set; `close` is called
// once, whether or not everything was read.
struct ByteStream {
  std::ptrdiff_t (*read)(void* context, char* buffer, std::size_t size,
                         std::string* error);
  void (*close)(void* context);
  void* context;
};

// CountOpenFile over `file`, which holds `size` bytes (0: read to its end).
bool CountStream(const ByteStream& file, std::uint64_t size,
                 const CountMode& mode, const std::string& path,
                 const std::string& name, LineCounts& counts,
                 std::string* error, std::string* skipped);

#endif  // TALLIM_WALK_FILE_READER_H_
