// What the Win32 side of the platform does that the POSIX side has no
// counterpart for: backslashes and drive letters, UTF-16 names held as
// UTF-8 and printed in the ANSI code page, paths past MAX_PATH, device
// names, names only "\\?\" paths open, directories reached by path, the
// report put in place of one another program holds, the current directory,
// the affinity mask and the program's version record.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "cli/version.h"
#include "platform/platform.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct JoinCase {
  const char* directory;
  const char* name;
  const char* joined;
};

// Dot segments are kept as typed: the walk must stay in the directory the
// user named, and PathAppendA's folding can lead elsewhere.
const JoinCase kJoins[] = {
    {"tree", "a.c", "tree\\a.c"},
    {"tree\\", "a.c", "tree\\a.c"},
    {"tree/", "a.c", "tree/a.c"},
    {"C:\\", "a.c", "C:\\a.c"},
    {"C:", "a.c", "C:a.c"},
    {".\\tree", "a.c", ".\\tree\\a.c"},
    {"a\\..\\b", "x", "a\\..\\b\\x"},
    {"..\\..\\src", "x", "..\\..\\src\\x"},
};

TEST(JoinPathTest, OneSeparatorAndNoFolding) {
  for (const JoinCase& c : kJoins) {
    std::string joined;
    EXPECT_EQ(platform::JoinPath(c.directory, c.name, &joined), 0)
        << c.directory << " + " << c.name;
    EXPECT_EQ(joined, c.joined) << c.directory << " + " << c.name;
  }
}

struct ExtensionCase {
  const char* name;
  const char* extension;
};

const ExtensionCase kExtensions[] = {
    {"main.c", ".c"},
    {".c", ".c"},
    {"file.", "."},
    {"Makefile", ""},
    {"a.tar.gz", ".gz"},
    {"a b.c", ".c"},
    // A space after the last full stop ends the extension: no source file
    // has one there, so the walk chooses the same files either way.
    {"a.c ", ""},
    {"a.c x", ""},
};

TEST(FindExtensionTest, LastFullStopOrTheEnd) {
  for (const ExtensionCase& c : kExtensions) {
    EXPECT_STREQ(platform::FindExtension(c.name), c.extension) << c.name;
  }
}

struct Utf8Case {
  const char* name;
  const char* bytes;
  const char* utf8;
  bool exact;
};

// Names are UTF-8 inside; a lone surrogate (which an NTFS name may hold) is
// kept in three bytes of its own, so that it opens again, and is no UTF-8
// for a report.
TEST(NameToUtf8Test, ExactForUtf8Only) {
  const Utf8Case kCases[] = {
      {"ASCII", "a.c", "a.c", true},
      {"e acute", "caf\xC3\xA9.c", "caf\xC3\xA9.c", true},
      {"an emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"a lone surrogate", "a\xED\xA0\x80", "a\xEF\xBF\xBD", false},
      {"a byte of code page 1252", "caf\xE9", "caf\xEF\xBF\xBD", false},
      {"empty", "", "", true},
  };
  for (const Utf8Case& c : kCases) {
    std::string utf8;
    EXPECT_EQ(platform::NameToUtf8(c.bytes, &utf8), c.exact) << c.name;
    EXPECT_EQ(utf8, c.utf8) << c.name;
  }
}

struct TextCase {
  const char* name;
  const char* utf8;
  const char* text;  // as the text report prints it
};

// The text report prints names in the ANSI code page, "?" for a character
// it lacks, never a near one (best fit would print "a" for "ā"); files of
// names are UTF-8, and a line that is not is read in the code page.
void ExpectCodePage(const TextCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const TextCase& c = cases[i];
    std::string text = "<";
    platform::AppendNameAsText(c.utf8, &text);
    EXPECT_EQ(text, std::string("<") + c.text) << c.name;
    std::string utf8;
    EXPECT_FALSE(platform::LineToUtf8(c.utf8, &utf8))
        << c.name << ": UTF-8 is read as it is";
    if (std::strchr(c.text, '?') == nullptr && std::string(c.text) != c.utf8) {
      ASSERT_TRUE(platform::LineToUtf8(c.text, &utf8)) << c.name;
      EXPECT_EQ(utf8, c.utf8) << c.name << ": read back from the code page";
    }
  }
}

