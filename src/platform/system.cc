// The disk as a System: each call the one of platform.h for this system,
// its error number sorted into a kind. The same on every system; what
// differs is in platform_posix.cc and platform_win32.cc.
#include "platform/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace platform {

System::~System() = default;

std::string ErrorText(const Error& error) {
  if (error.runTime) return std::strerror(error.code);
  if (error.code != 0) return ErrorText(error.code);
  switch (error.kind) {
    case ErrorKind::kNone:
      return "Success";
    case ErrorKind::kNotRegularFile:
      return "Not a regular file";
    case ErrorKind::kDirectoryChanged:
      return "Directory changed while being counted";
    case ErrorKind::kNotTried:
      return "Not tried";
    default:
      return ErrorText(ErrorOfKind(error.kind));
  }
}

bool IsQuiet(const Error& error) {
  return error.kind == ErrorKind::kNoSuchFile ||
         error.kind == ErrorKind::kNoAccess ||
         error.kind == ErrorKind::kNotRegularFile ||
         error.kind == ErrorKind::kUnopenable;
}

namespace {

// 64 KiB: a pipe's capacity on Linux, and few enough writes that the
// report's share of a kernel-tree run does not show.
constexpr std::size_t kWriteBufferBytes = 64 * 1024;

// A failed write whose stream left no error number still has to say
// something true.
Error RunTimeError() { return ErrorOfRunTimeCode(errno != 0 ? errno : EIO); }

std::FILE* StreamOf(WriteHandle file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle is the stream.
  return reinterpret_cast<std::FILE*>(file);
}

WriteHandle HandleOf(std::FILE* stream) {
  return reinterpret_cast<WriteHandle>(stream);
}

// The directory part of `target`, with its separator, or "" for a bare
// name: the temporary file must be on the same file system for the rename.
std::string DirectoryPart(const std::string& target) {
  const std::size_t slash = target.find_last_of("/\\");
  return slash == std::string::npos ? std::string()
                                    : target.substr(0, slash + 1);
}

class Disk final : public System {
 public:
  Error OpenDirectory(const Directory* parent, const std::string& name,
                      const std::string& path, Directory** out,
                      DirectoryId* id, const DirectoryId* listed) override {
    return ErrorOfCode(
        platform::OpenDirectory(parent, name, path, out, id, listed));
  }

  Error ReadDirectory(Directory* directory, bool followLinks,
                      std::vector<Entry>* entries, EntryFilter keep,
                      const void* context) override {
    return ErrorOfCode(platform::ReadDirectory(directory, followLinks,
                                               entries, keep, context));
  }

  void CloseDirectory(Directory* directory) override {
    platform::CloseDirectory(directory);
  }

  Error EnterDirectory(Directory* directory) override {
    return ErrorOfCode(platform::EnterDirectory(directory));
  }

  void LeaveDirectory() override { platform::LeaveDirectory(); }

  Error OpenFileIn(const Directory* directory, const std::string& name,
                   const std::string& path, FileHandle* file,
                   std::uint64_t* size, FileId* id, std::uint32_t* links,
                   const FileId* listed) override {
    return ErrorOfCode(platform::OpenFileIn(directory, name, path, file, size,
                                            id, links, listed));
  }

  bool IdentityOfFile(FileHandle file, FileId* id) override {
    return platform::IdentityOfFile(file, id);
  }

  std::ptrdiff_t ReadFile(FileHandle file, char* buffer, std::size_t size,
                          Error* error) override {
    int code = 0;
    const std::ptrdiff_t got = platform::ReadFile(file, buffer, size, &code);
    if (got < 0) *error = ErrorOfCode(code);
    return got;
  }

  void CloseFile(FileHandle file) override { platform::CloseFile(file); }

  Error PathType(const std::string& path, EntryType* type) override {
    return ErrorOfCode(platform::PathType(path, type));
  }

  bool AbsolutePath(const std::string& path, std::string* absolute) override {
    return platform::AbsolutePath(path, absolute);
  }

  Error CurrentDirectory(std::string* shown, std::string* opened) override {
    return ErrorOfCode(platform::GetStartDirectory(shown, opened));
  }

  WriteHandle StandardOutput() override {
    // Once, before anything is written to it.
    std::call_once(bufferOnce_, [] {
      std::setvbuf(stdout, nullptr, _IOFBF, kWriteBufferBytes);
    });
    return HandleOf(stdout);
  }

