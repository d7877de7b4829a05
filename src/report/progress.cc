/*
 * Keeps one status line on a terminal, rewritten in place with carriage returns; StartProgress
 * settles once, through a null stream, whether the other two functions do anything.
 */
#include "report/progress.h"

#include <string>

void StartProgress(Progress* progress, std::FILE* stream, bool terminal,
                   std::int64_t total) {
  *progress = Progress();
  progress->stream = terminal ? stream : nullptr;
  progress->total = total;
}

void StepProgress(Progress& progress, std::int64_t done,
                  std::chrono::steady_clock::time_point now) {
  if (progress.stream == nullptr) return;
  // The first step passes because nothing is drawn yet, and a step at or past the total passes
  // however soon it comes.
  if (progress.drawn && done < progress.total &&
      now - progress.last < std::chrono::milliseconds(100)) {
    return;
  }
  progress.last = now;
  progress.drawn = true;
  const std::string line = "History: " + std::to_string(done) + " of " +
                           std::to_string(progress.total) + " commits";
  std::string text = "\r" + line;
  // What is left of a longer line is blanked.
  const int width = static_cast<int>(line.size());
  // Going from "10 of 10" (25 characters) to "9 of 10" (24) appends one space, then the line again
  // so the cursor ends right after it.
  if (width < progress.width) {
    text.append(static_cast<std::size_t>(progress.width - width), ' ');
    text += "\r" + line;
  }
  progress.width = width;
  std::fputs(text.c_str(), progress.stream);
  std::fflush(progress.stream);
}

void EndProgress(Progress& progress) {
  if (progress.stream == nullptr || !progress.drawn) return;
  const std::string blank =
      "\r" + std::string(static_cast<std::size_t>(progress.width), ' ') + "\r";
  std::fputs(blank.c_str(), progress.stream);
  std::fflush(progress.stream);
  // A second call then writes nothing.
  progress.drawn = false;
}
