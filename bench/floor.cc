// The floor that tallim is timed against: what walking a tree and reading its
// sources costs with nothing else done. Every core lists directories from one
// shared stack and reads the files it finds, so the time is that of the
// kernel's listing, opening and reading alone: no counting, no order, no
// printing beyond the totals.
//
//   tallim_floor [--threads=N] [--list-only | --in-order] [PATH...]
//
// It reads the files tallim counts by default (.c .h .cpp .hpp .cxx .hxx .cs,
// any case) in 256 KiB reads, follows links to files and to directories, and
// enters each directory once (by device and inode), as tallim does. With
// --list-only it lists and opens nothing but directories. The default number
// of threads is the number of processors it may run on (taskset narrows it).
//
// --in-order is the I/O-only floor of one core: one thread makes the system
// calls tallim makes on one processor, in its order, and counts nothing.
// Each directory is listed whole and its names sorted as the report orders
// them (ASCII case ignored), then its sources are opened, known by device
// and inode (a file met again is not read again) and read, and its
// subdirectories walked, depth first.
// POSIX and Linux only; never part of the test run.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The block size tallim reads in (as GNU wc, whose measurements chose it).
constexpr std::size_t kReadBlock = 256 * 1024;
// getdents64 fills this much at a call: a kernel directory of a few hundred
// entries comes in one call.
constexpr std::size_t kListBlock = 64 * 1024;
constexpr int kMaxShownErrors = 5;

const char* const kSourceExtensions[] = {"c",   "h",   "cpp", "hpp",
                                         "cxx", "hxx", "cs"};

// An open directory, closed when the last entry waiting to be opened in it
// is gone: entries are opened relative to it, so no path is ever built.
struct OpenDirectory {
  int fd = -1;
  ~OpenDirectory() {
    if (fd >= 0) close(fd);
  }
};

// A directory to enter: its name in its parent (or a path given by the user,
// with no parent).
struct PendingDirectory {
  std::shared_ptr<OpenDirectory> parent;
  std::string name;
};

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity& other) const {
    return device == other.device && inode == other.inode;
  }
};

struct IdentityHash {
  std::size_t operator()(const Identity& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) *
                                          0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.device));
  }
};

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t directories = 0;
  std::uint64_t errors = 0;
};

// What the workers share. The stack is last in, first out, so that the walk
// goes deep first and few directories are held open at once.
struct Walk {
  bool listOnly = false;
  std::mutex mutex;
  std::condition_variable workToDo;
  std::vector<PendingDirectory> stack;
  int busyWorkers = 0;
  std::unordered_set<Identity, IdentityHash> entered;
  Totals totals;
  int shownErrors = 0;
};

bool IsSource(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || dot == name) return false;
  for (const char* extension : kSourceExtensions) {
    if (strcasecmp(dot + 1, extension) == 0) return true;
  }
  return false;
}

void NoteError(Walk& walk, Totals& mine, const std::string& name, int error) {
  ++mine.errors;
  std::lock_guard<std::mutex> lock(walk.mutex);
  if (walk.shownErrors++ < kMaxShownErrors) {
    std::fprintf(stderr, "tallim_floor: %s: %s\n", name.c_str(),
                 std::strerror(error));
  }
}

// Hands each directory and regular file of the open directory `fd` to
// `take(name, isDirectory)`, links followed ("." and ".." and everything
// else left out), listing it through `buffer` (kListBlock bytes). Returns 0,
// or the error the listing ended with.
template <typename Take>
int ForEachEntry(int fd, char* buffer, Take take) {
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, kListBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    // A linux_dirent64 record: inode (8 bytes), offset (8), record length
    // (2), type (1), then the name and its NUL.
    for (long at = 0; at < got;) {
      const char* record = buffer + at;
      unsigned short length;
      std::memcpy(&length, record + 16, sizeof length);
      at += length;
      unsigned char type = static_cast<unsigned char>(record[18]);
      const char* name = record + 19;
      if (name[0] == '.' &&
          (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        continue;
      }
      if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat target;
        if (fstatat(fd, name, &target, 0) != 0) continue;  // a broken link
        type = S_ISDIR(target.st_mode)   ? DT_DIR
               : S_ISREG(target.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
      }
      if (type == DT_DIR || type == DT_REG) take(name, type == DT_DIR);
    }
  }
}