TEST(CodePage1252Test, NamesAsText) {
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  const TextCase kCases[] = {
      {"ASCII", "a.c", "a.c"},
      {"e acute", "caf\xC3\xA9.c", "caf\xE9.c"},
      {"a macron", "\xC4\x81.c", "?.c"},
      {"Japanese", "x\xE6\x97\xA5\xE6\x9C\xAC.c", "x??.c"},
      {"minus sign", "\xE2\x88\x92", "?"},
  };
  ExpectCodePage(kCases, std::size(kCases));
}

// Run by CTest in a Japanese locale, where wine's ANSI code page is 932:
// 表 and 予 end in 0x5C, the byte of the backslash.
TEST(CodePage932Test, NamesAsText) {
  if (GetACP() != 932) GTEST_SKIP() << "code page " << GetACP();
  const TextCase kCases[] = {
      {"hyo", "\xE8\xA1\xA8", "\x95\x5C"},
      {"yo and a backslash", "\xE4\xBA\x88\\a", "\x97\x5C\\a"},
      {"e acute", "\xC3\xA9.c", "?.c"},
  };
  ExpectCodePage(kCases, std::size(kCases));
}

class Win32TreeTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    fs::create_directories(dir_ / "sub");
    // A directory named like a source: never opened as a file.
    fs::create_directories(dir_ / "dir.c");
    Write("b.c", "a\r\nb\032c");
    Write("A.h", "");
  }

  // As the program holds paths: UTF-8.
  std::string Path(const char* relative = nullptr) const {
    return relative == nullptr ? dir_.u8string()
                               : (dir_ / fs::u8path(relative)).u8string();
  }
};

struct OpenedDirectory {
  platform::Directory* directory = nullptr;
  platform::DirectoryId id;
  ~OpenedDirectory() {
    if (directory != nullptr) platform::CloseDirectory(directory);
  }
};

int Open(const OpenedDirectory* parent, const std::string& name,
         OpenedDirectory* out) {
  return platform::OpenDirectory(parent ? parent->directory : nullptr, name,
                                 name, &out->directory, &out->id);
}

std::string Describe(const std::vector<platform::Entry>& entries) {
  std::string seen;
  for (const platform::Entry& entry : entries) {
    const char* kinds[] = {"", "/", "?", "!"};
    seen += entry.name + kinds[static_cast<int>(entry.type)] + " ";
  }
  return seen;
}

TEST_F(Win32TreeTest, ListsEveryEntryWithItsType) {
  OpenedDirectory top;
  ASSERT_EQ(Open(nullptr, Path(), &top), 0);
  EXPECT_TRUE(top.id.known);
  std::vector<platform::Entry> entries;
  ASSERT_EQ(platform::ReadDirectory(top.directory, true, &entries), 0);
  // Wine, like NTFS, gives names in order without regard to case.
  EXPECT_EQ(Describe(entries), "A.h b.c dir.c/ sub/ ");

  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  EXPECT_EQ(platform::OpenFileIn(top.directory, "dir.c", "dir.c", &file, &size),
            platform::kNotRegularFile);
  ASSERT_EQ(platform::OpenFileIn(top.directory, "b.c", "b.c", &file, &size), 0);
  EXPECT_EQ(size, 6u);
  char buffer[16];
  int error = 0;
  const std::ptrdiff_t got =
      platform::ReadFile(file, buffer, sizeof buffer, &error);
  EXPECT_EQ(std::string(buffer, got > 0 ? got : 0), "a\r\nb\032c");
  EXPECT_EQ(platform::ReadFile(file, buffer, sizeof buffer, &error), 0);
  platform::CloseFile(file);
}

