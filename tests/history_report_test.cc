// The history reporters, fed a few commits, each compared in full with what
// it must write; and the dates they print.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_system.h"
#include "platform/platform.h"
#include "report/history_reporters.h"
#include "report/output.h"
#include "report/progress.h"

namespace {

// Builds small commits by hand, runs them through a history reporter that writes to a fake
// system's standard output, and compares the text with literal expectations for the table, JSON,
// JSON Lines and CSV. Report holds the order a run needs: make the reporter, count the commits,
// end the run, destroy the reporter, finish the output, then fetch the text. The JSON expectations
// are pieced together from shared fragments. Date text and the progress line are tested apart from
// this, the latter through a temporary file and with times the test supplies.
CommitCounts Commit(const std::string& id, std::int64_t time,
                    std::int64_t cFiles, std::int64_t cCode,
                    std::int64_t hFiles, std::int64_t hComment) {
  CommitCounts commit;
  commit.id = id;
  commit.time = time;
  LineCounts& c = commit.languages[static_cast<std::size_t>(Language::kC)];
  c.files = cFiles;
  c.codeLines = cCode;
  // Each C file brings one empty line, and lines must stay the sum of its parts: 12 code lines in
  // 1 file make 13 lines.
  c.emptyLines = cFiles;
  c.lines = cCode + cFiles;
  LineCounts& h =
      commit.languages[static_cast<std::size_t>(Language::kCHeader)];
  h.files = hFiles;
  h.commentLines = hComment;
  // Headers get one empty comment line per file and no code, so 30 comment lines in 1 header make
  // 31 lines.
  h.emptyCommentLines = hFiles;
  h.lines = hComment + hFiles;
  for (const LineCounts& l : commit.languages) {
    AddCounts(commit.totals, l);
    // Files are summed here because AddCounts leaves them out: 2 C files and 1 header must total 3
    // in the reports, and would come to 6 if both added them.
    commit.totals.files += l.files;
  }
  return commit;
}

// The reports must list these in this order. The first commit has C files only; the second has C
// and headers, so the cases by language get two language rows from it.
const std::vector<CommitCounts> kHistory = {
    Commit("0123456789abcdef0123456789abcdef01234567", 0, 1, 12, 0, 0),
    Commit("89abcdef0123456789abcdef0123456789abcdef", 951782400, 2, 1200, 1,
           30),
};

// Returns all that a reporter writes for the given commits. Options not set here keep their
// defaults, which kHead spells out, so a changed default shows up as a mismatch in the JSON cases.
std::string Report(ReportFormat format, bool byLanguage,
                   const std::vector<CommitCounts>& history) {
  ReportOptions options;
  options.format = format;
  options.byLanguage = byLanguage;
  options.startDirectory = "src";
  options.version = "1.0.3.1";
  testing_fake::FakeSystem system;
  system.KeepWrittenBytes();
  Output out;
  out.system = &system;
  out.file = system.StandardOutput();
  {
    // The reporter is given a pointer to out, so the inner scope destroys it while out is still in
    // use, before the output is finished.
    const auto reporter =
        MakeHistoryReporter(options, {"proj", "v1..HEAD"}, &out);
    for (const CommitCounts& commit : history) reporter->CommitCounted(commit);
    reporter->RunEnded();
  }
  // Must come before the text is fetched, so that whatever out still holds has reached the fake
  // system.
  FinishOutput(out);
  return system.StandardOutputText();
}

// The run's description without its opening brace or its end: the JSON case puts "{" before it and
// the commits array after, while the JSON Lines case puts a "type" field before it and closes the
// object on the same line.
const char kHead[] =
    "\"formatVersion\":2,\"program\":\"tallim\",\"version\":\"1.0.3.1\","
    "\"start\":\"src\",\"paths\":[],\"options\":{\"subdirectories\":false,\"headers\":true,"
    "\"followLinks\":true,\"maxDepth\":null,\"extensions\":[],"
    "\"headerExtensions\":[],\"allExtensions\":false,\"excludes\":[],"
    "\"excludeFiles\":[],"
    "\"gitignore\":false,\"skipGenerated\":false,\"lexing\":\"default\","
    "\"if0\":false,\"filesFrom\":null},\"history\":{\"repository\":\"proj\","
    "\"range\":\"v1..HEAD\"}";

// Left without a closing brace, as kSecond is, so that a case can either close the object or add
// the languages array first.
const char kFirst[] =
    "{\"type\":\"commit\",\"id\":\"0123456789abcdef0123456789abcdef01234567\","
    "\"date\":\"1970-01-01T00:00:00Z\",\"files\":1,\"lines\":13,\"code\":12,"
    "\"comment\":0,\"emptyComment\":0,\"empty\":1";
// The totals of both languages: 1202 lines of C and 31 of headers make 1233.
const char kSecond[] =
    "{\"type\":\"commit\",\"id\":\"89abcdef0123456789abcdef0123456789abcdef\","
    "\"date\":\"2000-02-29T00:00:00Z\",\"files\":3,\"lines\":1233,"
    "\"code\":1200,\"comment\":30,\"emptyComment\":1,\"empty\":2";

struct ReportCase {
  const char* name;
  ReportFormat format;
  bool byLanguage;
  std::vector<CommitCounts> history;
  std::string expected;
};

TEST(HistoryReportTest, EachFormatWritesEveryCommitInFull) {
  // A CSV row ends in CR LF, which a Windows text stream makes of a line
  // feed; what the reporter itself writes is that line feed alone there.
  const std::string kEnd = platform::CrLfThroughTextStream();
  // The expected texts also fix some layout rules: the table cuts an id to its first 10
  // characters, columns shrink to their headings when there are no commits, and languages without
  // files get no row. In CSV a commit's own row leaves the language field empty.
  const ReportCase cases[] = {
      {"table",
       ReportFormat::kText,
       false,
       kHistory,
       "History of proj, v1..HEAD\n"
       "--------------------------------------------------------\n"
       "  Date                  Commit      Files  Code  Comment  Empty "
       "comment  Empty\n"
       "  1970-01-01T00:00:00Z  0123456789      1    12        0          "
       "    0      1\n"
       "  2000-02-29T00:00:00Z  89abcdef01      3  1200       30          "
       "    1      2\n"
       "--------------------------------------------------------\n"
       "\n"
       "2 commit(s) processed.\n\nDone.\n"},
      {"table by language",
       ReportFormat::kText,
       true,
       {kHistory[1]},
       "History of proj, v1..HEAD\n"
       "--------------------------------------------------------\n"
       "  Date                  Commit      Files  Code  Comment  Empty "
       "comment  Empty  Language\n"
       "  2000-02-29T00:00:00Z  89abcdef01      3  1200       30          "
       "    1      2\n"
       "                                        2  1200        0              "
       "0      2  C\n"
       "                                        1     0       30              "
       "1      0  C/C++ header\n"
       "--------------------------------------------------------\n"
       "\n"
       "1 commit(s) processed.\n\nDone.\n"},
      {"table of no commits",
       ReportFormat::kText,
       false,
       {},
       "History of proj, v1..HEAD\n"
       "--------------------------------------------------------\n"
       "  Date  Commit  Files  Code  Comment  Empty comment  Empty\n"
       "--------------------------------------------------------\n"
       "\n"
       "0 commit(s) processed.\n\nDone.\n"},
      {"json",
       ReportFormat::kJson,
       false,
       kHistory,
       std::string("{") + kHead + ",\n\"commits\":[\n" + kFirst + "},\n" +
           kSecond + "}\n]}\n"},
      {"json of no commits",
       ReportFormat::kJson,
       false,
       {},
       std::string("{") + kHead + ",\n\"commits\":[]}\n"},
      {"json lines by language",
       ReportFormat::kJsonLines,
       true,
       {kHistory[1]},
       std::string("{\"type\":\"run\",") + kHead + "}\n" + kSecond +
           ",\"languages\":[{\"language\":\"C\",\"files\":2,\"lines\":1202,"
           "\"code\":1200,\"comment\":0,\"emptyComment\":0,\"empty\":2},"
           "{\"language\":\"C/C++ header\",\"files\":1,\"lines\":31,"
           "\"code\":0,\"comment\":30,\"emptyComment\":1,\"empty\":0}]}\n"},
      {"csv by language",
       ReportFormat::kCsv,
       true,
       {kHistory[1]},
       "type,id,date,language,files,lines,code,comment,emptyComment,empty" +
           kEnd +
           "commit,89abcdef0123456789abcdef0123456789abcdef,"
           "2000-02-29T00:00:00Z,,3,1233,1200,30,1,2" +
           kEnd +
           "language,89abcdef0123456789abcdef0123456789abcdef,"
           "2000-02-29T00:00:00Z,C,2,1202,1200,0,0,2" +
           kEnd +
           "language,89abcdef0123456789abcdef0123456789abcdef,"
           "2000-02-29T00:00:00Z,C/C++ header,1,31,0,30,1,0" +
           kEnd},
  };
  for (const ReportCase& c : cases) {
    EXPECT_EQ(Report(c.format, c.byLanguage, c.history), c.expected) << c.name;
  }
}

TEST(HistoryReportTest, DatesAreUtcIso8601) {
  // Seconds before 1970 must round down to the earlier day: -1 is day -1 at second 86399, which
  // gives 23:59:59. The two values around the end of February 2100 are one second apart and must
  // fall on either side of midnight with no 29th between them.
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},         // a leap day of a 400 year
      {4107542399, "2100-02-28T23:59:59Z"},        // 2100 is no leap year
      {4107542400, "2100-03-01T00:00:00Z"},
      {2147483648, "2038-01-19T03:14:08Z"},        // past a 32-bit time_t
      {1700000000, "2023-11-14T22:13:20Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UtcDateText(c.seconds), c.text) << c.seconds;
  }
}

