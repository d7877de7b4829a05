#include "walk/source_walk.h"

#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "walk/file_reader.h"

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

// One thing the walk prints, in the order the walk meets them. Files are
// counted by the workers meanwhile; everything is printed by the walking
// thread alone, in this order, so the output is the same whatever the number
// of workers and whichever file is done first.
enum class StepKind {
  kHeading,   // "Processing path" for `path`
  kFile,      // a source file: `path` in full, `name` its bare name
  kFilesEnd,  // the end of a directory's files
  kError,     // "<path>: <error>" on standard error
};

struct Step {
  StepKind kind = StepKind::kHeading;
  std::string path;
  std::string name;
  // Set by the worker that counts a file; the walk reads them once `done`.
  LineCounts counts;
  bool counted = false;
  std::string error;
  bool done = false;
};

// The steps not yet printed, in a ring of fixed size: when it is full the
// walk waits for the oldest file, so it never runs far ahead of the workers
// and memory stays flat. Step number k lives at ring[k % kRingSteps].
struct StepRing {
  std::mutex mutex;
  std::condition_variable fileAdded;  // also: the walk has ended
  std::condition_variable fileDone;
  std::vector<Step> ring;
  std::size_t printed = 0;  // steps printed, and their slots free again
  std::size_t taken = 0;    // steps looked at by the workers
  std::size_t added = 0;    // steps put in by the walk
  bool walkEnded = false;
};

// 1024 steps keep 15 workers busy across runs of small directories and hold
// well under a megabyte of paths.
constexpr std::size_t kRingSteps = 1024;

struct Walk {
  int options;
  LineCounts* totals;
  // The start directory and every directory on the current descent, so that
  // a link back into one of them is not followed round and round.
  std::vector<platform::DirectoryId> chain;
  // Files counted so far in the directory whose files are being printed.
  std::int64_t counted = 0;
  // Null when there are no workers and the walk counts each file itself.
  StepRing* steps = nullptr;
};

void CountStep(Step& step) {
  step.counts = LineCounts{};
  step.counted = CountFileLinesQuietly(step.path, step.counts, &step.error);
}

void RunWorker(StepRing& steps) {
  std::unique_lock<std::mutex> lock(steps.mutex);
  for (;;) {
    // Steps already printed need no worker, and their slots may hold newer
    // steps by now: the walk prints headings on its own while no file waits.
    if (steps.taken < steps.printed) steps.taken = steps.printed;
    while (steps.taken < steps.added &&
           steps.ring[steps.taken % kRingSteps].kind != StepKind::kFile) {
      ++steps.taken;
    }
    if (steps.taken < steps.added) {
      Step& step = steps.ring[steps.taken % kRingSteps];
      ++steps.taken;
      // The slot stays this worker's until it says `done`: the walk neither
      // prints nor reuses it before then.
      lock.unlock();
      CountStep(step);
      lock.lock();
      step.done = true;
      steps.fileDone.notify_one();
    } else if (steps.walkEnded) {
      return;
    } else {
      steps.fileAdded.wait(lock);
    }
  }
}

void PrintStep(const Step& step, Walk& walk) {
  switch (step.kind) {
    case StepKind::kHeading:
      std::printf("Processing path: %s\n\n", step.path.c_str());
      walk.counted = 0;
      break;
    case StepKind::kFile:
      if (!step.error.empty()) ReportPathError(step.path, step.error);
      if (!step.counted) break;
      ++walk.totals->files;
      if (walk.options & OPT_VERBOSE) {
        PrintSummary(step.name.c_str(), step.counts);
      } else {
        std::fputs(".", stdout);
      }
      AddCounts(*walk.totals, step.counts);
      ++walk.counted;
      break;
    case StepKind::kFilesEnd:
      if (walk.options & OPT_VERBOSE) {
        std::printf("%" PRId64 " file(s) processed.\n\n", walk.counted);
      } else {
        std::fputs("\n\n", stdout);
      }
      break;
    case StepKind::kError:
      ReportPathError(step.path, step.error);
      break;
  }
}

