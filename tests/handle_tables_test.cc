// Threads with tables of descriptors of their own (the workers that only
// count): what they open through a directory of the process's table, and
// that a walk leaves the process's table as it found it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "count/line_counts.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "report/reporter.h"
#include "scratch_dir.h"
#include "walk/source_walk.h"

namespace {

// The descriptors open in the process's table, as /proc lists them.
std::set<std::string> OpenDescriptors() {
  std::set<std::string> open;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return open;
  const int own = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(own)) continue;
    open.insert(name);
  }
  closedir(listing);
  return open;
}

class HandleTablesTest : public ScratchDirTest {};

// Each row opens `a.c` of the scratch folder on a thread of its own table,
// in one of the ways the walk does, and reads it whole.
TEST_F(HandleTablesTest, AThreadOfItsOwnTableOpensThroughTheProcesssDirectory) {
  Write("a.c", "int a;\n");
  mkfifo((dir_ / "pipe.c").c_str(), 0600);
  platform::System& disk = platform::DiskSystem();
  platform::Directory* directory = nullptr;
  platform::DirectoryId id;
  ASSERT_FALSE(disk.OpenDirectory(nullptr, dir_.string(), dir_.string(),
                                  &directory, &id, nullptr)
                   .failed());
  struct stat file;
  ASSERT_EQ(stat((dir_ / "a.c").c_str(), &file), 0);
  platform::DirectoryId listed;
  listed.volume = static_cast<std::uint64_t>(file.st_dev);
  listed.node = static_cast<std::uint64_t>(file.st_ino);
  listed.known = true;
  platform::DirectoryId other = listed;
  other.node += 1;
  const struct {
    const char* name;
    const char* how;
    std::string path;  // the printed path handed with the name
    const platform::DirectoryId* listed;
    const char* want;  // the bytes read, or "not regular"
  } kCases[] = {
      {"a.c", "by its path, the listed file", (dir_ / "a.c").string(), &listed,
       "int a;\n"},
      {"a.c", "through the directory: no identity to check a path by",
       (dir_ / "a.c").string(), nullptr, "int a;\n"},
      {"a.c", "through the directory: the path leads elsewhere",
       (dir_ / "a.c").string(), &other, "int a;\n"},
      {"a.c", "through the directory: the path does not lead there",
       "/nowhere/a.c", &listed, "int a;\n"},
      {"pipe.c", "a FIFO, through the directory", "/nowhere/pipe.c", nullptr,
       "not regular"},
  };
  const std::set<std::string> before = OpenDescriptors();
  for (const auto& c : kCases) {
    std::string got;
    bool own = false;
    std::thread thread([&] {
      own = platform::TakeOwnHandleTable();
      // Twice: the second open finds the directory opened again already.
      for (int round = 0; round < 2; ++round) {
        platform::FileHandle handle = 0;
        std::uint64_t size = 0;
        platform::DirectoryId fileId;
        std::uint32_t links = 0;
        const platform::Error error =
            disk.OpenFileIn(directory, c.name, c.path, &handle, &size, &fileId,
                            &links, c.listed);
        if (error.kind == platform::ErrorKind::kNotRegularFile) {
          got = "not regular";
          continue;
        }
        if (error.failed()) {
          got = "error: " + platform::ErrorText(error);
          continue;
        }
        std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
        platform::Error readError;
        const std::ptrdiff_t read =
            disk.ReadFile(handle, bytes.data(), bytes.size(), &readError);
        bytes.resize(read < 0 ? 0 : static_cast<std::size_t>(read));
        disk.CloseFile(handle);
        got = bytes;
      }
    });
    thread.join();
    if (!own) GTEST_SKIP() << "no table of its own here";
    EXPECT_EQ(got, c.want) << c.how;
  }
  // What the threads opened was theirs: the process's table is as it was,
  // and the directory's descriptor still lists it.
  EXPECT_EQ(OpenDescriptors(), before);
  std::vector<platform::Entry> entries;
  EXPECT_FALSE(
      disk.ReadDirectory(directory, true, &entries, nullptr, nullptr).failed());
  disk.CloseDirectory(directory);
}

// Counts files without a word of its own: each file's path, or its error.
class FileLog final : public Reporter {
 public:
  std::vector<std::string> lines;

  void DirectoryEntered(const DirectoryEvent& /*directory*/) override {}
  void FileCounted(const FileEvent& file, const LineCounts& counts) override {
    lines.push_back(std::string(file.path) + " " +
                    std::to_string(counts.lines));
  }
  void FileSkipped(const FileEvent& file, std::string_view reason) override {
    lines.push_back(std::string(file.path) + " skipped: " +
                    std::string(reason));
  }
  void DirectoryFilesEnded(const DirectoryEvent& /*directory*/) override {}
  void DirectorySubtreeEnded(const DirectoryEvent& /*directory*/) override {}
  void Error(std::string_view path, std::string_view reason) override {
    lines.push_back(std::string(path) + " error: " + std::string(reason));
  }
  void RunEnded() override {}
  bool Failed() const override { return false; }
};

// Many small directories, so that a worker that only counts is often the
// last to use a directory: the directory's descriptor is closed in the
// process's table all the same, and none of the worker's own is closed
// under it (which read as "Bad file descriptor" in the report).
TEST_F(HandleTablesTest, AWalkLeavesTheProcesssTableAsItFoundIt) {
  std::vector<std::string> want;
  for (int d = 0; d < 60; ++d) {
    const std::string directory = "d" + std::to_string(100 + d);
    std::filesystem::create_directory(dir_ / directory);
    for (int f = 0; f < 3; ++f) {
      const std::string name = directory + "/f" + std::to_string(f) + ".c";
      Write(name, std::string(static_cast<std::size_t>(f + 1), '\n'));
      want.push_back((dir_ / name).string() + " " + std::to_string(f + 1));
    }
  }
  // What the process keeps open for good is opened by the first walk
  // (the walking thread counts alone).
  {
    WalkSettings settings;
    settings.options = OPT_SUBDIR;
    settings.workers = 0;
    FileLog log;
    ProcessPath(dir_.string(), dir_.string(), settings, log);
  }
  const std::set<std::string> before = OpenDescriptors();
  for (const int workers : {2, 3, 6}) {
    for (int round = 0; round < 10; ++round) {
      WalkSettings settings;
      settings.options = OPT_SUBDIR;
      settings.workers = workers;
      FileLog log;
      ProcessPath(dir_.string(), dir_.string(), settings, log);
      EXPECT_EQ(log.lines, want) << workers << " workers, round " << round;
      EXPECT_EQ(OpenDescriptors(), before)
          << workers << " workers, round " << round;
    }
  }
}

}  // namespace
