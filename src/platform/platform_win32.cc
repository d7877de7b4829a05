// The Win32 side of the platform: ANSI calls throughout, so that paths and
// names are the bytes of the system code page, as on the command line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <process.h>
#include <shlwapi.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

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

// Which bytes open a two-byte character in the ANSI code page (932, 936,
// 949 and 950 have them). Their second byte may be 0x5C, the backslash:
// 表 is 95 5C under 932. The code page is fixed for the life of the process.
const std::array<bool, 256>& LeadBytes() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> leads{};
    for (unsigned b = 0; b < 256; ++b) {
      leads[b] = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(b)) != FALSE;
    }
    return leads;
  }();
  return table;
}

// Where the last character of `text` begins, read from the front as
// CharPrevA does: a byte alone cannot say whether it ends a character.
std::size_t LastCharacterStart(std::string_view text) {
  const std::array<bool, 256>& leads = LeadBytes();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    start = i;
    i += leads[static_cast<unsigned char>(text[i])] && i + 1 < text.size() ? 2
                                                                           : 1;
  }
  return start;
}

bool EndsWithSeparator(std::string_view path) {
  if (path.empty()) return false;
  const char last = path.back();
  // "C:" names the current directory of drive C, so nothing goes between it
  // and a name either.
  if (last != '\\' && last != '/' && last != ':') return false;
  // The byte may be the second half of a two-byte character.
  return LastCharacterStart(path) == path.size() - 1;
}

// Reparse points that lead to another name: symbolic links, junctions and
// the like carry the "name surrogate" bit. Other tags (deduplicated or cloud
// files) are the file or directory they stand in for. Wine 8 marks a link
// to a directory as a reparse point but leaves the tag unset, so there it
// is the directory it leads to, which the walk tells by identity anyway.
bool IsLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

// Opens `path` for its attributes only, links followed: a directory too
// (FILE_FLAG_BACKUP_SEMANTICS), and without the rights reading would need.
HANDLE OpenForAttributes(const char* path) {
  return CreateFileA(path, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// What a link leads to, found by opening it, since its own attributes only
// say what kind of link it is.
EntryType LinkTargetType(const std::string& path) {
  const HANDLE handle = OpenForAttributes(path.c_str());
  if (handle == INVALID_HANDLE_VALUE) return EntryType::kMissing;
  EntryType type = EntryType::kOther;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(handle, &info)) {
    type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? EntryType::kDirectory
               : EntryType::kRegular;
  }
  CloseHandle(handle);
  return type;
}

// Whether `path` is the root of a volume: the one kind of directory whose
// listing holds neither "." nor "..", so may rightly hold nothing at all.
bool IsVolumeRoot(const std::string& path) {
  char full[MAX_PATH];
  char volume[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH ||
      !GetVolumePathNameA(path.c_str(), volume, MAX_PATH)) {
    return false;
  }
  std::string fullPath(full, length);
  if (!EndsWithSeparator(fullPath)) fullPath.push_back('\\');
  return lstrcmpiA(fullPath.c_str(), volume) == 0;
}

int OpenByPath(const char* path, FileHandle* file, std::uint64_t* size) {
  // Opening a device or a pipe by name returns at once, without waiting for
  // data; the type check turns it away before anything is read.
  const HANDLE handle =
      CreateFileA(path, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all;
    // one named like a source is not a file the walk could have counted.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesA(path);
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kNotRegularFile;
      }
    }
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Names such as "nul.c" or "aux.h" open a device, not a file, on many
  // Windows versions.
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    CloseHandle(handle);
    return kNotRegularFile;
  }
  *file = reinterpret_cast<FileHandle>(handle);
  *size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
          info.nFileSizeLow;
  return 0;
}

struct ThreadStart {
  void (*run)(void*);
  void* argument;
};

unsigned __stdcall RunThread(void* start) {
  const ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  copy.run(copy.argument);
  return 0;
}

}  // namespace

// Windows has no calls that open relative to a directory handle, so a
// directory is the path that reaches it, and what is in it is opened by
// that path joined with its name. This path can differ from the one printed:
// a start directory reached as "." is printed by its absolute name.
//
// The listing is begun when the directory is opened, as opendir begins it:
// a directory that opens but cannot be listed ("tree " opens as "tree" and
// lists as a folder that does not exist; a "\*" pattern past MAX_PATH) must
// fail as a directory that cannot be opened, so that the walk reports it as
// one instead of printing a heading for it.
struct Directory {
  std::string path;
  HANDLE find = INVALID_HANDLE_VALUE;  // closed once the listing is read
  WIN32_FIND_DATAA first;              // the entry FindFirstFileA gave
  bool empty = false;                  // a volume root with nothing in it
};

