// Where the program's report goes: standard output or the file named by
// --output. Everything the program prints on standard output goes through
// one Output, a piece at a time (a heading, a full stop, a summary block, a
// JSON record): each piece is formatted whole and handed over in one write,
// never a character at a time. The output is buffered everywhere; on a
// terminal it is flushed each time the walk has reported what is done so
// far, so progress shows as it goes at the cost of one system call per run
// of pieces (a console takes about as long as a redirected run).
//
// The Output keeps the first write that failed; every write after it is
// dropped, and so is every error line meant for standard error: the report
// is lost, and the run is to stop. The run then ends as it began, from the
// command line's code: FinishOutput says the report did not go out, and
// WriteOutputFailure writes the one line, "tallim: write error: <file>:
// <reason>" (the --output file as given, or "standard output"), before
// the run exits with code 1. A report that goes to a file is written to a
// temporary file beside it and renamed over it only once the whole report
// is written, flushed and closed, so a failed run never leaves half a
// report where a whole one was.
#ifndef TALLIM_REPORT_OUTPUT_H_
#define TALLIM_REPORT_OUTPUT_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/system.h"

struct Output {
  // Where the report is written: a file of `system` (the disk, unless a
  // test hands in a fake).
  platform::System* system = &platform::DiskSystem();
  platform::WriteHandle file = 0;
  // Names and paths are printed with their control bytes as '?' (a name
  // holding an escape sequence must not drive the terminal); elsewhere the
  // bytes stay exact. One flag for the report, one for standard error.
  bool maskControls = false;
  bool maskErrorControls = false;
  // With --output: the file asked for, and the temporary file being
  // written to replace it (or the file a link there leads to).
  std::string target;
  platform::Replacement replacement;
  // A device or pipe named by --output, written to directly: closed at the
  // end, nothing renamed.
  bool closeAtEnd = false;
  // A terminal: what is buffered goes out at FlushForTerminal.
  bool terminal = false;
  std::chrono::steady_clock::time_point lastFlush{};
  // The reason the first failed write gave, or "" while none has failed.
  std::string failure;
};

// Whether a write has failed: nothing more reaches the report, and the run
// should stop doing work for it.
inline bool OutputFailed(const Output& out) { return !out.failure.empty(); }

// Sets `out` to write to standard output, before anything is written to it.
// The output is buffered in 64 KiB; on a terminal FlushForTerminal empties
// it at each of the walk's pauses. The caller says which streams are terminals
// (platform::StdoutIsTerminal and its standard error twin).
void OpenStandardOutput(bool stdoutIsTerminal, bool stderrIsTerminal,
                        Output* out);

// Sets `out` to write to a new temporary file beside `target` (a unique
// name, created exclusively, with the mode of the file it replaces, or of
// any new file), to be renamed over `target` by FinishOutput; a link at
// `target` is followed, and the file it leads to is the one replaced. A
// device, a pipe, a link to one, or the file standard output goes to is
// written to directly. Until the rename, a signal that ends the run removes
// the temporary file. When the file cannot be created, `out` has failed
// (OutputFailed) before anything is written.
void OpenOutputFile(const std::string& target, bool stderrIsTerminal,
                    Output* out);

// Writes one whole piece; nothing once a write has failed.
void WritePiece(Output& out, std::string_view piece);

// On a terminal, writes out what is buffered, with one write: the pieces of
// a run of events go out together, so that progress shows as the walk goes
// without a system call (on a Windows console, a slow one) per piece.
// Unless `now`, a flush within 15 ms of the last one is left for the next:
// the caller says `now` before it waits. Elsewhere the buffer fills as it
// will.
void FlushForTerminal(Output& out, bool now);

// Flushes what is buffered; a file is closed and renamed over its target.
// Call once, at the end of the run. False when a write failed, now or
// before: the temporary file is then removed and an earlier report left as
// it was.
bool FinishOutput(Output& out);

// Writes "tallim: write error: <file>: <reason>" to standard error, for the
// first write that failed: the run's last line when FinishOutput said false.
void WriteOutputFailure(const Output& out);

// Writes "<path>: <reason>", then a blank line, to standard error, after
// flushing the report so that the two stay in order when they share a file.
// Once a write has failed, nothing: the run stops with the write error as
// its one line more, as it always has.
void WriteErrorLine(Output& out, std::string_view path,
                    std::string_view reason);

// Appends `name` to `text`, each C0 control byte and DEL as '?' when `mask`
// is set.
void AppendShownName(std::string_view name, bool mask, std::string* text);

// The same for the text report and standard error, where a name is printed
// as platform::AppendNameAsText gives it (in the ANSI code page on Windows).
void AppendTextName(std::string_view name, bool mask, std::string* text);

#endif  // TALLIM_REPORT_OUTPUT_H_
