// The operating system as the walk and the entry see it: the current
// directory, directory listings, joining paths, reading files, error texts
// and the program's own version numbers. One implementation file per system;
// nothing here names a system type.
#ifndef TALLIM_PLATFORM_PLATFORM_H_
#define TALLIM_PLATFORM_PLATFORM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Which directory a listing is of, for telling when a walk comes back to a
// directory it is already inside. Not `known` where the system cannot say.
struct DirectoryId {
  std::uint64_t volume = 0;
  std::uint64_t node = 0;
  bool known = false;
};

// Files are read as raw bytes. Opening never blocks, and anything that is not
// a regular file (a pipe, a device, a socket) is refused with kNotRegularFile.
using FileHandle = std::intptr_t;
inline constexpr int kNotRegularFile = -1;
// An open with no directory to go through, given the identity its entry was
// listed with, found another file or directory at the path: a link or a
// directory on the way has changed since the listing.
inline constexpr int kNotTheListedEntry = -2;

// What a listing says an entry is, with links followed unless the walk
// asks otherwise.
enum class EntryType : unsigned char {
  kRegular,    // a regular file: the only kind that is ever opened
  kDirectory,
  kOther,      // a pipe, a device, a socket: never opened
  kMissing,    // a dangling link, or an entry gone before it could be seen
};

struct Entry {
  std::string name;
  EntryType type = EntryType::kOther;
  bool isLink = false;  // the entry itself is a link (or a junction)
  // The caller's own, for what its filter made of the entry; 0 here.
  unsigned char mark = 0;
  // Its identity (inode) on its directory's own volume as the listing gave
  // it (where a followed link led, for a link): what a later open by path
  // must find (see OpenDirectory). 0 where the listing cannot say, or a
  // link leads to another volume.
  std::uint64_t node = 0;
};

// An open directory. The walk lists it and opens what is in it through it,
// so that on systems that can (openat) no path length limits the walk: a
// directory's own path is only for printing. Where the system has no such
// calls, the handle keeps the path and everything is opened by path.
struct Directory;

// Opens the directory `name` inside `parent`, or, when `parent` is null,
// the directory `name` itself (relative to the current directory, or
// absolute). `path` is the directory's path as printed, the parent's path
// joined with `name`; systems without relative opens open that. Sets `*out`
// and `*id` (the identity is taken before anything is listed). Returns 0 or
// the system's error number.
//
// `listed` is the identity the listing of `parent` gave the entry (its
// volume and Entry::node), when known. Where opening by path is faster
// than through `parent`, the path is opened only if it still leads to
// that very entry, else the entry is opened through `parent`: a link on
// the way (a start that is a link, turned to another tree meanwhile) or a
// directory renamed must not lead the walk into another tree. Without it,
// an open with a parent goes through the parent. With no parent, a path
// that leads elsewhere gives kNotTheListedEntry.
int OpenDirectory(const Directory* parent, const std::string& name,
                  const std::string& path, Directory** out, DirectoryId* id,
                  const DirectoryId* listed = nullptr);

// The longest path, in bytes, the system opens in one call.
std::size_t LongestPath();

// The last way in with a single descriptor to spare, past the longest path,
// where an entry can only be opened through its directory and that
// directory holds the descriptor: makes `directory` the current directory
// and closes it (it is gone on success, still open on failure), so that an
// entry in it opens by its name alone (no parent). Only while nothing else
// resolves a relative path; LeaveDirectory at once after the open. Returns
// 0 or the system's error number; fails where the current directory has no
// path to come back by (deeper than the longest path). Systems whose paths
// are long enough never need it and refuse it.
int EnterDirectory(Directory* directory);

// Makes the current directory again the one EnterDirectory left, by its
// path, checked to be that very directory. Where it cannot be, says so on
// stderr in one line and ends the run with exit status 1: every relative
// name would lead elsewhere.
void LeaveDirectory();

// Which entries a listing keeps, asked of each one as it is read, so that a
// directory of a million entries the caller has no use for costs no memory
// for them. It may set the entry's `mark`.
using EntryFilter = bool (*)(Entry& entry, const void* context);