namespace {

// Begins the listing of `directory`. Returns 0 or the error.
int BeginListing(Directory* directory) {
  std::string pattern;
  const int joinError = JoinPath(directory->path, "*", &pattern);
  if (joinError != 0) return joinError;
  directory->find = FindFirstFileA(pattern.c_str(), &directory->first);
  if (directory->find != INVALID_HANDLE_VALUE) return 0;
  const int error = LastError();
  // Every other directory holds at least "." and "..".
  if (error == ERROR_FILE_NOT_FOUND && IsVolumeRoot(directory->path)) {
    directory->empty = true;
    return 0;
  }
  return error;
}

void EndListing(Directory* directory) {
  if (directory->find != INVALID_HANDLE_VALUE) FindClose(directory->find);
  directory->find = INVALID_HANDLE_VALUE;
}

}  // namespace

int OpenDirectory(const Directory* parent, const std::string& name,
                  const std::string& path, Directory** out, DirectoryId* id) {
  (void)path;
  std::string opened;
  if (parent == nullptr) {
    opened = name;
  } else {
    const int error = JoinPath(parent->path, name, &opened);
    if (error != 0) return error;
  }
  const HANDLE handle = OpenForAttributes(opened.c_str());
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != FALSE;
  const int error = known ? 0 : LastError();
  CloseHandle(handle);
  if (!known) return error;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ERROR_DIRECTORY;
  }
  Directory* directory = new (std::nothrow) Directory;
  if (directory == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  directory->path = std::move(opened);
  const int listError = BeginListing(directory);
  if (listError != 0) {
    delete directory;
    return listError;
  }
  id->volume = info.dwVolumeSerialNumber;
  id->node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
             info.nFileIndexLow;
  id->known = true;
  *out = directory;
  return 0;
}

int ReadDirectory(Directory* directory, bool followLinks,
                  std::vector<Entry>* entries, EntryFilter keep,
                  const void* context) {
  entries->clear();
  if (directory->empty) return 0;
  // A listing is read once; reading it again begins it again.
  if (directory->find == INVALID_HANDLE_VALUE) {
    const int error = BeginListing(directory);
    if (error != 0 || directory->empty) return error;
  }
  // The order is the file system's own: on NTFS, and under wine, that is
  // name order without regard to case.
  WIN32_FIND_DATAA& found = directory->first;
  std::string entryPath;
  int error = 0;
  do {
    const char* name = found.cFileName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    Entry entry;
    entry.name = name;
    const DWORD attributes = found.dwFileAttributes;
    entry.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   IsLinkTag(found.dwReserved0);
    if (entry.isLink) {
      // As with lstat, a link not followed is neither a file nor a
      // directory.
      entry.type = EntryType::kOther;
      if (followLinks) {
        entry.type = JoinPath(directory->path, entry.name, &entryPath) == 0
                         ? LinkTargetType(entryPath)
                         : EntryType::kMissing;
      }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.type = EntryType::kDirectory;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      entry.type = EntryType::kOther;
    } else {
      entry.type = EntryType::kRegular;
    }
    if (keep != nullptr && !keep(entry, context)) continue;
    entries->push_back(std::move(entry));
  } while (FindNextFileA(directory->find, &found) ||
           (error = LastError()) == 0);
  EndListing(directory);
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

void CloseDirectory(Directory* directory) {
  if (directory == nullptr) return;
  EndListing(directory);
  delete directory;
}


int OpenFileIn(const Directory* directory, const std::string& name,
               const std::string& path, FileHandle* file, std::uint64_t* size) {
  if (directory == nullptr) return OpenByPath(path.c_str(), file, size);
  std::string opened;
  const int error = JoinPath(directory->path, name, &opened);
  if (error != 0) return error;
  return OpenByPath(opened.c_str(), file, size);
}

bool IsShortOfHandles(int error) {
  return error == ERROR_TOO_MANY_OPEN_FILES ||
         error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
         error == ERROR_NO_SYSTEM_RESOURCES;
}

int GetStartDirectory(std::string* shown, std::string* opened) {
  std::string ansi(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        GetCurrentDirectoryA(static_cast<DWORD>(ansi.size()), ansi.data());
    // Past MAX_PATH characters the ANSI call fails (ERROR_FILENAME_EXCED_
    // RANGE) where the wide one would not; nothing is walked then.
    if (length == 0) return LastError();
    // On a short buffer the length returned counts the terminator too.
    if (length < ansi.size()) {
      ansi.resize(length);
      break;
    }
    ansi.resize(length);
  }
  shown->assign(ansi);
  opened->assign(ansi);
  // A name outside the ANSI code page comes back with '?' or a look-alike
  // in its place, which names another directory or none: go by ".".
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (length == 0) return 0;
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(length);
  }
  std::wstring back(ansi.size(), L'\0');
  const int backLength =
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                          back.data(), static_cast<int>(back.size()));
  back.resize(backLength > 0 ? static_cast<std::size_t>(backLength) : 0);
  if (back != wide) opened->assign(".");
  return 0;
}

