#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace platform {
namespace {

EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  return EntryType::kOther;
}

// A listing comes in an order that differs from one file system to the next.
// Sorting by name with ASCII letters upper-cased, raw bytes breaking ties,
// makes every run repeatable and gives the order a Windows listing gives for
// ASCII names.
bool EntryListedBefore(const Entry& a, const Entry& b) {
  return NameListedBefore(a.name, b.name);
}

struct ThreadStart {
  void (*run)(void*);
  void* argument;
};

void* RunThread(void* start) {
  const ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  copy.run(copy.argument);
  return nullptr;
}

}  // namespace

struct Directory {
  int fd = -1;
  // The directory's file system, and whether it is one of files that only
  // look like files (PseudoFileSystem): a file on the same device is on the
  // same file system, and costs no look of its own.
  dev_t device = 0;
  bool pseudo = false;
  // Its inode on `device`: a thread with a table of its own checks by it
  // that what it opened again is this directory (OpenAgainHere).
  ino_t node = 0;
};

#if defined(__linux__)
// The record getdents64 fills in; glibc declares no type for it.
struct LinuxDirent {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};
#endif

namespace {

// The directory a thread of its own table opened last from the process's
// table (OpenAgainHere), kept for its next files.
struct DirectoryHere {
  const Directory* directory = nullptr;
  dev_t device = 0;
  ino_t node = 0;
  int fd = -1;
};

// Whether the thread has a table of descriptors of its own
// (TakeOwnHandleTable), and there the descriptor of its /proc entry,
// through which an O_PATH handle of its own is opened again (-1 where it
// could not be opened: the thread then opens nothing, see OpenAt), and the
// directory it opened again last.
struct OwnTable {
  bool own = false;
  int fds = -1;
  DirectoryHere here;
  OwnTable() = default;
  OwnTable(const OwnTable&) = delete;
  OwnTable& operator=(const OwnTable&) = delete;
  // Where the table is the process's after all (under the thread
  // sanitizer), what the thread kept open is closed as it ends.
  ~OwnTable() {
    if (fds >= 0) close(fds);
    if (here.fd >= 0) close(here.fd);
  }
};
OwnTable& ThisThreadsTable() {
  thread_local OwnTable table;
  return table;
}

// Whether each table has room for more descriptors than a walk short of
// them needs: a descriptor kept open for good is only taken then.
bool DescriptorsToSpare() {
  struct rlimit limit;
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
         (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 64);
}

// Whether `info` is the entry a listing gave as `listed`.
bool IsListed(const struct stat& info, const DirectoryId& listed) {
  return static_cast<std::uint64_t>(info.st_dev) == listed.volume &&
         static_cast<std::uint64_t>(info.st_ino) == listed.node;
}

// On a thread with a table of its own: the descriptor of `directory`,
// which is one of the process's table, opened again in this thread's
// (through /proc, as the process's first thread holds it) and checked to
// be that directory; kept for the next file of the same directory.
int OpenAgainHere(const Directory* directory, int* fd) {
  DirectoryHere& here = ThisThreadsTable().here;
  if (here.fd >= 0 && here.directory == directory &&
      here.device == directory->device && here.node == directory->node) {
    *fd = here.fd;
    return 0;
  }
  if (here.fd >= 0) close(here.fd);
  here = DirectoryHere{};
  char name[40];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", directory->fd);
  const int opened = open(name, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return errno;
  struct stat info;
  if (fstat(opened, &info) != 0 || info.st_dev != directory->device ||
      info.st_ino != directory->node) {
    // Not the directory the process holds: its descriptor cannot have been
    // given up while a file of it is opened, so this is never expected.
    close(opened);
    return ESTALE;
  }
  here = DirectoryHere{directory, info.st_dev, info.st_ino, opened};
  *fd = opened;
  return 0;
}

// Opens `name` in `directory`, or `name` alone when there is none, and
// looks at what it opened (`*info`): sets `*fd`, or returns the error.
//
// A thread of the process's table opens through the directory's
// descriptor: one name to look up, not the whole path. (The count of
// references on that descriptor that every such open takes was a third of
// an all-core run when all the workers shared the table; now the workers
// that count have tables of their own, and two list.) A thread of its own
// table opens the path the system takes in one call: the directory's
// descriptor is not in its table. But a path is looked up again at every
// open, and a link or a directory on its way may have changed since the
// listing (a start that is a link, turned to another tree meanwhile): so a
// path is opened only where the listing said which entry it must find
// (`listed`), and what it finds must be that one, else the entry is opened
// through the directory opened again in its table, which cannot lead
// elsewhere. Longer paths go that way too, so that no path length limits
// the walk.
int OpenAt(const Directory* directory, const std::string& name,
           const std::string& path, int flags, const DirectoryId* listed,
           int* fd, struct stat* info) {
  // Looks at the open `*fd`, closing it if that fails.
  auto look = [&]() {
    if (fstat(*fd, info) == 0) return 0;
    const int error = errno;
    close(*fd);
    return error;
  };
  const bool check = listed != nullptr && listed->known;
  const OwnTable& table = ThisThreadsTable();
  const bool ownTable = table.own;
  // With no way to open its handles again, a thread of its own table
  // hands its files back as one short of descriptors does.
  if (ownTable && table.fds < 0) return EMFILE;
  if (directory == nullptr) {
    *fd = open(name.c_str(), flags);
    if (*fd < 0) return errno;
    const int error = look();
    if (error != 0 || !check || IsListed(*info, *listed)) return error;
    // Nothing else to go through: the caller opens the directory again
    // (and checks it is the one listed) to open the entry through it.
    close(*fd);
    return kNotTheListedEntry;
  }
  if (ownTable && check && path.size() < PATH_MAX) {
    *fd = open(path.c_str(), flags);
    if (*fd >= 0) {
      const int error = look();
      if (error != 0 || IsListed(*info, *listed)) return error;
      close(*fd);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
      return errno;
    }
    // The printed path may not lead back (a start directory reached as
    // "."), or no longer to what was listed: the directory still does.
  }
  int through = directory->fd;
  if (ownTable) {
    // The directory's descriptor is in the process's table, not in this
    // thread's: the directory is opened here again.
    const int error = OpenAgainHere(directory, &through);
    if (error != 0) return error;
  }
  *fd = openat(through, name.c_str(), flags);
  if (*fd < 0) return errno;
  return look();
}

// Whether the open `fd` is on a file system whose "files" are the kernel's
// own views (/proc, /sys and their kin): a file there may say it is empty
// and read on for ever (/proc/self/pagemap: 134 million lines of a file
// of size 0), or read the process's own memory. None of them holds a
// source; they are passed over as devices are.
bool PseudoFileSystem(int fd) {
#if defined(__linux__)
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0xcafe4a11UL:  // bpf
    case 0x62656570UL:  // configfs
    case 0x6165676cUL:  // pstore
    case 0xde5e81e4UL:  // efivarfs
    case 0x65735543UL:  // fusectl
    case 0x42494e4dUL:  // binfmt_misc
      return true;
    default:
      return false;
  }
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

namespace {

// The directory EnterDirectory left: its path and identity.
struct LeftDirectory {
  std::string path;
  dev_t device = 0;
  ino_t node = 0;
};
LeftDirectory left;

// Removes the report's temporary file, if any (RemoveOnSignal).
void RemovePending();

}  // namespace

int EnterDirectory(Directory* directory) {
  std::string here(PATH_MAX, '\0');
  if (getcwd(here.data(), here.size()) == nullptr) return errno;
  here.resize(std::strlen(here.c_str()));
  // The path must lead back to this very directory.
  struct stat byPath;
  struct stat dot;
  if (stat(here.c_str(), &byPath) != 0 || stat(".", &dot) != 0) return errno;
  if (byPath.st_dev != dot.st_dev || byPath.st_ino != dot.st_ino) {
    return ENOENT;
  }
  if (fchdir(directory->fd) != 0) return errno;
  left.path = std::move(here);
  left.device = dot.st_dev;
  left.node = dot.st_ino;
  CloseDirectory(directory);
  return 0;
}

void LeaveDirectory() {
  struct stat back;
  int error = 0;
  if (chdir(left.path.c_str()) != 0 || stat(".", &back) != 0) {
    error = errno;
  } else if (back.st_dev != left.device || back.st_ino != left.node) {
    error = ENOENT;
  }
  if (error == 0) return;
  RemovePending();
  const std::string line = "tallim: " + left.path +
                           ": cannot go back to the current directory: " +
                           std::strerror(error) + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
  _exit(1);
}

int OpenDirectory(const Directory* parent, const std::string& name,
                  const std::string& path, Directory** out, DirectoryId* id,
                  const DirectoryId* listed) {
  int fd = -1;
  struct stat info;
  const int error =
      OpenAt(parent, name, path, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC,
             listed, &fd, &info);
  if (error != 0) return error;
  id->volume = static_cast<std::uint64_t>(info.st_dev);
  id->node = static_cast<std::uint64_t>(info.st_ino);
  id->known = true;
  Directory* directory = new (std::nothrow) Directory;
  if (directory == nullptr) {
    close(fd);
    return ENOMEM;
  }
  directory->fd = fd;
  directory->device = info.st_dev;
  directory->node = info.st_ino;
  directory->pseudo = PseudoFileSystem(fd);
  *out = directory;
  return 0;
}

std::size_t LongestPath() { return PATH_MAX - 1; }

namespace {

// One entry of a listing: its type as the listing gives it, a stat where
// it does not (links, unknown types).
// What the link `name` leads to: kOther when links are not followed,
// kMissing when it leads nowhere; and where, when it is on `device`.
EntryType LinkTargetType(int dirFd, const char* name, bool followLinks,
                         dev_t device, std::uint64_t* node) {
  if (!followLinks) return EntryType::kOther;
  struct stat info;
  if (fstatat(dirFd, name, &info, 0) != 0) return EntryType::kMissing;
  if (info.st_dev == device) *node = static_cast<std::uint64_t>(info.st_ino);
  return TypeOfMode(info.st_mode);
}

void AddEntry(const Directory& directory, const char* name, unsigned char type,
              std::uint64_t node, bool followLinks, EntryFilter keep,
              const void* context, std::vector<Entry>* entries) {
  if (name[0] == '.' &&
      (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
    return;
  }
  const int dirFd = directory.fd;
  Entry entry;
  entry.name = name;
  // The listing already says what most entries are; only links and
  // entries of unknown type need a stat.
  struct stat info;
  switch (type) {
    case DT_REG:
      entry.type = EntryType::kRegular;
      entry.node = node;
      break;
    case DT_DIR:
      entry.type = EntryType::kDirectory;
      entry.node = node;
      break;
    case DT_LNK:
      entry.isLink = true;
      entry.type = LinkTargetType(dirFd, name, followLinks, directory.device,
                                  &entry.node);
      break;
    case DT_UNKNOWN:
      if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.type = EntryType::kMissing;
      } else if (S_ISLNK(info.st_mode)) {
        entry.isLink = true;
        entry.type = LinkTargetType(dirFd, name, followLinks, directory.device,
                                    &entry.node);
      } else {
        entry.type = TypeOfMode(info.st_mode);
        if (info.st_dev == directory.device) {
          entry.node = static_cast<std::uint64_t>(info.st_ino);
        }
      }
      break;
    default:
      entry.type = EntryType::kOther;
      break;
  }
  if (keep != nullptr && !keep(entry, context)) return;
  entries->push_back(std::move(entry));
}

}  // namespace

#if defined(__linux__)
int ReadDirectory(Directory* directory, bool followLinks,
                  std::vector<Entry>* entries, EntryFilter keep,
                  const void* context) {
  entries->clear();
  // Read straight from the directory's own descriptor: no second one (which
  // a process short of descriptors may not have) and no stdio-style stream.
  if (lseek(directory->fd, 0, SEEK_SET) < 0) return errno;
  alignas(8) char buffer[32 * 1024];
  int error = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, directory->fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    for (long at = 0; at < got;) {
      const auto* record = reinterpret_cast<const LinuxDirent*>(buffer + at);
      AddEntry(*directory, record->d_name, record->d_type, record->d_ino,
               followLinks, keep, context, entries);
      at += record->d_reclen;
    }
  }
  std::sort(entries->begin(), entries->end(), EntryListedBefore);
  return error;
}
#else
int ReadDirectory(Directory* directory, bool followLinks,
                  std::vector<Entry>* entries, EntryFilter keep,
                  const void* context) {
  entries->clear();
  // The listing reads through a descriptor of its own, so that the
  // directory's stays open for opening what is in it.
  const int listFd = fcntl(directory->fd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return errno;
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    const int error = errno;
    close(listFd);
    return error;
  }
  rewinddir(dir);
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(dir);
    if (found == nullptr) {
      error = errno;
      break;
    }
    AddEntry(*directory, found->d_name, found->d_type,
             static_cast<std::uint64_t>(found->d_ino), followLinks, keep,
             context, entries);
  }
  closedir(dir);
  std::sort(entries->begin(), entries->end(), EntryListedBefore);
  return error;
}
#endif

