#include "report/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace {

// Keeps the first failure: the report is lost from there on, and a
// temporary file that was to become it goes at once, with the room it took
// on a full disk.
void Fail(Output& out, std::string reason) {
  if (OutputFailed(out)) return;
  out.failure = std::move(reason);
  if (out.failure.empty()) out.failure = std::strerror(EIO);
  if (out.replacement.temporary.empty()) return;
  out.system->AbandonReplacement(&out.replacement);
  out.file = 0;
}

void Fail(Output& out, const platform::Error& error) {
  Fail(out, platform::ErrorText(error));
}

}  // namespace

void OpenStandardOutput(bool stdoutIsTerminal, bool stderrIsTerminal,
                        Output* out) {
  out->file = out->system->StandardOutput();
  out->maskControls = stdoutIsTerminal;
  out->maskErrorControls = stderrIsTerminal;
  // Buffered everywhere; on a terminal the walk's pauses flush it.
  out->terminal = stdoutIsTerminal;
}

void FlushForTerminal(Output& out, bool now) {
  if (!out.terminal || OutputFailed(out)) return;
  // Where the walking thread counts every file itself (one processor), a
  // flush per file is a console write per file: 1.7 times the redirected
  // run under wine. Progress a few milliseconds late is not seen.
  constexpr std::chrono::milliseconds kGap(15);
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - out.lastFlush < kGap) return;
  out.lastFlush = time;
  const platform::Error error = out.system->Flush(out.file);
  if (error.failed()) Fail(out, error);
}

void OpenOutputFile(const std::string& target, bool stderrIsTerminal,
                    Output* out) {
  platform::System& system = *out->system;
  out->target = target;
  out->maskControls = false;
  out->maskErrorControls = stderrIsTerminal;
  // A device or a pipe (/dev/stdout, a FIFO), a link to one included, is
  // written to as it is: a file renamed over it would replace the device
  // itself, or the link.
  platform::EntryType type = platform::EntryType::kRegular;
  if (!system.PathType(target, &type).failed() &&
      type != platform::EntryType::kRegular) {
    if (type == platform::EntryType::kDirectory) {
      Fail(*out, std::strerror(EISDIR));
      return;
    }
    const platform::Error error = system.OpenForWriting(target, &out->file);
    if (error.failed()) {
      Fail(*out, error);
      return;
    }
    out->closeAtEnd = true;
    return;
  }
  // The file standard output already writes to (--output=/dev/stdout with
  // standard output sent to a file): written through standard output, as
  // if no file had been named, so that the report lands where the shell
  // sends it (appended after ">>", too).
  const platform::WriteHandle standardOutput = system.StandardOutput();
  platform::FileId targetId;
  platform::FileId stdoutId;
  if (system.IdentityOfPath(target, &targetId) &&
      system.IdentityOfWritten(standardOutput, &stdoutId) &&
      platform::SameFile(targetId, stdoutId)) {
    out->target.clear();
    out->file = standardOutput;
    return;
  }
  // A new file beside the one replaced (where a link at the target leads,
  // so that the link stays), renamed over it at the end.
  const platform::Error error =
      system.StartReplacement(target, &out->replacement);
  if (error.failed()) {
    Fail(*out, error);
    return;
  }
  out->file = out->replacement.file;
}

void WritePiece(Output& out, std::string_view piece) {
  if (piece.empty() || OutputFailed(out)) return;
  const platform::Error error = out.system->Write(out.file, piece);
  if (error.failed()) Fail(out, error);
}

bool FinishOutput(Output& out) {
  if (!OutputFailed(out)) {
    const platform::Error error = out.system->Flush(out.file);
    if (error.failed()) Fail(out, error);
  }
  if (out.replacement.temporary.empty()) {
    if (out.closeAtEnd && out.file != 0) {
      const platform::WriteHandle file = out.file;
      out.file = 0;
      const platform::Error error = out.system->CloseWritten(file);
      if (error.failed()) Fail(out, error);
    }
    return !OutputFailed(out);
  }
  // In one step: until the new report is whole in its place, the old one
  // stays whole in its own. A full disk may only show when the file is
  // closed (NFS, or a system that writes back late).
  out.file = 0;
  const platform::Error error = out.system->FinishReplacement(&out.replacement);
  if (error.failed()) {
    Fail(out, error);
    return false;
  }
  return true;
}

void WriteOutputFailure(const Output& out) {
  // The file is named as it was asked for, never by its temporary name.
  std::string line = "tallim: write error: ";
  if (out.target.empty()) {
    line += "standard output";
  } else {
    AppendTextName(out.target, out.maskErrorControls, &line);
  }
  line += ": " + out.failure + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void WriteErrorLine(Output& out, std::string_view path,
                    std::string_view reason) {
  if (OutputFailed(out)) return;
  if (out.file != 0) {
    const platform::Error error = out.system->Flush(out.file);
    if (error.failed()) {
      Fail(out, error);
      return;
    }
  }
  std::string line;
  line.reserve(path.size() + reason.size() + 4);
  AppendTextName(path, out.maskErrorControls, &line);
  line += ": ";
  line += reason;
  line += "\n\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void AppendShownName(std::string_view name, bool mask, std::string* text) {
  if (!mask) {
    text->append(name);
    return;
  }
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    text->push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
}

void AppendTextName(std::string_view name, bool mask, std::string* text) {
  const std::size_t start = text->size();
  platform::AppendNameAsText(name, text);
  if (!mask) return;
  for (std::size_t i = start; i < text->size(); ++i) {
    const auto byte = static_cast<unsigned char>((*text)[i]);
    if (byte < 0x20 || byte == 0x7F) (*text)[i] = '?';
  }
}