TEST_F(Win32TreeTest, ListsDeepAndLongDirectoriesInFull) {
  // Deep enough that each level is opened through its parent's path, and a
  // listing long enough to take many FindNextFileA calls.
  constexpr int kLevels = 12;
  constexpr int kFiles = 1500;
  fs::path deepest = dir_;
  for (int level = 0; level < kLevels; ++level) deepest /= "d";
  fs::create_directories(deepest);
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(deepest / ("f" + std::to_string(i) + ".c"), std::ios::binary)
        << "x\n";
  }
  std::vector<OpenedDirectory> chain(kLevels + 1);
  ASSERT_EQ(Open(nullptr, Path(), &chain[0]), 0);
  for (int level = 1; level <= kLevels; ++level) {
    ASSERT_EQ(Open(&chain[level - 1], "d", &chain[level]), 0) << level;
    EXPECT_NE(chain[level].id.node, chain[level - 1].id.node) << level;
  }
  std::vector<platform::Entry> entries;
  ASSERT_EQ(platform::ReadDirectory(chain[kLevels].directory, true, &entries),
            0);
  EXPECT_EQ(entries.size(), std::size_t{kFiles});
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  ASSERT_EQ(platform::OpenFileIn(chain[kLevels].directory, "f7.c", "f7.c",
                                 &file, &size),
            0);
  EXPECT_EQ(size, 2u);
  platform::CloseFile(file);
}

TEST_F(Win32TreeTest, TellsDirectoriesApartWhateverThePath) {
  OpenedDirectory direct;
  OpenedDirectory roundabout;
  OpenedDirectory sub;
  ASSERT_EQ(Open(nullptr, Path(), &direct), 0);
  ASSERT_EQ(Open(nullptr, Path("sub\\.."), &roundabout), 0);
  ASSERT_EQ(Open(&direct, "sub", &sub), 0);
  EXPECT_EQ(direct.id.volume, roundabout.id.volume);
  EXPECT_EQ(direct.id.node, roundabout.id.node);
  EXPECT_NE(direct.id.node, sub.id.node);
}

// A directory that cannot be listed fails when it is opened, as opendir
// fails: the walk then reports it as one it could not open, where a failed
// read would have given it a heading first.
TEST_F(Win32TreeTest, ListingFailuresFailTheOpen) {
  struct FailureCase {
    const char* name;
    std::string path;
  };
  const FailureCase kCases[] = {
      {"missing", Path("missing")},
      {"a file", Path("b.c")},
      // Typed by the user, opens as "sub" but lists as a folder that does
      // not exist.
      {"a trailing space", Path("sub ")},
  };
  for (const FailureCase& c : kCases) {
    OpenedDirectory opened;
    EXPECT_NE(Open(nullptr, c.path, &opened), 0) << c.name;
  }
}

// Made by "\\?\" path, as the ANSI calls and plain paths cannot.
void MakeLiteral(const fs::path& path, bool directory) {
  const std::wstring literal = L"\\\\?\\" + path.wstring();
  if (directory) {
    ASSERT_TRUE(CreateDirectoryW(literal.c_str(), nullptr)) << path;
    return;
  }
  const HANDLE file = CreateFileW(literal.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, "x\n", 2, &written, nullptr);
  CloseHandle(file);
}