void CloseDirectory(Directory* directory) {
  if (directory == nullptr) return;
  close(directory->fd);
  delete directory;
}

namespace {

FileId IdOfStat(const struct stat& info) {
  FileId id;
  id.volume = static_cast<std::uint64_t>(info.st_dev);
  id.node = static_cast<std::uint64_t>(info.st_ino);
  id.known = true;
  return id;
}

// What OpenFileIn opens for reading, with O_NONBLOCK: a file under a lease
// gives EWOULDBLOCK at once instead of waiting for its holder to give the
// lease up (the kernel still tells the holder, as for any open).
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The process's /proc entry of its descriptors, opened once and kept
// where descriptors are to spare (-1 where they are not): one name to look
// up at each open again rather than four (over the Linux tree on one
// processor, 5% of the run).
int ProcessDescriptors() {
  static const int fds =
      DescriptorsToSpare()
          ? open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC)
          : -1;
  return fds;
}

// Opens for reading the very file `pathFd` (an O_PATH descriptor) names,
// through /proc, without looking its name up again: through the thread's
// own entry on a thread of its own table. Returns the descriptor, or -1
// with errno set (ENOENT where /proc is not mounted).
int ReopenForReading(int pathFd) {
  char name[32];
  const OwnTable& table = ThisThreadsTable();
  const int fds = table.own ? table.fds : ProcessDescriptors();
  if (fds >= 0) {
    std::snprintf(name, sizeof name, "%d", pathFd);
    return openat(fds, name, kReadFlags);
  }
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", pathFd);
  return open(name, kReadFlags);
}

}  // namespace

