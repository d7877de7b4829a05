// The walk run in-process over a system in memory (fake_system.h), each
// fault the fake can make a row of one table: the reporter's events, one
// line each, against those of the same walk without the fault.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "count/line_counts.h"
#include "fake_system.h"
#include "platform/system.h"
#include "report/reporter.h"
#include "walk/source_walk.h"

namespace {

using platform::ErrorKind;
using testing_fake::FakeSystem;

std::string CountsText(const LineCounts& counts) {
  return std::to_string(counts.files) + " files " +
         std::to_string(counts.lines) + " lines " +
         std::to_string(counts.codeLines) + " code " +
         std::to_string(counts.commentLines) + " comment " +
         std::to_string(counts.emptyCommentLines) + " empty comment " +
         std::to_string(counts.emptyLines) + " empty";
}

// A path as the events give it, with '/' where Windows joins with '\\'.
std::string Slashed(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return slashed;
}

// Every event the walk hands its reporter, one line each.
class EventLog final : public Reporter {
 public:
  std::vector<std::string> lines;

  void DirectoryEntered(const DirectoryEvent& directory) override {
    lines.push_back("enter " + Slashed(directory.path));
  }
  void FileCounted(const FileEvent& file, const LineCounts& counts) override {
    lines.push_back("file " + Slashed(file.path) + ": " + CountsText(counts));
  }
  void FileSkipped(const FileEvent& file, std::string_view reason) override {
    lines.push_back("skipped " + Slashed(file.path) + ": " +
                    std::string(reason));
  }
  void DirectoryFilesEnded(const DirectoryEvent& directory) override {
    lines.push_back("files end " + Slashed(directory.path));
  }
  void DirectorySubtreeEnded(const DirectoryEvent& directory) override {
    lines.push_back("subtree end " + Slashed(directory.path));
  }
  void Error(std::string_view path, std::string_view reason) override {
    lines.push_back("error " + Slashed(path) + ": " + std::string(reason));
  }
  void RunEnded() override {}
  bool Failed() const override { return false; }
};

// A tree of three levels and 16 sources: more steps than a small ring
// holds, files of different counts, an empty directory and a file that is
// not a source. The files `without` are left out; their directories stay.
void MakeTree(FakeSystem& fake, const std::vector<std::string>& without) {
  const struct {
    const char* path;
    const char* bytes;
  } kFiles[] = {
      {"/t/a.c", "int a;\n"},
      {"/t/b.h", "// b\n\nint b;\n"},
      {"/t/c.cpp", "/*\n * c\n */\nint c() { return 0; }\n"},
      {"/t/one/x.c", "int x;\nint y;\n"},
      {"/t/one/y.c", "// y\n// y\n// y\nint y;\n\n\n"},
      {"/t/one/z.h", "#pragma once\n"},
      {"/t/one/deep/k.c", "int k;\n//\n"},
      {"/t/one/deep/l.c", "\n\n\n"},
      {"/t/one/deep/m.h", "/* m */ int m;\n"},
      {"/t/two/d.cs", "class D {}\n// d\n"},
      {"/t/two/e.c", "int e;\n"},
      {"/t/two/f.c", "int f;\nint g;\nint h;\n"},
      {"/t/two/g.c", "// g\n"},
      {"/t/two/notes.txt", "not counted\n"},
      {"/t/two/under/h.c", "int h;\n"},
      {"/t/two/under/i.c", "int i;\n/**/\n"},
      {"/t/two/under/j.hpp", "int j;\n"},
  };
  fake.AddDirectory("/t/empty");
  for (const auto& file : kFiles) {
    bool left = false;
    for (const std::string& path : without) left = left || path == file.path;
    const std::string path = file.path;
    if (left) {
      fake.AddDirectory(path.substr(0, path.rfind('/')));
    } else {
      fake.AddFile(path, file.bytes);
    }
  }
}

struct WalkRun {
  int workers = 0;
  std::size_t ringSteps = 0;
  // The start opened as ".", the current directory, and shown as "/t":
  // the printed paths do not lead back to it.
  bool openedAsDot = false;
  // Walked twice in one run, the second walk knowing what the first
  // entered, as two paths named on one command line.
  bool twice = false;
};

std::vector<std::string> Walk(FakeSystem& fake, const WalkRun& run) {
  WalkSettings settings;
  settings.options = OPT_SUBDIR;
  settings.workers = run.workers;
  settings.ringSteps = run.ringSteps;
  settings.system = &fake;
  if (run.twice) settings.walked = NewWalkedDirectories();
  EventLog log;
  if (run.openedAsDot) fake.SetCurrentDirectory("/t");
  for (int walk = 0; walk < (run.twice ? 2 : 1); ++walk) {
    ProcessPath("/t", run.openedAsDot ? "." : "/t", settings, log);
  }
  return log.lines;
}

std::string Reason(ErrorKind kind) {
  return platform::ErrorText(platform::ErrorOfKind(kind));
}

// A line the fault adds: `line`, before the first line that begins with
// `before`.
struct Added {
  std::string before;
  std::string line;
};

struct FaultCase {
  const char* name;
  WalkRun run;
  std::function<void(FakeSystem&)> fault;
  // The run is as a faultless one over the tree without these files, less
  // the lines that begin with `gone`, with the lines `added`.
  std::vector<std::string> without;
  std::vector<std::string> gone;
  std::vector<Added> added;
};

const FaultCase kFaultCases[] = {
    {"a ring of 4, walked alone", {0, 4}, nullptr, {}, {}, {}},
    {"a ring of 4, three workers", {3, 4}, nullptr, {}, {}, {}},
    {"a ring of 2, six workers", {6, 2}, nullptr, {}, {}, {}},
    {"every 2nd open short, walked alone",
     {0, 4},
     [](FakeSystem& fake) { fake.ShortOfHandlesEvery(2); },
     {},
     {},
     {}},
    {"every 3rd open short, three workers",
     {3, 4},
     [](FakeSystem& fake) { fake.ShortOfHandlesEvery(3); },
     {},
     {},
     {}},
    {"every 5th open short, three workers",
     {3, 0},
     [](FakeSystem& fake) { fake.ShortOfHandlesEvery(5); },
     {},
     {},
     {}},
    {"every 7th open short, six workers",
     {6, 4},
     [](FakeSystem& fake) { fake.ShortOfHandlesEvery(7); },
     {},
     {},
     {}},
    {"3 handles at once, start opened as the current directory",
     {3, 4, true},
     [](FakeSystem& fake) { fake.LimitHandles(3); },
     {},
     {},
     {}},
    {"2 handles at once, start opened as the current directory, alone",
     {0, 4, true},
     [](FakeSystem& fake) { fake.LimitHandles(2); },
     {},
     {},
     {}},
    {"the 4th open short, three workers",
     {3, 4},
     [](FakeSystem& fake) { fake.FailOpenAt(4); },
     {},
     {},
     {}},
    {"4 handles at once, three workers",
     {3, 4},
     [](FakeSystem& fake) { fake.LimitHandles(4); },
     {},
     {},
     {}},
    {"2 handles at once, walked alone",
     {0, 0},
     [](FakeSystem& fake) { fake.LimitHandles(2); },
     {},
     {},
     {}},
    {"a listing cut short, three workers",
     {3, 4},
     [](FakeSystem& fake) { fake.CutListing("/t/two", 2); },
     {"/t/two/f.c", "/t/two/g.c", "/t/two/under/h.c", "/t/two/under/i.c",
      "/t/two/under/j.hpp"},
     {"enter /t/two/under", "files end /t/two/under",
      "subtree end /t/two/under"},
     {{"files end /t/two", "error /t/two: " + Reason(ErrorKind::kOther)}}},
    {"a read that fails, three workers",
     {3, 4},
     [](FakeSystem& fake) { fake.FailReadAt("/t/one/y.c", 7); },
     {"/t/one/y.c"},
     {},
     {{"file /t/one/z.h:", "error /t/one/y.c: " + Reason(ErrorKind::kOther)}}},
    // Every directory is another one by the second walk: it is walked
    // again, whole, as the first was (ADirectoryWalkedTwiceInARunIsWalkedOnce
    // shows the second walk without the change).
    {"every identity changes between two walks of one run",
     {3, 4, false, true},
     [](FakeSystem& fake) {
       for (const char* directory : {"/t", "/t/empty", "/t/one", "/t/one/deep",
                                     "/t/two", "/t/two/under"}) {
         fake.ChangeIdentityAfter(directory, 1);
       }
     },
     {},
     {},
     {}},
};

TEST(WalkFaultTest, EachFaultChangesOnlyWhatItTouches) {
  FakeSystem plain;
  MakeTree(plain, {});
  ASSERT_GT(Walk(plain, WalkRun{}).size(), 30u)
      << "the tree is to outgrow a small ring";
  for (const FaultCase& c : kFaultCases) {
    FakeSystem same;
    MakeTree(same, c.without);
    std::vector<std::string> expected;
    std::vector<std::string> faultless = Walk(same, WalkRun{});
    if (c.run.twice) {
      const std::vector<std::string> once = faultless;
      faultless.insert(faultless.end(), once.begin(), once.end());
    }
    for (const std::string& line : faultless) {
      bool gone = false;
      for (const std::string& start : c.gone) {
        gone = gone || line.rfind(start, 0) == 0;
      }
      if (!gone) expected.push_back(line);
    }
    for (const Added& added : c.added) {
      auto at = expected.begin();
      while (at != expected.end() && at->rfind(added.before, 0) != 0) ++at;
      ASSERT_NE(at, expected.end()) << c.name << ": no line " << added.before;
      expected.insert(at, added.line);
    }
    FakeSystem faulty;
    MakeTree(faulty, {});
    if (c.fault != nullptr) c.fault(faulty);
    EXPECT_EQ(Walk(faulty, c.run), expected) << c.name;
    EXPECT_EQ(faulty.HandlesOpen(), 0) << c.name << ": handles left open";
  }
}

// A list's names, one at a time, as a list reader gives them.
struct ListedNames {
  std::vector<std::string> names;
  std::size_t next = 0;
};

bool NextName(void* context, std::string* name) {
  auto& list = *static_cast<ListedNames*>(context);
  if (list.next == list.names.size()) return false;
  *name = list.names[list.next++];
  return true;
}

std::vector<std::string> CountListed(FakeSystem& fake, const WalkRun& run,
                                     const std::vector<std::string>& names) {
  WalkSettings settings;
  settings.workers = run.workers;
  settings.ringSteps = run.ringSteps;
  settings.system = &fake;
  EventLog log;
  ListedNames list{names};
  ProcessFileList(NextName, &list, settings, log);
  return log.lines;
}

// A list's files are counted while the list is read, ahead of the report,
// which comes in the walk's order once the list has ended: in any order,
// with names given again, with the ring wrapping many times and with
// workers short of handles (a file handed back is counted again, its count
// kept the same), the report is the walk's, every directory with a listed
// file once.
TEST(WalkFaultTest, AListCountedAheadIsReportedInTheWalksOrder) {
  const std::vector<std::string> inOrder = {
      "/t/a.c",          "/t/b.h",           "/t/c.cpp",
      "/t/gone.c",       "/t/one/x.c",       "/t/one/y.c",
      "/t/one/y.c",      "/t/one/z.h",       "/t/one/deep/k.c",
      "/t/one/deep/l.c", "/t/one/deep/m.h",  "/t/two/d.cs",
      "/t/two/e.c",      "/t/two/f.c",       "/t/two/g.c",
      "/t/two/under/h.c", "/t/two/under/i.c", "/t/two/under/j.hpp"};
  const std::vector<std::string> shuffled = {
      "/t/two/under/j.hpp", "/t/one/y.c",      "/t/a.c",
      "/t/two/e.c",         "/t/one/deep/m.h", "/t/gone.c",
      "/t/two/under/h.c",   "/t/b.h",          "/t/one/y.c",
      "/t/two/d.cs",        "/t/one/deep/k.c", "/t/c.cpp",
      "/t/two/g.c",         "/t/one/z.h",      "/t/two/under/i.c",
      "/t/one/x.c",         "/t/two/f.c",      "/t/one/deep/l.c"};
  // The walk of /t, below the list's root "/", without the directory no
  // name leads to, with the missing name's error and the repeat's.
  FakeSystem walked;
  MakeTree(walked, {});
  std::vector<std::string> expected = {"enter /", "files end /"};
  for (const std::string& line : Walk(walked, WalkRun{})) {
    if (line.find("/t/empty") != std::string::npos) continue;
    if (line == "files end /t") {
      expected.push_back("error /t/gone.c: " + Reason(ErrorKind::kNoSuchFile));
    }
    expected.push_back(line);
    if (line.rfind("file /t/one/y.c:", 0) == 0) {
      expected.push_back(
          "error /t/one/y.c: File already counted, not counted again");
    }
  }
  expected.push_back("subtree end /");
  ASSERT_GT(expected.size(), 30u) << "the list is to outgrow a small ring";
  const struct {
    const char* name;
    WalkRun run;
    std::function<void(FakeSystem&)> fault;
    bool inOrder = false;
  } kCases[] = {
      {"in the walk's order, alone", {}, nullptr, true},
      {"a ring of 4, alone", {0, 4}, nullptr},
      {"a ring of 4, three workers", {3, 4}, nullptr},
      {"a ring of 2, six workers", {6, 2}, nullptr},
      {"3 handles at once, three workers",
       {3, 4},
       [](FakeSystem& fake) { fake.LimitHandles(3); }},
      {"2 handles at once, six workers",
       {6, 0},
       [](FakeSystem& fake) { fake.LimitHandles(2); }},
  };
  for (const auto& c : kCases) {
    FakeSystem fake;
    MakeTree(fake, {});
    if (c.fault != nullptr) c.fault(fake);
    EXPECT_EQ(CountListed(fake, c.run, c.inOrder ? inOrder : shuffled),
              expected)
        << c.name;
    EXPECT_EQ(fake.HandlesOpen(), 0) << c.name << ": handles left open";
  }
}

// Without a change of identity, the second walk of one run enters nothing:
// what the row of changed identities shows is the identities at work.
TEST(WalkFaultTest, ADirectoryWalkedTwiceInARunIsWalkedOnce) {
  FakeSystem fake;
  MakeTree(fake, {});
  WalkRun run;
  run.twice = true;
  std::vector<std::string> expected = Walk(fake, WalkRun{});
  expected.push_back("error /t: Directory already counted, not entered");
  FakeSystem again;
  MakeTree(again, {});
  EXPECT_EQ(Walk(again, run), expected);
}

}  // namespace