// Inside a tree every name is itself: one the code page has no character
// for, one that best fit would make another ("ā" as "a"), trailing dots and
// spaces, device names, and paths past MAX_PATH.
TEST_F(Win32TreeTest, OpensEveryNameAsItself) {
  const std::string deep(200, 'p');
  const char* const kDirectories[] = {"a",    "\xC4\x81", "\xE6\x97\xA5",
                                      "sub.", "sub ",      "aux",
                                      "con",  deep.c_str()};
  const char* const kFiles[] = {"CON.c", "conin$.c", "f.c.", "g.c "};
  // Removed by "\\?\" paths too: by plain paths "aux" is a device.
  struct RemoveAfter {
    const fs::path& dir;
    const char* const (&directories)[8];
    const char* const (&files)[4];
    ~RemoveAfter() {
      const std::wstring top = L"\\\\?\\" + dir.wstring() + L"\\";
      for (const char* name : directories) {
        const std::wstring path = top + fs::u8path(name).wstring();
        DeleteFileW((path + L"\\in.c").c_str());
        RemoveDirectoryW(path.c_str());
      }
      for (const char* name : files) {
        DeleteFileW((top + fs::u8path(name).wstring()).c_str());
      }
    }
  } removeAfter{dir_, kDirectories, kFiles};
  for (const char* name : kDirectories) {
    MakeLiteral(dir_ / fs::u8path(name), true);
    MakeLiteral(dir_ / fs::u8path(name) / "in.c", false);
  }
  for (const char* name : kFiles) MakeLiteral(dir_ / name, false);
  OpenedDirectory top;
  ASSERT_EQ(Open(nullptr, Path(), &top), 0);
  std::vector<platform::Entry> entries;
  ASSERT_EQ(platform::ReadDirectory(top.directory, true, &entries), 0);
  std::vector<std::uint64_t> nodes = {top.id.node};
  for (const char* name : kDirectories) {
    EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                           [&](const platform::Entry& entry) {
                             return entry.name == name &&
                                    entry.type == platform::EntryType::kDirectory;
                           }),
              entries.end())
        << name << " listed as a directory";
    OpenedDirectory inner;
    ASSERT_EQ(Open(&top, name, &inner), 0) << name;
    nodes.push_back(inner.id.node);
    OpenedDirectory innermost;
    EXPECT_NE(Open(&inner, "in.c", &innermost), 0) << name << ": a file";
    platform::FileHandle file = 0;
    std::uint64_t size = 0;
    ASSERT_EQ(platform::OpenFileIn(inner.directory, "in.c", "in.c", &file,
                                   &size),
              0)
        << name;
    platform::CloseFile(file);
    EXPECT_EQ(size, 2u) << name;
  }
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(std::unique(nodes.begin(), nodes.end()), nodes.end())
      << "each directory is one of its own";
  for (const char* name : kFiles) {
    platform::FileHandle file = 0;
    std::uint64_t size = 0;
    ASSERT_EQ(platform::OpenFileIn(top.directory, name, name, &file, &size), 0)
        << name;
    platform::CloseFile(file);
    EXPECT_EQ(size, 2u) << name;
  }
}

TEST_F(Win32TreeTest, RefusesWhatIsNotARegularFile) {
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  // A device opens at once, and reading one may never end or may wait for
  // input.
  for (const char* device : {"NUL", "\\\\.\\NUL"}) {
    EXPECT_EQ(platform::OpenRegularFile(device, &file, &size),
              platform::kNotRegularFile)
        << device;
  }
  EXPECT_NE(platform::OpenRegularFile(Path("sub").c_str(), &file, &size), 0);
  EXPECT_NE(platform::OpenRegularFile(Path("missing.c").c_str(), &file, &size),
            0);
}

// What git's ignore files may be missing as: the file, a folder on its way
// (no .config in the home folder), or a file where a folder should be.
TEST_F(Win32TreeTest, MissingFilesAndFoldersAreNoSuchFile) {
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  for (const char* name : {"missing.c", "gone\\git\\ignore", "b.c\\x"}) {
    const int error = platform::OpenRegularFile(Path(name).c_str(), &file,
                                                &size);
    EXPECT_TRUE(platform::IsNoSuchFile(error)) << name << ": " << error;
  }
  EXPECT_FALSE(platform::IsNoSuchFile(ERROR_ACCESS_DENIED));
}

// Changes the current directory for one test and puts it back after.
class CurrentDirectoryTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    saved_ = fs::current_path();
  }
  void TearDown() override {
    SetCurrentDirectoryW(saved_.c_str());
    ScratchDirTest::TearDown();
  }
  fs::path saved_;
};

TEST_F(CurrentDirectoryTest, StartsWhereItsNameLeads) {
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  std::string shown;
  std::string opened;
  ASSERT_EQ(platform::GetStartDirectory(&shown, &opened), 0);
  EXPECT_FALSE(PathIsRelativeA(shown.c_str())) << shown;
  EXPECT_EQ(opened, shown);
  EXPECT_TRUE(platform::IsDirectory(opened.c_str())) << opened;
}

TEST_F(CurrentDirectoryTest, StartsByANameOutsideTheCodePage) {
  // Devanagari is in none of the ANSI code pages.
  const fs::path foreign = dir_ / L"\u0915\u0916";
  ASSERT_TRUE(CreateDirectoryW(foreign.c_str(), nullptr));
  std::ofstream(foreign / L"a.c", std::ios::binary) << "int a;\n";
  ASSERT_TRUE(SetCurrentDirectoryW(foreign.c_str()));
  std::string shown;
  std::string opened;
  ASSERT_EQ(platform::GetStartDirectory(&shown, &opened), 0);
  EXPECT_EQ(shown, foreign.u8string()) << "the name itself, as UTF-8";
  EXPECT_EQ(opened, shown);
  OpenedDirectory start;
  ASSERT_EQ(platform::OpenDirectory(nullptr, opened, shown, &start.directory,
                                    &start.id),
            0);
  std::vector<platform::Entry> entries;
  ASSERT_EQ(platform::ReadDirectory(start.directory, true, &entries), 0);
  EXPECT_EQ(Describe(entries), "a.c ");
}

