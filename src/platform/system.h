// The system as the walk, the reader, the selection and the output ask it
// for things: directories opened, listed and closed, files opened in them,
// read and closed, whole files read, reports written and put in place, the
// current directory. One interface, so that a test can hand in a system of
// its own (tests/fake_system.h: an in-memory tree that fails where it is
// told to); DiskSystem() is the real one, on each system through the calls
// of platform.h.
//
// Errors are values: what kind of failure it is, which the callers decide
// on, and the system's own code, kept for the message.
#ifndef TALLIM_PLATFORM_SYSTEM_H_
#define TALLIM_PLATFORM_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

enum class ErrorKind : unsigned char {
  kNone,
  // Out of descriptors or handles, or of memory for one: worth waiting for
  // and trying again, never a reason to pass a file over.
  kShortOfHandles,
  // Neither the file nor a folder on its way is there.
  kNoSuchFile,
  // The system refuses access.
  kNoAccess,
  // Opened, but not a regular file (a pipe, a device, a socket, a file of
  // a pseudo file system): never read.
  kNotRegularFile,
  // The system will not open the name for what it is: a loop of links, a
  // device that is gone, a name it cannot take.
  kUnopenable,
  // The system refused a path as too long.
  kPathTooLong,
  // Something is there already (a new file's name).
  kAlreadyThere,
  // The disk (or the user's share of it) is full.
  kDiskFull,
  // A directory opened again is not the one first listed.
  kDirectoryChanged,
  // An open by path was not tried: the printed paths do not lead back to
  // the start.
  kNotTried,
  // Anything else: the code says what.
  kOther,
};

struct Error {
  ErrorKind kind = ErrorKind::kNone;
  // The system's error number (errno, or a Win32 error on Windows); 0 for
  // the kinds no system call gave (kNotRegularFile, kDirectoryChanged,
  // kNotTried).
  int code = 0;
  // `code` is the C run time's errno rather than the system's error: what a
  // failed write to a C stream leaves. The two differ on Windows.
  bool runTime = false;

  bool failed() const { return kind != ErrorKind::kNone; }
};

inline constexpr Error kNoError{};

// The error for a code from the calls of platform.h (0: no error, and
// kNotRegularFile is that kind), sorted into its kind as this system's
// codes are.
Error ErrorOfCode(int code);

// The error for a C run time's errno (a failed fwrite or fclose), its text
// the run time's. On POSIX systems that errno is the system's own number,
// sorted as ErrorOfCode sorts it; Windows' run time has numbers of its own.
Error ErrorOfRunTimeCode(int code);

// An error of `kind` with a code this system gives for it, so that a fake
// system's errors read as the disk's do (kShortOfHandles: EMFILE here, too
// many open files on Windows).
Error ErrorOfKind(ErrorKind kind);

// Whether a failed open is one the walk passes over in silence: no access,
// gone, not a regular file, a name the system will not open.
bool IsQuiet(const Error& error);

// The text for an error, as the system gives it for its code.
std::string ErrorText(const Error& error);

// A file open for writing. On the disk: a C stream, buffered in 64 KiB, a
// text stream (where lines end in CR LF, the stream adds the CR).
using WriteHandle = std::intptr_t;

// A new file being written that is to replace another in one step.
struct Replacement {
  WriteHandle file = 0;
  std::string temporary;  // its name while it is written
  std::string replaced;   // the file it replaces: the target, or where a
                          // link there leads
};

class System {
 public:
  virtual ~System();

  // Opens the directory `name` inside `parent`, or, when `parent` is null,
  // `name` itself (relative to the current directory, or absolute), as
  // platform::OpenDirectory does; `*id` is taken before anything is listed.
  // `listed` (null when not known): the identity `parent`'s listing gave
  // the entry, which an open by path must find (platform::OpenDirectory);
  // with no parent, another one found is kDirectoryChanged.
  virtual Error OpenDirectory(const Directory* parent, const std::string& name,
                              const std::string& path, Directory** out,
                              DirectoryId* id, const DirectoryId* listed) = 0;

  // The listing of `directory` in the order platform::ReadDirectory gives;
  // an error cuts it short, and `entries` holds what was read.
  virtual Error ReadDirectory(Directory* directory, bool followLinks,
                              std::vector<Entry>* entries, EntryFilter keep,
                              const void* context) = 0;