// Reads back what was written to the stream. A stream open for both must be flushed or
// repositioned between writing and reading, and the rewind also makes the text start at the first
// byte.
std::string Captured(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    text.append(buffer, n);
  }
  return text;
}

TEST(HistoryReportTest, ProgressIsOneLineWrittenOverOnATerminalOnly) {
  using std::chrono::milliseconds;
  // A fixed starting point. Every step carries its own time, so the test neither sleeps nor
  // depends on how fast it runs.
  const std::chrono::steady_clock::time_point t0{};
  // A step exactly 100 ms after the last drawn one is drawn, one 50 ms after it is not, and the
  // step that reaches the total is drawn whatever its time. At the end the line is covered with as
  // many spaces as it has characters, 25 for "History: 12 of 12 commits", between two carriage
  // returns.
  const struct {
    const char* name;
    bool terminal;
    std::int64_t total;
    std::vector<std::pair<std::int64_t, int>> steps;  // done, at ms
    std::string expected;
  } cases[] = {
      {"redirected", false, 3, {{1, 0}, {3, 500}}, ""},
      {"each step 100 ms apart",
       true,
       12,
       {{1, 0}, {9, 100}, {12, 200}},
       "\rHistory: 1 of 12 commits\rHistory: 9 of 12 commits"
       "\rHistory: 12 of 12 commits\r                         \r"},
      {"steps in between left out, the last always written",
       true,
       3,
       {{1, 0}, {2, 50}, {3, 60}},
       "\rHistory: 1 of 3 commits\rHistory: 3 of 3 commits"
       "\r                       \r"},
      {"nothing drawn, nothing blanked", true, 0, {}, ""},
  };
  for (const auto& c : cases) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    Progress progress;
    // Whether the stream is a terminal is passed in, so a temporary file can stand for one.
    StartProgress(&progress, stream, c.terminal, c.total);
    for (const auto& step : c.steps) {
      StepProgress(progress, step.first, t0 + milliseconds(step.second));
    }
    EndProgress(progress);
    // Compared only after EndProgress, so the blanking is part of the expected text.
    EXPECT_EQ(Captured(stream), c.expected) << c.name;
    std::fclose(stream);
  }
}

}  // namespace
