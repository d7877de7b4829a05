// The operating system as the walk and the entry see it: the current
// directory, directory listings, joining paths, reading files, error texts
// and the program's own version numbers. One implementation file per system;
// nothing here names a system type.
#ifndef TALLIM_PLATFORM_PLATFORM_H_
#define TALLIM_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;  // links are followed: a link to one counts
};

// Which directory a listing is of, for telling when a walk comes back to a
// directory it is already inside. Not `known` where the system cannot say.
struct DirectoryId {
  std::uint64_t volume = 0;
  std::uint64_t node = 0;
  bool known = false;
};

struct DirectoryListing {
  DirectoryId id;
  std::vector<DirectoryEntry> entries;  // in the order the walk takes them
};

// Lists the directory `path` in full and closes it again before returning.
// Returns 0, or the system's error number when it cannot be listed.
int ListDirectory(const std::string& path, DirectoryListing* listing);

// Joins a directory and a name with one separator between them, none added
// when the directory already ends with one. Returns 0, or the error number
// for a path too long for the system; `joined` then still holds the whole
// path, for the message.
int JoinPath(const std::string& directory, std::string_view name,
             std::string* joined);

// Where the extension of a bare file name begins: its last full stop, or the
// end of the name when it has none.
const char* FindExtension(const char* name);

// The absolute current directory; false when the system cannot give it.
bool GetCurrentDir(std::string* directory);

// Whether `path` names an existing directory (links followed).
bool IsDirectory(const char* path);

// Files are read as raw bytes. Opening never blocks, and anything that is not
// a regular file (a pipe, a device, a socket) is refused with kNotRegularFile.
using FileHandle = std::intptr_t;
inline constexpr int kNotRegularFile = -1;

// Returns 0 and sets `file` and `size` (the size at opening), or an error.
int OpenRegularFile(const char* path, FileHandle* file, std::uint64_t* size);

// Reads up to `size` bytes. Returns how many, 0 at the end of the file, or -1
// with `error` set.
std::ptrdiff_t ReadFile(FileHandle file, char* buffer, std::size_t size,
                        int* error);

void CloseFile(FileHandle file);

// Whether an error number means the system refused a path as too long.
bool IsPathTooLong(int error);

// The system's text for an error number.
std::string ErrorText(int error);

// Whether standard output is a terminal, where progress must show at once.
bool StdoutIsTerminal();

// Whether every argument that begins with "/" is an option. Where absolute
// paths begin with "/", only the option words are.
bool SlashStartsEveryOption();

// How many processors this process may run on (its affinity mask), at
// least 1.
int UsableCpuCount();

// The program's own version numbers: major, minor, build, revision. False
// when they cannot be found.
bool GetVersionNumbers(int numbers[4]);

}  // namespace platform

#endif  // TALLIM_PLATFORM_PLATFORM_H_
