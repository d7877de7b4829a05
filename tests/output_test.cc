// The report's output over the platform seam, through the fake system: a
// file replaced whole or not at all, a device written as it is, and a disk
// that fills, on standard output and in a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fake_system.h"
#include "platform/system.h"
#include "report/output.h"

namespace {

struct OutputCase {
  const char* name;
  const char* target;            // "" for standard output
  long long diskRoom;            // bytes the disk takes; < 0: no limit
  bool finished;                 // what FinishOutput says
  const char* failure;           // the reason kept, "" for none
  const char* written;           // what the target holds at the end
  const char* standardOutput;    // what standard output holds at the end
};

std::string DiskFull() {
  return platform::ErrorText(
      platform::ErrorOfKind(platform::ErrorKind::kDiskFull));
}

TEST(OutputTest, ThroughTheFakeSystem) {
  const std::string full = DiskFull();
  const std::string isDirectory = std::strerror(EISDIR);
  const OutputCase cases[] = {
      {"a file is replaced whole", "/w/report.txt", -1, true, "",
       "first second", ""},
      {"a full disk leaves the old file whole and nothing beside it",
       "/w/report.txt", 8, false, full.c_str(), "old report", ""},
      {"a full disk on standard output keeps what fitted", "", 8, false,
       full.c_str(), "", "first se"},
      {"standard output takes the whole report", "", -1, true, "", "",
       "first second"},
      {"a device is written to as it is", "/w/device", -1, true, "",
       "first second", ""},
      {"a directory is no report file", "/w", -1, false, isDirectory.c_str(),
       "", ""},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_fake::FakeSystem system;
    system.AddFile("/w/report.txt", "old report");
    system.AddOther("/w/device");
    if (c.diskRoom >= 0) {
      system.FillDiskAfter(static_cast<std::uint64_t>(c.diskRoom));
    }
    Output out;
    out.system = &system;
    if (std::string(c.target).empty()) {
      OpenStandardOutput(false, false, &out);
    } else {
      OpenOutputFile(c.target, false, &out);
    }
    WritePiece(out, "first ");
    WritePiece(out, "second");
    EXPECT_EQ(FinishOutput(out), c.finished);
    EXPECT_EQ(out.failure, c.failure);
    if (std::string(c.target) == "/w/report.txt") {
      EXPECT_EQ(system.Contents(c.target), c.written);
      EXPECT_FALSE(system.Exists("/w/.tallim-1.tmp"));
    }
    if (std::string(c.target) == "/w/device") {
      EXPECT_EQ(system.Contents(c.target), c.written);
    }
    EXPECT_EQ(system.StandardOutputText(), c.standardOutput);
  }
}

}  // namespace
