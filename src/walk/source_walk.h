// The source walk: which files are sources, counting one file, and walking a
// directory (and, on request, every directory below it). The walk finds
// what to count, in order, and hands each thing it finds to a Reporter; it
// prints nothing itself.
#ifndef TALLIM_WALK_SOURCE_WALK_H_
#define TALLIM_WALK_SOURCE_WALK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "count/line_counts.h"
#include "platform/platform.h"
#include "walk/file_reader.h"
#include "walk/languages.h"

class Reporter;
namespace platform {
class System;
}
namespace selection {
struct DirectoryRules;
}

// Option bits, set from the command line.
enum : int {
  OPT_VERBOSE = 1,   // a summary block per file, a file count per directory
  OPT_NOHEADER = 2,  // header files are not counted
  OPT_SUBDIR = 4,    // descend into subdirectories
};

// The directories a run has walked, kept from one path named to the next so
// that a directory reached again is not counted again.
struct WalkedDirectories;
std::shared_ptr<WalkedDirectories> NewWalkedDirectories();

// The files the walks passed over whose extension is a noted row of
// kOtherExtensions (not a header's under OPT_NOHEADER), per row, in the
// directories entered and the lists counted, ignore rules applied.
// What the directories below a start hold, for the word that /subdir would
// count more.
struct BelowStart {
  bool sources = false;  // a source under the settings
  // Else the row of kOtherExtensions of the first noted file met, or -1.
  int otherRow = -1;
};

struct PassedOver {
  std::array<std::int64_t, kOtherExtensionCount> files{};
  // Set by ProcessTree without OPT_SUBDIR (a walk's is LookBelowStart's).
  BelowStart below;
};

// What a run enters and counts, beyond the option bits.
struct WalkSettings {
  int options = 0;
  // Links are followed, to files and to directories, unless this is false.
  bool followLinks = true;
  // A list's files are reported in the list's order as they are counted,
  // each run of names in one directory as that directory, rather than in
  // the walk's order once the whole list is read.
  bool asListed = false;
  // With OPT_SUBDIR, how many levels below the start directory are entered;
  // negative for no limit.
  int maxDepth = -1;
  // At most this many worker threads; negative for one per usable
  // processor. 0 counts everything on the calling thread.
  int workers = -1;
  // More extensions counted as sources, and as headers (which OPT_NOHEADER
  // leaves out), lower-case and without the full stop.
  std::vector<std::string> extensions;
  std::vector<std::string> headerExtensions;
  // How files are classified; with explain lines, every file is counted on
  // the calling thread, in order, so that they stream out as they come.
  CountMode count;
  // What is left out: the start directory's rules (command-line patterns
  // and the lists above it), or null for none; with `gitignore`, each
  // directory's own .gitignore is added as it is listed, and directories
  // holding a repository of their own are not entered.
  std::shared_ptr<const selection::DirectoryRules> rules;
  bool gitignore = false;
  // Shared by every walk of the run; null: each walk knows only itself.
  std::shared_ptr<WalkedDirectories> walked;
  // The report's own files, the one being written and the one it is to
  // replace, known by identity whatever name the walk meets them under:
  // never counted, so that a report written into the tree it counts says
  // the same each run. Not `known` for none.
  platform::FileId reportFile;
  platform::FileId oldReport;
  // Added to by the walking thread as it goes; null: not counted.
  PassedOver* passedOver = nullptr;
  // How many steps (headings, files, messages) may wait to be reported, a
  // power of two; 0 for the walk's own choice. A test lowers it to see
  // the ring wrap.
  std::size_t ringSteps = 0;
  // What the walk asks for directories and files; null: the disk.
  platform::System* system = nullptr;
};

// Whether `name` is a source file under `settings`, and its language.
bool IsSourceFileWith(const char* name, const WalkSettings& settings,
                      Language* language);

// Whether the bare file name `name` is a source file to count.
bool IsSourceFile(const char* name, int options);

// Counts the lines of the file at `path` into `counts`, which the caller has
// zeroed. True when the file was read to its end; false when it cannot be
// opened or a read fails, and `counts` is then to be ignored. Prints
// nothing; `error`, when given, gets the reason worth reporting, if any.
bool CountFileLines(const std::string& path, LineCounts& counts,
                    std::string* error = nullptr);

// Walks the directory shown as `path` and reached by opening `openPath`
// (the same, or "." for the current directory), handing everything it
// finds to `reporter`, in order (the reporter adds up what it is told).
// The caller ends the report with reporter.RunEnded().
void ProcessPath(const std::string& path, const std::string& openPath,
                 const WalkSettings& settings, Reporter& reporter);

// Where the names of a list come from, one at a time as they are read:
// sets `name` to the next one and returns true, or returns false at the
// end of the list.
using NextListedName = bool (*)(void* context, std::string* name);

// Counts exactly the files named by `next` that are sources under
// `settings`, each opened by its path and counted as soon as its name is
// read. They are reported as the walk from the current directory would
// report them, grouped into their directories in the walk's order, once
// the list has ended (each name kept once, with its count, until then);
// with `asListed`, in the list's order as they are counted, each run of
// names in one directory as that directory. Every named source that
// cannot be counted is reported. With `followLinks` false, a name that is
// a link is left out, as the walk leaves links out. Returns how many named
// sources were not counted.
std::int64_t ProcessFileList(NextListedName next, void* context,
                             const WalkSettings& settings, Reporter& reporter);

// The same for the names in `files`.
std::int64_t ProcessFileList(const std::vector<std::string>& files,
                             const WalkSettings& settings, Reporter& reporter);

// One entry of a stored tree (a revision's), below the start directory:
// its path there, '/' between the parts, and the id its bytes are asked
// for by. Directories are implied by the paths; a submodule is a directory
// of its own with nothing in it, as a checkout leaves it.
enum class TreeItemKind { kFile, kLink, kSubmodule };

struct TreeItem {
  std::string path;
  std::string id;
  TreeItemKind kind = TreeItemKind::kFile;
};

// Where a stored tree's files are read from, by several workers at once.
// `open` sets `stream` to the bytes of `id` and `size` to how many there
// are; false with `error` set when they cannot be had.
struct BlobSource {
  bool (*open)(void* context, const std::string& id, ByteStream* stream,
               std::uint64_t* size, std::string* error);
  void* context;
};

// Counts the stored tree `items` as ProcessPath counts the same tree
// checked out at `path`, with `settings` (links are never followed: a link
// is not counted, nor is anything in a submodule). Returns how many
// sources could not be read.
std::int64_t ProcessTree(const std::string& path,
                         const std::vector<TreeItem>& items,
                         const BlobSource& blobs, const WalkSettings& settings,
                         Reporter& reporter);

// Looks below `path` (opened as `openPath`), level by level through at
// most `limit` listings, the start's ignore rules applied, for a source
// under `settings`. The start's own files are not looked at.
BelowStart LookBelowStart(const std::string& path, const std::string& openPath,
                          const WalkSettings& settings, int limit);

#endif  // TALLIM_WALK_SOURCE_WALK_H_