// Text-mode streams as read back in binary: CR LF as LF.
std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST_F(CurrentDirectoryTest, StartsPastMaxPath) {
  // Wine lets the current directory go deeper than MAX_PATH; the walk
  // starts there, and not on the root of the drive or above: a source up
  // there would be counted if it did. Wine starts no process in such a
  // directory, so the program runs here, in this one.
  std::ofstream(dir_ / "above.c", std::ios::binary) << "int above;\n";
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  const std::wstring level(40, L'd');
  int levels = 0;
  for (std::size_t length = dir_.native().size(); length <= MAX_PATH;
       length += 1 + level.size(), ++levels) {
    ASSERT_TRUE(CreateDirectoryW(level.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(level.c_str()));
  }
  std::ofstream("here.c", std::ios::binary) << "int here;\n";
  std::string shown;
  std::string opened;
  ASSERT_EQ(platform::GetStartDirectory(&shown, &opened), 0);
  EXPECT_GT(shown.size(), std::size_t{MAX_PATH});

  const char* const argv[] = {"tallim", "/s", "/v"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunTallim(3, argv);
  std::fflush(stdout);
  const std::string out =
      WithoutCarriageReturns(testing::internal::GetCapturedStdout());
  const std::string err =
      WithoutCarriageReturns(testing::internal::GetCapturedStderr());
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("\nhere.c\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("above.c"), std::string::npos) << out;
  EXPECT_NE(out.find("\n1 file(s) processed.\n"), std::string::npos) << out;

  // Removed by relative names: the paths are too long for the fixture.
  DeleteFileW(L"here.c");
  for (; levels > 0; --levels) {
    SetCurrentDirectoryW(L"..");
    RemoveDirectoryW(level.c_str());
  }
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A report is put in place of the old one in one step, or not at all: the
// old one is never lost. Another process may hold the old one open, with
// FILE_SHARE_DELETE or without (a handle of this one is held alike), or the
// old one may be read-only; which of them may be replaced is the system's
// to say (wine replaces a read-only file, Windows does not).
TEST_F(ScratchDirTest, ReportReplacesTheOldOneWholeOrNotAtAll) {
  struct HoldCase {
    const char* name;
    DWORD share;  // 0: not held open
    bool readOnly;
  };
  const HoldCase kCases[] = {
      {"not held", 0, false},
      {"held with FILE_SHARE_DELETE",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
      {"held without it", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"read-only", 0, true},
  };
  for (const HoldCase& c : kCases) {
    const std::string target = Write("report.txt", "old\n");
    if (c.readOnly) {
      ASSERT_TRUE(SetFileAttributesW((dir_ / "report.txt").c_str(),
                                     FILE_ATTRIBUTE_READONLY));
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.share != 0) {
      held = CreateFileW((dir_ / "report.txt").c_str(), GENERIC_READ, c.share,
                         nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.name;
    }
    const std::string temporary = (dir_ / ".tallim-1.tmp").u8string();
    std::FILE* file = nullptr;
    ASSERT_EQ(platform::CreateNewFile(temporary, &file), 0) << c.name;
    EXPECT_TRUE(platform::IsAlreadyThere(platform::CreateNewFile(temporary, &file)))
        << c.name;
    std::fputs("new\n", file);
    std::fclose(file);
    const int error = platform::MoveOver(temporary, target);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    const std::string now = ReadAll(dir_ / "report.txt");
    if (error == 0) {
      EXPECT_EQ(now, "new\r\n") << c.name << ": the new report, whole";
    } else {
      EXPECT_EQ(now, "old\n") << c.name << ": the old report, whole";
      EXPECT_FALSE(platform::ErrorText(error).empty()) << c.name;
      EXPECT_EQ(platform::RemoveFile(temporary), 0) << c.name;
    }
    if (c.share == (FILE_SHARE_READ | FILE_SHARE_WRITE)) {
      EXPECT_NE(error, 0) << c.name << ": nothing can take its place";
    }
    SetFileAttributesW((dir_ / "report.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(dir_ / "report.txt");
    fs::remove(dir_ / ".tallim-1.tmp");
  }
}

// What the system opens as a device, whatever follows the name, is no file
// a report could be renamed over.
TEST(PathTypeTest, DevicesAreNoFiles) {
  for (const char* name : {"NUL", "nul.json", "CON", "\\\\.\\NUL"}) {
    platform::EntryType type = platform::EntryType::kRegular;
    EXPECT_EQ(platform::PathType(name, &type), 0) << name;
    EXPECT_EQ(type, platform::EntryType::kOther) << name;
  }
}

// The address space reserved for the stack the caller runs on.
std::size_t StackReservation() {
  MEMORY_BASIC_INFORMATION region{};
  VirtualQuery(&region, &region, sizeof region);
  const auto* base = static_cast<const char*>(region.AllocationBase);
  std::size_t reserved = 0;
  while (VirtualQuery(base + reserved, &region, sizeof region) != 0 &&
         region.AllocationBase == base) {
    reserved += region.RegionSize;
  }
  return reserved;
}

TEST(ThreadTest, RunsOnASmallStackAndIsWaitedFor) {
  struct Work {
    std::size_t touched = 0;
    std::size_t reserved = 0;
  };
  // Each worker touches 32 KiB of its stack, well within its 64 KiB. The
  // size must be taken as the reservation, not as what is committed at
  // once with the program's default reserved behind it; wine reserves at
  // least 1 MiB whatever is asked, so that is all a test here can see.
  auto run = [](void* argument) {
    volatile char scratch[32 * 1024];
    for (std::size_t i = 0; i < sizeof scratch; i += 512) scratch[i] = 1;
    Work& work = *static_cast<Work*>(argument);
    work.touched = sizeof scratch * scratch[0];
    work.reserved = StackReservation();
  };
  const auto* image = reinterpret_cast<const char*>(GetModuleHandleA(nullptr));
  const auto* header = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  const std::size_t programDefault = header->OptionalHeader.SizeOfStackReserve;
  Work work[8];
  platform::ThreadHandle threads[8];
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(platform::StartThread(run, &work[i], &threads[i])) << i;
  }
  for (int i = 0; i < 8; ++i) {
    platform::JoinThread(threads[i]);
    EXPECT_EQ(work[i].touched, 32u * 1024) << "thread " << i;
    EXPECT_LT(work[i].reserved, programDefault) << "thread " << i;
  }
}

TEST(ErrorTextTest, IsTheSystemTextOnOneLine) {
  const std::string text = platform::ErrorText(ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(platform::ErrorText(0x3FFFFFFF), "Error 1073741823")
      << "an error number with no text";
}

TEST(UsableCpuCountTest, FollowsTheAffinityMask) {
  const HANDLE process = GetCurrentProcess();
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(process, &processMask, &systemMask));
  // The lowest processor alone, then the two lowest where there are two.
  const DWORD_PTR lowest = systemMask & (~systemMask + 1);
  ASSERT_TRUE(SetProcessAffinityMask(process, lowest));
  EXPECT_EQ(platform::UsableCpuCount(), 1);
  const DWORD_PTR rest = systemMask & ~lowest;
  if (rest != 0) {
    const DWORD_PTR two = lowest | (rest & (~rest + 1));
    ASSERT_TRUE(SetProcessAffinityMask(process, two));
    EXPECT_EQ(platform::UsableCpuCount(), 2);
  }
  SetProcessAffinityMask(process, processMask);
}

TEST(VersionTextTest, EmptyForAProgramFileWithoutAVersionRecord) {
  // The test program is linked without the version record tallim.exe has.
  char program[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
  DWORD ignored = 0;
  ASSERT_EQ(GetFileVersionInfoSizeA(program, &ignored), 0u) << program;
  std::string text = "left over";
  GetVersionText(&text);
  EXPECT_EQ(text, "");
}

}  // namespace
