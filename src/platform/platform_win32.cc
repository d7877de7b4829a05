// The Win32 side of the platform: the wide calls throughout, so that every
// name is the system's own UTF-16 one, held as UTF-8 inside the program.
// The ANSI calls map a name the code page cannot hold to a near one ("best
// fit") or to '?', which opens another file or none. What is inside a tree
// is opened by "\\?\" paths, which the system takes as they are: a name
// with a trailing dot or space, or one such as CON or aux.c, is then a file
// like any other, and no MAX_PATH bound applies.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/system.h"

// The C run time's own reading of the UTF-16 command line, the one it makes
// argv from: the same words as argv, each whole. It is not in the headers.
struct TallimStartupInfo {
  // cppcheck-suppress unusedStructMember
  int newMode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv,
                                      wchar_t*** environment, int wildcards,
                                      TallimStartupInfo* info);

namespace platform {
namespace {

constexpr wchar_t kLiteralPrefix[] = L"\\\\?\\";
constexpr std::size_t kLiteralPrefixLength = 4;

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// A failed call whose last error is somehow 0 still has to read as a
// failure to the caller.
int LastError() {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// UTF-8 to UTF-16. A surrogate written as three bytes (as Narrow writes a
// lone one) is taken back as it is; a byte that is no part of a sequence
// becomes U+FFFD and `exact` false.
std::wstring Widen(std::string_view text, bool* exact = nullptr) {
  std::wstring wide;
  wide.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  bool whole = true;
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      wide.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (c >= 0xC2 && c <= 0xDF) {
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
    std::uint32_t code = c & (0x7Fu >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (p[i + k] & 0x3Fu);
    }
    if (valid && (code < lowest || code > 0x10FFFF)) valid = false;
    if (!valid) {
      wide.push_back(L'\xFFFD');
      whole = false;
      ++i;
      continue;
    }
    if (code >= 0xD800 && code <= 0xDFFF) whole = false;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(code));
    }
    i += length;
  }
  if (exact != nullptr) *exact = whole;
  return wide;
}

void AppendCode(std::uint32_t code, std::string* text) {
  if (code < 0x80) {
    text->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text->push_back(static_cast<char>(0xC0 | (code >> 6)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | (code >> 12)));
    text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text->push_back(static_cast<char>(0xF0 | (code >> 18)));
    text->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// UTF-16 to UTF-8; a lone surrogate, which NTFS names may hold, is written
// as three bytes of its own so that Widen gives it back.
std::string Narrow(const wchar_t* wide, std::size_t size) {
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(wide[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < size) {
      const std::uint32_t low = static_cast<std::uint16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendCode(code, &text);
  }
  return text;
}

std::string Narrow(const std::wstring& wide) {
  return Narrow(wide.data(), wide.size());
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasLiteralPrefix(const std::wstring& path) {
  return path.compare(0, kLiteralPrefixLength, kLiteralPrefix) == 0;
}

// The absolute form of `path` as the system resolves a path typed by the
// user (the current directory, "." and "..", "/" for "\\").
bool FullPath(const std::wstring& path, std::wstring* full) {
  DWORD size = MAX_PATH;
  for (;;) {
    full->resize(size);
    const DWORD length =
        GetFullPathNameW(path.c_str(), size, full->data(), nullptr);
    if (length == 0) return false;
    if (length < size) {
      full->resize(length);
      return true;
    }
    size = length;
  }
}

// The "\\?\" form of the path the user or the walk gave: what it leads to
// as a path typed by the user, after which names are taken as they are.
// A device ("\\.\NUL") stays as it is.
bool LiteralPath(const std::wstring& path, std::wstring* literal) {
  if (HasLiteralPrefix(path)) {
    *literal = path;
    return true;
  }
  std::wstring full;
  if (!FullPath(path, &full)) return false;
  if (full.size() >= 4 && full.compare(0, 4, L"\\\\.\\") == 0) {
    *literal = full;
  } else if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
    *literal = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    *literal = kLiteralPrefix + full;
  }
  return true;
}

// A path to hand to the system for a path the user typed: as typed where
// it fits MAX_PATH, so that it means what it means to every other program,
// else in its "\\?\" form, which has no such bound.
std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.size() < MAX_PATH - 1 || HasLiteralPrefix(wide)) return wide;
  std::wstring literal;
  return LiteralPath(wide, &literal) ? literal : wide;
}

void AppendName(std::wstring* path, std::string_view name) {
  if (!path->empty() && path->back() != L'\\') path->push_back(L'\\');
  path->append(Widen(name));
}

// Reparse points that lead to another name: symbolic links, junctions and
// the like carry the "name surrogate" bit. Other tags (deduplicated or cloud
// files) are the file or directory they stand in for. Wine 8 marks a link to
// a directory (and a mount point) as a reparse point but gives no tag: the
// attribute alone says it is one.
bool IsLinkEntry(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// Opens `path` for its attributes only, links followed: a directory too
// (FILE_FLAG_BACKUP_SEMANTICS), and without the rights reading would need.
HANDLE OpenForAttributes(const wchar_t* path) {
  return CreateFileW(path, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// The path of an open file or directory with every link resolved.
bool FinalPath(HANDLE handle, std::wstring* path) {
  DWORD size = MAX_PATH;
  for (;;) {
    path->resize(size);
    const DWORD length = GetFinalPathNameByHandleW(
        handle, path->data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < size) {
      path->resize(length);
      return true;
    }
    size = length;
  }
}

// What a link leads to, found by opening it, since its own attributes only
// say what kind of link it is.
EntryType LinkTargetType(const std::wstring& path) {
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
bool IsVolumeRoot(const std::wstring& path) {
  std::wstring full;
  wchar_t volume[MAX_PATH];
  if (!FullPath(path, &full) ||
      !GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) {
    return false;
  }
  if (full.empty() || full.back() != L'\\') full.push_back(L'\\');
  return lstrcmpiW(full.c_str(), volume) == 0;
}

// Whether the name at the end of `path` is a device the system opens in
// place of a file: NUL, CON, "nul.json" on most Windows versions.
bool IsDeviceName(const std::wstring& path) {
  std::wstring full;
  return !HasLiteralPrefix(path) && FullPath(path, &full) &&
         full.compare(0, 4, L"\\\\.\\") == 0;
}

int OpenByPath(const wchar_t* path, FileHandle* file, std::uint64_t* size,
               DirectoryId* id = nullptr, std::uint32_t* links = nullptr) {
  // Opening a device or a pipe by name returns at once, without waiting for
  // data; the type check turns it away before anything is read.
  const HANDLE handle =
      CreateFileW(path, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all;
    // one named like a source is not a file the walk could have counted.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(path);
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kNotRegularFile;
      }
    }
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Names such as "nul.c" or "aux.h" typed by the user open a device, not a
  // file, on many Windows versions.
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
  if (id != nullptr) {
    id->volume = info.dwVolumeSerialNumber;
    id->node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
               info.nFileIndexLow;
    id->known = true;
  }
  if (links != nullptr) *links = info.nNumberOfLinks;
  return 0;
}

// FNV-1a over the path's UTF-16 units.
std::uint64_t HashPath(const std::wstring& path) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const wchar_t c : path) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001B3u;
  }
  return hash;
}

// The identity of an open directory. A volume serial of 0 cannot tell two
// volumes apart (wine gives 0 for every tmpfs, whose roots all have file
// index 1): such a directory goes by its final path instead, which resolves
// links, so that a cycle through one is still caught.
bool IdentityOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info,
                DirectoryId* id) {
  id->volume = info.dwVolumeSerialNumber;
  id->node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
             info.nFileIndexLow;
  if (info.dwVolumeSerialNumber == 0) {
    std::wstring path;
    if (!FinalPath(handle, &path)) return false;
    // Volume 0 with the path's hash: no serial-0 volume's own index is
    // used, so the two kinds never meet.
    id->node = HashPath(path);
  }
  return true;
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
// that path joined with its name: the "\\?\" form of the path, so that each
// name below the start is the one listed. The start directory itself is
// looked at and listed by the path as typed (where it fits MAX_PATH), as
// every other program takes it.
//
// The listing is begun when the directory is opened, as opendir begins it:
// a directory that opens but cannot be listed ("tree " opens as "tree" and
// lists as a folder that does not exist) must fail as a directory that
// cannot be opened, so that the walk reports it as one instead of printing
// a heading for it.
struct Directory {
  std::wstring literal;  // the "\\?\" path everything in it is opened by
  std::wstring listed;   // the path whose "\*" is listed
  HANDLE find = INVALID_HANDLE_VALUE;  // closed once the listing is read
  WIN32_FIND_DATAW first;              // the entry FindFirstFileW gave
  bool empty = false;                  // a volume root with nothing in it
};

namespace {

// Begins the listing of `directory`. Returns 0 or the error.
int BeginListing(Directory* directory) {
  std::wstring pattern = directory->listed;
  if (!pattern.empty() && !IsSeparator(pattern.back()) &&
      pattern.back() != L':') {
    pattern.push_back(L'\\');
  }
  pattern.push_back(L'*');
  directory->find = FindFirstFileW(pattern.c_str(), &directory->first);
  if (directory->find != INVALID_HANDLE_VALUE) return 0;
  const int error = LastError();
  // Every other directory holds at least "." and "..".
  if (error == ERROR_FILE_NOT_FOUND && IsVolumeRoot(directory->listed)) {
    directory->empty = true;
    return 0;
  }
  return error;
}

void EndListing(Directory* directory) {
  if (directory->find != INVALID_HANDLE_VALUE) FindClose(directory->find);
  directory->find = INVALID_HANDLE_VALUE;
}

// Whether the regular file `name` listed in `directory` is reached through
// a link. Wine 8 marks a link to a file as nothing but the file it leads
// to; its final path, links resolved, is then not the path it was listed
// at. `directoryFinal` is the directory's own final path.
bool IsReachedThroughLink(const Directory* directory,
                          const std::wstring& directoryFinal,
                          const wchar_t* name) {
  std::wstring path = directory->literal;
  if (path.back() != L'\\') path.push_back(L'\\');
  path.append(name);
  const HANDLE handle = OpenForAttributes(path.c_str());
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring final;
  const bool known = FinalPath(handle, &final);
  CloseHandle(handle);
  if (!known) return false;
  std::wstring expected = directoryFinal;
  if (expected.empty() || expected.back() != L'\\') expected.push_back(L'\\');
  expected.append(name);
  return CompareStringOrdinal(final.data(), static_cast<int>(final.size()),
                              expected.data(), static_cast<int>(expected.size()),
                              TRUE) != CSTR_EQUAL;
}

}  // namespace

// A "\\?\" path may be 32,767 UTF-16 units long; a name's UTF-8 bytes are
// never fewer than its UTF-16 units, and the prefix and the current
// directory a relative path is joined to take their share.
std::size_t LongestPath() { return 32000; }

// A path here may be as long as any tree: never needed.
int EnterDirectory(Directory*) { return ERROR_NOT_SUPPORTED; }

void LeaveDirectory() {}

int OpenDirectory(const Directory* parent, const std::string& name,
                  const std::string& path, Directory** out, DirectoryId* id,
                  const DirectoryId* listed) {
  // Not looked at: every open here goes by a path (the parent's literal
  // one and the name), and the listing gives no identity to check it by.
  (void)path;
  (void)listed;
  std::unique_ptr<Directory> directory(new (std::nothrow) Directory);
  if (directory == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  if (parent == nullptr) {
    directory->listed = SystemPath(name);
    if (!LiteralPath(directory->listed, &directory->literal)) {
      return LastError();
    }
  } else {
    directory->literal = parent->literal;
    AppendName(&directory->literal, name);
    directory->listed = directory->literal;
  }
  const HANDLE handle = OpenForAttributes(directory->listed.c_str());
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != FALSE;
  known = known && ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                    IdentityOf(handle, info, id));
  const int error = known ? 0 : LastError();
  CloseHandle(handle);
  if (!known) return error;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ERROR_DIRECTORY;
  }
  const int listError = BeginListing(directory.get());
  if (listError != 0) return listError;
  id->known = true;
  *out = directory.release();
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
  // Files reached through a link show as links only by their final path;
  // that costs an open each, paid only where links are passed over.
  std::wstring directoryFinal;
  bool checkFiles = false;
  if (!followLinks) {
    const HANDLE handle = OpenForAttributes(directory->literal.c_str());
    if (handle != INVALID_HANDLE_VALUE) {
      checkFiles = FinalPath(handle, &directoryFinal);
      CloseHandle(handle);
    }
  }
  // The order is the file system's own: on NTFS, and under wine, that is
  // name order without regard to case.
  WIN32_FIND_DATAW& found = directory->first;
  std::wstring entryPath;
  int error = 0;
  do {
    const wchar_t* name = found.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) {
      continue;
    }
    Entry entry;
    entry.name = Narrow(name, std::wcslen(name));
    const DWORD attributes = found.dwFileAttributes;
    entry.isLink = IsLinkEntry(attributes, found.dwReserved0);
    if (entry.isLink) {
      // As with lstat, a link not followed is neither a file nor a
      // directory.
      entry.type = EntryType::kOther;
      if (followLinks) {
        entryPath = directory->literal;
        if (entryPath.back() != L'\\') entryPath.push_back(L'\\');
        entryPath.append(name);
        entry.type = LinkTargetType(entryPath);
      }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.type = EntryType::kDirectory;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      entry.type = EntryType::kOther;
    } else {
      entry.type = EntryType::kRegular;
    }
    if (keep != nullptr && !keep(entry, context)) continue;
    // Only a file the caller would keep is worth the open the check costs;
    // one reached through a link is then asked about again as what it is.
    if (checkFiles && entry.type == EntryType::kRegular &&
        IsReachedThroughLink(directory, directoryFinal, name)) {
      entry.isLink = true;
      entry.type = EntryType::kOther;
      entry.mark = 0;
      if (keep != nullptr && !keep(entry, context)) continue;
    }
    entries->push_back(std::move(entry));
  } while (FindNextFileW(directory->find, &found) ||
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
               const std::string& path, FileHandle* file, std::uint64_t* size,
               DirectoryId* id, std::uint32_t* links,
               const DirectoryId* listed) {
  (void)listed;
  if (directory == nullptr) {
    return OpenByPath(SystemPath(path).c_str(), file, size, id, links);
  }
  std::wstring opened = directory->literal;
  AppendName(&opened, name);
  return OpenByPath(opened.c_str(), file, size, id, links);
}

bool IsShortOfHandles(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kShortOfHandles;
}

int GetStartDirectory(std::string* shown, std::string* opened) {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (length == 0) return LastError();
    // On a short buffer the length returned counts the terminator too.
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(length);
  }
  shown->assign(Narrow(wide));
  opened->assign(*shown);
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

void EndProgram(int code) {
  // exit() runs the atexit table, where winpthreads' pthread_key_delete
  // (the destructors of thread_local objects) was seen waiting for ever on
  // a key lock that no thread held any more. Nothing the program needs is
  // left for exit() to do once the streams are flushed.
  std::fflush(nullptr);
  _exit(code);
}

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  TallimStartupInfo info{0};
  std::vector<std::string> arguments;
  if (__wgetmainargs(&count, &words, &environment, 0, &info) != 0 ||
      words == nullptr || count != argc) {
    arguments.assign(argv, argv + argc);
    return arguments;
  }
  for (int i = 0; i < count; ++i) {
    arguments.push_back(Narrow(words[i], std::wcslen(words[i])));
  }
  return arguments;
}

