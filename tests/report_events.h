// A walk in miniature for the reporter tests: a tree written down as its
// directories in heading order, fed to a Reporter as the walk feeds it.
// Nothing is added up here: the reporter's totals do that, as in a run.
#ifndef TALLIM_TESTS_REPORT_EVENTS_H_
#define TALLIM_TESTS_REPORT_EVENTS_H_

#include <string>
#include <utility>
#include <vector>

#include "count/language.h"
#include "count/line_counts.h"
#include "report/reporter.h"

struct FakeFile {
  std::string name;
  Language language = Language::kC;
  LineCounts counts;    // `files` is ignored
  std::string skipped;  // set: left out with this reason
  std::string error;    // set: reported with this reason, not counted
};

struct FakeDirectory {
  std::string path;
  int depth = 0;
  std::vector<FakeFile> files;
};

inline LineCounts Counts(std::int64_t lines, std::int64_t code,
                         std::int64_t empty, std::int64_t comment,
                         std::int64_t emptyComment) {
  LineCounts counts;
  counts.lines = lines;
  counts.codeLines = code;
  counts.emptyLines = empty;
  counts.commentLines = comment;
  counts.emptyCommentLines = emptyComment;
  return counts;
}

// A directory whose subtree is not done yet.
struct OpenFakeDirectory {
  int depth;
  DirectoryEvent event;
};

inline void FeedTree(const std::vector<FakeDirectory>& tree,
                     Reporter& reporter) {
  std::vector<OpenFakeDirectory> open;
  auto close = [&]() {
    reporter.DirectorySubtreeEnded(open.back().event);
    open.pop_back();
  };
  for (const FakeDirectory& directory : tree) {
    while (!open.empty() && open.back().depth >= directory.depth) {
      close();
    }
    const std::string& path = directory.path;
    const std::size_t start = open.empty() ? 0 : tree.front().path.size() + 1;
    DirectoryEvent event{path,
                         start < path.size()
                             ? std::string_view(path).substr(start)
                             : std::string_view(),
                         directory.depth};
    reporter.DirectoryEntered(event);
    for (const FakeFile& file : directory.files) {
      const std::string filePath = path + "/" + file.name;
      const FileEvent fileEvent{filePath, file.name, file.language};
      if (!file.error.empty()) {
        reporter.Error(filePath, file.error);
      } else if (!file.skipped.empty()) {
        reporter.FileSkipped(fileEvent, file.skipped);
      } else {
        reporter.FileCounted(fileEvent, file.counts);
      }
    }
    reporter.DirectoryFilesEnded(event);
    open.push_back(OpenFakeDirectory{directory.depth, event});
  }
  while (!open.empty()) close();
  reporter.RunEnded();
}

#endif  // TALLIM_TESTS_REPORT_EVENTS_H_
