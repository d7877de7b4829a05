// The stored (revision) tree as a source: the directories its paths imply,
// each reported as the walk reports a checked-out one, its files read by
// id through the same ring and workers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "select/ignore_rules.h"
#include "walk/count_step.h"
#include "walk/directory_listing.h"
#include "walk/file_reader.h"
#include "walk/pipeline.h"
#include "walk/source_files.h"
#include "walk/source_walk.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// A directory of a stored tree.
struct TreeDirectory {
  // Stays empty for the root, whose shown path comes from the start node instead.
  std::string name;
  std::vector<platform::Entry> files;
  // Runs parallel to `files`: both are appended together and neither is reordered, so one index
  // serves both.
  std::vector<std::size_t> fileItems;  // each file's index in the items
  std::vector<std::unique_ptr<TreeDirectory>> directories;
};

// Finds the child or makes it, so a directory exists once however many paths run through it. The
// pointer stays good as siblings are added, since the vector moves only the unique_ptrs, not the
// directories.
TreeDirectory* ChildNamed(TreeDirectory& parent, std::string_view name) {
  // A tree lists everything below a directory together: the last child
  // made is nearly always the one asked for.
  for (std::size_t i = parent.directories.size(); i-- > 0;) {
    if (parent.directories[i]->name == name) return parent.directories[i].get();
  }
  parent.directories.push_back(std::make_unique<TreeDirectory>());
  parent.directories.back()->name.assign(name.data(), name.size());
  return parent.directories.back().get();
}

// The directories implied by the items' paths, each with its files; links
// are left out, as a walk that follows no links leaves them out.
void BuildTree(const std::vector<TreeItem>& items, TreeDirectory* root) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TreeItem& item = items[i];
    TreeDirectory* directory = root;
    std::string_view rest = item.path;
    // Each turn cuts one leading directory off: "a/b/c.h" makes or finds "a", then "b" inside it,
    // and leaves "c.h" in `rest`. This happens before the item's kind is looked at, so a directory
    // holding nothing but links still exists.
    for (std::size_t slash;
         (slash = rest.find('/')) != std::string_view::npos;) {
      directory = ChildNamed(*directory, rest.substr(0, slash));
      rest.remove_prefix(slash + 1);
    }
    if (item.kind == TreeItemKind::kSubmodule) {
      // The last part of the path is itself the directory here; made without files, it still gets
      // its heading when walked.
      ChildNamed(*directory, rest);
    } else if (item.kind == TreeItemKind::kFile) {
      platform::Entry entry;
      entry.name.assign(rest.data(), rest.size());
      entry.type = platform::EntryType::kRegular;
      directory->files.push_back(std::move(entry));
      directory->fileItems.push_back(i);
    }
  }
}