// Prints the oldest steps for as long as they are done, and waits for them
// while more than `keep` are left.
void PrintDoneSteps(Walk& walk, std::size_t keep) {
  StepRing& steps = *walk.steps;
  std::unique_lock<std::mutex> lock(steps.mutex);
  while (steps.printed < steps.added) {
    const Step& oldest = steps.ring[steps.printed % kRingSteps];
    if (!oldest.done) {
      if (steps.added - steps.printed <= keep) break;
      steps.fileDone.wait(lock);
      continue;
    }
    lock.unlock();
    PrintStep(oldest, walk);
    lock.lock();
    ++steps.printed;
  }
}

// Hands a step to the printing, and a file to the workers first. Without
// workers the file is counted here and everything is printed at once.
void AddStep(Walk& walk, StepKind kind, const std::string& path,
             const std::string& nameOrError) {
  // A file's step carries its bare name; every other step, its message.
  auto fill = [&](Step& step) {
    step.kind = kind;
    step.path = path;
    step.name.clear();
    step.error.clear();
    (kind == StepKind::kFile ? step.name : step.error) = nameOrError;
  };
  if (walk.steps == nullptr) {
    Step step;
    fill(step);
    if (kind == StepKind::kFile) CountStep(step);
    PrintStep(step, walk);
    return;
  }
  PrintDoneSteps(walk, kRingSteps - 1);
  StepRing& steps = *walk.steps;
  {
    std::lock_guard<std::mutex> lock(steps.mutex);
    Step& step = steps.ring[steps.added % kRingSteps];
    fill(step);
    step.done = kind != StepKind::kFile;
    ++steps.added;
  }
  if (kind == StepKind::kFile) {
    steps.fileAdded.notify_one();
  } else {
    PrintDoneSteps(walk, kRingSteps);
  }
}

void AddError(Walk& walk, const std::string& path, const std::string& reason) {
  AddStep(walk, StepKind::kError, path, reason);
}

void CountFiles(const std::string& path,
                const platform::DirectoryListing& listing, Walk& walk) {
  AddStep(walk, StepKind::kHeading, path, std::string());
  std::string fullPath;
  for (const platform::DirectoryEntry& entry : listing.entries) {
    if (entry.isDirectory || !IsSourceFile(entry.name.c_str(), walk.options)) {
      continue;
    }
    const int error = platform::JoinPath(path, entry.name, &fullPath);
    if (error != 0) {
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    AddStep(walk, StepKind::kFile, fullPath, entry.name);
  }
  AddStep(walk, StepKind::kFilesEnd, path, std::string());
}

void WalkDirectory(const std::string& path, Walk& walk) {
  platform::DirectoryListing listing;
  const int error = platform::ListDirectory(path, &listing);
  if (error != 0) {
    // A directory that cannot be listed is passed over in silence, except
    // when its path is too long for the system: see CountFileLines.
    if (platform::IsPathTooLong(error)) {
      AddError(walk, path, platform::ErrorText(error));
    }
    return;
  }
  for (const platform::DirectoryId& seen : walk.chain) {
    if (SameDirectory(seen, listing.id)) {
      AddError(walk, path, kCycleReason);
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
      AddError(walk, subPath, platform::ErrorText(joinError));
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
  Walk walk{options, &totals, {}, 0, nullptr};
  // The walk itself lists directories and prints; the counting, which is
  // nearly all of the work, goes to one worker per processor. On a single
  // processor a worker would only add hand-overs, so the walk counts.
  const int workerCount = platform::UsableCpuCount();
  if (workerCount < 2) {
    WalkDirectory(path, walk);
    return;
  }
  StepRing steps;
  steps.ring.resize(kRingSteps);
  walk.steps = &steps;
  std::vector<std::thread> workers;
  for (int i = 0; i < workerCount; ++i) {
    workers.emplace_back(RunWorker, std::ref(steps));
  }
  WalkDirectory(path, walk);
  {
    std::lock_guard<std::mutex> lock(steps.mutex);
    steps.walkEnded = true;
  }
  steps.fileAdded.notify_all();
  PrintDoneSteps(walk, 0);
  for (std::thread& worker : workers) worker.join();
}

void ReportPathError(const std::string& path, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n\n", path.c_str(), reason.c_str());
  std::fflush(stderr);
}