bool StartThread(void (*run)(void*), void* argument, ThreadHandle* thread) {
  // The workers need little stack; 64 KiB reserved each instead of the
  // program's default keeps address space for many of them in 32 bits.
  constexpr unsigned kStackSize = 64 * 1024;
  ThreadStart* start = new (std::nothrow) ThreadStart{run, argument};
  if (start == nullptr) return false;
  // _beginthreadex rather than CreateThread, so that the C run time's
  // per-thread data is set up and freed with the thread.
  const std::uintptr_t handle =
      _beginthreadex(nullptr, kStackSize, RunThread, start,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    delete start;
    return false;
  }
  *thread = static_cast<ThreadHandle>(handle);
  return true;
}

void JoinThread(ThreadHandle thread) {
  const HANDLE handle = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

bool NameToUtf8(std::string_view name, std::string* utf8) {
  utf8->clear();
  if (name.empty()) return true;
  const int size = static_cast<int>(name.size());
  const int wideLength =
      MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (wideLength <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), wideLength);
  const int utf8Length = WideCharToMultiByte(
      CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0) return false;
  utf8->resize(static_cast<std::size_t>(utf8Length));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8->data(),
                      utf8Length, nullptr, nullptr);
  // Exact when the characters give the same bytes back: a byte that is no
  // character of the code page (a lone lead byte, say) does not.
  const int backLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength,
                                             nullptr, 0, nullptr, nullptr);
  if (backLength != size) return false;
  std::string back(static_cast<std::size_t>(backLength), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, back.data(),
                      backLength, nullptr, nullptr);
  return back == name;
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
  // The bound is in bytes, as the ANSI calls' buffers of MAX_PATH chars
  // are: a path of two-byte characters reaches it in fewer characters.
  return joined->size() <= kMaxPathLength ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

bool AbsolutePath(const std::string& path, std::string* absolute) {
  char buffer[MAX_PATH];
  const DWORD length =
      GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  absolute->assign(buffer, length);
  return true;
}

std::string_view BaseName(std::string_view path) {
  // Stepping by characters: a trail byte of 0x5C is no separator.
  const std::array<bool, 256>& leads = LeadBytes();
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size();) {
    const char c = path[i];
    const bool lead =
        leads[static_cast<unsigned char>(c)] && i + 1 < path.size();
    if (!lead && (c == '\\' || c == '/' || c == ':')) start = i + 1;
    i += lead ? 2 : 1;
  }
  return path.substr(start);
}

std::string TrimSeparator(const std::string& directory) {
  std::string trimmed = directory;
  // "C:\" and "\" stay: they name a root.
  while (trimmed.size() > 1 && EndsWithSeparator(trimmed) &&
         trimmed.back() != ':' &&
         !(trimmed.size() == 3 && trimmed[1] == ':')) {
    trimmed.pop_back();
  }
  return trimmed;
}

int PathType(const std::string& path, EntryType* type) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  *type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::kDirectory
          : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? EntryType::kOther
                                                       : EntryType::kRegular;
  return 0;
}

bool IsNoSuchFile(int error) {
  // A folder on the way that is not there gives ERROR_PATH_NOT_FOUND, one
  // that is a file ERROR_DIRECTORY.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY;
}

