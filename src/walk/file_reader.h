// The reader: a file's bytes, a block at a time, turned into the pieces of
// its lines (walk/text_pieces.h) and handed to the file's line counter
// (count/line_counter.h), chosen once per file. The reader knows no
// classification rules and prints nothing: what came of a read goes back to
// the caller as a value.
#ifndef TALLIM_WALK_FILE_READER_H_
#define TALLIM_WALK_FILE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "count/exact_lexer.h"
#include "count/language.h"
#include "count/line_counter.h"
#include "count/line_counts.h"
#include "count/piece_counter.h"
#include "platform/platform.h"
#include "walk/text_pieces.h"

// Large reads keep the system-call count low; 256 KiB is where larger blocks
// stop paying on the trees we measure, and it keeps memory flat.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;

static_assert(kPlainPieceReadAhead <= kPieceReadAhead,
              "the classifier's fast path reads past a piece's end");
static_assert(kPlainLinesReadAhead <= kPieceReadAhead,
              "the classifier's whole lines are read past their end");
static_assert(kLexReadAhead <= kPieceReadAhead,
              "the exact lexer reads past a piece's end");

// What came of reading a file.
struct ReadOutcome {
  enum Kind : unsigned char {
    kCounted,  // read to its end: every line is in the counts
    kSkipped,  // left out on purpose, unread: `reason` says why
    kFailed,   // a read failed: `reason` is the system's, and the counts
               // are to be ignored
  };
  Kind kind = kCounted;
  std::string reason;
};

// What the listing found of a file to count.
struct SourceFile {
  std::string_view path;  // as explain lines name it
  Language language = Language::kC;  // the one its name gave
};

// Counts the lines of the open regular file `file`, `size` bytes long when
// it was opened, into `counts` as `mode` says, and closes it.
ReadOutcome CountOpenFile(platform::FileHandle file, std::uint64_t size,
                          const SourceFile& source, const CountMode& mode,
                          LineCounts& counts);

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

// CountOpenFile over `stream`, which holds `size` bytes (0: read to its
// end).
ReadOutcome CountStream(const ByteStream& stream, std::uint64_t size,
                        const SourceFile& source, const CountMode& mode,
                        LineCounts& counts);

#endif  // TALLIM_WALK_FILE_READER_H_
