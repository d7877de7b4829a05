// The Win32 side of the platform: ANSI calls throughout, so that paths and
// names are the bytes of the system code page, as on the command line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace platform {
namespace {

// The ANSI calls take paths of at most MAX_PATH - 1 characters.
constexpr std::size_t kMaxPathLength = MAX_PATH - 1;

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// A failed call whose last error is somehow 0 still has to read as a
// failure to the caller.
int LastError() {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

bool EndsWithSeparator(const std::string& path) {
  if (path.empty()) return false;
  const char last = path.back();
  // "C:" names the current directory of drive C, so nothing goes between it
  // and a name either.
  return last == '\\' || last == '/' || last == ':';
}

// Volume serial number and file index of a directory, which stay the same
// whichever path, link or junction leads to it.
DirectoryId IdentifyDirectory(const char* path) {
  DirectoryId id;
  const HANDLE handle =
      CreateFileA(path, FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    id.volume = info.dwVolumeSerialNumber;
    id.node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
              info.nFileIndexLow;
    id.known = true;
  }
  CloseHandle(handle);
  return id;
}

}  // namespace

int ListDirectory(const std::string& path, DirectoryListing* listing) {
  listing->entries.clear();
  listing->id = DirectoryId{};
  std::string pattern;
  const int error = JoinPath(path, "*", &pattern);
  if (error != 0) return error;

  WIN32_FIND_DATAA found;
  const HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    // Only a drive's root can hold nothing at all, not even "." and "..".
    const int findError = LastError();
    if (findError != ERROR_FILE_NOT_FOUND) return findError;
  } else {
    // The order is the file system's own: on NTFS, and under wine, that is
    // name order without regard to case.
    do {
      DirectoryEntry entry;
      entry.name = found.cFileName;
      entry.isDirectory =
          (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      listing->entries.push_back(std::move(entry));
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  listing->id = IdentifyDirectory(path.c_str());
  return 0;
}

int JoinPath(const std::string& directory, std::string_view name,
             std::string* joined) {
  // A plain join rather than PathAppendA: PathAppendA also folds "." and
  // ".." segments, and wine's folds "a\..\b" + "x" into "\b\x", a directory
  // the user never named. Only a start directory as typed can hold such
  // segments, and the headings show it as typed.
  joined->assign(directory);
  if (!EndsWithSeparator(directory)) joined->push_back('\\');
  joined->append(name.data(), name.size());
  return joined->size() <= kMaxPathLength ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

const char* FindExtension(const char* name) { return PathFindExtensionA(name); }

bool GetCurrentDir(std::string* directory) {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return false;
    // On a short buffer the length returned counts the terminator too.
    if (length < buffer.size()) {
      directory->assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length);
  }
}

bool IsDirectory(const char* path) { return PathIsDirectoryA(path) != FALSE; }

int OpenRegularFile(const char* path, FileHandle* file, std::uint64_t* size) {
  // Opening a device or a pipe by name returns at once, without waiting for
  // data; the type check turns it away before anything is read.
  const HANDLE handle =
      CreateFileA(path, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  // Names such as "nul.c" or "aux.h" open a device, not a file, on many
  // Windows versions.
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return kNotRegularFile;
  }
  *file = reinterpret_cast<FileHandle>(handle);
  *size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
          info.nFileSizeLow;
  return 0;
}

std::ptrdiff_t ReadFile(FileHandle file, char* buffer, std::size_t size,
                        int* error) {
  // One call reads at most a DWORD's worth; the reader asks for far less.
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(ToHandle(file), buffer, want, &got, nullptr)) {
    *error = LastError();
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void CloseFile(FileHandle file) { CloseHandle(ToHandle(file)); }

bool IsPathTooLong(int error) { return error == ERROR_FILENAME_EXCED_RANGE; }

std::string ErrorText(int error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string out;
  if (length != 0 && text != nullptr) {
    out.assign(text, length);
    LocalFree(text);
    // The system's texts end with a line break of their own.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
      out.pop_back();
    }
  }
  if (out.empty()) {
    char number[32];
    std::snprintf(number, sizeof number, "Error %d", error);
    out = number;
  }
  return out;
}

bool StdoutIsTerminal() {
  // Not _isatty: it also says yes for NUL and every other character device.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
}

bool SlashStartsEveryOption() { return true; }

int UsableCpuCount() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) {
    int count = 0;
    for (; processMask != 0; processMask &= processMask - 1) ++count;
    if (count > 0) return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0
             ? static_cast<int>(info.dwNumberOfProcessors)
             : 1;
}

bool GetVersionNumbers(int numbers[4]) {
  // The numbers live in the program file's own version record, which the
  // build makes from the project version.
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(program, &ignored);
  if (size == 0) return false;
  const std::unique_ptr<char[]> record(new (std::nothrow) char[size]);
  if (!record) return false;
  void* root = nullptr;
  UINT rootSize = 0;
  if (!GetFileVersionInfoA(program, 0, size, record.get()) ||
      !VerQueryValueA(record.get(), "\\", &root, &rootSize) ||
      rootSize < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(root);
  numbers[0] = HIWORD(fixed->dwFileVersionMS);
  numbers[1] = LOWORD(fixed->dwFileVersionMS);
  numbers[2] = HIWORD(fixed->dwFileVersionLS);
  numbers[3] = LOWORD(fixed->dwFileVersionLS);
  return true;
}

}  // namespace platform
