// --history as the command line runs it: the repository found before
// anything is written, then the history's report.
#ifndef TALLIM_CLI_HISTORY_COMMAND_H_
#define TALLIM_CLI_HISTORY_COMMAND_H_

#include <string>

#include "cli/arguments.h"
#include "history/git_history.h"
#include "report/output.h"
#include "report/reporters.h"

// Finds the repository that holds the start directory (`open`) and how many
// commits the range has. False with the one line to print.
bool PrepareHistory(const RunSettings& settings, const std::string& open,
                    HistoryPlace* place, std::string* message);

// Writes the history's report to `out`, in `report`'s format, and returns
// the exit status: 0, or 1 when git failed during the run (said on
// standard error). The caller finishes the output.
int CountHistory(const RunSettings& settings, const ReportOptions& report,
                 const std::string& open, const HistoryPlace& place,
                 Output* out);

#endif  // TALLIM_CLI_HISTORY_COMMAND_H_
