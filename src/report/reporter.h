// What the walk finds, handed to whoever prints it. The walk calls one
// Reporter, from one thread, in the order the text report prints things:
// a directory's heading, its files, the end of its files, then its
// subdirectories (each a nested DirectoryEntered ... SubtreeEnded), then the
// end of its whole subtree. Errors arrive where the text report writes them
// to standard error. Each format (the text report, JSON, JSON Lines, CSV) is
// one Reporter; the walk knows none of them. No event carries a sum: the
// sums of directories, languages and the run are added up once, in
// report/totals.h, and each format reads them there.
#ifndef TALLIM_REPORT_REPORTER_H_
#define TALLIM_REPORT_REPORTER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "count/language.h"
#include "count/line_counts.h"

class ExplainLines;

struct DirectoryEvent {
  std::string_view path;      // as printed: the start directory as typed,
                              // then joined names
  std::string_view relative;  // below the start, '/' between parts; "" for
                              // the start directory itself
  int depth = 0;              // 0 for the start directory
};

struct FileEvent {
  std::string_view path;  // the full path, as printed in errors
  std::string_view name;  // the bare name
  Language language = Language::kC;
};

// What the run passed over that the user may have meant to count: files
// with C-family extensions not among those counted, and, without /subdir,
// sources in the subdirectories.
struct PassedOverNote {
  struct Extension {
    std::string extension;  // lower-case, without the full stop
    std::int64_t files = 0;
  };
  std::vector<Extension> extensions;  // in the language table's order
  std::int64_t files = 0;             // all of them
  std::string option;  // what counts them: "--ext=cc --header-ext=hh"
  // Without /subdir: the subdirectories hold sources, or else files of
  // `subdirectoryExtension` (one of the other extensions; "" for none).
  bool sourcesInSubdirectories = false;
  std::string subdirectoryExtension;
  std::string subdirectoryOption;  // what counts them: "/s --ext=cc"
};

class Reporter {
 public:
  virtual ~Reporter() = default;

  // A directory that could be listed, before any of its files.
  virtual void DirectoryEntered(const DirectoryEvent& directory) = 0;
  // A file counted to its end.
  virtual void FileCounted(const FileEvent& file, const LineCounts& counts) = 0;
  // A file left out on purpose (for example, one that says it is
  // generated), with a short reason. The text report prints nothing.
  virtual void FileSkipped(const FileEvent& file, std::string_view reason) = 0;
  // The directory's own files are all done.
  virtual void DirectoryFilesEnded(const DirectoryEvent& directory) = 0;
  // The directory and everything below it are done.
  virtual void DirectorySubtreeEnded(const DirectoryEvent& directory) = 0;
  // Something that could not be counted or entered: "<path>: <reason>".
  virtual void Error(std::string_view path, std::string_view reason) = 0;
  // What was passed over, just before the end of the run.
  virtual void PassedOver(const PassedOverNote& /*note*/) {}
  // The end of the run.
  virtual void RunEnded() = 0;
  // The walk has handed over a run of events. `waiting`: it is about to
  // wait for a worker, so what a terminal is to see should go out now;
  // otherwise it goes on with work of its own, and the output may wait a
  // moment for more (see FlushForTerminal).
  virtual void Pause(bool /*waiting*/) {}
  // A write has failed: the report is lost, and the walk is to stop. The
  // run then ends with the write error.
  virtual bool Failed() const = 0;
  // Where the count is to give every line's explanation, when the report
  // is made of them (--explain); null for every other report.
  virtual ExplainLines* ExplainSink() { return nullptr; }
};

#endif  // TALLIM_REPORT_REPORTER_H_
