#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

unsigned char UpperAscii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// A listing comes in an order that differs from one file system to the next.
// Sorting by name with ASCII letters upper-cased, raw bytes breaking ties,
// makes every run repeatable and gives the order a Windows listing gives for
// ASCII names.
bool ListedBefore(const DirectoryEntry& a, const DirectoryEntry& b) {
  const std::size_t common = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = UpperAscii(static_cast<unsigned char>(a.name[i]));
    const unsigned char y = UpperAscii(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

int ListDirectory(const std::string& path, DirectoryListing* listing) {
  listing->entries.clear();
  listing->id = DirectoryId{};
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return errno;
  const int fd = dirfd(dir);
  struct stat info;
  if (fstat(fd, &info) == 0) {
    listing->id.volume = static_cast<std::uint64_t>(info.st_dev);
    listing->id.node = static_cast<std::uint64_t>(info.st_ino);
    listing->id.known = true;
  }
  while (const dirent* entry = readdir(dir)) {
    DirectoryEntry item;
    item.name = entry->d_name;
    // The listing already says what most entries are; only links and
    // entries of unknown type need a stat, which follows links.
    switch (entry->d_type) {
      case DT_DIR:
        item.isDirectory = true;
        break;
      case DT_LNK:
      case DT_UNKNOWN:
        item.isDirectory =
            fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        break;
      default:
        break;
    }
    listing->entries.push_back(std::move(item));
  }
  closedir(dir);
  std::sort(listing->entries.begin(), listing->entries.end(), ListedBefore);
  return 0;
}

int JoinPath(const std::string& directory, std::string_view name,
             std::string* joined) {
  joined->assign(directory);
  if (joined->empty() || joined->back() != '/') joined->push_back('/');
  joined->append(name.data(), name.size());
  return 0;
}

const char* FindExtension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr ? dot : name + std::strlen(name);
}

bool GetCurrentDir(std::string* directory) {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
  directory->assign(buffer.c_str());
  return true;
}

bool IsDirectory(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int OpenRegularFile(const char* path, FileHandle* file, std::uint64_t* size) {
  // O_NONBLOCK so that a FIFO named like a source file cannot stall the run;
  // the type check right after turns it away.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return kNotRegularFile;
  }
  *file = fd;
  *size = static_cast<std::uint64_t>(info.st_size);
  return 0;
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

bool IsPathTooLong(int error) { return error == ENAMETOOLONG; }

std::string ErrorText(int error) { return std::strerror(error); }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool SlashStartsEveryOption() { return false; }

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

}  // namespace platform