int OpenFileIn(const Directory* directory, const std::string& name,
               const std::string& path, FileHandle* file, std::uint64_t* size,
               DirectoryId* id, std::uint32_t* links,
               const DirectoryId* listed) {
  const std::string& openName = directory != nullptr ? name : path;
  struct stat info;
  int error = 0;
#if defined(O_PATH)
  // Nothing is opened for reading that is not a regular file at that very
  // moment. A FIFO opened for reading, even without blocking, releases a
  // writer waiting on it, and the name may turn into one between a look
  // and an open; so the name is first opened as a bare handle (O_PATH),
  // which opens nothing, its type is looked at through that handle, and
  // only a regular file is opened for reading, through the handle.
  int pathFd = -1;
  error = OpenAt(directory, openName, path, O_PATH | O_CLOEXEC, listed,
                 &pathFd, &info);
  if (error != 0) return error;
  const bool sameFileSystem = directory != nullptr && info.st_dev == directory->device;
  if (!S_ISREG(info.st_mode) ||
      (sameFileSystem ? directory->pseudo : PseudoFileSystem(pathFd))) {
    close(pathFd);
    return kNotRegularFile;
  }
  int fd = ReopenForReading(pathFd);
  const int reopenError = fd < 0 ? errno : 0;
  close(pathFd);
  if (fd < 0 && reopenError != ENOENT && reopenError != EMFILE &&
      reopenError != ENFILE) {
    return reopenError;
  }
  if (fd >= 0) {
    *file = fd;
    *size = static_cast<std::uint64_t>(info.st_size);
    if (id != nullptr) *id = IdOfStat(info);
    if (links != nullptr) *links = static_cast<std::uint32_t>(info.st_nlink);
    return 0;
  }
  // No /proc, or no second descriptor (the handle's is free again now): the
  // name is opened once more and must still be the file just looked at.
  // Only here can a FIFO swapped in at this instant still be opened.
  const struct stat looked = info;
  error = OpenAt(directory, openName, path, kReadFlags, listed, &fd, &info);
  if (error != 0) return error;
  if (!S_ISREG(info.st_mode) || info.st_dev != looked.st_dev ||
      info.st_ino != looked.st_ino) {
    close(fd);
    return kNotRegularFile;
  }
#else
  // O_NONBLOCK: a FIFO swapped in after the listing said "regular file"
  // must not stall the run; the type check right after turns away
  // anything that is not a regular file.
  int fd = -1;
  error = OpenAt(directory, openName, path, kReadFlags, listed, &fd, &info);
  if (error != 0) return error;
  if (!S_ISREG(info.st_mode) || PseudoFileSystem(fd)) {
    close(fd);
    return kNotRegularFile;
  }
#endif
  *file = fd;
  *size = static_cast<std::uint64_t>(info.st_size);
  if (id != nullptr) *id = IdOfStat(info);
  if (links != nullptr) *links = static_cast<std::uint32_t>(info.st_nlink);
  return 0;
}

