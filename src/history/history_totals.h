// A commit's totals from its first parent's: the files its diff changes
// are taken out as the parent had them and put in as the commit has them,
// each version's counts found once in the blob counts. The totals are the
// only state carried from commit to commit.
#ifndef TALLIM_HISTORY_HISTORY_TOTALS_H_
#define TALLIM_HISTORY_HISTORY_TOTALS_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "count/language.h"
#include "count/line_counts.h"
#include "history/blob_counts.h"
#include "history/raw_log.h"
#include "walk/source_walk.h"

// Which files of a commit's tree are counted: those a walk of a checkout of
// it from the same start directory, with the same options, would count.
struct TreeSelection {
  // The start directory's path from the repository's top, with a '/' at
  // its end; "" for the top itself.
  std::string prefix;
  // OPT_SUBDIR, OPT_NOHEADER, maxDepth, the added extensions, the
  // counting mode and the --exclude patterns (`rules`, anchored at the start
  // directory).
  WalkSettings settings;
};

// Whether the file at `path` (from the repository's top) is counted, and
// its language. Only the path decides: what kind of entry it is, the
// caller knows from its mode.
bool SelectTreeFile(const TreeSelection& selection, std::string_view path,
                    Language* language);

struct HistoryTotals {
  LineCounts totals;  // `files`: the files counted
  std::array<LineCounts, kLanguageCount> languages{};
};

// One change to a counted file, with the keys of its two versions' counts
// ("" for a side that is no regular file).
struct CountedChange {
  Language language = Language::kC;
  std::string oldKey;
  std::string newKey;
};

// A blob the cache does not have yet, to be counted as a file `name` of
// `language` (which the exact lexer takes) and kept under `key`.
struct BlobToCount {
  std::string id;  // hex
  std::string name;
  std::string key;
  Language language = Language::kC;
};

// Of `changes`, those to counted files, into `counted`. Each new version
// that `cache` does not have is added to `missing` and given an entry in
// `cache` at once, to be filled in once it is counted, so that a version
// is asked for once however many commits bring it.
void SelectChanges(const std::vector<RawChange>& changes,
                   const TreeSelection& selection, BlobCountCache* cache,
                   std::vector<CountedChange>* counted,
                   std::vector<BlobToCount>* missing);

// Takes each change's old version out of `totals` and puts its new one in.
// False when a version's counts are not in `cache`: the old side of a
// change must be the version the totals hold.
bool ApplyChanges(const std::vector<CountedChange>& counted,
                  const BlobCountCache& cache, HistoryTotals* totals);

#endif  // TALLIM_HISTORY_HISTORY_TOTALS_H_