// LookBelowStart over a stored tree: level by level, in listing order, the
// same answer a checkout of it gives.
BelowStart LookBelowStored(const TreeDirectory& root,
                           const WalkSettings& settings) {
  BelowStart found;
  struct Level {
    const TreeDirectory* directory;
    std::string relative;
  };
  // A queue that gives the level order: children are appended while earlier entries are being
  // looked at, so a whole level is done before the next begins.
  std::vector<Level> levels = {{&root, std::string()}};
  std::string relative;
  // At most 256 directories are looked at, the root among them. The size is read anew each turn
  // because the loop body adds to `levels`.
  for (std::size_t next = 0; next < levels.size() && next < 256; ++next) {
    // A copy, since the push_back below may reallocate `levels` and leave a reference dangling.
    const Level level = levels[next];
    // Pointers are sorted rather than the entries, because the tree is const here and is still to
    // be walked.
    std::vector<const platform::Entry*> files;
    for (const platform::Entry& entry : level.directory->files) {
      files.push_back(&entry);
    }
    std::sort(files.begin(), files.end(),
              [](const platform::Entry* a, const platform::Entry* b) {
                return platform::NameListedBefore(a->name, b->name);
              });
    // The root's turn goes over an empty list: its own files are no part of what lies below the
    // start.
    for (const platform::Entry* entry : next == 0 ? decltype(files)() : files) {
      relative = level.relative.empty() ? entry->name
                                        : level.relative + "/" + entry->name;
      if (settings.rules != nullptr &&
          selection::IsExcluded(*settings.rules, relative, false)) {
        continue;
      }
      Language language;
      if (IsSourceFileWith(entry->name.c_str(), settings, &language)) {
        found.sources = true;
        // A noted row found earlier no longer matters once there is a source, so the answer never
        // carries both.
        found.otherRow = -1;
        return found;
      }
      const int row = NotedRow(entry->name.c_str(), settings);
      // The first row met is kept: after row 3, a later file of row 5 changes nothing. The search
      // goes on, as a source may still turn up.
      if (row >= 0 && found.otherRow < 0) found.otherRow = row;
    }
    std::vector<const TreeDirectory*> children;
    for (const auto& child : level.directory->directories) {
      children.push_back(child.get());
    }
    std::sort(children.begin(), children.end(),
              [](const TreeDirectory* a, const TreeDirectory* b) {
                return platform::NameListedBefore(a->name, b->name);
              });
    for (const TreeDirectory* child : children) {
      relative = level.relative.empty() ? child->name
                                        : level.relative + "/" + child->name;
      if (child->name == ".git") continue;
      if (settings.rules != nullptr &&
          selection::IsExcluded(*settings.rules, relative, true)) {
        continue;
      }
      levels.push_back({child, relative});
    }
  }
  return found;
}

// A stored directory as EnterNode reports a listed one: its heading, its
// sources, and then, with OPT_SUBDIR, each subdirectory in turn.
void WalkStoredDirectory(Walk& walk, const std::vector<TreeItem>& items,
                         TreeDirectory& directory, DirNode& node) {
  const WalkSettings& settings = *walk.settings;
  // Hands over the steps filled so far, so that workers can count them while this directory is
  // sorted and filtered.
  Flush(walk);
  AddDirectoryStep(walk, StepKind::kHeading, node);
  // The listing's order, files and directories each on their own: the
  // walk keeps them apart in the same order.
  std::vector<std::size_t> order(directory.files.size());
  // Indices are sorted so that `fileItems` still matches `files`. With files {"b.c", "a.c"} and
  // "a.c" listed first, the order is {1, 0}, and fileItems[1] is still the item of "a.c".
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return platform::NameListedBefore(directory.files[a].name,
                                      directory.files[b].name);
  });
  std::string relative;
  std::string fullPath;
  for (std::size_t index : order) {
    const platform::Entry& entry = directory.files[index];
    Language language = Language::kOtherC;
    const bool source =
        IsSourceFileWith(entry.name.c_str(), settings, &language);
    // -1 means the file is of no interest, either because it has no noted row or because nobody
    // asked for passed-over files.
    const int row = source || settings.passedOver == nullptr
                        ? -1
                        : NotedRow(entry.name.c_str(), settings);
    if (!source && row < 0) continue;
    if (node.rules != nullptr) {
      relative =
          node.relative.empty() ? entry.name : node.relative + "/" + entry.name;
      if (selection::IsExcluded(*node.rules, relative, false)) continue;
    }
    if (!source) {
      // Reached only after the ignore rules, so an excluded file is not tallied as passed over.
      ++settings.passedOver->files[static_cast<std::size_t>(row)];
      continue;
    }
    const int error = platform::JoinPath(node.path, entry.name, &fullPath);
    if (error != 0) {
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    // The step is not published until a later Flush, so its fields can be filled in here without
    // synchronization.
    Step& step = NewStep(walk, StepKind::kFile, fullPath);
    step.language = language;
    step.name = entry.name;
    step.blob = items[directory.fileItems[index]].id;
    SkipByName(walk, step);
  }
  AddDirectoryStep(walk, StepKind::kFilesEnd, node);
  // The steps hold copies of what they need, so the names go before the descent rather than
  // staying for every level of the recursion.
  directory.files.clear();
  directory.fileItems.clear();

  // With a maxDepth of 2, a directory at depth 1 still enters its children, but those, at depth 2,
  // enter none.
  if ((settings.options & OPT_SUBDIR) != 0 &&
      (settings.maxDepth < 0 || node.depth < settings.maxDepth)) {
    std::sort(directory.directories.begin(), directory.directories.end(),
              [](const std::unique_ptr<TreeDirectory>& a,
                 const std::unique_ptr<TreeDirectory>& b) {
                return platform::NameListedBefore(a->name, b->name);
              });
    for (const std::unique_ptr<TreeDirectory>& child : directory.directories) {
      const std::string& name = child->name;
      DirNode childNode;
      childNode.relative =
          node.relative.empty() ? name : node.relative + "/" + name;
      // Tested before the child gets any step, so an excluded directory leaves no heading and
      // nothing below it is visited.
      if (node.rules != nullptr &&
          selection::IsExcluded(*node.rules, childNode.relative, true)) {
        continue;
      }
      const int error = platform::JoinPath(node.path, name, &childNode.path);
      if (error != 0) {
        AddError(walk, childNode.path, platform::ErrorText(error));
        continue;
      }
      childNode.name = name;
      childNode.depth = node.depth + 1;
      // The same rules serve the whole tree; relative paths are always taken from the start, so
      // they match at any depth.
      childNode.rules = node.rules;
      WalkStoredDirectory(walk, items, *child, childNode);
    }
  }
  // Frees each subtree once it is walked, so the tree shrinks as the walk goes on. It can
  // therefore be walked only once.
  directory.directories.clear();
  AddDirectoryStep(walk, StepKind::kSubtreeEnd, node);
}