bool IsShortOfHandles(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kShortOfHandles;
}

bool IsNoSuchFile(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kNoSuchFile;
}

bool IsQuietOpenError(int error) { return IsQuiet(ErrorOfCode(error)); }

int GetStartDirectory(std::string* shown, std::string* opened) {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return errno;
    buffer.resize(buffer.size() * 2);
  }
  shown->assign(buffer.c_str());
  // "." reaches the current directory however long its name is.
  opened->assign(".");
  return 0;
}

bool StartThread(void (*run)(void*), void* argument, ThreadHandle* thread) {
  // A worker needs little stack: the reader's buffers are on the heap. The
  // default of 8 MiB a thread is what fails first under a memory limit.
  constexpr std::size_t kStackBytes = 256 * 1024;
  auto* start = new (std::nothrow) ThreadStart{run, argument};
  if (start == nullptr) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete start;
    return false;
  }
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_t id;
  const int error = pthread_create(&id, &attributes, RunThread, start);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete start;
    return false;
  }
  *thread = static_cast<ThreadHandle>(id);
  return true;
}

void JoinThread(ThreadHandle thread) {
  pthread_join(static_cast<pthread_t>(thread), nullptr);
}

int JoinPath(const std::string& directory, std::string_view name,
             std::string* joined) {
  joined->assign(directory);
  if (joined->empty() || joined->back() != '/') joined->push_back('/');
  joined->append(name.data(), name.size());
  return 0;
}

