// Reading the first-parent history as git writes it: for each commit, its
// id, committer date and first parent, and the files its diff against that
// parent changes, from the output of `git log` with the arguments
// RawLogArguments gives (--raw -z: NUL-ended fields, no quoting, so that
// any name comes through as its bytes). The reader takes the output in
// pieces of any size, as they come from the pipe, and hands over each
// commit once the next one begins (or the output ends).
#ifndef TALLIM_HISTORY_RAW_LOG_H_
#define TALLIM_HISTORY_RAW_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of git's raw diff: a file whose blob or mode changed. A side
// that is not there (an added file's old side, a deleted file's new one)
// has mode 0 and an id of zeros.
struct RawChange {
  unsigned oldMode = 0;  // git's modes, read as octal: 0100644, 0120000...
  unsigned newMode = 0;
  std::string oldBlob;  // hex
  std::string newBlob;
  std::string path;  // from the repository's top, '/' between parts
};

struct LogCommit {
  std::string id;  // hex
  std::int64_t time = 0;  // committer date, seconds since 1970
  std::string firstParent;  // "" for a commit without a parent
  std::vector<RawChange> changes;
};

// The arguments after "git" that list `range` (one range as rev-list takes
// it, never starting with "-") oldest first along first parents, each
// commit's diff against its first parent (the whole tree for a root, the
// first parent's diff for a merge) as raw lines, renames as a deletion and
// an addition, with nothing the user's configuration could add or change.
std::vector<std::string> RawLogArguments(const std::string& range);

struct RawLogReader {
  std::string field;  // the field being read, until its NUL
  bool inCommit = false;
  LogCommit commit;
  // After a raw line's modes and ids: its path comes next.
  bool pathNext = false;
  RawChange change;
  std::string error;  // set once the output is not what git writes
};

// Reads `bytes`, calling `done(commit, context)` for each commit complete.
// False, with `reader.error` set, on output that is not git's.
using CommitDone = void (*)(LogCommit& commit, void* context);
bool ReadRawLog(RawLogReader& reader, std::string_view bytes, CommitDone done,
                void* context);

// The output has ended: hands over the last commit. False when it ended in
// the middle of one.
bool EndRawLog(RawLogReader& reader, CommitDone done, void* context);

// Whether a git mode is a regular file's (not a link, a submodule or
// nothing).
inline bool IsRegularFileMode(unsigned mode) {
  return (mode & 0170000u) == 0100000u;
}

#endif  // TALLIM_HISTORY_RAW_LOG_H_