void ReadFile(Walk& walk, Totals& mine, int directory, const char* name,
              char* buffer) {
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    NoteError(walk, mine, name, errno);
    return;
  }
  for (;;) {
    const ssize_t got = read(fd, buffer, kReadBlock);
    if (got > 0) {
      mine.bytes += static_cast<std::uint64_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) NoteError(walk, mine, name, errno);
    break;
  }
  close(fd);
  ++mine.files;
}

// Opens one pending directory, enters it unless it was entered before, reads
// the sources in it and pushes its subdirectories.
void ListDirectory(Walk& walk, Totals& mine, PendingDirectory pending,
                   char* listBuffer, char* readBuffer) {
  const int parentFd = pending.parent ? pending.parent->fd : AT_FDCWD;
  const int fd = openat(parentFd, pending.name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  pending.parent.reset();
  if (fd < 0) {
    NoteError(walk, mine, pending.name, errno);
    return;
  }
  auto directory = std::make_shared<OpenDirectory>();
  directory->fd = fd;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    NoteError(walk, mine, pending.name, errno);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(walk.mutex);
    if (!walk.entered.insert(Identity{info.st_dev, info.st_ino}).second) return;
  }
  ++mine.directories;

  std::vector<std::string> subdirectories;
  const int error =
      ForEachEntry(fd, listBuffer, [&](const char* name, bool isDirectory) {
        if (isDirectory) {
          subdirectories.emplace_back(name);
        } else if (!walk.listOnly && IsSource(name)) {
          ReadFile(walk, mine, fd, name, readBuffer);
        }
      });
  if (error != 0) NoteError(walk, mine, pending.name, error);
  if (subdirectories.empty()) return;
  {
    std::lock_guard<std::mutex> lock(walk.mutex);
    for (std::string& name : subdirectories) {
      walk.stack.push_back(PendingDirectory{directory, std::move(name)});
    }
  }
  walk.workToDo.notify_all();
}

void Work(Walk& walk) {
  std::unique_ptr<char[]> listBuffer(new char[kListBlock]);
  std::unique_ptr<char[]> readBuffer(new char[kReadBlock]);
  Totals mine;
  std::unique_lock<std::mutex> lock(walk.mutex);
  for (;;) {
    if (!walk.stack.empty()) {
      PendingDirectory next = std::move(walk.stack.back());
      walk.stack.pop_back();
      ++walk.busyWorkers;
      lock.unlock();
      ListDirectory(walk, mine, std::move(next), listBuffer.get(),
                    readBuffer.get());
      lock.lock();
      --walk.busyWorkers;
      continue;
    }
    if (walk.busyWorkers == 0) break;
    walk.workToDo.wait(lock);
  }
  walk.totals.files += mine.files;
  walk.totals.bytes += mine.bytes;
  walk.totals.directories += mine.directories;
  walk.totals.errors += mine.errors;
  lock.unlock();
  walk.workToDo.notify_all();
}

// The in-order walk: one thread, no shared state.
struct Ordered {
  std::unordered_set<Identity, IdentityHash> entered;  // directories
  std::unordered_set<Identity, IdentityHash> read;     // files
  Totals totals;
  std::unique_ptr<char[]> listBuffer{new char[kListBlock]};
  std::unique_ptr<char[]> readBuffer{new char[kReadBlock]};
};

struct OrderedEntry {
  std::string name;
  bool directory;
};

// Byte order with ASCII letters folded, ties by bytes: the report's order.
bool ListedBefore(const OrderedEntry& a, const OrderedEntry& b) {
  const int folded = strcasecmp(a.name.c_str(), b.name.c_str());
  return folded != 0 ? folded < 0 : a.name < b.name;
}

void ReadFileOnce(Ordered& walk, int directory, const char* name) {
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    ++walk.totals.errors;
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 ||
      !walk.read.insert(Identity{info.st_dev, info.st_ino}).second) {
    close(fd);
    return;
  }
  for (;;) {
    const ssize_t got = read(fd, walk.readBuffer.get(), kReadBlock);
    if (got > 0) {
      walk.totals.bytes += static_cast<std::uint64_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ++walk.totals.errors;
    break;
  }
  close(fd);
  ++walk.totals.files;
}