  virtual void CloseDirectory(Directory* directory) = 0;

  // The last way in with one descriptor to spare, as platform::
  // EnterDirectory does: `directory` made the current directory and closed
  // (gone on success), so that an entry in it opens by its name with no
  // parent, until LeaveDirectory. Systems that cannot refuse it.
  virtual Error EnterDirectory(Directory* directory) {
    (void)directory;
    return ErrorOfKind(ErrorKind::kNotTried);
  }
  virtual void LeaveDirectory() {}

  // Opens the regular file `name` in `directory` (by `path` when it is
  // null) as platform::OpenFileIn does: its size at opening and, when
  // asked, its identity and number of names. `listed`: as for
  // OpenDirectory.
  virtual Error OpenFileIn(const Directory* directory, const std::string& name,
                           const std::string& path, FileHandle* file,
                           std::uint64_t* size, FileId* id,
                           std::uint32_t* links, const FileId* listed) = 0;

  // Which file an open file is.
  virtual bool IdentityOfFile(FileHandle file, FileId* id) = 0;

  // Reads up to `size` bytes: how many, 0 at the end of the file, or -1
  // with `error` set.
  virtual std::ptrdiff_t ReadFile(FileHandle file, char* buffer,
                                  std::size_t size, Error* error) = 0;

  virtual void CloseFile(FileHandle file) = 0;

  // What `path` is, links followed, looked at without opening it.
  virtual Error PathType(const std::string& path, EntryType* type) = 0;

  // The absolute, folded form of the existing directory `path`, as the
  // system resolves it; false when it cannot.
  virtual bool AbsolutePath(const std::string& path,
                            std::string* absolute) = 0;

  // The start directory when none is named, as
  // platform::GetStartDirectory gives it.
  virtual Error CurrentDirectory(std::string* shown, std::string* opened) = 0;

  // Standard output, for writing.
  virtual WriteHandle StandardOutput() = 0;

  // Opens `path` for writing as it is: a device or a pipe, where a file
  // renamed over it would replace the device itself.
  virtual Error OpenForWriting(const std::string& path, WriteHandle* file) = 0;

  // Creates a new file, for its owner alone, under a unique hidden name
  // beside the file `target` names (where a link there leads), with the
  // mode (and, where the process may, the owner) of the file it replaces.
  // Until FinishReplacement or AbandonReplacement, a signal that ends the
  // run removes it.
  virtual Error StartReplacement(const std::string& target,
                                 Replacement* replacement) = 0;

  // Writes all of `bytes`.
  virtual Error Write(WriteHandle file, std::string_view bytes) = 0;

  // Hands on what is buffered.
  virtual Error Flush(WriteHandle file) = 0;

  // Closes a file opened by OpenForWriting.
  virtual Error CloseWritten(WriteHandle file) = 0;

  // Closes the new file and puts it in the place of the one it replaces in
  // one step: until then the old one stays whole in its place. Where that
  // cannot be done, the old one is left as it was.
  virtual Error FinishReplacement(Replacement* replacement) = 0;

  // Closes the new file, if it is still open, and removes it.
  virtual void AbandonReplacement(Replacement* replacement) = 0;

  // Which file an open file for writing is, and which file a path names
  // (links followed).
  virtual bool IdentityOfWritten(WriteHandle file, FileId* id) = 0;
  virtual bool IdentityOfPath(const std::string& path, FileId* id) = 0;
};

// The disk, through this system's own calls. The same object for the
// whole run.
System& DiskSystem();

// The one reader of whole files (ignore files, excludes files, git's
// files): opens the regular file `name` in `directory` (by `path` when it
// is null) and hands its bytes, in pieces as they are read, to `piece`,
// until it says to stop or the file ends. Returns what failed: the open
// (nothing handed on) or a read (what was read before it handed on).
Error ReadWholeFile(System& system, const Directory* directory,
                    const std::string& name, const std::string& path,
                    const std::function<bool(std::string_view)>& piece);

// The regular file at `path`, whole, into `bytes`.
Error ReadWholeFile(System& system, const std::string& path,
                    std::string* bytes);

}  // namespace platform

#endif  // TALLIM_PLATFORM_SYSTEM_H_
