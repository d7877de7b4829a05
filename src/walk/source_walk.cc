// The walk's entry points: counting one file, walking a directory tree (the
// rooms it is made of are in walk_state.h), and the look below a start
// that is not walked.
#include "walk/source_walk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"
#include "select/ignore_rules.h"
#include "walk/directory_listing.h"
#include "walk/file_reader.h"
#include "walk/source_files.h"
#include "walk/tree_order.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// What a look below the start keeps: directories, sources (marked 1) and
// noted files of other extensions (marked kPassedOverMark plus the row).
bool KeepProbed(platform::Entry& entry, const void* context) {
  const auto& settings = *static_cast<const WalkSettings*>(context);
  if (entry.type == platform::EntryType::kDirectory) return true;
  if (entry.type != platform::EntryType::kRegular) return false;
  Language language;
  if (IsSourceFileWith(entry.name.c_str(), settings, &language)) {
    entry.mark = 1;
    return true;
  }
  const int row = NotedRow(entry.name.c_str(), settings);
  if (row < 0) return false;
  entry.mark = static_cast<unsigned char>(kPassedOverMark + row);
  return true;
}

}  // namespace

}  // namespace walk

std::shared_ptr<WalkedDirectories> NewWalkedDirectories() {
  return std::make_shared<WalkedDirectories>();
}

bool CountFileLines(const std::string& path, LineCounts& counts,
                    std::string* error) {
  std::string reason;
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  const int status = platform::OpenFileIn(nullptr, path, path, &file, &size);
  bool counted = false;
  if (status != 0) {
    if (!platform::IsQuietOpenError(status)) {
      reason = platform::ErrorText(status);
    }
  } else {
    // The default classifier takes no language.
    ReadOutcome outcome = CountOpenFile(file, size, {path}, CountMode{}, counts);
    counted = outcome.kind == ReadOutcome::kCounted;
    if (outcome.kind == ReadOutcome::kFailed) reason = std::move(outcome.reason);
  }
  if (error != nullptr) *error = reason;
  return counted;
}

void ProcessPath(const std::string& path, const std::string& openPath,
                 const WalkSettings& settings, Reporter& reporter) {
  walk::Walk walk;
  walk::StartWalk(walk, settings, reporter);
  walk::DirectoryTree tree;
  tree.openPath = openPath;
  tree.pathsLeadBack = openPath == path;
  tree.root = std::make_shared<walk::DirNode>();
  tree.root->path = path;
  tree.root->rules = settings.rules;
  // What the run's earlier walks entered counts as entered here: moved in
  // and out, not copied, since a large tree has a hundred thousand.
  if (settings.walked != nullptr) {
    tree.order.visited = std::move(settings.walked->visited);
    tree.order.listed = std::move(settings.walked->listed);
    walk.once.files = std::move(settings.walked->files);
  }
  walk::RunPipeline(walk, tree);
  if (settings.walked != nullptr) {
    settings.walked->visited = std::move(tree.order.visited);
    settings.walked->listed = std::move(tree.order.listed);
    settings.walked->files = std::move(walk.once.files);
  }
}

BelowStart LookBelowStart(const std::string& path, const std::string& openPath,
                          const WalkSettings& settings, int limit) {
  platform::System& system =
      settings.system != nullptr ? *settings.system : platform::DiskSystem();
  BelowStart found;
  struct Level {
    std::string open;
    std::string relative;
  };
  // Level by level: a source near the top is found after a few listings,
  // and a tree without one costs at most `limit` of them.
  std::vector<Level> levels = {{openPath, std::string()}};
  std::string joined;
  std::string relative;
  for (std::size_t next = 0;
       next < levels.size() && next < static_cast<std::size_t>(limit); ++next) {
    const Level level = levels[next];
    platform::Directory* dir = nullptr;
    platform::DirectoryId id;
    if (system
            .OpenDirectory(nullptr, level.open, next == 0 ? path : level.open,
                           &dir, &id, nullptr)
            .failed()) {
      continue;
    }
    std::vector<platform::Entry> entries;
    system.ReadDirectory(dir, settings.followLinks, &entries, walk::KeepProbed,
                         &settings);
    system.CloseDirectory(dir);
    for (const platform::Entry& entry : entries) {
      const bool isDirectory = entry.type == platform::EntryType::kDirectory;
      relative = level.relative.empty() ? entry.name
                                        : level.relative + "/" + entry.name;
      if (isDirectory && entry.name == ".git") continue;
      if (settings.rules != nullptr &&
          selection::IsExcluded(*settings.rules, relative, isDirectory)) {
        continue;
      }
      if (!isDirectory) {
        if (next == 0) continue;
        if (entry.mark == 1) {
          found.sources = true;
          found.otherRow = -1;
          return found;
        }
        if (found.otherRow < 0) {
          found.otherRow = entry.mark - walk::kPassedOverMark;
        }
        continue;
      }
      if (platform::JoinPath(level.open, entry.name, &joined) == 0) {
        levels.push_back({joined, relative});
      }
    }
  }
  return found;
}