// Reads the whole listing of `directory`, "." and ".." left out, in name
// order: by name with ASCII letters upper-cased and raw bytes breaking ties
// where the system gives no order of its own, the file system's own order
// (by name, ignoring case) on Windows. Entries whose type the listing does
// not give, and links unless `followLinks` is false, cost one stat each.
// With `keep`, only the entries it keeps are returned. Returns 0, or the
// error that cut the listing short (`entries` then holds what was read).
int ReadDirectory(Directory* directory, bool followLinks,
                  std::vector<Entry>* entries, EntryFilter keep = nullptr,
                  const void* context = nullptr);

void CloseDirectory(Directory* directory);

// Opens the regular file `name` in `directory` (whose path joined with the
// name is `path`), refusing with kNotRegularFile anything that turns out,
// once open, not to be one. Never blocks: a file another process holds
// under a lease gives the system's "would block" error. With `id` and
// `links`, also says which file it is and how many names (hard links) it
// has, from what the open looked at anyway. `listed`: as for OpenDirectory.
int OpenFileIn(const Directory* directory, const std::string& name,
               const std::string& path, FileHandle* file, std::uint64_t* size,
               DirectoryId* id = nullptr, std::uint32_t* links = nullptr,
               const DirectoryId* listed = nullptr);

// Whether an error number means the process or the system is out of
// descriptors or handles, or of memory for one: worth waiting for and
// trying again, never a reason to pass a file over.
bool IsShortOfHandles(int error);

// Whether a failed open is one the walk passes over in silence: no access,
// gone, not a regular file. Anything else is worth a word.
bool IsQuietOpenError(int error);

// Whether a failed open says there is no such file: neither it nor a folder
// on its way is there.
bool IsNoSuchFile(int error);

// The start directory when none is named: `shown` is the absolute current
// directory as printed, `opened` what to open to reach it ("." where the
// shown name may not lead back to it). Returns 0 or the system's error.
int GetStartDirectory(std::string* shown, std::string* opened);

// Starts `run(argument)` on a thread of its own with a small stack; false
// when the system will not start one. JoinThread waits for it to end.
using ThreadHandle = std::intptr_t;
bool StartThread(void (*run)(void*), void* argument, ThreadHandle* thread);
void JoinThread(ThreadHandle thread);

// Makes room in the process's table of descriptors for about `handles` of
// them (no more than its limit), to be called before a second thread
// starts: the table only grows, and each time it grows while threads share
// it, the one that grows it waits for every processor to pass a quiet point
// and every open meanwhile waits for it (over the Linux tree on 15
// processors, three or four such waits of 10 to 40 ms a run). Nothing is
// held open; where there is no room, nothing is done.
void MakeRoomForHandles(int handles);

// Gives the calling thread a table of descriptors of its own, holding only
// the standard ones: what it opens and closes then takes no lock that the
// other threads take (over the Linux tree on 15 processors, the lock of
// the one shared table was two fifths of the run's time). Such a thread
// opens a file by its path, or through its directory opened again in its
// own table (a directory's descriptor is one of the process's table), and
// must not be handed any other descriptor. False where the system gives
// none, or the descriptor limit is low (each table has that limit): the
// thread then shares the process's table as before. (Under the thread
// sanitizer, which knows descriptors by number as if there were one table,
// the thread keeps the process's table and opens as one of its own does.)
bool TakeOwnHandleTable();
// Whether the calling thread has one.
bool HasOwnHandleTable();

// Names and paths inside the program are the system's own bytes on Linux
// and UTF-8 on Windows, where the system's names are UTF-16: there a name
// that is not valid UTF-16 (a lone surrogate) is kept in the same form, so
// that it opens again.

// The program's arguments, argv[0] first: on Windows read again from the
// UTF-16 command line and made UTF-8 (the ANSI ones hold a near or a '?'
// for what the code page lacks), elsewhere as given.
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);

