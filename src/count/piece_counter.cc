/*
 * Keeps a long line's scan in the counter between calls; only its last piece adds to the counts.
 */
#include "count/piece_counter.h"

void CountLongLinePiece(PieceCounter& counter, const char* text,
                        std::size_t length, bool endsLine,
                        LineCounts& counts) {
  if (!counter.inLine) {
    StartLinePieces(counter.line, counter.inBlockComment);
    counter.inLine = true;
  }
  AddLinePiece(counter.line, text, length);
  if (endsLine) {
    FinishLinePieces(counter.line, counter.inBlockComment, counts);
    // Left set, the next line would join this one.
    counter.inLine = false;
  }
}
