// How far a long run has got, on a terminal: one line on standard error,
// "History: <done> of <total> commits", written over in place and blanked
// at the end. Redirected, nothing is written: a log or a pipe gets the
// report alone.
#ifndef TALLIM_REPORT_PROGRESS_H_
#define TALLIM_REPORT_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>

struct Progress {
  std::FILE* stream = nullptr;  // null: nothing is shown
  std::int64_t total = 0;
  std::chrono::steady_clock::time_point last{};
  bool drawn = false;
  int width = 0;  // of the line on the screen
};

// Starts showing progress on `stream` (standard error) when it is a
// terminal; otherwise the steps do nothing.
void StartProgress(Progress* progress, std::FILE* stream, bool terminal,
                   std::int64_t total);

// `done` of the total are done. The line is written again at most every
// 100 ms, and always for the last: a history of thousands of commits must
// not cost a write to the terminal for each.
void StepProgress(Progress& progress, std::int64_t done,
                  std::chrono::steady_clock::time_point now);

// Blanks the line, so that what comes next starts on a clean one.
void EndProgress(Progress& progress);

#endif  // TALLIM_REPORT_PROGRESS_H_
