// Where git's ignore files for a walk are: the repository that holds the
// start directory, the `.gitignore` files between its top and the start
// directory, `info/exclude`, and the global excludes file git would read
// (`core.excludesFile` from git's config files, else
// `$XDG_CONFIG_HOME/git/ignore` or `~/.config/git/ignore`).
//
// Files are read through a FileAccess, so tests can hand in a tree of their
// own; DiskAccess reads the disk.
#ifndef TALLIM_SELECT_GIT_REPOSITORY_H_
#define TALLIM_SELECT_GIT_REPOSITORY_H_

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system.h"
#include "select/ignore_rules.h"

namespace selection {

// How git's files are reached: through a system (the disk, or a test's
// fake tree), with the path rules of the system the paths are written for.
// A file that is not there, or is no regular file, is passed over in
// silence, as git passes it over.
struct FileAccess {
  platform::System* system = &platform::DiskSystem();
  // Whether `\` separates path parts too (Windows).
  bool backslashSeparates = false;
  // The bytes that open a two-byte character, whose second byte may be a
  // `\` that separates nothing; nullptr for none.
  const std::array<bool, 256>* leadBytes = nullptr;
};

// The disk, with this system's path rules.
FileAccess DiskAccess();

// What git reads from its environment to find its config files.
struct GitEnvironment {
  std::string home;           // $HOME
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME
  std::string configGlobal;   // $GIT_CONFIG_GLOBAL: replaces the user's files
  std::string configSystem;   // $GIT_CONFIG_SYSTEM: replaces /etc/gitconfig
  bool hasConfigGlobal = false;
  bool hasConfigSystem = false;
  bool noSystem = false;  // $GIT_CONFIG_NOSYSTEM set
  // What tells git where its repository is, relative paths being taken from
  // the current directory, as git takes them.
  std::string gitDir;            // $GIT_DIR
  std::string workTree;          // $GIT_WORK_TREE
  std::string currentDirectory;  // absolute
  bool hasGitDir = false;
  bool hasWorkTree = false;
};

GitEnvironment EnvironmentOfProcess();

struct Repository {
  bool found = false;
  std::string top;        // the work tree's top directory
  std::string gitDir;     // `.git`, or where a `gitdir:` file points
  std::string commonDir;  // where `info/` and `config` are (differs for a
                          // `git worktree` checkout)
  // The start directory's path from the top, `/` between parts; "" when the
  // start directory is the top.
  std::string startFromTop;
};

// Whether `path` is a git directory as git tells one: a HEAD that names a
// ref under `refs/` ("ref: refs/...") or holds an object id in hex, and
// `objects/` and `refs/` directories (in the directory `commondir` names,
// where there is one). An empty `.git`, or one with a HEAD of anything else,
// is no repository to git.
bool IsGitDirectory(const std::string& path, const FileAccess& access);

// Whether `directory` holds a repository of its own, as git decides when it
// lists a work tree: its `.git` is a git directory, or a file whose
// "gitdir: " line names one. A `.git` file that cannot be read is taken for
// one, as git errs on that side too.
bool HoldsRepository(const std::string& directory, const FileAccess& access);

// Walks up from `startDirectory` (absolute) to the first directory that holds
// a repository (HoldsRepository). The environment is not read.
Repository FindRepository(const std::string& startDirectory,
                          const FileAccess& access);

// The repository as git finds it from the environment: $GIT_DIR, where it
// is set, is the git directory, else it is found walking up as above. The
// work tree is then $GIT_WORK_TREE, else the git directory's core.worktree
// (taken from the git directory), else, under $GIT_DIR, the current
// directory, else the directory that holds the `.git`. A start directory
// outside that work tree has no repository ($GIT_CEILING_DIRECTORIES is not
// read).
Repository FindRepository(const std::string& startDirectory,
                          const GitEnvironment& environment,
                          const FileAccess& access);

// The value of core.excludesFile from git's config files in git's order
// (system, the user's XDG file, ~/.gitconfig, the repository's), the last
// one winning, with `[include] path` followed, and `[includeIf] path` where
// its condition holds for the repository's git directory; "~/" is expanded and a
// relative path taken from the top, as git does. Else the XDG default. ""
// when there is none (an empty value turns it off, as in git).
std::string GlobalExcludesFile(const Repository& repository,
                               const GitEnvironment& environment,
                               const FileAccess& access);

// A list of patterns that could not be read, or not kept: its path and why,
// as the report tells it.
struct ListError {
  std::string path;
  std::string reason;
};

// The lists above the start directory in precedence order: the `.gitignore`
// of each directory from the start directory's parent up to the top, then
// `info/exclude`, then the global excludes file. Files that are not there are
// left out; any other failure to read one is put in `errors` and the rest
// go on.
std::vector<OuterList> ReadOuterLists(const Repository& repository,
                                      const GitEnvironment& environment,
                                      const FileAccess& access,
                                      std::vector<ListError>* errors);

// All the walk needs at its start, in one call: the command-line patterns
// (built with AddPattern and AddPatternText, in the order given) and, with
// `gitignore`, the lists above `startDirectory` (absolute) of the repository
// that holds it. Returns the start directory's rules, before its own
// `.gitignore`, which the walk reads as it reads every directory's. Sets
// `*startExcluded` when git would list nothing below the start directory
// (see IsStartExcluded). Files that could not be read go to `errors`.
// With `gitignore`, core.ignoreCase applies to every list, the command line's
// too, as git applies it (on by default where git made the repository on a
// file system that ignores case, as on Windows and macOS).
std::shared_ptr<const DirectoryRules> MakeWalkStartRules(
    const std::string& startDirectory, PatternList commandLine, bool gitignore,
    const GitEnvironment& environment, const FileAccess& access,
    std::vector<ListError>* errors, bool* startExcluded);

// What the ignore rules take from git's config.
struct GitSettings {
  std::string excludesFile;      // core.excludesFile
  bool hasExcludesFile = false;  // set, even to ""
  bool ignoreCase = false;       // core.ignoreCase
  std::string workTree;          // core.worktree, as written
  bool hasWorkTree = false;
};

// All git's config files in git's order, as GlobalExcludesFile describes;
// `excludesFile` comes back resolved, the default applied.
GitSettings ReadGitSettings(const Repository& repository,
                            const GitEnvironment& environment,
                            const FileAccess& access);

// The settings one config file's text makes, over those of the files read
// before it. Includes are handed to `include` (their path as written) so the
// caller can read them in place.
// `[includeIf "<condition>"] path` goes to `includeIf` (the condition and
// the path as written), when it is given.
void ScanGitConfig(
    const std::string& text, GitSettings* settings,
    const std::function<void(const std::string&)>& include,
    const std::function<void(const std::string&, const std::string&)>&
        includeIf = nullptr);

// Whether the condition of an `[includeIf]` holds for the git directory
// `gitDir`, as git decides it: "gitdir:" or, ASCII case ignored,
// "gitdir/i:" and a glob matched against the whole path (`~/` the home,
// `./` the directory of the config file that holds it, `**/` before any
// other relative glob, `**` after a trailing `/`). Other conditions
// (onbranch:, hasconfig:) do not hold here.
bool IncludeIfHolds(const std::string& condition, const std::string& gitDir,
                    const std::string& configDirectory,
                    const GitEnvironment& environment);

}  // namespace selection

#endif  // TALLIM_SELECT_GIT_REPOSITORY_H_
