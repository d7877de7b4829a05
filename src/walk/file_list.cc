// The file list as a source: the names of a list (or of the command line)
// put into the directories they name, each directory reported as the walk
// reports one, and their files counted by the same ring and workers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"
#include "walk/count_step.h"
#include "walk/directory_listing.h"
#include "walk/pipeline.h"
#include "walk/source_files.h"
#include "walk/source_walk.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// A source named in a list, and how many times: each name is kept once,
// so that a list that names one file over and over (an endless one, too)
// takes no more memory.
struct ListedFile {
  std::string name;
  Language language = Language::kC;
  std::uint64_t times = 1;
};

// A list's files grouped into the directories their names give.
struct ListedDirectory {
  std::string name;
  std::vector<ListedFile> files;
  std::unordered_map<std::string, std::size_t> byName;  // index in `files`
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

// A listed directory as EnterNode reports a walked one: its heading, its
// sources in the listing's order, then each subdirectory in turn, so that
// a list is counted as the walk counts the same files: each directory once,
// with its depth and its own and subtree totals.
void WalkListedDirectory(Walk& walk, ListedDirectory& directory, DirNode& node,
                         bool relativeRoot) {
  Flush(walk);
  AddDirectoryStep(walk, StepKind::kHeading, node);
  std::sort(directory.files.begin(), directory.files.end(),
            [](const ListedFile& a, const ListedFile& b) {
              return platform::NameListedBefore(a.name, b.name);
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
  for (const ListedFile& listed : directory.files) {
    const int error = pathOf(listed.name, &fullPath);
    if (error != 0) {
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    // A name given again is a later arrival at a file counted already.
    for (std::uint64_t time = 0; time < listed.times; ++time) {
      Step& step = NewStep(walk, StepKind::kFile, fullPath);
      step.language = listed.language;
      step.name = listed.name;
      // Any name in a list may be another name of a file counted already.
      step.viaLink = true;
      SkipByName(walk, step);
    }
  }
  AddDirectoryStep(walk, StepKind::kFilesEnd, node);
  directory.files.clear();
  directory.byName.clear();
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

// The file list as a source: its directories, each root in the order it
// first came, and every named file looked at before it is opened.
class FileList final : public Source {
 public:
  std::vector<std::pair<std::string, std::unique_ptr<ListedDirectory>>> roots;

  void Fill(Walk& walk) override {
    for (auto& root : roots) {
      DirNode node;
      node.path = root.first.empty() ? std::string(".") : root.first;
      WalkListedDirectory(walk, *root.second, node, root.first.empty());
    }
  }

  bool Count(Walk& walk, Step& step, bool onWalkingThread) override {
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

// How a list's names are put into directories: as the walk would reach
// them from the current directory (a list), or each under its own
// directory as named (a file named on the command line).
enum class ListShape { kAsWalked, kEachInItsDirectory };

std::int64_t CountList(NextListedName next, void* context, ListShape shape,
                       const WalkSettings& settings, Reporter& reporter) {
  Walk walk;
  StartWalk(walk, settings, reporter);
  if (settings.walked != nullptr) {
    walk.once.files = std::move(settings.walked->files);
  }
  std::int64_t sources = 0;
  // The whole list is read first: the walk's order is known only then.
  // Relative names come under ".", others under their root, each root in
  // the order it first comes.
  FileList list;
  auto& roots = list.roots;
  std::string file;
  std::vector<std::string> parts;
  while (next(context, &file)) {
    std::string root = SplitListedName(file, &parts);
    if (parts.empty()) continue;
    if (shape == ListShape::kEachInItsDirectory) {
      const std::string_view name = platform::BaseName(file);
      const std::string directory = file.substr(0, file.size() - name.size());
      root = directory.empty() ? std::string()
                               : platform::TrimSeparator(directory);
      parts.assign(1, std::string(name));
    }
    Language language;
    if (!IsSourceFileWith(parts.back().c_str(), settings, &language)) {
      const int row = NotedRow(parts.back().c_str(), settings);
      if (row >= 0 && settings.passedOver != nullptr) {
        ++settings.passedOver->files[static_cast<std::size_t>(row)];
      }
      continue;
    }
    ++sources;
    auto found = std::find_if(roots.begin(), roots.end(),
                              [&](const auto& r) { return r.first == root; });
    if (found == roots.end()) {
      roots.emplace_back(root, std::make_unique<ListedDirectory>());
      found = roots.end() - 1;
    }
    ListedDirectory* directory = found->second.get();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      directory = ListedChild(*directory, parts[i]);
    }
    const auto known =
        directory->byName.emplace(parts.back(), directory->files.size());
    if (known.second) {
      directory->files.push_back(ListedFile{parts.back(), language, 1});
    } else {
      ++directory->files[known.first->second].times;
    }
  }
  RunPipeline(walk, list);
  if (settings.walked != nullptr) {
    settings.walked->files = std::move(walk.once.files);
  }
  // A file left out as generated, or as a link not followed, was left out
  // on purpose, not lost; one counted already under another name was
  // counted.
  return sources - walk.report.countedFiles - walk.report.skippedFiles -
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
  return walk::CountList(next, context, walk::ListShape::kAsWalked, settings,
                         reporter);
}

std::int64_t ProcessFileList(const std::vector<std::string>& files,
                             const WalkSettings& settings, Reporter& reporter) {
  walk::NamesInVector names{&files, 0};
  return walk::CountList(walk::NextInVector, &names,
                         walk::ListShape::kEachInItsDirectory, settings,
                         reporter);
}