bool AbsolutePath(const std::string& path, std::string* absolute) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  absolute->assign(resolved);
  std::free(resolved);
  return true;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string TrimSeparator(const std::string& directory) {
  std::string trimmed = directory;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed;
}

int PathType(const std::string& path, EntryType* type) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return errno;
  *type = TypeOfMode(info.st_mode);
  return 0;
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

const char* FindExtension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr ? dot : name + std::strlen(name);
}

bool IsDirectory(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int OpenRegularFile(const char* path, FileHandle* file, std::uint64_t* size) {
  return OpenFileIn(nullptr, path, path, file, size);
}

std::ptrdiff_t ReadFile(FileHandle file, char* buffer, std::size_t size,
                        int* error) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(file), buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

void CloseFile(FileHandle file) { close(static_cast<int>(file)); }

bool IsPathTooLong(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kPathTooLong;
}

std::string ErrorText(int error) { return std::strerror(error); }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

const char* CrLfThroughTextStream() { return "\r\n"; }

bool SlashStartsEveryOption() { return false; }

const std::array<bool, 256>* CodePageLeadBytes() { return nullptr; }

void MakeRoomForHandles(int handles) {
  struct rlimit limit;
  if (handles < 1 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t highest = static_cast<rlim_t>(handles) - 1;
  if (limit.rlim_cur != RLIM_INFINITY && highest >= limit.rlim_cur) {
    if (limit.rlim_cur == 0) return;
    highest = limit.rlim_cur - 1;
  }
  // A copy of any standard descriptor that is open, put as high as the
  // room is wanted, and closed again: the table keeps its size.
  for (int fd = 0; fd <= 2; ++fd) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (copy >= 0) {
      close(copy);
      return;
    }
    if (errno != EBADF) return;
  }
}

#if defined(__SANITIZE_THREAD__)
#define TALLIM_SHARED_TABLE_ONLY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALLIM_SHARED_TABLE_ONLY 1
#endif
#endif

namespace {

// Copies the calling thread's table of descriptors into one of its own
// and closes there every descriptor but the standard ones: a copy of a
// pipe's end would keep the pipe open, and the thread opens only its own.
// False, with nothing changed, where the system cannot.
bool UnshareHandleTable() {
// The thread sanitizer knows descriptors by number, as if the process had
// one table: descriptors of the same number in two tables read to it as
// one, used by two threads with nothing between them. Under it the thread
// keeps the process's table and opens as one of its own table does (which
// works in either), so that the sanitizer sees the same walk.
#if defined(TALLIM_SHARED_TABLE_ONLY)
  return true;
#elif defined(__linux__) && defined(SYS_close_range) && defined(CLONE_FILES)
#if !defined(CLOSE_RANGE_UNSHARE)
  constexpr unsigned kCloseRangeUnshare = 2;
#else
  constexpr unsigned kCloseRangeUnshare = CLOSE_RANGE_UNSHARE;
#endif
  // Whether the system closes a range (an empty one here): asked before
  // anything is changed.
  if (syscall(SYS_close_range, ~0U, ~0U, 0U) != 0) return false;
  return syscall(SYS_close_range, 3U, ~0U, kCloseRangeUnshare) == 0;
#else
  return false;
#endif
}

}  // namespace

bool TakeOwnHandleTable() {
  OwnTable& table = ThisThreadsTable();
  if (table.own) return true;
  // Only with descriptors to spare: the table's limit is each table's.
  if (!DescriptorsToSpare()) return false;
  // The thread's own /proc entry, through which it opens its handles
  // again. (UnshareHandleTable is false in every build but Linux's.)
  // cppcheck-suppress knownConditionTrueFalse
  if (access("/proc/thread-self/fd", X_OK) != 0 || !UnshareHandleTable()) {
    return false;
  }
  table.own = true;
  table.fds =
      open("/proc/thread-self/fd", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  return true;
}

bool HasOwnHandleTable() { return ThisThreadsTable().own; }

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void EndProgram(int /*code*/) {}

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool EnvironmentValue(const char* name, std::string* value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value->assign(found);
  return true;
}

void AppendNameAsText(std::string_view name, std::string* text) {
  text->append(name);
}

bool LineToUtf8(std::string_view line, std::string* utf8) {
  (void)line;
  (void)utf8;
  return false;
}

int CreateNewFile(const std::string& path, std::FILE** file) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  *file = fdopen(fd, "w");
  if (*file == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    close(fd);
    unlink(path.c_str());
    return error;
  }
  return 0;
}

bool IsAlreadyThere(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kAlreadyThere;
}

int MoveOver(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::ptrdiff_t ReadStream(std::FILE* stream, char* buffer, std::size_t size,
                          int* error) {
  for (;;) {
    const ssize_t got = read(fileno(stream), buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

bool NameToUtf8(std::string_view name, std::string* utf8) {
  utf8->clear();
  bool exact = true;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      lowest = 0x10000;
    }
    bool valid = length != 0 && i + length <= n;
    std::uint32_t code = length > 1 ? c & (0x7Fu >> length) : c;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (p[i + k] & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not
    // UTF-8 either.
    if (valid && length > 1 &&
        (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
      valid = false;
    }
    if (valid) {
      utf8->append(name.data() + i, length);
      i += length;
    } else {
      utf8->append("\xEF\xBF\xBD");
      exact = false;
      ++i;
    }
  }
  return exact;
}

bool IdentityOfFile(FileHandle file, FileId* id) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return false;
  *id = IdOfStat(info);
  return true;
}

bool IdentityOfStream(std::FILE* stream, FileId* id) {
  return IdentityOfFile(fileno(stream), id);
}

bool IdentityOfPath(const std::string& path, FileId* id) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *id = IdOfStat(info);
  return true;
}

int FollowLinks(const std::string& path, std::string* resolved) {
  // As many links as the system itself follows in one path.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  std::string target;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *resolved = current;
      return 0;
    }
    target.assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t got = readlink(current.c_str(), target.data(), target.size());
    if (got < 0) return errno;
    // The link grew between the look and the read: look again.
    if (static_cast<std::size_t>(got) >= target.size()) continue;
    target.resize(static_cast<std::size_t>(got));
    if (target.empty()) return ENOENT;
    if (target[0] != '/') {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) target.insert(0, current, 0, slash + 1);
    }
    current = target;
  }
  return ELOOP;
}

