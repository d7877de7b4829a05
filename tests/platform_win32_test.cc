// What the Win32 side of the platform does that the POSIX side has no
// counterpart for: backslashes and drive letters, the MAX_PATH bound, device
// names, the affinity mask and the program's version record.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

class Win32TreeTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    fs::create_directories(dir_ / "sub");
    Write("b.c", "a\r\nb\032c");
    Write("A.h", "");
  }

  std::string Path(const char* relative = nullptr) const {
    return relative == nullptr ? dir_.string() : (dir_ / relative).string();
  }
};

TEST_F(Win32TreeTest, ListsEveryEntryWithItsDirectoryBit) {
  platform::DirectoryListing listing;
  ASSERT_EQ(platform::ListDirectory(Path(), &listing), 0);
  std::string seen;
  for (const platform::DirectoryEntry& entry : listing.entries) {
    seen += entry.name + (entry.isDirectory ? "/ " : " ");
  }
  // Wine, like NTFS, gives names in order without regard to case.
  EXPECT_EQ(seen, "./ ../ A.h b.c sub/ ");
  EXPECT_TRUE(listing.id.known);
}

TEST_F(Win32TreeTest, TellsDirectoriesApartWhateverThePath) {
  platform::DirectoryListing direct;
  platform::DirectoryListing roundabout;
  platform::DirectoryListing sub;
  ASSERT_EQ(platform::ListDirectory(Path(), &direct), 0);
  ASSERT_EQ(platform::ListDirectory(Path("sub\\.."), &roundabout), 0);
  ASSERT_EQ(platform::ListDirectory(Path("sub"), &sub), 0);
  EXPECT_EQ(direct.id.volume, roundabout.id.volume);
  EXPECT_EQ(direct.id.node, roundabout.id.node);
  EXPECT_NE(direct.id.node, sub.id.node);
}

TEST_F(Win32TreeTest, ListingFailures) {
  platform::DirectoryListing listing;
  EXPECT_NE(platform::ListDirectory(Path("missing"), &listing), 0);
  EXPECT_NE(platform::ListDirectory(Path("b.c"), &listing), 0);
  // The "\*" pattern no longer fits: the walk reports it as too long.
  const std::string deep(MAX_PATH - 2, 'd');
  EXPECT_TRUE(platform::IsPathTooLong(platform::ListDirectory(deep, &listing)));
}

TEST_F(Win32TreeTest, ReadsRawBytes) {
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  ASSERT_EQ(platform::OpenRegularFile(Path("b.c").c_str(), &file, &size), 0);
  EXPECT_EQ(size, 6u);
  char buffer[16];
  int error = 0;
  const std::ptrdiff_t got =
      platform::ReadFile(file, buffer, sizeof buffer, &error);
  EXPECT_EQ(std::string(buffer, got > 0 ? got : 0), "a\r\nb\032c");
  EXPECT_EQ(platform::ReadFile(file, buffer, sizeof buffer, &error), 0);
  platform::CloseFile(file);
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

TEST(StartDirectoryTest, CurrentDirectoryIsAbsoluteAndADirectory) {
  std::string current;
  ASSERT_TRUE(platform::GetCurrentDir(&current));
  EXPECT_FALSE(PathIsRelativeA(current.c_str())) << current;
  EXPECT_TRUE(platform::IsDirectory(current.c_str())) << current;
  EXPECT_FALSE(platform::IsDirectory((current + "\\no such thing").c_str()));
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
