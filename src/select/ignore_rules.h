// What the walk leaves out: the rules that hold in one directory, made from
// its parent's rules and its own `.gitignore`, and asked about each entry by
// its path relative to the start directory.
//
// Precedence, highest first, the first list with a matching pattern deciding
// (its last matching pattern: excluded, or re-included by a `!` pattern):
//   1. the command line, `--exclude` and `--exclude-from` in the order given,
//      anchored at the start directory (git's own command-line excludes rank
//      highest too; here the `--exclude-from` files rank with them, as what
//      the user typed, where git's ls-files ranks such files below the
//      `.gitignore` files);
//   2. with `--gitignore`, the `.gitignore` files, the deepest first, each
//      anchored at its own directory: those the walk meets, then those
//      between the start directory and the repository's top;
//   3. `$GIT_DIR/info/exclude`, then the global excludes file, both anchored
//      at the repository's top.
// Under `--gitignore` an entry named `.git` is always left out, as git never
// lists one.
//
// The walk does not enter an excluded directory, so nothing below it can be
// re-included: this is git's rule that a file cannot be re-included when a
// directory above it is excluded, and it needs no check of its own here.
//
// Rules are immutable and shared: a directory without a `.gitignore` simply
// uses its parent's object, so threads may ask the same rules at once.
//
// How the walk uses them:
//   - at the start, MakeWalkStartRules (git_repository.h), and nothing at
//     all is counted when it says the start directory is excluded;
//   - in each directory (with `--gitignore` only), MakeChildRules with the
//     bytes of its `.gitignore`, read once; then IsExcluded for each entry,
//     with the path from the start directory and whether the listing says it
//     is a directory, before anything is opened or entered;
//   - with `--gitignore`, a directory below the start directory whose
//     listing holds a `.git` is another repository: git lists none of its
//     files, so the walk leaves its entries out too.
// Git reads no `.gitignore` that is a link, and takes a link to a directory
// for a file; the walk decides what it follows, and the sets of files agree
// with git's for trees without links.
#ifndef TALLIM_SELECT_IGNORE_RULES_H_
#define TALLIM_SELECT_IGNORE_RULES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "select/ignore_patterns.h"

namespace selection {

// One list of patterns and where its base lies from the start directory.
struct RuleLevel {
  PatternList patterns;
  // The base below the start directory ("" for the start itself): paths
  // asked about begin with it and a `/`.
  std::string base;
  // Set for a base above the start directory: the start directory's path
  // from that base, put in front of the paths asked about.
  std::string startFromBase;
};

// What holds for the whole walk: the command line and the lists from above
// the start directory.
struct StartRules {
  PatternList commandLine;       // anchored at the start directory
  bool gitignore = false;        // `--gitignore`: `.git` is never entered
  bool ignoreCase = false;       // git's core.ignoreCase, for every list
  std::vector<RuleLevel> outer;  // in precedence order (see above)
};

struct DirectoryRules {
  std::shared_ptr<const StartRules> start;
  std::shared_ptr<const DirectoryRules> parent;  // the next shallower list
  RuleLevel level;  // this directory's `.gitignore`; empty at the start
};

// A list read from above the start directory: a `.gitignore` between the
// repository's top and the start directory, `info/exclude` or the global
// excludes file.
struct OuterList {
  std::string text;           // the file's bytes, unless `read`
  std::string sourceName;     // its path, for messages
  std::string startFromBase;  // the start directory's path from its base
  // Read as a stream already: its patterns (not indexed), in place of text.
  bool read = false;
  PatternList patterns = {};
};

// The rules of the start directory before its own `.gitignore`.
// `commandLine` must be indexed (IndexPatterns); `outer` is in precedence
// order, the deepest `.gitignore` first and the global excludes file last.
std::shared_ptr<const DirectoryRules> MakeStartRules(
    PatternList commandLine, bool gitignore,
    const std::vector<OuterList>& outer, bool ignoreCase = false);

// The rules inside the directory `dirRelative` (its path from the start
// directory, `/` between parts, "" for the start directory itself), whose
// `.gitignore` holds `gitignoreText` ("" when it has none or it could not be
// read: the walk says so and goes on). Without patterns of its own the
// directory shares its parent's rules, so this returns `parent` itself.
std::shared_ptr<const DirectoryRules> MakeChildRules(
    const std::shared_ptr<const DirectoryRules>& parent,
    std::string_view dirRelative, std::string_view gitignoreText,
    std::string_view sourceName);

// The same from patterns already read (ignoreCase set as the start
// directory's rules say; IndexPatterns not yet called), for a file read as
// a stream (PatternFeed).
std::shared_ptr<const DirectoryRules> MakeChildRulesOf(
    const std::shared_ptr<const DirectoryRules>& parent,
    std::string_view dirRelative, PatternList patterns);

// Whether a directory from the repository's top down to the start directory
// (the start directory included) is excluded by the lists above it, as git
// decides it from the top down. Git lists nothing in such a directory, so
// the walk should count nothing. `start` is what MakeStartRules made.
bool IsStartExcluded(const DirectoryRules& start);

// The pattern that decided, for messages and tests; `pattern` and `source`
// live as long as the rules asked.
struct Decision {
  bool excluded = false;
  const Pattern* pattern = nullptr;  // null: no pattern matched
  std::string_view source;           // the file (or "--exclude") it is from
};

// Whether the entry at `relativePath` (from the start directory, `/` between
// parts) is left out; `rules` are those of the directory that holds it.
Decision Decide(const DirectoryRules& rules, std::string_view relativePath,
                bool isDirectory);

inline bool IsExcluded(const DirectoryRules& rules,
                       std::string_view relativePath, bool isDirectory) {
  return Decide(rules, relativePath, isDirectory).excluded;
}

}  // namespace selection

#endif  // TALLIM_SELECT_IGNORE_RULES_H_