// The stored tree as a source: its files are read by their ids.
class StoredTree final : public Source {
 public:
  // Borrowed, like `blobs`: both must outlive the pipeline, since workers read through them until
  // it ends.
  const std::vector<TreeItem>* items = nullptr;
  const BlobSource* blobs = nullptr;
  TreeDirectory root;
  DirNode start;

  void Fill(Walk& walk) override {
    WalkStoredDirectory(walk, *items, root, start);
  }

  // May run on several threads at once, each with a step of its own; it writes to that step alone
  // and does not touch `root`, which Fill is taking apart meanwhile. The result is true even when
  // the blob cannot be opened: the failure shows in `counted` staying false and in the error that
  // `open` set, which ReportStep passes on.
  bool Count(Walk& walk, Step& step, bool /*onWalkingThread*/) override {
    step.counts = LineCounts{};
    step.error.clear();
    ByteStream stream{};
    std::uint64_t size = 0;
    step.counted = false;
    if (blobs->open(blobs->context, step.blob, &stream, &size, &step.error)) {
      TakeOutcome(step, CountStream(stream, size, {step.path, step.language},
                                    walk.settings->count, step.counts));
    }
    return true;
  }
};

}  // namespace

}  // namespace walk

std::int64_t ProcessTree(const std::string& path,
                         const std::vector<TreeItem>& items,
                         const BlobSource& blobs, const WalkSettings& settings,
                         Reporter& reporter) {
  walk::Walk walk;
  walk::StartWalk(walk, settings, reporter);
  walk::StoredTree tree;
  tree.items = &items;
  tree.blobs = &blobs;
  walk::BuildTree(items, &tree.root);
  // Must come before RunPipeline, because the walk empties the tree as it goes, the subdirectories
  // it did not enter included.
  if (settings.passedOver != nullptr && (settings.options & OPT_SUBDIR) == 0) {
    settings.passedOver->below = walk::LookBelowStored(tree.root, settings);
  }
  tree.start.path = path;
  tree.start.rules = settings.rules;
  walk::RunPipeline(walk, tree);
  return walk.report.notCounted;
}
