// What the Win32 side of the platform does that the POSIX side has no
// counterpart for: backslashes and drive letters, two-byte code pages, the
// MAX_PATH bound, device names, directories reached by path, the current
// directory as the ANSI calls give it, the affinity mask and the program's
// version record.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run.h"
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

TEST(JoinPathTest, RefusesWhatDoesNotFitMaxPath) {
  const std::string directory(250, 'd');
  std::string joined;
  // 250 + 1 + 8 = 259 characters, the most a path may hold.
  EXPECT_EQ(platform::JoinPath(directory, "12345678", &joined), 0);
  EXPECT_EQ(joined.size(), 259u);
  const int error = platform::JoinPath(directory, "123456789", &joined);
  EXPECT_TRUE(platform::IsPathTooLong(error)) << error;
  EXPECT_EQ(joined, directory + "\\123456789") << "kept whole for the message";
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

// Names as the ANSI calls give them under code page 932: 表 and 予 end in
// 0x5C, the byte of the backslash.
constexpr char kHyo[] = "\x95\x5C";
constexpr char kYo[] = "\x97\x5C";

const JoinCase kCodePage932Joins[] = {
    {"tree\\\x95\x5C", "a.c", "tree\\\x95\x5C\\a.c"},
    {"\x97\x5C", "b.c", "\x97\x5C\\b.c"},
    {"tree\\\x95\x5C\\", "a.c", "tree\\\x95\x5C\\a.c"},
    {"\x95\x5C\x95\x5C", "*", "\x95\x5C\x95\x5C\\*"},
};

// Run by CTest in a Japanese locale, where wine's ANSI code page is 932.
TEST(CodePage932Test, JoinSeesTwoByteCharacters) {
  if (GetACP() != 932) GTEST_SKIP() << "code page " << GetACP();
  for (const JoinCase& c : kCodePage932Joins) {
    std::string joined;
    EXPECT_EQ(platform::JoinPath(c.directory, c.name, &joined), 0)
        << c.directory << " + " << c.name;
    EXPECT_EQ(joined, c.joined) << c.directory << " + " << c.name;
  }
}

struct Utf8Case {
  const char* name;
  const char* ansi;
  const char* utf8;  // null where the system picks its own stand-in
  bool exact;
};

void ExpectUtf8(const Utf8Case& c) {
  std::string utf8;
  EXPECT_EQ(platform::NameToUtf8(c.ansi, &utf8), c.exact) << c.name;
  if (c.utf8 != nullptr) {
    EXPECT_EQ(utf8, c.utf8) << c.name;
  }
}

TEST(NameToUtf8Test, FromCodePage1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  const Utf8Case kCases[] = {
      {"ASCII", "a.c", "a.c", true},
      {"e acute", "caf\xE9.c", "caf\xC3\xA9.c", true},
      {"euro sign", "\x80", "\xE2\x82\xAC", true},
      {"empty", "", "", true},
  };
  for (const Utf8Case& c : kCases) ExpectUtf8(c);
}

TEST(CodePage932Test, NamesToUtf8) {
  if (GetACP() != 932) GTEST_SKIP() << "code page " << GetACP();
  const Utf8Case kCases[] = {
      {"hyo", kHyo, "\xE8\xA1\xA8", true},
      {"yo and a backslash", "\x97\x5C\\a", "\xE4\xBA\x88\\a", true},
      {"a lead byte alone", "a\x95", nullptr, false},
  };
  for (const Utf8Case& c : kCases) ExpectUtf8(c);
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

  std::string Path(const char* relative = nullptr) const {
    return relative == nullptr ? dir_.string() : (dir_ / relative).string();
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
  // The "\*" pattern of a directory this long no longer fits MAX_PATH.
  const std::size_t room = MAX_PATH - 2 - Path().size() - 1;
  const std::string longName(room, 'l');
  ASSERT_TRUE(CreateDirectoryA(Path(longName.c_str()).c_str(), nullptr));
  struct FailureCase {
    const char* name;
    std::string path;
    bool tooLong;
  };
  const FailureCase kCases[] = {
      {"missing", Path("missing"), false},
      {"a file", Path("b.c"), false},
      // Opens as "sub" but lists as a folder that does not exist.
      {"a trailing space", Path("sub "), false},
      {"a listing pattern past MAX_PATH", Path(longName.c_str()), true},
  };
  for (const FailureCase& c : kCases) {
    OpenedDirectory opened;
    const int error = Open(nullptr, c.path, &opened);
    EXPECT_NE(error, 0) << c.name;
    EXPECT_EQ(platform::IsPathTooLong(error), c.tooLong)
        << c.name << ": " << error;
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

TEST_F(Win32TreeTest, CodePage932NamesEndingIn5C) {
  if (GetACP() != 932) GTEST_SKIP() << "code page " << GetACP();
  // 表\a.c and 予\b.c, made through the wide calls.
  ASSERT_TRUE(CreateDirectoryW((dir_ / L"\u8868").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir_ / L"\u4E88").c_str(), nullptr));
  std::ofstream(dir_ / L"\u8868" / L"a.c", std::ios::binary) << "int a;\n";
  OpenedDirectory top;
  ASSERT_EQ(Open(nullptr, Path(), &top), 0);
  std::vector<platform::Entry> entries;
  ASSERT_EQ(platform::ReadDirectory(top.directory, true, &entries), 0);
  EXPECT_EQ(Describe(entries),
            std::string("A.h b.c dir.c/ sub/ ") + kYo + "/ " + kHyo + "/ ");
  OpenedDirectory hyo;
  ASSERT_EQ(Open(&top, kHyo, &hyo), 0);
  ASSERT_EQ(platform::ReadDirectory(hyo.directory, true, &entries), 0);
  EXPECT_EQ(Describe(entries), "a.c ");
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  ASSERT_EQ(platform::OpenFileIn(hyo.directory, "a.c", "a.c", &file, &size), 0);
  EXPECT_EQ(size, 7u);
  platform::CloseFile(file);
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

TEST_F(CurrentDirectoryTest, StartsWhereTheAnsiNameLeads) {
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  std::string shown;
  std::string opened;
  ASSERT_EQ(platform::GetStartDirectory(&shown, &opened), 0);
  EXPECT_FALSE(PathIsRelativeA(shown.c_str())) << shown;
  EXPECT_EQ(opened, shown);
  EXPECT_TRUE(platform::IsDirectory(opened.c_str())) << opened;
}

TEST_F(CurrentDirectoryTest, StartsFromDotWhereTheAnsiNameCannotLead) {
  // Devanagari is in none of the ANSI code pages.
  const fs::path foreign = dir_ / L"\u0915\u0916";
  ASSERT_TRUE(CreateDirectoryW(foreign.c_str(), nullptr));
  std::ofstream(foreign / L"a.c", std::ios::binary) << "int a;\n";
  ASSERT_TRUE(SetCurrentDirectoryW(foreign.c_str()));
  std::string shown;
  std::string opened;
  ASSERT_EQ(platform::GetStartDirectory(&shown, &opened), 0);
  char ansi[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, ansi), 0u);
  EXPECT_EQ(shown, ansi) << "printed as the ANSI call gives it";
  EXPECT_EQ(opened, ".");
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

TEST_F(CurrentDirectoryTest, NoStartDirectoryPastMaxPath) {
  // Wine lets the wide calls go deeper than MAX_PATH; the ANSI call then
  // fails, and the walk must not fall back on the root of the drive. A
  // source up there would be counted if it did. Wine starts no process in
  // such a directory, so the program runs here, in this one.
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
  const int error = platform::GetStartDirectory(&shown, &opened);
  EXPECT_TRUE(platform::IsPathTooLong(error)) << error;

  const char* const argv[] = {"tallim", "/s"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunTallim(2, argv);
  std::fflush(stdout);
  const std::string out =
      WithoutCarriageReturns(testing::internal::GetCapturedStdout());
  const std::string err =
      WithoutCarriageReturns(testing::internal::GetCapturedStderr());
  EXPECT_EQ(err, ".: " + platform::ErrorText(error) + "\n\n")
      << "one read-error line for the directory that cannot be had";
  EXPECT_EQ(out.find("Processing path"), std::string::npos) << out;
  EXPECT_NE(out.find("\n0 file(s) processed.\n"), std::string::npos) << out;

  // Removed by relative names: the paths are too long for the fixture.
  DeleteFileW(L"here.c");
  for (; levels > 0; --levels) {
    SetCurrentDirectoryW(L"..");
    RemoveDirectoryW(level.c_str());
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