bool EnvironmentValue(const char* name, std::string* value) {
  const wchar_t* found = _wgetenv(Widen(name).c_str());
  if (found == nullptr) return false;
  *value = Narrow(found, std::wcslen(found));
  return true;
}

bool NameToUtf8(std::string_view name, std::string* utf8) {
  utf8->clear();
  bool exact = true;
  const std::wstring wide = Widen(name, &exact);
  if (exact) {
    utf8->assign(name);
    return true;
  }
  // What is no character (a stray byte, a lone surrogate) becomes U+FFFD.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(wide[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() &&
        wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) +
             (static_cast<std::uint16_t>(wide[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendCode(code, utf8);
  }
  return false;
}

void AppendNameAsText(std::string_view name, std::string* text) {
  std::size_t ascii = 0;
  while (ascii < name.size() && static_cast<unsigned char>(name[ascii]) < 0x80) {
    ++ascii;
  }
  if (ascii == name.size()) {
    text->append(name);
    return;
  }
  bool exact = true;
  const std::wstring wide = Widen(name, &exact);
  // Bytes that are no UTF-8 come only from a list the user wrote in bytes;
  // they are printed as they came.
  if (!exact) {
    text->append(name);
    return;
  }
  const UINT codePage = GetACP();
  // Where the ANSI code page is UTF-8 itself, nothing is lost.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* standIn = utf8 ? nullptr : "?";
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(codePage, flags, wide.data(), size,
                                         nullptr, 0, standIn, nullptr);
  if (length <= 0) {
    text->append(name);
    return;
  }
  const std::size_t at = text->size();
  text->resize(at + static_cast<std::size_t>(length));
  WideCharToMultiByte(codePage, flags, wide.data(), size, text->data() + at,
                      length, standIn, nullptr);
}

bool LineToUtf8(std::string_view line, std::string* utf8) {
  bool exact = true;
  Widen(line, &exact);
  if (exact) return false;
  const int size = static_cast<int>(line.size());
  const int length =
      MultiByteToWideChar(CP_ACP, 0, line.data(), size, nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, line.data(), size, wide.data(), length);
  *utf8 = Narrow(wide);
  return true;
}

int JoinPath(const std::string& directory, std::string_view name,
             std::string* joined) {
  // A plain join rather than PathAppend: PathAppend also folds "." and ".."
  // segments, and wine's folds "a\..\b" + "x" into "\b\x", a directory the
  // user never named. Only a start directory as typed can hold such
  // segments, and the headings show it as typed. No length is refused here:
  // what is opened goes by "\\?\" paths, and the system says what is too
  // long for it.
  joined->assign(directory);
  const char last = directory.empty() ? '\0' : directory.back();
  // "C:" names the current directory of drive C, so nothing goes between it
  // and a name either.
  if (!directory.empty() && last != '\\' && last != '/' && last != ':') {
    joined->push_back('\\');
  }
  joined->append(name.data(), name.size());
  return 0;
}

bool AbsolutePath(const std::string& path, std::string* absolute) {
  std::wstring full;
  if (!FullPath(Widen(path), &full)) return false;
  *absolute = Narrow(full);
  return true;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path
                                             : path.substr(separator + 1);
}

std::string TrimSeparator(const std::string& directory) {
  std::string trimmed = directory;
  // "C:\" and "\" stay: they name a root.
  while (trimmed.size() > 1 &&
         (trimmed.back() == '\\' || trimmed.back() == '/') &&
         !(trimmed.size() == 3 && trimmed[1] == ':')) {
    trimmed.pop_back();
  }
  return trimmed;
}

int PathType(const std::string& path, EntryType* type) {
  const std::wstring wide = SystemPath(path);
  if (IsDeviceName(wide)) {
    *type = EntryType::kOther;
    return 0;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  *type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::kDirectory
          : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? EntryType::kOther
                                                       : EntryType::kRegular;
  return 0;
}

int CreateNewFile(const std::string& path, std::FILE** file) {
  const HANDLE handle =
      CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  // A text stream, as standard output is: the C run time adds the CR of
  // each line end.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                 _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    CloseHandle(handle);
    RemoveFile(path);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  *file = _fdopen(fd, "w");
  if (*file == nullptr) {
    _close(fd);
    RemoveFile(path);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

bool IsAlreadyThere(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kAlreadyThere;
}

int MoveOver(const std::string& from, const std::string& to) {
  const std::wstring source = SystemPath(from);
  const std::wstring target = SystemPath(to);
  if (MoveFileExW(source.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  const int error = LastError();
  // A report another program holds open (with FILE_SHARE_DELETE) may not be
  // renamed over, yet may be replaced: ReplaceFileW swaps the contents in,
  // and fails leaving the old report as it was.
  if (ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return 0;
  }
  return error;
}

int RemoveFile(const std::string& path) {
  return DeleteFileW(SystemPath(path).c_str()) ? 0 : LastError();
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
  return _wfopen(SystemPath(path).c_str(), Widen(mode).c_str());
}

// Through the C run time's descriptor, so that standard input in text mode
// is turned as its stream turns it (a carriage return before a line feed
// dropped, Ctrl+Z its end).
std::ptrdiff_t ReadStream(std::FILE* stream, char* buffer, std::size_t size,
                          int* error) {
  const unsigned most = size > 0x40000000 ? 0x40000000u
                                          : static_cast<unsigned>(size);
  const int got = _read(_fileno(stream), buffer, most);
  if (got >= 0) return got;
  *error = errno != 0 ? errno : EIO;
  return -1;
}

bool IsNoSuchFile(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kNoSuchFile;
}

bool IsQuietOpenError(int error) { return IsQuiet(ErrorOfCode(error)); }

// As PathFindExtension takes it: the last full stop, unless a space or a
// separator follows it. No byte of a UTF-8 sequence is one of those.
const char* FindExtension(const char* name) {
  const char* extension = nullptr;
  const char* p = name;
  for (; *p != '\0'; ++p) {
    if (*p == '\\' || *p == ' ') {
      extension = nullptr;
    } else if (*p == '.') {
      extension = p;
    }
  }
  return extension != nullptr ? extension : p;
}

bool IsDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int OpenRegularFile(const char* path, FileHandle* file, std::uint64_t* size) {
  return OpenByPath(SystemPath(path).c_str(), file, size);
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

bool IsPathTooLong(int error) {
  return ErrorOfCode(error).kind == ErrorKind::kPathTooLong;
}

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

// Names are UTF-8 inside, whatever the code page.
const std::array<bool, 256>* CodePageLeadBytes() { return nullptr; }

// Handles have no table of a fixed size to grow.
void MakeRoomForHandles(int /*handles*/) {}

bool TakeOwnHandleTable() { return false; }

bool HasOwnHandleTable() { return false; }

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
  // program, read where it lies in memory: the program's path may be one
  // no path call can give back (past MAX_PATH).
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

// The report file and the report's own identity.

namespace {

bool IdOfHandle(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandle(handle, &info) ||
      !IdentityOf(handle, info, id)) {
    return false;
  }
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
  const HANDLE handle = CreateFileW(
      SystemPath(path).c_str(), 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // A link to a file shows as the file under wine: it is one when its final
  // path is not its folder's joined with its name.
  std::wstring folder;
  if (!FullPath(wide, &folder)) return false;
  const std::size_t separator = folder.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return false;
  const std::wstring name = folder.substr(separator + 1);
  folder.resize(separator == 2 ? 3 : separator);  // "C:\" keeps its "\"
  Directory directory;
  if (!LiteralPath(folder, &directory.literal)) return false;
  const HANDLE handle = OpenForAttributes(directory.literal.c_str());
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring folderFinal;
  const bool known = FinalPath(handle, &folderFinal);
  CloseHandle(handle);
  return known && IsReachedThroughLink(&directory, folderFinal, name.c_str());
}

// A new file takes the folder's permissions: nothing to copy.
void TakeModeOf(std::FILE*, const std::string&) {}

namespace {

// The path as the system takes it, made before any signal comes.
std::atomic<wchar_t*> removeOnSignal{nullptr};

void RemoveAndRaise(int signal) {
  wchar_t* path = removeOnSignal.exchange(nullptr);
  if (path != nullptr) DeleteFileW(path);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RemoveOnSignal(const char* path) {
  static bool installed = false;
  wchar_t* copy = path != nullptr ? _wcsdup(SystemPath(path).c_str()) : nullptr;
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
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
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
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      error.kind = ErrorKind::kShortOfHandles;
      break;
    // A folder on the way that is not there gives ERROR_PATH_NOT_FOUND, one
    // that is a file ERROR_DIRECTORY.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      error.kind = ErrorKind::kNoSuchFile;
      break;
    case ERROR_ACCESS_DENIED:
      error.kind = ErrorKind::kNoAccess;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      error.kind = ErrorKind::kUnopenable;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      error.kind = ErrorKind::kPathTooLong;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      error.kind = ErrorKind::kAlreadyThere;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      error.kind = ErrorKind::kDiskFull;
      break;
    default:
      error.kind = ErrorKind::kOther;
      break;
  }
  return error;
}

// The C run time's errno is no Win32 code (EMFILE is 24, ERROR_TOO_MANY_OPEN_FILES
// 4): its own list.
Error ErrorOfRunTimeCode(int code) {
  Error error;
  if (code == 0) return error;
  error.code = code;
  error.runTime = true;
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
    case ENAMETOOLONG:
      error.kind = ErrorKind::kPathTooLong;
      break;
    case EEXIST:
      error.kind = ErrorKind::kAlreadyThere;
      break;
    case ENOSPC:
      error.kind = ErrorKind::kDiskFull;
      break;
    default:
      error.kind = ErrorKind::kOther;
      break;
  }
  return error;
}

Error ErrorOfKind(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone:
      return kNoError;
    case ErrorKind::kShortOfHandles:
      return ErrorOfCode(ERROR_TOO_MANY_OPEN_FILES);
    case ErrorKind::kNoSuchFile:
      return ErrorOfCode(ERROR_FILE_NOT_FOUND);
    case ErrorKind::kNoAccess:
      return ErrorOfCode(ERROR_ACCESS_DENIED);
    case ErrorKind::kUnopenable:
      return ErrorOfCode(ERROR_INVALID_NAME);
    case ErrorKind::kPathTooLong:
      return ErrorOfCode(ERROR_FILENAME_EXCED_RANGE);
    case ErrorKind::kAlreadyThere:
      return ErrorOfCode(ERROR_FILE_EXISTS);
    case ErrorKind::kDiskFull:
      return ErrorOfCode(ERROR_DISK_FULL);
    case ErrorKind::kOther:
      return ErrorOfCode(ERROR_IO_DEVICE);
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