bool IsQuietOpenError(int error) {
  return error == kNotRegularFile || error == ERROR_ACCESS_DENIED ||
         error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_CANT_RESOLVE_FILENAME ||
         error == ERROR_DIRECTORY;
}

// PathFindExtensionA steps by characters, so a trail byte that happens to be
// 0x2E cannot pass for a full stop.
const char* FindExtension(const char* name) { return PathFindExtensionA(name); }

bool IsDirectory(const char* path) { return PathIsDirectoryA(path) != FALSE; }

int OpenRegularFile(const char* path, FileHandle* file, std::uint64_t* size) {
  return OpenByPath(path, file, size);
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

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

const char* CrLfThroughTextStream() { return "\n"; }

bool SlashStartsEveryOption() { return true; }

const std::array<bool, 256>* CodePageLeadBytes() { return &LeadBytes(); }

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
  // The numbers live in the version record the build links into the
  // program, read where it lies in memory: the program's path may not be
  // one the ANSI calls can give (a non-ANSI folder, or past MAX_PATH).
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&GetVersionNumbers),
                          &module)) {
    return false;
  }
  const HRSRC found =
      FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO), RT_VERSION);
  if (found == nullptr) return false;
  const DWORD size = SizeofResource(module, found);
  const HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return false;
  // VerQueryValueA may write into the record it is given, and a resource
  // is read-only: it gets a copy, with room for the ANSI texts it may add.
  const std::unique_ptr<char[]> record(new (std::nothrow) char[size * 2]);
  if (!record) return false;
  std::memcpy(record.get(), bytes, size);
  std::memset(record.get() + size, 0, size);
  void* root = nullptr;
  UINT rootSize = 0;
  if (!VerQueryValueA(record.get(), "\\", &root, &rootSize) ||
      rootSize < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(root);
  if (fixed->dwSignature != 0xFEEF04BD) return false;
  numbers[0] = HIWORD(fixed->dwFileVersionMS);
  numbers[1] = LOWORD(fixed->dwFileVersionMS);
  numbers[2] = HIWORD(fixed->dwFileVersionLS);
  numbers[3] = LOWORD(fixed->dwFileVersionLS);
  return true;
}

// ---- The report file and the report's own identity (issue 24) ----
// Kept apart from the rest of this file on purpose: plain handle calls,
// narrow paths, nothing that depends on how the rest opens names.

namespace {

bool IdOfHandle(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  id->volume = info.dwVolumeSerialNumber;
  id->node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
             info.nFileIndexLow;
  id->known = true;
  return true;
}

}  // namespace

bool IdentityOfFile(FileHandle file, FileId* id) {
  return IdOfHandle(ToHandle(file), id);
}

bool IdentityOfStream(std::FILE* stream, FileId* id) {
  return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))),
                    id);
}

bool IdentityOfPath(const std::string& path, FileId* id) {
  const HANDLE handle = CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdOfHandle(handle, id);
  CloseHandle(handle);
  return known;
}

// Links to files are rare here and rename does not replace through them:
// the path is taken as it is.
int FollowLinks(const std::string& path, std::string* resolved) {
  *resolved = path;
  return 0;
}

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A new file takes the folder's permissions: nothing to copy.
void TakeModeOf(std::FILE*, const std::string&) {}

namespace {

std::atomic<char*> removeOnSignal{nullptr};

void RemoveAndRaise(int signal) {
  char* path = removeOnSignal.exchange(nullptr);
  if (path != nullptr) std::remove(path);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RemoveOnSignal(const char* path) {
  static bool installed = false;
  char* copy = path != nullptr ? _strdup(path) : nullptr;
  std::free(removeOnSignal.exchange(copy));
  if (path == nullptr || installed) return;
  installed = true;
  std::signal(SIGINT, RemoveAndRaise);
  std::signal(SIGTERM, RemoveAndRaise);
}

// Processes: CreateProcessW, the program found on the PATH as cmd.exe
// finds it. A self-contained block: its strings are UTF-8 (git writes and
// takes UTF-8), widened here.

struct Process {
  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE errors = nullptr;
};

namespace {

std::wstring ProcessWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted, with the backslashes before a quote (or before the closing one)
// doubled.
void AppendArgument(const std::wstring& argument, std::wstring* line) {
  if (!line->empty()) line->push_back(L' ');
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(argument);
    return;
  }
  line->push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

bool IsProgramFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program `name` names: itself when it holds a separator, else the
// first "<dir>\<name>.exe" (or "<dir>\<name>" where it has an extension)
// along the PATH. The current directory is never searched: a git.exe left
// in the counted tree must not be the one started.
bool FindProgram(const std::wstring& name, std::wstring* found) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    *found = name;
    return IsProgramFile(name);
  }
  const bool hasExtension = name.find(L'.') != std::wstring::npos;
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return false;
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring directory = path.substr(start, end - start);
    start = end + 1;
    if (directory.size() >= 2 && directory.front() == L'"' &&
        directory.back() == L'"') {
      directory = directory.substr(1, directory.size() - 2);
    }
    if (directory.empty()) continue;
    if (directory.back() != L'\\' && directory.back() != L'/') directory += L'\\';
    for (const wchar_t* extension : {L".exe", L""}) {
      if (*extension == L'\0' && !hasExtension) continue;
      const std::wstring candidate = directory + name + extension;
      if (IsProgramFile(candidate)) {
        *found = candidate;
        return true;
      }
    }
  }
  return false;
}