// Ends the program with `code` once the run is over and its output has been
// written. Where the C run time's exit can hang in the thread library's
// clean-up (mingw-w64's winpthreads under wine, about one run in fifteen
// with thread_local objects that have destructors), the streams are flushed
// and the process ends without it; elsewhere it returns and main returns.
void EndProgram(int code);

// The value of the environment variable `name`, as the program holds
// names (UTF-8 on Windows, where the environment is UTF-16); false when it
// is not set.
bool EnvironmentValue(const char* name, std::string* value);

// A name or path as UTF-8, for reports that must be UTF-8: taken as UTF-8
// and each byte that is not part of a valid sequence (a lone surrogate's
// too) becomes U+FFFD. Returns true when the result is the name exactly.
bool NameToUtf8(std::string_view name, std::string* utf8);

// Appends `name` as the text report and standard error print names: on
// Windows in the ANSI code page, with '?' for each character it lacks (as
// the console and a redirected report have always had them); elsewhere as
// it is.
void AppendNameAsText(std::string_view name, std::string* text);

// A line of a file of names or patterns (an ignore file, a list of files)
// as UTF-8, the form git writes them in. Where names are UTF-8 but such
// files may also come in the ANSI code page (Windows), a line that is not
// valid UTF-8 is read in the code page: true, with `utf8` set. False when
// the line is to be used as it is.
bool LineToUtf8(std::string_view line, std::string* utf8);

// Joins a directory and a name with one separator between them, none added
// when the directory already ends with one. Returns 0, or the error number
// for a path too long for the system; `joined` then still holds the whole
// path, for the message.
int JoinPath(const std::string& directory, std::string_view name,
             std::string* joined);

// The absolute, folded form of the existing directory `path` ("." and ".."
// resolved), as the system resolves it; false when it cannot.
bool AbsolutePath(const std::string& path, std::string* absolute);

// The last part of a path: what follows its last separator, or all of it.
std::string_view BaseName(std::string_view path);

// `directory` without the separator it ends with, unless that is all there
// is of it (a root).
std::string TrimSeparator(const std::string& directory);

// What `path` is, links followed, by looking at it without opening it (a
// name the system takes for a device, such as NUL on Windows, is kOther).
// Returns 0, or the error when it cannot be looked at.
int PathType(const std::string& path, EntryType* type);

// Whether `path` is itself a link (or a junction), whatever it leads to.
bool IsLink(const std::string& path);

// The files a report is written to. CreateNewFile creates `path` for
// writing as a text stream, for its owner alone (TakeModeOf gives it the
// mode it keeps), failing when anything is there already (IsAlreadyThere).
// MoveOver puts the file `from` in the place of `to` in one step, so that
// `to` is never missing nor half written; where that cannot be done, `to` is left as it was. Each returns 0
// or the system's error (ErrorText).
int CreateNewFile(const std::string& path, std::FILE** file);
bool IsAlreadyThere(int error);
int MoveOver(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);

// std::fopen for a path as the program holds it. Returns the stream, or
// nullptr with errno set (its text is std::strerror's).
std::FILE* OpenStream(const std::string& path, const char* mode);

// Reads up to `size` bytes of `stream`, which nothing has read through its
// own buffer: what has come so far, once anything has (a pipe's reader is
// not kept waiting for the rest of a full buffer), as a byte-at-a-time
// read of the stream would see them. Returns how many, 0 at the end, or -1
// with `error` set (an errno).
std::ptrdiff_t ReadStream(std::FILE* stream, char* buffer, std::size_t size,
                          int* error);

// Where the extension of a bare file name begins: its last full stop, or the
// end of the name when it has none.
const char* FindExtension(const char* name);

// Whether `path` names an existing directory (links followed).
bool IsDirectory(const char* path);

// Opens the regular file at `path` as OpenFileIn does. Returns 0 and sets
// `file` and `size` (the size at opening), or an error.
int OpenRegularFile(const char* path, FileHandle* file, std::uint64_t* size);

// Reads up to `size` bytes. Returns how many, 0 at the end of the file, or -1
// with `error` set.
std::ptrdiff_t ReadFile(FileHandle file, char* buffer, std::size_t size,
                        int* error);

