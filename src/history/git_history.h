// The history read from git: the log, trees and blobs through git's own
// plumbing (src/git/), started without a shell.
#ifndef TALLIM_HISTORY_GIT_HISTORY_H_
#define TALLIM_HISTORY_GIT_HISTORY_H_

#include <cstdint>
#include <string>

#include "history/history_run.h"

namespace git {
struct BlobReaders;
}

// Where the history is read, found before anything is written.
struct HistoryPlace {
  std::string repository;  // the name of the repository's top directory
  std::string prefix;      // the start directory from the top, '/'-ended
  std::int64_t commits = 0;  // in the range, along first parents
};

// Finds the repository that holds `directory` and how many commits `range`
// has. False with git's reason in `error` (not a repository, no git, a
// range git does not know).
bool FindHistory(const std::string& directory, const std::string& range,
                 HistoryPlace* place, std::string* error);

class GitHistorySource : public HistorySource {
 public:
  // Git is run in `directory`; at most `readers` cat-file processes count
  // blobs at once, each on a thread of its own.
  GitHistorySource(std::string directory, int readers);
  ~GitHistorySource() override;

  bool ReadLog(const std::vector<std::string>& arguments, TakeOutput take,
               void* context, std::string* error) override;
  bool ListTree(const std::string& commit, std::vector<RawChange>* files,
                std::string* error) override;
  bool CountBlobs(const std::vector<BlobToCount>& blobs, const CountMode& mode,
                  std::vector<BlobCounts>* counts,
                  std::string* error) override;

  // Ends the cat-file processes. False, with the reason, when one failed.
  bool Stop(std::string* error);

 private:
  std::string directory_;
  int threads_;
  git::BlobReaders* readers_ = nullptr;
};

#endif  // TALLIM_HISTORY_GIT_HISTORY_H_