  Error OpenForWriting(const std::string& path, WriteHandle* file) override {
    errno = 0;
    // A text stream, as standard output and the temporary file are.
    std::FILE* stream = platform::OpenStream(path, "w");
    if (stream == nullptr) return RunTimeError();
    std::setvbuf(stream, nullptr, _IOFBF, kWriteBufferBytes);
    *file = HandleOf(stream);
    return kNoError;
  }

  Error StartReplacement(const std::string& target,
                         Replacement* replacement) override {
    const int linkError = FollowLinks(target, &replacement->replaced);
    if (linkError != 0) return ErrorOfCode(linkError);
    // A hidden name beside the file replaced, unique through an exclusive
    // create: a clash with another run only means trying the next name.
    std::random_device seed;
    std::minstd_rand next(seed());
    const std::string stem = DirectoryPart(replacement->replaced) + ".tallim-";
    std::FILE* stream = nullptr;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      replacement->temporary = stem + std::to_string(next()) + ".tmp";
      error = CreateNewFile(replacement->temporary, &stream);
      if (!IsAlreadyThere(error)) break;
    }
    if (error != 0) {
      replacement->temporary.clear();
      return ErrorOfCode(error);
    }
    // An interrupted run leaves the old file whole and nothing beside it.
    RemoveOnSignal(replacement->temporary.c_str());
    // The new file is the old one's successor: the same mode (a report
    // kept private stays private) and, where the run may, the same owner.
    TakeModeOf(stream, replacement->replaced);
    std::setvbuf(stream, nullptr, _IOFBF, kWriteBufferBytes);
    replacement->file = HandleOf(stream);
    return kNoError;
  }

  Error Write(WriteHandle file, std::string_view bytes) override {
    if (bytes.empty()) return kNoError;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), StreamOf(file)) !=
        bytes.size()) {
      return RunTimeError();
    }
    return kNoError;
  }

  Error Flush(WriteHandle file) override {
    errno = 0;
    std::FILE* stream = StreamOf(file);
    if (std::fflush(stream) != 0 || std::ferror(stream)) return RunTimeError();
    return kNoError;
  }

  Error CloseWritten(WriteHandle file) override {
    errno = 0;
    if (std::fclose(StreamOf(file)) != 0) return RunTimeError();
    return kNoError;
  }

  Error FinishReplacement(Replacement* replacement) override {
    // A full disk may only show when the file is closed (NFS, or a system
    // that writes back late).
    std::FILE* stream = StreamOf(replacement->file);
    replacement->file = 0;
    errno = 0;
    if (std::fclose(stream) != 0) return RunTimeError();
    const int error = MoveOver(replacement->temporary, replacement->replaced);
    if (error != 0) return ErrorOfCode(error);
    RemoveOnSignal(nullptr);
    replacement->temporary.clear();
    return kNoError;
  }

  void AbandonReplacement(Replacement* replacement) override {
    if (replacement->temporary.empty()) return;
    if (replacement->file != 0) std::fclose(StreamOf(replacement->file));
    replacement->file = 0;
    RemoveFile(replacement->temporary);
    RemoveOnSignal(nullptr);
    replacement->temporary.clear();
  }

  bool IdentityOfWritten(WriteHandle file, FileId* id) override {
    return IdentityOfStream(StreamOf(file), id);
  }

  bool IdentityOfPath(const std::string& path, FileId* id) override {
    return platform::IdentityOfPath(path, id);
  }

 private:
  std::once_flag bufferOnce_;
};

}  // namespace

System& DiskSystem() {
  static Disk disk;
  return disk;
}

Error ReadWholeFile(System& system, const Directory* directory,
                    const std::string& name, const std::string& path,
                    const std::function<bool(std::string_view)>& piece) {
  FileHandle file = 0;
  std::uint64_t size = 0;
  Error error = system.OpenFileIn(directory, name, path, &file, &size,
                                  nullptr, nullptr, nullptr);
  if (error.failed()) return error;
  // On the stack, and small: the walk's workers read ignore files too, on
  // threads with little stack.
  char buffer[16 * 1024];
  for (;;) {
    const std::ptrdiff_t got =
        system.ReadFile(file, buffer, sizeof buffer, &error);
    if (got <= 0) break;
    if (!piece(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      break;
    }
  }
  system.CloseFile(file);
  return error;
}

Error ReadWholeFile(System& system, const std::string& path,
                    std::string* bytes) {
  bytes->clear();
  return ReadWholeFile(system, nullptr, path, path,
                       [bytes](std::string_view piece) {
                         bytes->append(piece);
                         return true;
                       });
}

}  // namespace platform
