// A revision's tree, read through git's plumbing without a checkout: what
// is in it below a directory (git ls-tree), and the bytes of its files
// (git cat-file --batch, several at once).
#ifndef TALLIM_GIT_REVISION_H_
#define TALLIM_GIT_REVISION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "walk/source_walk.h"

namespace git {

// Finds the commit `revision` names in the repository that holds
// `directory` and lists the part of its tree below `directory`, as a
// checkout of it would hold that part, into `items` (in git's order).
// False with `error` set to the one line to report (git's own reason where
// git gave one).
bool ListRevisionTree(const std::string& directory, const std::string& revision,
                      std::vector<TreeItem>* items, std::string* error);

// The commit `revision` names in the repository that holds `directory`,
// as an object id. False with `error` set (git's reason where it gave one).
bool ResolveCommit(const std::string& directory, const std::string& revision,
                   std::string* commit, std::string* error);

// Whether `revision` is written as git would take an option.
bool LooksLikeOption(const std::string& revision);

// `git cat-file --batch` processes, started as they are needed, at most
// `limit` of them; each file is read by one of them, and several files at
// once by several.
struct BlobReaders;

BlobReaders* StartBlobReaders(const std::string& directory, int limit);

// The source ProcessTree reads through.
BlobSource BlobSourceOf(BlobReaders* readers);

// Ends every process and frees `readers`. False, with `error` set, when one
// of them ended on its own or failed: what it read may be short.
bool StopBlobReaders(BlobReaders* readers, std::string* error);

}  // namespace git

#endif  // TALLIM_GIT_REVISION_H_
