// Reporting the steps, in the walk's order.
#include "walk/step_report.h"

#include "report/reporter.h"
#include "walk/pipeline.h"
#include "walk/step_ring.h"
#include "walk/walk_state.h"

namespace walk {

namespace {

// Turns one finished step of the walk into reporter events and keeps the walk's tallies. Directory
// and error steps each map to one event, but a file step is first settled: it may be counted here
// after all, or lose its count as a repeat. That is decided at this point because steps arrive in
// the walk's order, so whatever came before has already been settled.
constexpr char kFileRepeatReason[] = "File already counted, not counted again";

DirectoryEvent EventOf(const Step& step) {
  DirectoryEvent event;
  event.path = step.path;
  event.relative = step.relative;
  event.depth = step.depth;
  return event;
}

}  // namespace

void ReportStep(Walk& walk, Step& step) {
  Reporter& reporter = *walk.report.reporter;
  switch (step.kind) {
    case StepKind::kHeading:
      reporter.DirectoryEntered(EventOf(step));
      break;
    case StepKind::kFile: {
      // Comes first because the recount sets the outcome that the checks below read.
      if (step.retry) CountOnThisThread(walk, step, true);
      if (step.laterArrival && !HasCounted(walk.once, step.fileId)) {
        // The earlier arrival was not counted after all (its read failed,
        // say): this one is read now, by its path.
        step.laterArrival = false;
        // With `laterArrival` cleared as well, the repeat test below judges this step by its own
        // fresh count.
        step.mustRead = true;
        CountOnThisThread(walk, step, true);
      }
      if (step.laterArrival ||
          (step.counted && IsCountedAlready(walk.once, step.fileId, step.shared,
                                            walk.settings->followLinks))) {
        step.counted = false;
        step.error = kFileRepeatReason;
        ++walk.report.repeatedFiles;
      }
      if (!step.error.empty()) reporter.Error(step.path, step.error);
      // A repeat lands here too, its `counted` having just been cleared; a file left out on
      // purpose does not.
      if (!step.counted && step.skipped.empty()) ++walk.report.notCounted;
      FileEvent file;
      file.path = step.path;
      file.name = step.name;
      file.language = step.language;
      if (!step.skipped.empty()) {
        reporter.FileSkipped(file, step.skipped);
        ++walk.report.skippedFiles;
      }
      if (!step.counted) break;
      ++walk.report.countedFiles;
      reporter.FileCounted(file, step.counts);
      break;
    }
    case StepKind::kFilesEnd:
      reporter.DirectoryFilesEnded(EventOf(step));
      break;
    case StepKind::kSubtreeEnd:
      reporter.DirectorySubtreeEnded(EventOf(step));
      break;
    case StepKind::kError:
      reporter.Error(step.path, step.error);
      break;
  }
}

}  // namespace walk
