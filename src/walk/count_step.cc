// Counting one step's file.
#include "walk/count_step.h"

#include <cstdint>
#include <string>

#include "select/generated_files.h"
#include "walk/file_reader.h"
#include "walk/step_ring.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

constexpr char kNotRegularReason[] = "Not a regular file";

// Whether the open `file` is one of the report's own: one look at its
// identity, and only in a run that writes a report file.
bool IsReportFile(const WalkSettings& settings, platform::FileHandle file) {
  if (!settings.reportFile.known && !settings.oldReport.known) return false;
  platform::FileId id;
  return platform::IdentityOfFile(file, &id) &&
         (platform::SameFile(id, settings.reportFile) ||
          platform::SameFile(id, settings.oldReport));
}

}  // namespace

bool CountStep(Walk& walk, Step& step, bool onWalkingThread) {
  if (walk.origin.blobs != nullptr) {
    step.counts = LineCounts{};
    step.error.clear();
    ByteStream stream{};
    std::uint64_t size = 0;
    step.counted =
        walk.origin.blobs->open(walk.origin.blobs->context, step.blob, &stream,
                                &size, &step.error) &&
        CountStream(stream, size, walk.settings->count, step.path, step.name,
                    step.counts, &step.error, &step.skipped);
    return true;
  }
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  platform::FileId id;
  std::uint32_t links = 1;
  int status = 0;
  if (walk.origin.fromList) {
    // A link named in a list is left out where links are not followed, as
    // the walk leaves it out, and said to be left out.
    if (!walk.settings->followLinks && platform::IsLink(step.path)) {
      step.counted = false;
      step.skipped = "a link, not followed";
      return true;
    }
    // Nothing is opened before it is known to be a regular file: a pipe
    // named in the list must not be opened, nor a device.
    platform::EntryType type = platform::EntryType::kOther;
    const int error = platform::PathType(step.path, &type);
    if (error != 0 || type != platform::EntryType::kRegular) {
      step.counted = false;
      step.error = error != 0 ? platform::ErrorText(error)
                              : std::string(kNotRegularReason);
      return true;
    }
  }
  for (int attempt = 0;; ++attempt) {
    // A directory given up in a shortage: its files are opened by path, or
    // through it opened again where the path is too long for that.
    const bool byPath = step.dir != nullptr && step.dir->dir == nullptr;
    status = byPath && !walk.origin.pathsLeadBack
                 ? kNotByPath
                 : platform::OpenFileIn(
                       byPath || step.dir == nullptr ? nullptr : step.dir->dir,
                       step.name, step.path, &file, &size, &id, &links);
    if (byPath && (status == kNotByPath || platform::IsPathTooLong(status))) {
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
      if (walk.origin.fromList) step.error = kNotRegularReason;
    } else if (walk.origin.fromList || !platform::IsQuietOpenError(status)) {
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
      ClaimedEarlier(walk.once, id,
                     (step.tag.load(std::memory_order_relaxed) - 1) / 2)) {
    platform::CloseFile(file);
    step.counted = false;
    step.laterArrival = true;
    return true;
  }
  step.counted =
      CountOpenFile(file, size, walk.settings->count, step.path, step.name,
                    step.counts, &step.error, &step.skipped);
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
