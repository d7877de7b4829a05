// What changed between two revisions, line kind by line kind: git says
// which lines (git diff --raw -z and git diff -U0, renames found as -M
// finds them), and the reader says the kind of each line, over each whole
// file, so that a line inside a block comment is a comment line even where
// the hunk does not show the opener.
#ifndef TALLIM_GIT_DIFF_H_
#define TALLIM_GIT_DIFF_H_

#include <string>

#include "report/change_report.h"
#include "walk/source_walk.h"

namespace git {

// Splits --diff's value: "A..B", "A...B" (from where B left A), or "A"
// (A against the work tree, as `git diff A` takes it). False with `error`
// set for an empty side or one that starts with '-'.
bool ReadDiffRange(const std::string& value, std::string* from,
                   std::string* to, bool* mergeBase, std::string* error);

// Fills `report` with the changes in the repository that holds
// `directory`, below it, of the files that are sources under `settings`
// (their names; the count mode for the kinds). `shown` is the directory as
// reports show it. False with `error` set to the one line to report:
// `fatal` true when git could not be asked at all (a revision it does not
// know, no repository), false when a git process failed part way.
bool DiffRevisions(const std::string& directory, const std::string& shown,
                   const std::string& value, const WalkSettings& settings,
                   ChangeReport* report, std::string* error, bool* fatal);

}  // namespace git

#endif  // TALLIM_GIT_DIFF_H_
