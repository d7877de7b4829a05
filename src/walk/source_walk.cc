#include "walk/source_walk.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

struct SourceExtension {
  const char* extension;
  bool header;
};

constexpr SourceExtension kSourceExtensions[] = {
    {"h", true},   {"c", false},   {"hpp", true}, {"cpp", false},
    {"hxx", true}, {"cxx", false}, {"cs", false},
};

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

constexpr const char kCycleReason[] = "Directory cycle, not entered";

bool SameDirectory(const platform::DirectoryId& a,
                   const platform::DirectoryId& b) {
  return a.known && b.known && a.volume == b.volume && a.node == b.node;
}

struct Walk {
  int options;
  LineCounts* totals;
  // The start directory and every directory on the current descent, so that
  // a link back into one of them is not followed round and round.
  std::vector<platform::DirectoryId> chain;
};

void CountFiles(const std::string& path,
                const platform::DirectoryListing& listing, Walk& walk) {
  std::printf("Processing path: %s\n\n", path.c_str());
  std::int64_t counted = 0;
  std::string fullPath;
  for (const platform::DirectoryEntry& entry : listing.entries) {
    if (entry.isDirectory || !IsSourceFile(entry.name.c_str(), walk.options)) {
      continue;
    }
    const int error = platform::JoinPath(path, entry.name, &fullPath);
    if (error != 0) {
      ReportPathError(fullPath, platform::ErrorText(error));
      continue;
    }
    LineCounts perFile;
    if (!CountFileLines(fullPath, perFile)) continue;
    ++walk.totals->files;
    if (walk.options & OPT_VERBOSE) {
      PrintSummary(entry.name.c_str(), perFile);
    } else {
      std::fputs(".", stdout);
    }
    AddCounts(*walk.totals, perFile);
    ++counted;
  }
  if (walk.options & OPT_VERBOSE) {
    std::printf("%" PRId64 " file(s) processed.\n\n", counted);
  } else {
    std::fputs("\n\n", stdout);
  }
}

void WalkDirectory(const std::string& path, Walk& walk) {
  platform::DirectoryListing listing;
  const int error = platform::ListDirectory(path, &listing);
  if (error != 0) {
    // A directory that cannot be listed is passed over in silence, except
    // when its path is too long for the system: see CountFileLines.
    if (platform::IsPathTooLong(error)) {
      ReportPathError(path, platform::ErrorText(error));
    }
    return;
  }
  for (const platform::DirectoryId& seen : walk.chain) {
    if (SameDirectory(seen, listing.id)) {
      ReportPathError(path, kCycleReason);
      return;
    }
  }

  CountFiles(path, listing, walk);
  if (!(walk.options & OPT_SUBDIR)) return;

  walk.chain.push_back(listing.id);
  std::string subPath;
  for (const platform::DirectoryEntry& entry : listing.entries) {
    if (!entry.isDirectory || entry.name == "." || entry.name == "..") {
      continue;
    }
    const int joinError = platform::JoinPath(path, entry.name, &subPath);
    if (joinError != 0) {
      ReportPathError(subPath, platform::ErrorText(joinError));
      continue;
    }
    WalkDirectory(subPath, walk);
  }
  walk.chain.pop_back();
}

}  // namespace

bool IsSourceFile(const char* name, int options) {
  const char* dot = platform::FindExtension(name);
  if (*dot == '\0') return false;
  const char* extension = dot + 1;
  for (const SourceExtension& row : kSourceExtensions) {
    if (row.header && (options & OPT_NOHEADER)) continue;
    if (EqualsIgnoringAsciiCase(row.extension, extension)) return true;
  }
  return false;
}

void ProcessPath(const std::string& path, int options, LineCounts& totals) {
  Walk walk{options, &totals, {}};
  WalkDirectory(path, walk);
}

void ReportPathError(const std::string& path, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n\n", path.c_str(), reason.c_str());
  std::fflush(stderr);
}
