// The file list as a source: the names of a list (or of the command line)
// put into the directories they name, each directory reported as the walk
// reports one, and their files counted by the same ring and workers.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"
#include "select/generated_files.h"
#include "walk/count_step.h"
#include "walk/directory_listing.h"
#include "walk/pipeline.h"
#include "walk/source_files.h"
#include "walk/source_walk.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// What counting a listed file gave: kept from its count, while the list is
// still read, until the report reaches its directory. The messages are
// rare, so a file without one keeps no room for them.
struct ListedSaid {
  std::string error;
  std::string skipped;
};

// A source named in a list, and how many times: each name is kept once,
// so that a list that names one file over and over (an endless one, too)
// takes no more memory; and its count, once it is `known`.
struct ListedFile {
  std::string name;
  Language language = Language::kC;
  bool known = false;
  bool counted = false;
  bool shared = false;
  std::uint64_t times = 1;
  LineCounts counts;
  platform::FileId fileId;
  std::unique_ptr<ListedSaid> said;
};

// A list's files grouped into the directories their names give. Each file
// has a place of its own, which does not move while the list is read: a
// worker writes its count there meanwhile, and `byName` looks its name up
// there.
struct ListedDirectory {
  std::string name;
  std::vector<std::unique_ptr<ListedFile>> files;
  std::unordered_map<std::string_view, ListedFile*> byName;
  std::vector<std::unique_ptr<ListedDirectory>> directories;
};

ListedDirectory* ListedChild(ListedDirectory& parent, const std::string& name) {
  for (std::size_t i = parent.directories.size(); i-- > 0;) {
    if (parent.directories[i]->name == name) return parent.directories[i].get();
  }
  parent.directories.push_back(std::make_unique<ListedDirectory>());
  parent.directories.back()->name = name;
  return parent.directories.back().get();
}

// Splits a listed name into where it starts ("" for a relative name, else
// the root: "/", a drive) and its parts, the bare name last; "." parts and
// doubled separators are dropped.
std::string SplitListedName(const std::string& file,
                            std::vector<std::string>* parts) {
  parts->clear();
  std::string rest = file;
  for (;;) {
    const std::string_view base = platform::BaseName(rest);
    if (base.empty()) break;
    if (base != ".") parts->emplace_back(base);
    rest.resize(rest.size() - base.size());
    if (rest.empty()) break;
    const std::string trimmed = platform::TrimSeparator(rest);
    if (trimmed == rest) break;
    rest = trimmed;
  }
  std::reverse(parts->begin(), parts->end());
  return rest;
}

// The paths the report prints for the directory of a listed name (its
// parts but the last, below `root`) and for the name itself, as a listed
// directory's are made below: "." for the top of a relative list, then
// the parts joined, the first alone. Returns 0, or the error of the first
// join that failed (its path then whole, for the message).
int ListedPaths(const std::string& root, const std::vector<std::string>& parts,
                std::string* directory, std::string* file) {
  const bool relativeRoot = root.empty();
  *directory = relativeRoot ? std::string(".") : root;
  std::string joined;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i == 0 && relativeRoot) {
      *directory = parts[0];
      continue;
    }
    const int error = platform::JoinPath(*directory, parts[i], &joined);
    directory->swap(joined);
    if (error != 0) {
      *file = *directory;
      return error;
    }
  }
  if (parts.size() == 1 && relativeRoot) {
    *file = parts[0];
    return 0;
  }
  return platform::JoinPath(*directory, parts.back(), file);
}

// The parts of the directory of a listed name, '/' between them.
std::string ListedRelative(const std::vector<std::string>& parts) {
  std::string relative;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i != 0) relative += '/';
    relative += parts[i];
  }
  return relative;
}

// Sets `step`, a file's, as the count kept for `listed` left it.
void TakeKept(const ListedFile& listed, Step& step) {
  step.counted = listed.counted;
  step.counts = listed.counts;
  step.fileId = listed.fileId;
  step.shared = listed.shared;
  if (listed.said != nullptr) {
    step.error = listed.said->error;
    step.skipped = listed.said->skipped;
  }
  step.done.store(true, std::memory_order_relaxed);
}

