/*
 * Turns raw diff lines into running line totals in two steps, between which the caller counts
 * blobs. SelectChanges filters the changes through SelectTreeFile, gives each regular-file side a
 * cache key and lists the new versions still to be counted. Once their counts are in the cache,
 * ApplyChanges looks the keys up and subtracts or adds them through Add. The totals are relative,
 * so a parent's changes must be applied before its child's.
 */
#include "history/history_totals.h"

#include "select/generated_files.h"
#include "select/ignore_rules.h"

namespace {

void Add(HistoryTotals* totals, Language language, const BlobCounts& blob,
         int sign) {
  // A skipped version adds nothing, not even to `files`; its removal returns here too, so the
  // totals stay balanced.
  if (blob.skipped) return;
  LineCounts& l = totals->languages[static_cast<std::size_t>(language)];
  for (LineCounts* counts : {&totals->totals, &l}) {
    counts->files += sign;
    counts->lines += sign * blob.counts.lines;
    counts->codeLines += sign * blob.counts.codeLines;
    counts->commentLines += sign * blob.counts.commentLines;
    counts->emptyCommentLines += sign * blob.counts.emptyCommentLines;
    counts->emptyLines += sign * blob.counts.emptyLines;
  }
}

}  // namespace

bool SelectTreeFile(const TreeSelection& selection, std::string_view path,
                    Language* language) {
  // An empty prefix matches every path; a path shorter than the prefix compares unequal and is
  // left out.
  if (path.compare(0, selection.prefix.size(), selection.prefix) != 0) {
    return false;
  }
  const std::string_view relative = path.substr(selection.prefix.size());
  const std::size_t lastSlash = relative.rfind('/');
  const std::string name(lastSlash == std::string_view::npos
                             ? relative
                             : relative.substr(lastSlash + 1));
  if (!IsSourceFileWith(name.c_str(), selection.settings, language)) {
    return false;
  }
  // The walk leaves these out unopened, as the program always has.
  if (selection.settings.count.skipGenerated &&
      selection::GeneratedNameEnding(name) != nullptr) {
    return false;
  }
  if (lastSlash == std::string_view::npos) {
    return selection.settings.rules == nullptr ||
           !selection::IsExcluded(*selection.settings.rules, relative, false);
  }
  // The walk enters a directory only with /subdir and above --max-depth,
  // and no directory that is excluded.
  if ((selection.settings.options & OPT_SUBDIR) == 0) return false;
  // Each slash ends one directory, tested from the top down. For "a/b/c.h" these are "a" at depth
  // 1 and "a/b" at depth 2, so a maxDepth of 1 refuses the file, and a negative one sets no limit.
  int depth = 0;
  std::size_t slash = relative.find('/');
  while (slash != std::string_view::npos) {
    ++depth;
    if (selection.settings.maxDepth >= 0 &&
        depth > selection.settings.maxDepth) {
      return false;
    }
    if (selection.settings.rules != nullptr &&
        selection::IsExcluded(*selection.settings.rules, relative.substr(0, slash),
                              true)) {
      return false;
    }
    slash = relative.find('/', slash + 1);
  }
  return selection.settings.rules == nullptr ||
         !selection::IsExcluded(*selection.settings.rules, relative, false);
}

void SelectChanges(const std::vector<RawChange>& changes,
                   const TreeSelection& selection, BlobCountCache* cache,
                   std::vector<CountedChange>* counted,
                   std::vector<BlobToCount>* missing) {
  for (const RawChange& change : changes) {
    const bool oldFile = IsRegularFileMode(change.oldMode);
    const bool newFile = IsRegularFileMode(change.newMode);
    if (!oldFile && !newFile) continue;
    Language language = Language::kC;
    if (!SelectTreeFile(selection, change.path, &language)) continue;
    const std::size_t slash = change.path.rfind('/');
    const std::string_view name =
        slash == std::string::npos
            ? std::string_view(change.path)
            : std::string_view(change.path).substr(slash + 1);
    const unsigned char mode =
        CountingModeKey(selection.settings.count, language);
    CountedChange one;
    one.language = language;
    // The old version is not queued for counting: it must have come in earlier as a new side.
    if (oldFile) one.oldKey = BlobCountKey(change.oldBlob, mode);
    if (newFile) {
      one.newKey = BlobCountKey(change.newBlob, mode);
      // The insertion succeeds only for an unknown key, so two files with the same blob and
      // counting mode, even in one commit, queue it once.
      if (cache->byKey.emplace(one.newKey, BlobCounts()).second) {
        missing->push_back(
            {change.newBlob, std::string(name), one.newKey, language});
      }
    }
    counted->push_back(std::move(one));
  }
}

bool ApplyChanges(const std::vector<CountedChange>& counted,
                  const BlobCountCache& cache, HistoryTotals* totals) {
  for (const CountedChange& change : counted) {
    // A file going from 10 lines to 12 gives -10 and +12, with `files` unchanged. When a lookup
    // fails, the changes before it are already in `totals`.
    if (!change.oldKey.empty()) {
      const BlobCounts* old = FindBlobCounts(cache, change.oldKey);
      if (old == nullptr) return false;
      Add(totals, change.language, *old, -1);
    }
    if (!change.newKey.empty()) {
      const BlobCounts* now = FindBlobCounts(cache, change.newKey);
      if (now == nullptr) return false;
      Add(totals, change.language, *now, 1);
    }
  }
  return true;
}
