// The line counter that a file's pieces go to, chosen once per file: the
// default classifier, the exact lexer of the file's language, or either of
// them watched, so that each line is also shown (--explain) or its kind
// handed on (--diff). The reader hands it every piece and knows nothing of
// the rules; the counter knows nothing of files but the path it shows and
// the language the listing found.
#ifndef TALLIM_COUNT_LINE_COUNTER_H_
#define TALLIM_COUNT_LINE_COUNTER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "count/exact_lexer.h"
#include "count/explain.h"
#include "count/language.h"
#include "count/line_counts.h"
#include "count/piece_counter.h"

// How much of a line `--explain` shows: a longer line's text is cut there,
// so that memory stays flat whatever the file holds.
inline constexpr std::size_t kExplainTextBytes = 1024 * 1024;

// How a file's pieces are classified, and who sees each one.
struct CountMode {
  // Comments and literals found as the language's lexer finds them, for
  // the file's language; else the default classifier.
  bool exact = false;
  bool if0 = false;
  // When set, given each piece's explain line ("<path>:<n>: <kind> |
  // <text>\n"), in order.
  ExplainLines* explain = nullptr;
  // When set, called with the kind of each line, in order (what --diff
  // sorts the lines git says changed by).
  void (*lineKind)(void* context, LineKind kind) = nullptr;
  void* lineKindContext = nullptr;
  // Files whose first lines say they are generated are left out (by the
  // reader, before anything is counted); the markers given beside the fixed
  // ones, or null for none. The vector must outlive the count.
  bool skipGenerated = false;
  const std::vector<std::string>* generatedMarkers = nullptr;
};

// The exact lexer's rules for a file of `language`: C's for C, C#'s for C#,
// and C++'s for the rest, which are the right ones for a ".h" too (see
// LexLanguageForName).
constexpr LexLanguage LexLanguageOf(Language language) {
  return language == Language::kC        ? LexLanguage::kC
         : language == Language::kCSharp ? LexLanguage::kCSharp
                                         : LexLanguage::kCpp;
}

// The default classifier's end of a file: the last line, if it has no line
// feed.
inline void FinishLines(PieceCounter& counter, LineCounts& counts) {
  FinishPieceCounter(counter, counts);
}

// The exact lexer over the pieces of a file. The lexer takes every piece;
// a line is of the first kind in LineKind's order that any of its pieces
// has: code over comment text, comment text over an empty comment.
struct ExactCounter {
  ExactLexer lexer;
  LineKind lineKind = LineKind::kEmpty;  // of the pieces of the line so far
  bool inLine = false;  // pieces of a line not yet ended have come
  LineCounts pieceCounts;  // the lexer's own, a piece at a time: unused
};

inline void CountLinePiece(ExactCounter& counter, const char* text,
                           std::size_t length, bool endsLine,
                           LineCounts& counts) {
  const LineKind kind = LexBufferedPiece(counter.lexer, text, length,
                                         endsLine, counter.pieceCounts);
  if (endsLine && !counter.inLine) {
    CountLineKind(kind, counts);
    return;
  }
  counter.lineKind = counter.inLine ? std::min(counter.lineKind, kind) : kind;
  counter.inLine = !endsLine;
  if (endsLine) CountLineKind(counter.lineKind, counts);
}

inline void FinishLines(ExactCounter& counter, LineCounts& counts) {
  if (!counter.inLine) return;
  CountLineKind(counter.lineKind, counts);
  counter.inLine = false;
}

// Lines are taken many at a time by the default classifier alone, and only
// when no line is watched: the others take every piece.
template <typename Lines>
std::size_t CountWholeLines(Lines&, const char*, std::size_t, LineCounts&) {
  return 0;
}

// Who is told of each line of a file besides its counts, and the text of
// the line so far when it comes in several pieces.
struct LineWatcher {
  const CountMode* mode = nullptr;
  std::string_view path;  // as explain lines name the file
  bool inLine = false;    // pieces of a line not yet ended have come
  std::string lineText;   // theirs, cut at kExplainTextBytes
  std::string explainLine;  // the room each explain line is made in
};

// Tells the watcher's sinks of line `number`, of `kind`, whose text is
// `text`.
void TellLine(LineWatcher& watcher, LineKind kind, std::int64_t number,
              std::string_view text);

// Keeps the text of a piece of a line that goes on, for its explain line.
void KeepLineText(LineWatcher& watcher, const char* text, std::size_t length);

// A counter watched: each line is counted by `lines`, and the watcher is
// told its kind, which the counters that went up say.
template <typename Lines>
struct WatchedLines {
  Lines& lines;
  LineWatcher& watcher;
};

template <typename Lines>
void CountLinePiece(WatchedLines<Lines>& watched, const char* text,
                    std::size_t length, bool endsLine, LineCounts& counts) {
  LineWatcher& watcher = watched.watcher;
  const LineCounts before = counts;
  CountLinePiece(watched.lines, text, length, endsLine, counts);
  if (endsLine && !watcher.inLine) {
    TellLine(watcher, KindFromCounts(before, counts), counts.lines,
             std::string_view(text, length));
    return;
  }
  KeepLineText(watcher, text, length);
  if (!endsLine) return;
  watcher.inLine = false;
  TellLine(watcher, KindFromCounts(before, counts), counts.lines,
           watcher.lineText);
}

template <typename Lines>
void FinishLines(WatchedLines<Lines>& watched, LineCounts& counts) {
  const LineCounts before = counts;
  FinishLines(watched.lines, counts);
  if (!watched.watcher.inLine) return;
  watched.watcher.inLine = false;
  TellLine(watched.watcher, KindFromCounts(before, counts), counts.lines,
           watched.watcher.lineText);
}

// The counter of one file. StartLineCounter chooses it; WithLineCounter
// hands it over as the one type it is.
struct LineCounter {
  bool exact = false;    // the exact lexer, else the default classifier
  bool watched = false;  // with explain lines or the kind of each line
  PieceCounter classifier;
  ExactCounter lexer;
  LineWatcher watcher;
};

// Makes `counter` ready for a file of `language` at `path`, counted as
// `mode` says; `mode` must outlive the count.
void StartLineCounter(LineCounter& counter, const CountMode& mode,
                      Language language, std::string_view path);

// Calls `use` with the counter chosen, as its own type, so that the loop
// over the pieces is built once for each, and the default classifier's,
// which nearly every file takes, has its fast path inline. Returns what
// `use` returns.
template <typename Use>
auto WithLineCounter(LineCounter& counter, Use&& use) {
  if (counter.watched) {
    if (counter.exact) {
      WatchedLines<ExactCounter> lines{counter.lexer, counter.watcher};
      return use(lines);
    }
    WatchedLines<PieceCounter> lines{counter.classifier, counter.watcher};
    return use(lines);
  }
  if (counter.exact) return use(counter.lexer);
  return use(counter.classifier);
}

#endif  // TALLIM_COUNT_LINE_COUNTER_H_