// A listed directory as EnterNode reports a walked one: its heading, its
// sources in the listing's order, then each subdirectory in turn, so that
// a list is counted as the walk counts the same files: each directory once,
// with its depth and its own and subtree totals. A file counted while the
// list was read is reported with that count.
void WalkListedDirectory(Walk& walk, ListedDirectory& directory, DirNode& node,
                         bool relativeRoot) {
  Flush(walk);
  AddDirectoryStep(walk, StepKind::kHeading, node);
  directory.byName.clear();
  std::sort(directory.files.begin(), directory.files.end(),
            [](const std::unique_ptr<ListedFile>& a,
               const std::unique_ptr<ListedFile>& b) {
              return platform::NameListedBefore(a->name, b->name);
            });
  // Below a relative list's "." the paths are the names as listed.
  auto pathOf = [&](const std::string& name, std::string* path) {
    if (node.depth == 0 && relativeRoot) {
      *path = name;
      return 0;
    }
    return platform::JoinPath(node.path, name, path);
  };
  std::string fullPath;
  for (const std::unique_ptr<ListedFile>& listed : directory.files) {
    const int error = pathOf(listed->name, &fullPath);
    if (error != 0) {
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    // A name given again is a later arrival at a file counted already.
    for (std::uint64_t time = 0; time < listed->times; ++time) {
      Step& step = NewStep(walk, StepKind::kFile, fullPath);
      step.language = listed->language;
      step.name = listed->name;
      // Any name in a list may be another name of a file counted already.
      step.viaLink = true;
      if (listed->known) {
        TakeKept(*listed, step);
      } else {
        SkipByName(walk, step);
      }
    }
  }
  AddDirectoryStep(walk, StepKind::kFilesEnd, node);
  directory.files.clear();
  std::sort(directory.directories.begin(), directory.directories.end(),
            [](const std::unique_ptr<ListedDirectory>& a,
               const std::unique_ptr<ListedDirectory>& b) {
              return platform::NameListedBefore(a->name, b->name);
            });
  for (const std::unique_ptr<ListedDirectory>& child : directory.directories) {
    DirNode childNode;
    const int error = pathOf(child->name, &childNode.path);
    if (error != 0) {
      AddError(walk, childNode.path, platform::ErrorText(error));
      continue;
    }
    childNode.name = child->name;
    childNode.relative =
        node.relative.empty() ? child->name : node.relative + "/" + child->name;
    childNode.depth = node.depth + 1;
    WalkListedDirectory(walk, *child, childNode, relativeRoot);
  }
  directory.directories.clear();
  AddDirectoryStep(walk, StepKind::kSubtreeEnd, node);
}

// How a list's names are put into directories: as the walk would reach
// them from the current directory (a list), each under its own directory
// as named (a file named on the command line), or in the list's own order,
// each run of names in one directory reported as that directory, as the
// names come (--as-listed).
enum class ListShape { kAsWalked, kEachInItsDirectory, kAsListed };

// How many files counted ahead are handed to the workers at once.
constexpr std::size_t kAheadRun = 512;

// The file list as a source. Its names are read on the walking thread, in
// Fill, and each new source named is handed to the workers at once, so
// that files are counted while the list is still being read. In the walk's
// shape the report waits for the list's end (only then is the walk's order
// known): a file counted ahead has its count kept with its name, and its
// step, reported at once, says nothing; the listed directories are then
// reported with the counts kept. In the list's own shape each file is
// reported as it is counted.
class FileList final : public Source {
 public:
  NextListedName next = nullptr;
  void* context = nullptr;
  ListShape shape = ListShape::kAsWalked;
  std::int64_t sources = 0;  // sources named, a name given again too

  void Fill(Walk& walk) override {
    if (shape == ListShape::kAsListed) {
      FillAsListed(walk);
      return;
    }
    // With explain lines a file is counted where it is reported, so that
    // its lines come in the report's order: nothing is counted ahead.
    if (walk.settings->count.explain == nullptr) {
      ahead_.assign(walk.ring.size, nullptr);
    }
    ReadWhole(walk);
    // Every count made ahead is kept before the report reads them.
    Flush(walk);
    ReportDoneSteps(walk, 0);
    std::fill(ahead_.begin(), ahead_.end(), nullptr);
    for (auto& root : roots_) {
      DirNode node;
      node.path = root.first.empty() ? std::string(".") : root.first;
      WalkListedDirectory(walk, *root.second, node, root.first.empty());
    }
  }

  bool CountsWithOwnHandles() const override { return true; }

  bool Count(Walk& walk, Step& step, bool onWalkingThread) override {
    ListedFile* ahead = nullptr;
    if (!ahead_.empty()) {
      const std::size_t index =
          (step.tag.load(std::memory_order_relaxed) - 1) / 2;
      ahead = ahead_[index & (ahead_.size() - 1)];
    }
    if (!CountListed(walk, step, onWalkingThread)) return false;
    if (ahead != nullptr) Keep(*ahead, step);
    return true;
  }

 private:
  // Relative names come under ".", others under their root, each root in
  // the order it first comes.
  std::vector<std::pair<std::string, std::unique_ptr<ListedDirectory>>> roots_;
  // The file each step counted ahead is for, by the step's slot in the
  // ring: set before the step is handed over, read by whoever counts it.
  std::vector<ListedFile*> ahead_;

  // The next source of the list: its root and parts (SplitListedName, or
  // for a named file its directory as root and its bare name) and its
  // language. False at the list's end.
  bool NextSource(Walk& walk, std::string* root,
                  std::vector<std::string>* parts, Language* language) {
    const WalkSettings& settings = *walk.settings;
    std::string file;
    while (next(context, &file)) {
      *root = SplitListedName(file, parts);
      if (parts->empty()) continue;
      if (shape == ListShape::kEachInItsDirectory) {
        const std::string_view name = platform::BaseName(file);
        const std::string directory = file.substr(0, file.size() - name.size());
        *root = directory.empty() ? std::string()
                                  : platform::TrimSeparator(directory);
        parts->assign(1, std::string(name));
      }
      if (!IsSourceFileWith(parts->back().c_str(), settings, language)) {
        const int row = NotedRow(parts->back().c_str(), settings);
        if (row >= 0 && settings.passedOver != nullptr) {
          ++settings.passedOver->files[static_cast<std::size_t>(row)];
        }
        continue;
      }
      ++sources;
      return true;
    }
    return false;
  }

  // Reads the whole list into its directories, each name once; each new
  // one is counted ahead, as it comes.
  void ReadWhole(Walk& walk) {
    std::string root;
    std::vector<std::string> parts;
    Language language = Language::kC;
    std::string directoryPath;
    std::string path;
    while (NextSource(walk, &root, &parts, &language)) {
      auto found = std::find_if(roots_.begin(), roots_.end(),
                                [&](const auto& r) { return r.first == root; });
      if (found == roots_.end()) {
        roots_.emplace_back(root, std::make_unique<ListedDirectory>());
        found = roots_.end() - 1;
      }
      ListedDirectory* directory = found->second.get();
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        directory = ListedChild(*directory, parts[i]);
      }
      const auto known = directory->byName.find(parts.back());
      if (known != directory->byName.end()) {
        ++known->second->times;
        continue;
      }
      directory->files.push_back(std::make_unique<ListedFile>());
      ListedFile& listed = *directory->files.back();
      listed.name = parts.back();
      listed.language = language;
      directory->byName.emplace(listed.name, &listed);
      if (ahead_.empty() ||
          (walk.settings->count.skipGenerated &&
           selection::GeneratedNameEnding(listed.name) != nullptr) ||
          ListedPaths(root, parts, &directoryPath, &path) != 0) {
        continue;
      }
      Step& step = NewStep(walk, StepKind::kFile, path);
      ahead_[(walk.ring.filled - 1) & (ahead_.size() - 1)] = &listed;
      step.language = language;
      step.name = listed.name;
      step.viaLink = true;
      // Each name is read: which of two names of one file counts it is
      // decided in the walk's order, when the counts are reported.
      step.mustRead = true;
      // Handed over a run at a time: one at a time woke a worker for
      // nearly every name (over 200,000 names, 120,000 context switches;
      // 70,000 in runs of 512).
      if (walk.ring.filled - walk.ring.added >= kAheadRun) Flush(walk);
    }
  }

  // Keeps what counting `step` ahead gave, for `listed`, and leaves the
  // step with nothing to report.
  static void Keep(ListedFile& listed, Step& step) {
    listed.counted = step.counted;
    listed.counts = step.counts;
    listed.fileId = step.fileId;
    listed.shared = step.shared;
    if (!step.error.empty() || !step.skipped.empty()) {
      listed.said = std::make_unique<ListedSaid>(
          ListedSaid{std::move(step.error), std::move(step.skipped)});
    }
    listed.known = true;
    step.counted = false;
    step.error.clear();
    step.skipped.clear();
  }

  // Reports each name as it comes: a run of names in one directory as
  // that directory, its files in the list's order.
  void FillAsListed(Walk& walk) {
    std::string root;
    std::vector<std::string> parts;
    Language language = Language::kC;
    std::string directoryPath;
    std::string path;
    DirNode run;
    bool inRun = false;
    while (NextSource(walk, &root, &parts, &language)) {
      const int error = ListedPaths(root, parts, &directoryPath, &path);
      if (error != 0) {
        AddError(walk, path, platform::ErrorText(error));
        Flush(walk);
        continue;
      }
      if (!inRun || directoryPath != run.path) {
        if (inRun) EndRun(walk, run);
        run.path = directoryPath;
        run.relative = ListedRelative(parts);
        run.depth = static_cast<int>(parts.size()) - 1;
        AddDirectoryStep(walk, StepKind::kHeading, run);
        inRun = true;
      }
      Step& step = NewStep(walk, StepKind::kFile, path);
      step.language = language;
      step.name = parts.back();
      step.viaLink = true;
      SkipByName(walk, step);
      Flush(walk);
    }
    if (inRun) EndRun(walk, run);
  }

  static void EndRun(Walk& walk, const DirNode& run) {
    AddDirectoryStep(walk, StepKind::kFilesEnd, run);
    AddDirectoryStep(walk, StepKind::kSubtreeEnd, run);
  }

  // Counts a listed file: a link left out where links are not followed,
  // and nothing opened that is not a regular file.
  static bool CountListed(Walk& walk, Step& step, bool onWalkingThread) {
    // A link named in a list is left out where links are not followed, as
    // the walk leaves it out, and said to be left out. (Only the disk has
    // links: platform::System does not ask.)
    if (!walk.settings->followLinks && platform::IsLink(step.path)) {
      step.counted = false;
      step.skipped = "a link, not followed";
      return true;
    }
    // Nothing is opened before it is known to be a regular file: a pipe
    // named in the list must not be opened, nor a device.
    platform::EntryType type = platform::EntryType::kOther;
    const platform::Error error = walk.system->PathType(step.path, &type);
    if (error.failed() || type != platform::EntryType::kRegular) {
      step.counted = false;
      step.error = error.failed() ? platform::ErrorText(error)
                                  : std::string(kNotRegularReason);
      return true;
    }
    OnDisk how;
    how.named = true;
    return CountFileOnDisk(walk, step, onWalkingThread, how);
  }
};

