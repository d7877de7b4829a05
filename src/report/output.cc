#include "report/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace {

// 64 KiB: a pipe's capacity on Linux, and few enough writes that the
// report's share of a kernel-tree run does not show.
constexpr std::size_t kBufferBytes = 64 * 1024;

// A failed write whose stream left no error number still has to say
// something true.
int ErrorOr(int error) { return error != 0 ? error : EIO; }

// The directory part of `target`, with its separator, or "" for a bare
// name: the temporary file must be on the same file system for the rename.
std::string DirectoryPart(const std::string& target) {
  const std::size_t slash = target.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// Keeps the first failure: the report is lost from there on, and a
// temporary file that was to become it goes at once, with the room it took
// on a full disk.
void Fail(Output& out, std::string reason) {
  if (OutputFailed(out)) return;
  out.failure = std::move(reason);
  if (out.failure.empty()) out.failure = std::strerror(EIO);
  if (out.temporary.empty()) return;
  if (out.stream != nullptr) std::fclose(out.stream);
  out.stream = nullptr;
  platform::RemoveFile(out.temporary);
  platform::RemoveOnSignal(nullptr);
  out.temporary.clear();
}

// A write that failed with the C run time's errno (std::strerror's text).
void FailWrite(Output& out, int error) {
  Fail(out, std::strerror(ErrorOr(error)));
}

// A platform call that failed (platform::ErrorText): on Windows its
// numbers are not errno's.
void FailSystem(Output& out, int error) { Fail(out, platform::ErrorText(error)); }

}  // namespace

void OpenStandardOutput(bool stdoutIsTerminal, bool stderrIsTerminal,
                        Output* out) {
  out->stream = stdout;
  out->maskControls = stdoutIsTerminal;
  out->maskErrorControls = stderrIsTerminal;
  // Buffered everywhere; on a terminal the walk's pauses flush it.
  out->terminal = stdoutIsTerminal;
  std::setvbuf(stdout, nullptr, _IOFBF, kBufferBytes);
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
  errno = 0;
  if (std::fflush(out.stream) != 0) FailWrite(out, errno);
}

void OpenOutputFile(const std::string& target, bool stderrIsTerminal,
                    Output* out) {
  out->target = target;
  out->maskControls = false;
  out->maskErrorControls = stderrIsTerminal;
  // A device or a pipe (/dev/stdout, a FIFO), a link to one included, is
  // written to as it is: a file renamed over it would replace the device
  // itself, or the link.
  platform::EntryType type = platform::EntryType::kRegular;
  if (platform::PathType(target, &type) == 0 &&
      type != platform::EntryType::kRegular) {
    if (type == platform::EntryType::kDirectory) {
      FailWrite(*out, EISDIR);
      return;
    }
    errno = 0;
    // A text stream, as standard output and the temporary file are: where
    // lines end in CR LF, the stream adds the CR.
    out->stream = platform::OpenStream(target, "w");
    if (out->stream == nullptr) {
      FailWrite(*out, errno);
      return;
    }
    out->closeAtEnd = true;
    std::setvbuf(out->stream, nullptr, _IOFBF, kBufferBytes);
    return;
  }
  // The file standard output already writes to (--output=/dev/stdout with
  // standard output sent to a file): written through standard output, as
  // if no file had been named, so that the report lands where the shell
  // sends it (appended after ">>", too).
  platform::FileId targetId;
  platform::FileId stdoutId;
  if (platform::IdentityOfPath(target, &targetId) &&
      platform::IdentityOfStream(stdout, &stdoutId) &&
      platform::SameFile(targetId, stdoutId)) {
    out->target.clear();
    out->stream = stdout;
    std::setvbuf(stdout, nullptr, _IOFBF, kBufferBytes);
    return;
  }
  // A link to a file: the report replaces the file it leads to, and the
  // link stays.
  const int linkError = platform::FollowLinks(target, &out->replaced);
  if (linkError != 0) {
    FailSystem(*out, linkError);
    return;
  }
  // A hidden name beside the file replaced, unique through O_EXCL: a clash
  // with another run only means trying the next name.
  std::random_device seed;
  std::minstd_rand next(seed());
  const std::string stem = DirectoryPart(out->replaced) + ".tallim-";
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    out->temporary = stem + std::to_string(next()) + ".tmp";
    error = platform::CreateNewFile(out->temporary, &out->stream);
    if (!platform::IsAlreadyThere(error)) break;
  }
  if (error != 0) {
    out->temporary.clear();
    FailSystem(*out, error);
    return;
  }
  // An interrupted run leaves the old report whole and nothing beside it.
  platform::RemoveOnSignal(out->temporary.c_str());
  // The new report is the old one's successor: the same mode (a report
  // kept private stays private) and, where the run may, the same owner.
  platform::TakeModeOf(out->stream, out->replaced);
  std::setvbuf(out->stream, nullptr, _IOFBF, kBufferBytes);
}

void WritePiece(Output& out, std::string_view piece) {
  if (piece.empty() || OutputFailed(out)) return;
  errno = 0;
  if (std::fwrite(piece.data(), 1, piece.size(), out.stream) != piece.size()) {
    FailWrite(out, errno);
  }
}

bool FinishOutput(Output& out) {
  if (!OutputFailed(out)) {
    errno = 0;
    if (std::fflush(out.stream) != 0 || std::ferror(out.stream)) {
      FailWrite(out, errno);
    }
  }
  if (out.temporary.empty()) {
    if (out.closeAtEnd && out.stream != nullptr) {
      std::FILE* file = out.stream;
      out.stream = nullptr;
      errno = 0;
      if (std::fclose(file) != 0) FailWrite(out, errno);
    }
    return !OutputFailed(out);
  }
  // A full disk may only show when the file is closed (NFS, or a system
  // that writes back late).
  std::FILE* file = out.stream;
  out.stream = nullptr;
  errno = 0;
  if (std::fclose(file) != 0) {
    FailWrite(out, errno);
    return false;
  }
  // In one step: until the new report is whole in its place, the old one
  // stays whole in its own.
  const int error = platform::MoveOver(out.temporary, out.replaced);
  if (error != 0) {
    FailSystem(out, error);
    return false;
  }
  platform::RemoveOnSignal(nullptr);
  out.temporary.clear();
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
  errno = 0;
  if (out.stream != nullptr && std::fflush(out.stream) != 0) {
    FailWrite(out, errno);
    return;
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
