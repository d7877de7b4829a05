// Reporting the steps, in the walk's order, on the walking thread alone:
// each step's reporter event (the reporter sums them) and the word for a
// file counted already under another path.
#ifndef TALLIM_WALK_STEP_REPORT_H_
#define TALLIM_WALK_STEP_REPORT_H_

#include <atomic>
#include <cstdint>

class Reporter;

namespace walk {

struct Walk;
struct Step;

struct StepReport {
  Reporter* reporter = nullptr;
  std::int64_t countedFiles = 0;  // reported as counted
  // Files left out as generated: the walking thread's alone.
  std::int64_t skippedFiles = 0;
  std::int64_t repeatedFiles = 0;  // counted already under another path
  // Files neither counted nor left out on purpose (counted already under
  // another path among them).
  std::int64_t notCounted = 0;
  // Reported since the output last went out for certain (the walking
  // thread's alone): it must go out before the walking thread waits.
  bool unflushed = false;
  // The reporter has failed (a write of the report did): nothing more is
  // worth reading or entering. Set by the walking thread, read by workers.
  std::atomic<bool> stopped{false};
};

// Hands `step`, done, to the reporter.
void ReportStep(Walk& walk, Step& step);

}  // namespace walk

#endif  // TALLIM_WALK_STEP_REPORT_H_
