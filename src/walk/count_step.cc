// Counting one step's file.
#include "walk/count_step.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/system.h"
#include "select/generated_files.h"
#include "walk/file_reader.h"
#include "walk/step_ring.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// Whether the open `file` is one of the report's own: one look at its
// identity, and only in a run that writes a report file.
bool IsReportFile(const Walk& walk, platform::FileHandle file) {
  const WalkSettings& settings = *walk.settings;
  if (!settings.reportFile.known && !settings.oldReport.known) return false;
  platform::FileId id;
  return walk.system->IdentityOfFile(file, &id) &&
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

// An open file of the walk's system, read as the reader reads a stream.
struct OpenFile {
  platform::System* system;
  platform::FileHandle file;
};

std::ptrdiff_t ReadOpenFile(void* context, char* buffer, std::size_t size,
                            std::string* error) {
  const auto& open = *static_cast<const OpenFile*>(context);
  platform::Error failed;
  const std::ptrdiff_t got =
      open.system->ReadFile(open.file, buffer, size, &failed);
  if (got < 0) *error = platform::ErrorText(failed);
  return got;
}

void CloseOpenFile(void* context) {
  const auto& open = *static_cast<const OpenFile*>(context);
  open.system->CloseFile(open.file);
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

bool CountFileOnDisk(Walk& walk, Step& step, bool onWalkingThread, OnDisk how) {
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  platform::FileId id;
  std::uint32_t links = 1;
  platform::System& system = *walk.system;
  platform::Error status;
  std::string openPath;
  for (int attempt = 0;; ++attempt) {
    // A directory given up in a shortage: its files are opened by a path
    // that leads to them (the printed one, or, where that does not lead
    // back to the start, the start's open path and the names below it), or
    // through it opened again where the path is too long, leads elsewhere
    // than the listing said or there is no identity to check it by.
    const bool byPath = step.dir != nullptr && step.dir->dir == nullptr;
    if (byPath && !how.pathsLeadBack) {
      OpenPathOf(*step.dir, &openPath);
      AppendName(&openPath, step.name);
    }
    // The listing's identity of the file (tree_order.cc), when known: an
    // open by path must find that very file.
    const platform::FileId* listed =
        step.fileId.known ? &step.fileId : nullptr;
    status = byPath && listed == nullptr
                 ? platform::ErrorOfKind(platform::ErrorKind::kNotTried)
                 : system.OpenFileIn(
                       byPath || step.dir == nullptr ? nullptr : step.dir->dir,
                       step.name,
                       byPath && !how.pathsLeadBack ? openPath : step.path,
                       &file, &size, &id, &links, listed);
    if (byPath && WantsDirectory(status)) {
      // A directory opened again is kept for the others: not in a table
      // of this thread's own.
      if (platform::HasOwnHandleTable()) {
        step.retry = true;
        return false;
      }
      status = Reopen(walk, step.dir.get());
      if (!status.failed()) {
        // Its other files, and the walk's next directory, come from it.
        Keep(walk, step.dir);
        status = system.OpenFileIn(step.dir->dir, step.name, step.path, &file,
                                   &size, &id, &links, listed);
        // One descriptor, and the directory holds it.
        OpenByEntering(
            walk, step.dir.get(), step.path.size(),
            [&] {
              return system.OpenFileIn(nullptr, step.name, step.name, &file,
                                       &size, &id, &links, listed);
            },
            &status);
      }
    }
    if (!IsShort(status)) break;
    if (!onWalkingThread) {
      step.retry = true;
      return false;
    }
    if (attempt > 1) break;
    EnterLeanMode(walk);
    EvictDirectories(walk, attempt == 0);
  }
  LetGoOfDirectory(step);
  step.retry = false;
  step.counts = LineCounts{};
  step.error.clear();
  if (status.failed()) {
    step.counted = false;
    if (status.kind == platform::ErrorKind::kNotRegularFile) {
      if (how.named) step.error = kNotRegularReason;
    } else if (how.named || !platform::IsQuiet(status)) {
      step.error = ReasonOf(status);
    }
    return true;
  }
  if (IsReportFile(walk, file)) {
    system.CloseFile(file);
    step.counted = false;
    return true;
  }
  step.fileId = id;
  step.shared = step.viaLink || links > 1;
  if (step.shared && id.known && !step.mustRead &&
      Claimed(walk, id, (step.tag.load(std::memory_order_relaxed) - 1) / 2)) {
    system.CloseFile(file);
    step.counted = false;
    step.laterArrival = true;
    return true;
  }
  OpenFile open{&system, file};
  const ByteStream stream{ReadOpenFile, CloseOpenFile, &open};
  TakeOutcome(step, CountStream(stream, size, {step.path, step.language},
                                walk.settings->count, step.counts));
  return true;
}

void SkipByName(const Walk& walk, Step& step) {
  if (!walk.settings->count.skipGenerated) return;
  const char* ending = selection::GeneratedNameEnding(step.name);
  if (ending == nullptr) return;
  step.skipped = std::string("generated (") + ending + ")";
  step.done.store(true, std::memory_order_relaxed);
  LetGoOfDirectory(step);
}

}  // namespace walk