std::int64_t CountList(NextListedName next, void* context, ListShape shape,
                       const WalkSettings& settings, Reporter& reporter) {
  Walk walk;
  StartWalk(walk, settings, reporter);
  if (settings.walked != nullptr) {
    walk.once.files = std::move(settings.walked->files);
  }
  FileList list;
  list.next = next;
  list.context = context;
  list.shape = shape;
  RunPipeline(walk, list);
  if (settings.walked != nullptr) {
    settings.walked->files = std::move(walk.once.files);
  }
  // A file left out as generated, or as a link not followed, was left out
  // on purpose, not lost; one counted already under another name was
  // counted.
  return list.sources - walk.report.countedFiles - walk.report.skippedFiles -
         walk.report.repeatedFiles;
}

struct NamesInVector {
  const std::vector<std::string>* files;
  std::size_t next;
};

bool NextInVector(void* context, std::string* name) {
  auto& names = *static_cast<NamesInVector*>(context);
  if (names.next == names.files->size()) return false;
  *name = (*names.files)[names.next++];
  return true;
}

}  // namespace

}  // namespace walk

std::int64_t ProcessFileList(NextListedName next, void* context,
                             const WalkSettings& settings, Reporter& reporter) {
  return walk::CountList(next, context,
                         settings.asListed ? walk::ListShape::kAsListed
                                           : walk::ListShape::kAsWalked,
                         settings, reporter);
}

std::int64_t ProcessFileList(const std::vector<std::string>& files,
                             const WalkSettings& settings, Reporter& reporter) {
  walk::NamesInVector names{&files, 0};
  return walk::CountList(walk::NextInVector, &names,
                         walk::ListShape::kEachInItsDirectory, settings,
                         reporter);
}
