// The counts of every file version a history run has met. A blob (one
// version of a file's bytes) has the same counts in every commit that holds
// it, so each is counted once per run and kept, by its id and the way it
// was counted; a commit's totals are then sums of kept counts. Nothing is
// kept per line: about 60 bytes per blob (95,000 blobs, 6 MB).
#ifndef TALLIM_HISTORY_BLOB_COUNTS_H_
#define TALLIM_HISTORY_BLOB_COUNTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "count/language.h"
#include "count/line_counts.h"
#include "walk/file_reader.h"

struct BlobCounts {
  LineCounts counts;     // `files` unused
  bool skipped = false;  // left out as generated: not counted as a file
};

// What besides the bytes decides a blob's counts: the classifier, or the
// exact lexer and the rules it lexes by (those of the file's language, so
// the same bytes under a.c and a.cs may count differently), and whether the
// generated-file markers are looked for.
unsigned char CountingModeKey(const CountMode& mode, Language language);

struct BlobCountCache {
  // The id's bytes (from its hex) and the mode key, as one string.
  std::unordered_map<std::string, BlobCounts> byKey;
};

// The key of blob `hexId` counted in `mode` (a CountingModeKey).
std::string BlobCountKey(std::string_view hexId, unsigned char mode);

// The kept counts under `key`, or null when the blob has not been counted.
const BlobCounts* FindBlobCounts(const BlobCountCache& cache,
                                 const std::string& key);

void KeepBlobCounts(BlobCountCache& cache, const std::string& key,
                    const BlobCounts& counts);

#endif  // TALLIM_HISTORY_BLOB_COUNTS_H_
