// The program's run: banner, arguments, walk, global summary.
#ifndef TALLIM_CLI_RUN_H_
#define TALLIM_CLI_RUN_H_

#include <string>

// The version as every report shows it: "<major>.<minor> (build
// <build>.<revision>)", the minor number in two digits; "" when the numbers
// cannot be found.
std::string VersionNumberText();

// Fills `out` with "Version <major>.<minor> (build <build>.<revision>)", or
// with the empty text when the version numbers cannot be found.
void GetVersionText(std::string* out);

// Writes the syntax help to standard output.
void PrintSyntax();

// Runs the program over its arguments; returns the exit code: 0, 1 when a
// listed file could not be counted, 2 for a bad option value. A failed
// write ends the process with 1 there and then.
int RunTallim(int argc, const char* const* argv);

#endif  // TALLIM_CLI_RUN_H_
