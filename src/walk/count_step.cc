// Counting one step's file.
#include "walk/count_step.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "select/generated_files.h"
#include "walk/file_reader.h"
#include "walk/step_ring.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// Whether the open `file` is one of the report's own: one look at its
// identity, and only in a run that writes a report file.
bool IsReportFile(const WalkSettings& settings, platform::FileHandle file) {
  if (!settings.reportFile.known && !settings.oldReport.known) return false;
  platform::FileId id;
  return platform::IdentityOfFile(file, &id) &&
         (platform::SameFile(id, settings.reportFile) ||
          platform::SameFile(id, settings.oldReport));
}

// ClaimedEarlier, tried again on the walking thread once memory is freed.
// With no room to note the claim the file is read: the walking thread
// still decides, in order, which path counts it.
bool Claimed(Walk& walk, const platform::FileId& id, std::size_t index) {
  for (;;) {
    try {
      return ClaimedEarlier(walk.once, id, index);
    } catch (const std::bad_alloc&) {
      if (!FreeMemoryForWalkingThread(walk)) return false;
    }
  }
}

}  // namespace

void TakeOutcome(Step& step, ReadOutcome&& outcome) {
  step.counted = outcome.kind == ReadOutcome::kCounted;
  step.skipped.clear();
  if (outcome.kind == ReadOutcome::kFailed) {
    step.error = std::move(outcome.reason);
  } else if (outcome.kind == ReadOutcome::kSkipped) {
    step.skipped = std::move(outcome.reason);
  }
}

bool CountFileOnDisk(Walk& walk, Step& step, bool onWalkingThread,
                     OnDisk how) {
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  platform::FileId id;
  std::uint32_t links = 1;
  int status = 0;
  std::string openPath;
  for (int attempt = 0;; ++attempt) {
    // A directory given up in a shortage: its files are opened by a path
    // that leads to them (the printed one, or, where that does not lead
    // back to the start, the start's open path and the names below it), or
    // through it opened again where the path is too long for that.
    const bool byPath = step.dir != nullptr && step.dir->dir == nullptr;
    if (byPath && !how.pathsLeadBack) {
      OpenPathOf(*step.dir, &openPath);
      AppendName(&openPath, step.name);
    }
    status = platform::OpenFileIn(
        byPath || step.dir == nullptr ? nullptr : step.dir->dir, step.name,
        byPath && !how.pathsLeadBack ? openPath : step.path, &file, &size, &id,
        &links);
    if (byPath && platform::IsPathTooLong(status)) {
      status = Reopen(step.dir.get());
      if (status == 0) {
        status = platform::OpenFileIn(step.dir->dir, step.name, step.path,
                                      &file, &size, &id, &links);
      }
    }
    if (!platform::IsShortOfHandles(status)) break;
    if (!onWalkingThread) {
      step.retry = true;
      return false;
    }
    if (attempt > 0) break;
    EnterLeanMode(walk);
    EvictDirectories(walk);
  }
  ReleaseUser(step.dir);
  step.dir.reset();
  step.retry = false;
  step.counts = LineCounts{};
  step.error.clear();
  if (status != 0) {
    step.counted = false;
    if (status == platform::kNotRegularFile) {
      if (how.named) step.error = kNotRegularReason;
    } else if (how.named || !platform::IsQuietOpenError(status)) {
      step.error = ReasonOf(status);
    }
    return true;
  }
  if (IsReportFile(*walk.settings, file)) {
    platform::CloseFile(file);
    step.counted = false;
    return true;
  }
  step.fileId = id;
  step.shared = step.viaLink || links > 1;
  if (step.shared && id.known && !step.mustRead &&
      Claimed(walk, id, (step.tag.load(std::memory_order_relaxed) - 1) / 2)) {
    platform::CloseFile(file);
    step.counted = false;
    step.laterArrival = true;
    return true;
  }
  TakeOutcome(step, CountOpenFile(file, size, {step.path, step.language},
                                  walk.settings->count, step.counts));
  return true;
}

void SkipByName(const Walk& walk, Step& step) {
  if (!walk.settings->count.skipGenerated) return;
  const char* ending = selection::GeneratedNameEnding(step.name);
  if (ending == nullptr) return;
  step.skipped = std::string("generated (") + ending + ")";
  step.done.store(true, std::memory_order_relaxed);
  if (step.dir != nullptr) {
    ReleaseUser(step.dir);
    step.dir.reset();
  }
}

}  // namespace walk
