// Reading a directory's own .gitignore as the walk lists it: its patterns
// added to the rules carried down from its parent, and a directory below
// the start that holds a repository of its own left out, as git lists
// nothing in it.
#ifndef TALLIM_SELECT_IGNORE_FILE_H_
#define TALLIM_SELECT_IGNORE_FILE_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"
#include "select/ignore_rules.h"

namespace selection {

// The directory being listed, as its ignore file sees it.
struct DirectoryBeingListed {
  const std::string& path;      // as printed
  const std::string& relative;  // below the start, "" for the start
  bool belowStart;
  platform::Directory* dir;  // open, for the .gitignore in it, or null
  // With no `dir`: a path that opens the directory, where the printed one
  // may not (null: the printed one).
  const std::string* openPath = nullptr;
  // What `dir` was opened on, and what the .gitignore is read through.
  platform::System* system = nullptr;
};

// Reads the .gitignore among `entries` (the directory's listing, `.git` and
// `.gitignore` kept in it), if there is one, through `directory.dir`, and
// makes `*rules` (its parent's on entry) its own. A `.git` entry is taken
// out of `entries`; below the start, a `.git` that holds a repository sets
// `*excluded` and empties `entries`. A .gitignore that cannot be read, or
// holds too many patterns, adds none and sets `*error`. Returns no error,
// or the error when short of descriptors: the caller tries again, since
// dropping the file would count what it leaves out.
platform::Error ApplyIgnoreFile(const DirectoryBeingListed& directory,
                                std::vector<platform::Entry>& entries,
                                std::shared_ptr<const DirectoryRules>* rules,
                                std::string* error, bool* excluded);

}  // namespace selection

#endif  // TALLIM_SELECT_IGNORE_FILE_H_
