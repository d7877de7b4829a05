// The program's run: banner, arguments, walk, global summary.
#ifndef TALLIM_CLI_RUN_H_
#define TALLIM_CLI_RUN_H_

// Writes the syntax help to standard output.
void PrintSyntax();

// Runs the program over its arguments; returns the exit code: 0, 1 when a
// listed file could not be counted or the report could not be written, 2
// for a bad option value.
int RunTallim(int argc, const char* const* argv);

#endif  // TALLIM_CLI_RUN_H_
