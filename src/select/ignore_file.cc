// Reading a directory's own .gitignore as the walk lists it.
#include "select/ignore_file.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/system.h"
#include "select/git_repository.h"
#include "select/ignore_patterns.h"

namespace selection {

platform::Error ApplyIgnoreFile(const DirectoryBeingListed& directory,
                                std::vector<platform::Entry>& entries,
                                std::shared_ptr<const DirectoryRules>* rules,
                                std::string* error, bool* excluded) {
  const platform::Entry* ignoreFile = nullptr;
  // Git never lists a `.git` itself, whatever it holds.
  const auto dotGit = std::find_if(
      entries.begin(), entries.end(),
      [](const platform::Entry& entry) { return entry.name == ".git"; });
  if (dotGit != entries.end()) {
    static const FileAccess kDisk = DiskAccess();
    if (directory.belowStart && HoldsRepository(directory.path, kDisk)) {
      *excluded = true;
      entries.clear();
      return platform::kNoError;
    }
    entries.erase(dotGit);
  }
  for (const platform::Entry& entry : entries) {
    // Git reads no .gitignore through a link.
    if (entry.name == ".gitignore" && !entry.isLink &&
        entry.type == platform::EntryType::kRegular) {
      ignoreFile = &entry;
    }
  }
  if (ignoreFile == nullptr) return platform::kNoError;
  std::string path;
  platform::JoinPath(directory.path, ".gitignore", &path);
  std::string openPath;
  if (directory.dir == nullptr && directory.openPath != nullptr) {
    platform::JoinPath(*directory.openPath, ".gitignore", &openPath);
  }
  PatternList patterns;
  patterns.ignoreCase = (*rules)->start->ignoreCase;
  // Read as a stream of lines: a huge file costs its patterns, not its size.
  PatternFeed feed = StartPatternFeed(&patterns, path);
  const platform::Error status = platform::ReadWholeFile(
      *directory.system, directory.dir, ".gitignore",
      openPath.empty() ? path : openPath,
      [&feed](std::string_view piece) { return FeedPatterns(&feed, piece); });
  // Short of descriptors, the ignore file waits for one as a source file
  // does: dropping it would count what it leaves out.
  if (status.kind == platform::ErrorKind::kShortOfHandles) return status;
  if (!status.failed()) EndPatternFeed(&feed);
  if (status.failed()) {
    *error = platform::ErrorText(status);
  } else if (feed.tooLarge) {
    *error = kTooManyPatterns;
  }
  if (status.failed() || feed.tooLarge) patterns = PatternList();
  *rules = MakeChildRulesOf(*rules, directory.relative, std::move(patterns));
  return platform::kNoError;
}

}  // namespace selection