// Handles made inheritable for one child are inheritable only while that
// child is started: no other child started meanwhile may take them along.
std::mutex& StartMutex() {
  static std::mutex mutex;
  return mutex;
}

void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

}  // namespace

int StartProcess(const std::vector<std::string>& arguments, bool withInput,
                 Process** out) {
  std::wstring program;
  if (!FindProgram(ProcessWide(arguments[0]), &program)) {
    return ERROR_FILE_NOT_FOUND;
  }
  std::wstring line;
  for (const std::string& argument : arguments) {
    AppendArgument(ProcessWide(argument), &line);
  }
  HANDLE inRead = nullptr;
  HANDLE inWrite = nullptr;
  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  HANDLE errRead = nullptr;
  HANDLE errWrite = nullptr;
  auto closeAll = [&] {
    for (HANDLE* handle :
         {&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite}) {
      CloseIfOpen(handle);
    }
  };
  std::lock_guard<std::mutex> lock(StartMutex());
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0) ||
      (withInput && !CreatePipe(&inRead, &inWrite, &inherit, 0))) {
    const int error = LastError();
    closeAll();
    return error;
  }
  if (!withInput) {
    inRead = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr);
  }
  // This side's ends stay with this process alone.
  for (HANDLE handle : {outRead, errRead, inWrite}) {
    if (handle != nullptr) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION information = {};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                                      TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                      &startup, &information);
  if (!started) {
    const int error = LastError();
    closeAll();
    return error;
  }
  CloseHandle(information.hThread);
  auto* process = new Process;
  process->process = information.hProcess;
  process->input = inWrite;
  process->output = outRead;
  process->errors = errRead;
  inWrite = outRead = errRead = nullptr;
  closeAll();
  *out = process;
  return 0;
}

int WriteToProcess(Process* process, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD wrote = 0;
    const DWORD want = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    if (!::WriteFile(process->input, data, want, &wrote, nullptr)) return LastError();
    data += wrote;
    size -= wrote;
  }
  return 0;
}

std::ptrdiff_t ReadFromProcess(Process* process, char* buffer,
                               std::size_t size, int* error) {
  DWORD got = 0;
  const DWORD want = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
  if (!::ReadFile(process->output, buffer, want, &got, nullptr)) {
    const DWORD last = GetLastError();
    if (last == ERROR_BROKEN_PIPE) return 0;  // the writer has gone: the end
    *error = static_cast<int>(last);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool FinishProcess(Process* process, std::string* errorText, std::string* how) {
  CloseIfOpen(&process->input);
  CloseIfOpen(&process->output);
  errorText->clear();
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(process->errors, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (errorText->size() < 64 * 1024) errorText->append(buffer, got);
  }
  CloseIfOpen(&process->errors);
  WaitForSingleObject(process->process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process->process, &code);
  CloseHandle(process->process);
  delete process;
  how->clear();
  if (code == 0) return true;
  *how = "exit status " + std::to_string(code);
  return false;
}

bool NameListedBefore(std::string_view a, std::string_view b) {
  // The order a listing gives names that differ in ASCII letters and
  // digits alone; NTFS's own order for the rest is near enough by bytes.
  auto upper = [](unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
  };
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = upper(static_cast<unsigned char>(a[i]));
    const unsigned char y = upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace platform