void CloseFile(FileHandle file);

// Whether an error number means the system refused a path as too long.
bool IsPathTooLong(int error);

// The system's text for an error number that a platform call gave (on
// Windows a Win32 error, not a C run time's errno: that is std::strerror's).
std::string ErrorText(int error);

// Whether standard output is a terminal, where progress must show at once.
bool StdoutIsTerminal();

// What to write for a carriage return and a line feed (CSV's record end):
// where standard output and the output file are text streams that turn
// each line feed into both (Windows), a line feed alone.
const char* CrLfThroughTextStream();

// Whether standard error is a terminal.
bool StderrIsTerminal();

// Whether every argument that begins with "/" is an option. Where absolute
// paths begin with "/", only the option words are.
bool SlashStartsEveryOption();

// Which bytes open a two-byte character in the code page names are in (the
// second byte may be 0x5C, a backslash); nullptr where names have no such
// bytes, as in UTF-8 and raw bytes.
const std::array<bool, 256>* CodePageLeadBytes();

// How many processors this process may run on (its affinity mask), at
// least 1.
int UsableCpuCount();

// Which file a path or an open file is: the same file under two names has
// one identity. Not `known` where the system cannot say.
using FileId = DirectoryId;

// The identity of a file opened by OpenFileIn or OpenRegularFile.
bool IdentityOfFile(FileHandle file, FileId* id);

// The identity of the file a C stream writes to.
bool IdentityOfStream(std::FILE* stream, FileId* id);

// The identity of what `path` names, links followed.
bool IdentityOfPath(const std::string& path, FileId* id);

// Whether two identities are known and the same.
inline bool SameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.volume == b.volume && a.node == b.node;
}

// Where a file written to `path` is to go: a link there (and a link it
// leads to, and so on) is followed to the name it leads to, whether or not
// anything is there yet, so that the file is replaced and not the link.
// Sets `resolved` (`path` itself where it is no link) and returns 0, or the
// error (too many links).
int FollowLinks(const std::string& path, std::string* resolved);

// Gives the file being written through `stream`, which is to replace
// `existing`, the mode of `existing` and, where the process may set them,
// its owner and group; with no file at `existing`, the mode of any new
// file.
void TakeModeOf(std::FILE* stream, const std::string& existing);

// From now on, an interrupt, a termination or a hangup (where the system
// has them, and they are not ignored) removes the file `path` before the
// process ends as it would have. Null stops that. The path is copied.
void RemoveOnSignal(const char* path);
// A program started with pipes to its standard input (when asked for) and
// from its standard output and its standard error. It is started directly
// with an argument vector, never through a shell, its name looked up on the
// PATH as the system does.
struct Process;

// Starts `arguments[0]` with `arguments`. Returns 0 and sets `*out`, or the
// system's error number (no such program: IsNoSuchFile).
int StartProcess(const std::vector<std::string>& arguments, bool withInput,
                 Process** out);

// Writes all of `size` bytes to the process's standard input. Returns 0 or
// the error (the process has gone: a broken pipe, never a signal).
int WriteToProcess(Process* process, const char* data, std::size_t size);

// Reads up to `size` bytes of the process's standard output: how many, 0 at
// its end, or -1 with `error` set.
std::ptrdiff_t ReadFromProcess(Process* process, char* buffer,
                               std::size_t size, int* error);

// Closes the process's standard input, reads what it writes to standard
// error (up to 64 KiB), waits for it to end and frees it. Returns true when
// it ended by itself with status 0; `how` gets, otherwise, what ended it
// ("exit status 128", "killed by signal 9"). Its standard output is closed
// first, unread: read what is wanted of it before.
bool FinishProcess(Process* process, std::string* errorText, std::string* how);

// Whether ReadDirectory lists the name `a` before the name `b`.
bool NameListedBefore(std::string_view a, std::string_view b);

// The program's own version numbers: major, minor, build, revision. False
// when they cannot be found.
bool GetVersionNumbers(int numbers[4]);

}  // namespace platform

#endif  // TALLIM_PLATFORM_PLATFORM_H_