void TakeModeOf(std::FILE* stream, const std::string& existing) {
  const int fd = fileno(stream);
  struct stat info;
  if (stat(existing.c_str(), &info) == 0) {
    // The owner first: a change of owner clears the set-user-ID bits,
    // which the mode then puts back. Only root may give a file away; for
    // anyone else the new file stays theirs.
    if (fchown(fd, info.st_uid, info.st_gid) != 0) {
    }
    if (fchmod(fd, info.st_mode & 07777) != 0) {
    }
    return;
  }
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
  }
}

namespace {

// The file to remove on a signal: set and cleared by the thread that
// writes the report, taken by the handler on whichever thread the signal
// comes to.
std::atomic<char*> removeOnSignal{nullptr};
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveAndRaise(int signal) {
  char* path = removeOnSignal.exchange(nullptr);
  if (path != nullptr) unlink(path);
  // The handler was reset on entry (SA_RESETHAND): once it returns, the
  // signal raised again ends the process as it would have without it.
  raise(signal);
}

void RemovePending() {
  char* path = removeOnSignal.exchange(nullptr);
  if (path != nullptr) unlink(path);
  std::free(path);
}

}  // namespace

void RemoveOnSignal(const char* path) {
  static bool installed = false;
  // Kept by a name that does not depend on the current directory, which a
  // walk short of descriptors may move for a moment (EnterDirectory).
  std::string absolute;
  if (path != nullptr && path[0] != '/') {
    std::string here(PATH_MAX, '\0');
    if (getcwd(here.data(), here.size()) != nullptr) {
      absolute.assign(here.c_str());
      absolute.push_back('/');
    }
  }
  if (path != nullptr) absolute.append(path);
  char* copy = path != nullptr ? strdup(absolute.c_str()) : nullptr;
  std::free(removeOnSignal.exchange(copy));
  if (path == nullptr || installed) return;
  installed = true;
  for (const int signal : kRemovingSignals) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
      continue;  // ignored (nohup): stays ignored
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveAndRaise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

bool GetVersionNumbers(int numbers[4]) {
#if defined(TALLIM_VERSION_MAJOR) && defined(TALLIM_VERSION_MINOR) && \
    defined(TALLIM_VERSION_BUILD) && defined(TALLIM_VERSION_REVISION)
  numbers[0] = TALLIM_VERSION_MAJOR;
  numbers[1] = TALLIM_VERSION_MINOR;
  numbers[2] = TALLIM_VERSION_BUILD;
  numbers[3] = TALLIM_VERSION_REVISION;
  return true;
#else
  (void)numbers;
  return false;
#endif
}

// Processes: posix_spawnp, pipes that no other child inherits.

struct Process {
  pid_t pid = -1;
  int input = -1;   // its standard input, or -1
  int output = -1;  // its standard output
  int errors = -1;  // its standard error
};

namespace {

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

int StartProcess(const std::vector<std::string>& arguments, bool withInput,
                 Process** out) {
  // O_CLOEXEC on every end: a pipe end that another child (a second
  // cat-file started meanwhile) inherits would keep its reader from ever
  // seeing the end.
  int in[2] = {-1, -1};
  int stdoutPipe[2] = {-1, -1};
  int stderrPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* fd : {&in[0], &in[1], &stdoutPipe[0], &stdoutPipe[1],
                    &stderrPipe[0], &stderrPipe[1]}) {
      CloseIfOpen(fd);
    }
  };
  if ((withInput && pipe2(in, O_CLOEXEC) != 0) ||
      pipe2(stdoutPipe, O_CLOEXEC) != 0 || pipe2(stderrPipe, O_CLOEXEC) != 0) {
    const int error = errno;
    closeAll();
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, stdoutPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, stderrPipe[1], 2);
  // The child starts with no signal blocked and SIGPIPE at its default,
  // whatever this thread holds while it writes to a pipe.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes,
                                 argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    closeAll();
    return error;
  }
  auto* process = new Process;
  process->pid = pid;
  process->input = in[1];
  process->output = stdoutPipe[0];
  process->errors = stderrPipe[0];
  in[1] = stdoutPipe[0] = stderrPipe[0] = -1;
  closeAll();
  *out = process;
  return 0;
}

