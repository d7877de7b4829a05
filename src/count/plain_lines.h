// The default classifier over many whole lines at once. CountPiece looks at
// each line on its own: it finds the line's end, then loads the line again
// to classify it, and the branches between the two vary with every line.
// CountPlainLines instead marks, 64 bytes to a step, the line feeds, the
// '/' bytes and the content bytes, and learns for all the lines of a step at
// once, with one addition each, which lines hold a '/' and which content. A
// line with no '/' leaves the block-comment flag as it was: with content it
// is code, or comment text in a block comment, whatever else it holds; with
// AVX2, which knows every byte's kind, a line of only whitespace and
// decoration is empty, or an empty comment line. The rest go to
// ClassifyLine one by one: with AVX2 the lines with a '/', about one in ten
// on the kernel tree.
#ifndef TALLIM_COUNT_PLAIN_LINES_H_
#define TALLIM_COUNT_PLAIN_LINES_H_

#include <cstddef>

#include "count/line_counts.h"

// How far past its `size` bytes CountPlainLines reads: to the end of its
// last 64-byte step. The bytes there are ignored.
inline constexpr std::size_t kPlainLinesReadAhead = 64;

// How the marks are made: not at all (no lines are taken: the caller's
// piece by piece path counts them), sixteen bytes at a time with SSE2, or
// 32 with AVX2. A processor that has one has those before it.
enum class PlainLinesScan : unsigned char { kNone, kSse2, kAvx2 };

// The fastest the processor has: on x86, AVX2 or SSE2 where the processor
// says it has them; elsewhere kNone.
PlainLinesScan FastestPlainLinesScan();

// Counts the whole lines at the front of the `size` bytes at `text`, each
// ended by a line feed, with a carriage return right before it dropped, as
// ClassifyLine counts each trimmed, in the file whose block-comment flag is
// `inBlockComment`, and returns how many bytes they took, line feeds
// included: up to the end of the last whole line, however long the lines
// are; nothing with kNone. The bytes must hold no NUL and be readable
// kPlainLinesReadAhead bytes past `size`.
std::size_t CountPlainLines(PlainLinesScan scan, const char* text,
                            std::size_t size, int& inBlockComment,
                            LineCounts& counts);

#endif  // TALLIM_COUNT_PLAIN_LINES_H_
