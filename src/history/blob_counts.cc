/*
 * Turns a blob id and a counting mode into one compact key and stores counts under it, so the same
 * bytes counted two ways get two entries.
 */
#include "history/blob_counts.h"

#include "count/exact_lexer.h"
#include "count/line_counter.h"
#include "platform/ascii.h"

unsigned char CountingModeKey(const CountMode& mode, Language language) {
  unsigned key = 0;
  if (mode.exact) {
    // The added 1 keeps even a lexer language numbered 0 apart from the classifier, whose key has
    // 0 here.
    key = 1u + static_cast<unsigned>(LexLanguageOf(language));
    if (mode.if0) key |= 8u;
  }
  if (mode.skipGenerated) key |= 16u;
  return static_cast<unsigned char>(key);
}

std::string BlobCountKey(std::string_view hexId, unsigned char mode) {
  std::string key;
  key.reserve(hexId.size() / 2 + 1);
  const auto nibble = [](char c) {
    return c <= '9' ? c - '0' : platform::AsciiLower(c) - 'a' + 10;
  };
  // Each pair of hex digits becomes one byte: "4a" gives 4 * 16 + 10 = 74, and a 40-digit id makes
  // a 21-byte key with the mode.
  for (std::size_t i = 0; i + 1 < hexId.size(); i += 2) {
    key += static_cast<char>(nibble(hexId[i]) * 16 + nibble(hexId[i + 1]));
  }
  key += static_cast<char>(mode);
  return key;
}

const BlobCounts* FindBlobCounts(const BlobCountCache& cache,
                                 const std::string& key) {
  const auto found = cache.byKey.find(key);
  return found == cache.byKey.end() ? nullptr : &found->second;
}

void KeepBlobCounts(BlobCountCache& cache, const std::string& key,
                    const BlobCounts& counts) {
  cache.byKey[key] = counts;
}