int WriteToProcess(Process* process, const char* data, std::size_t size) {
  // A process that has ended must not end this one with SIGPIPE: the
  // signal is held while writing, and one it raised is taken back.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  int error = 0;
  while (size > 0) {
    const ssize_t wrote = write(process->input, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  if (error == EPIPE) {
    const timespec now = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return error;
}

std::ptrdiff_t ReadFromProcess(Process* process, char* buffer,
                               std::size_t size, int* error) {
  for (;;) {
    const ssize_t got = read(process->output, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

bool FinishProcess(Process* process, std::string* errorText, std::string* how) {
  CloseIfOpen(&process->input);
  CloseIfOpen(&process->output);
  errorText->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(process->errors, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (errorText->size() < 64 * 1024) {
      errorText->append(buffer, static_cast<std::size_t>(got));
    }
  }
  CloseIfOpen(&process->errors);
  int status = 0;
  while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
  }
  delete process;
  how->clear();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *how = WIFSIGNALED(status)
             ? "killed by signal " + std::to_string(WTERMSIG(status))
             : "exit status " + std::to_string(WEXITSTATUS(status));
  return false;
}

bool NameListedBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = AsciiUpper(static_cast<unsigned char>(a[i]));
    const unsigned char y = AsciiUpper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

Error ErrorOfCode(int code) {
  Error error;
  if (code == 0) return error;
  if (code == kNotRegularFile) {
    error.kind = ErrorKind::kNotRegularFile;
    return error;
  }
  if (code == kNotTheListedEntry) {
    error.kind = ErrorKind::kDirectoryChanged;
    return error;
  }
  error.code = code;
  switch (code) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      error.kind = ErrorKind::kShortOfHandles;
      break;
    case ENOENT:
    case ENOTDIR:
      error.kind = ErrorKind::kNoSuchFile;
      break;
    case EACCES:
    case EPERM:
      error.kind = ErrorKind::kNoAccess;
      break;
    case ELOOP:
    case ENXIO:
    case ENODEV:
      error.kind = ErrorKind::kUnopenable;
      break;
    case ENAMETOOLONG:
      error.kind = ErrorKind::kPathTooLong;
      break;
    case EEXIST:
      error.kind = ErrorKind::kAlreadyThere;
      break;
    case ENOSPC:
    case EDQUOT:
      error.kind = ErrorKind::kDiskFull;
      break;
    default:
      error.kind = ErrorKind::kOther;
      break;
  }
  return error;
}

// The C run time's errno is the system's own number here.
Error ErrorOfRunTimeCode(int code) {
  Error error = ErrorOfCode(code);
  error.runTime = error.code != 0;
  return error;
}

Error ErrorOfKind(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone:
      return kNoError;
    case ErrorKind::kShortOfHandles:
      return ErrorOfCode(EMFILE);
    case ErrorKind::kNoSuchFile:
      return ErrorOfCode(ENOENT);
    case ErrorKind::kNoAccess:
      return ErrorOfCode(EACCES);
    case ErrorKind::kUnopenable:
      return ErrorOfCode(ELOOP);
    case ErrorKind::kPathTooLong:
      return ErrorOfCode(ENAMETOOLONG);
    case ErrorKind::kAlreadyThere:
      return ErrorOfCode(EEXIST);
    case ErrorKind::kDiskFull:
      return ErrorOfCode(ENOSPC);
    case ErrorKind::kOther:
      return ErrorOfCode(EIO);
    case ErrorKind::kNotRegularFile:
    case ErrorKind::kDirectoryChanged:
    case ErrorKind::kNotTried:
      break;
  }
  Error error;
  error.kind = kind;
  return error;
}

}  // namespace platform
