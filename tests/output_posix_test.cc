// Failed writes end the run with one line and exit code 1, and a report to
// a file never leaves half of itself at the file's name. Each case runs in
// a child process (a death test), where standard output can be pointed at
// /dev/full, closed, or given a pipe nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "report/output.h"
#include "scratch_dir.h"

namespace {

// More than the 64 KiB buffer holds, so that writes fail before the end.
constexpr std::size_t kPieces = 2000;
const std::string kPiece(100, 'x');

// Writes `pieces` and ends as the run ends: a failed write is said once, at
// the end, and the exit code is 1.
void WriteReport(Output& out, std::size_t pieces) {
  for (std::size_t i = 0; i < pieces; ++i) WritePiece(out, kPiece);
  if (!FinishOutput(out)) {
    WriteOutputFailure(out);
    std::_Exit(1);
  }
}

void StdoutToDevFull() {
  if (std::freopen("/dev/full", "w", stdout) == nullptr) std::abort();
}

TEST(StandardOutputTest, AFailedWriteEndsTheRunWithOneLine) {
  struct Case {
    const char* name;
    std::function<void()> breakStdout;
    std::size_t pieces;
    const char* line;
  };
  const Case kCases[] = {
      {"a full device", StdoutToDevFull, kPieces,
       "tallim: write error: standard output: No space left on device\n"},
      {"a full device, noticed at the last flush", StdoutToDevFull, 1,
       "tallim: write error: standard output: No space left on device\n"},
      {"standard output closed", [] { close(STDOUT_FILENO); }, kPieces,
       "tallim: write error: standard output: Bad file descriptor\n"},
      {"a pipe whose reader is gone, SIGPIPE ignored",
       [] {
         int ends[2];
         if (pipe(ends) != 0) std::abort();
         close(ends[0]);
         dup2(ends[1], STDOUT_FILENO);
         signal(SIGPIPE, SIG_IGN);
       },
       kPieces, "tallim: write error: standard output: Broken pipe\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EXIT(
        {
          c.breakStdout();
          Output out;
          OpenStandardOutput(false, false, &out);
          WriteReport(out, c.pieces);
          std::_Exit(0);
        },
        testing::ExitedWithCode(1), testing::Eq(std::string(c.line)))
        << c.name;
  }
}

// Writes a report to `target` on a file system that is full after 4 KiB,
// as a small tmpfs would be, and ends the process.
void WriteToASmallDisk(const std::string& target) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  Output out;
  OpenOutputFile(target, false, &out);
  WriteReport(out, kPieces);
  std::_Exit(0);
}

class OutputFileTest : public ScratchDirTest {
 protected:
  std::string Listing() const {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names += entry.path().filename().string() + " ";
    }
    return names;
  }

  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(OutputFileTest, AFailedWriteLeavesNoHalfReport) {
  struct Case {
    const char* name;
    bool oldReport;  // a whole report from an earlier run is there
    const char* target;
    const char* reason;  // after "tallim: write error: <target>: "
  };
  const Case kCases[] = {
      {"no report before", false, "report.json", "File too large"},
      {"an earlier report", true, "report.json", "File too large"},
      {"a folder that is not there", false, "missing/report.json",
       "No such file or directory"},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string target = (dir_ / c.target).string();
    if (c.oldReport) Write(c.target, "the whole earlier report\n");
    // The file is named as asked for, not by its temporary name.
    EXPECT_EXIT(WriteToASmallDisk(target), testing::ExitedWithCode(1),
                testing::Eq("tallim: write error: " + target + ": " +
                            c.reason + "\n"))
        << c.name;
    EXPECT_EQ(Listing(), c.oldReport ? "report.json " : "") << c.name;
    if (c.oldReport) {
      EXPECT_EQ(Read(target), "the whole earlier report\n") << c.name;
    }
  }
}

TEST_F(OutputFileTest, AWholeReportTakesTheFilesPlace) {
  struct Case {
    const char* name;
    bool oldReport;
    mode_t oldMode;
    mode_t newMode;
  };
  const Case kCases[] = {
      {"a private report stays private", true, 0600, 0600},
      {"a shared report stays shared", true, 0664, 0664},
      {"a new report has the mode of any new file", false, 0, 0644},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string target = (dir_ / "report.csv").string();
    if (c.oldReport) {
      Write("report.csv", "an earlier report\n");
      chmod(target.c_str(), c.oldMode);
    }
    const mode_t mask = umask(022);
    Output out;
    OpenOutputFile(target, false, &out);
    WriteReport(out, kPieces);
    umask(mask);
    EXPECT_EQ(Read(target).size(), kPieces * kPiece.size()) << c.name;
    EXPECT_EQ(Listing(), "report.csv ") << c.name << ": no temporary file left";
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0) << c.name;
    EXPECT_EQ(status.st_mode & 07777, c.newMode) << c.name;
  }
}

}  // namespace