void WalkInOrder(Ordered& walk, int parentFd, const char* name) {
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ++walk.totals.errors;
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 ||
      !walk.entered.insert(Identity{info.st_dev, info.st_ino}).second) {
    close(fd);
    return;
  }
  ++walk.totals.directories;
  std::vector<OrderedEntry> entries;
  const int error = ForEachEntry(
      fd, walk.listBuffer.get(), [&](const char* entry, bool isDirectory) {
        if (isDirectory || IsSource(entry)) {
          entries.push_back(OrderedEntry{entry, isDirectory});
        }
      });
  if (error != 0) ++walk.totals.errors;
  std::sort(entries.begin(), entries.end(), ListedBefore);
  for (const OrderedEntry& entry : entries) {
    if (!entry.directory) ReadFileOnce(walk, fd, entry.name.c_str());
  }
  for (const OrderedEntry& entry : entries) {
    if (entry.directory) WalkInOrder(walk, fd, entry.name.c_str());
  }
  close(fd);
}

// Every thread lists and reads from the shared stack; the totals end up in
// walk.totals.
void RunParallel(Walk& walk, int threads,
                 const std::vector<std::string>& paths) {
  std::unique_ptr<char[]> readBuffer(new char[kReadBlock]);
  Totals named;
  for (const std::string& path : paths) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      NoteError(walk, named, path, errno);
    } else if (S_ISDIR(info.st_mode)) {
      walk.stack.push_back(PendingDirectory{nullptr, path});
    } else if (S_ISREG(info.st_mode) && !walk.listOnly) {
      ReadFile(walk, named, AT_FDCWD, path.c_str(), readBuffer.get());
    }
  }
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back(Work, std::ref(walk));
  Work(walk);
  for (std::thread& worker : workers) worker.join();
  walk.totals.files += named.files;
  walk.totals.bytes += named.bytes;
  walk.totals.errors += named.errors;
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

// Directories waiting on the stack hold their parent open: allow as many
// descriptors as the hard limit lets, so a wide tree never runs short.
void RaiseDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int Usage() {
  std::fprintf(stderr,
               "usage: tallim_floor [--threads=N] [--list-only | --in-order] "
               "[PATH...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Walk walk;
  int threads = UsableProcessors();
  bool inOrder = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--threads=", 0) == 0) {
      char* end = nullptr;
      const long value = std::strtol(argument.c_str() + 10, &end, 10);
      if (*end != '\0' || value < 1 || value > 1024) return Usage();
      threads = static_cast<int>(value);
    } else if (argument == "--list-only") {
      walk.listOnly = true;
    } else if (argument == "--in-order") {
      inOrder = true;
    } else if (argument.rfind("--", 0) == 0) {
      return Usage();
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.empty()) paths.push_back(".");
  if (inOrder && walk.listOnly) return Usage();
  RaiseDescriptorLimit();

  if (inOrder) {
    Ordered ordered;
    for (const std::string& path : paths) {
      struct stat info;
      if (stat(path.c_str(), &info) != 0) {
        ++ordered.totals.errors;
      } else if (S_ISDIR(info.st_mode)) {
        WalkInOrder(ordered, AT_FDCWD, path.c_str());
      } else {
        ReadFileOnce(ordered, AT_FDCWD, path.c_str());
      }
    }
    walk.totals = ordered.totals;
    threads = 1;
  } else {
    RunParallel(walk, threads, paths);
  }
  const Totals& totals = walk.totals;
  std::printf("%llu files, %llu bytes, %llu directories, %d thread(s)\n",
              static_cast<unsigned long long>(totals.files),
              static_cast<unsigned long long>(totals.bytes),
              static_cast<unsigned long long>(totals.directories), threads);
  if (totals.errors != 0) {
    std::fprintf(stderr, "tallim_floor: %llu error(s)\n",
                 static_cast<unsigned long long>(totals.errors));
    return 1;
  }
  return 0;
}
