// The reporters, fed the events of small trees, each compared in full with
// what it must write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "count/explain.h"
#include "fake_system.h"
#include "platform/platform.h"
#include "report/output.h"
#include "report/pieces.h"
#include "report/reporters.h"
#include "report_events.h"

namespace {

// The summary block as the program has always printed it, written out here
// on its own so that a change to SummaryBlock cannot pass unseen.
std::string Block(const std::string& title, const LineCounts& c) {
  // The same rule stands under the title and at the foot. The blank line after the foot is what
  // separates two blocks, so expected texts can be built by plain concatenation.
  const std::string rule =
      "--------------------------------------------------------\n";
  return title + "\n" + rule +
         "  Total number of lines:               " + std::to_string(c.lines) +
         "\n" + "  Total number of lines of code:       " +
         std::to_string(c.codeLines) + "\n" +
         "  Total number of empty lines:         " +
         std::to_string(c.emptyLines) + "\n" +
         "  Total number of comment lines:       " +
         std::to_string(c.commentLines) + "\n" +
         "  Total number of empty comment lines: " +
         std::to_string(c.emptyCommentLines) + "\n" + rule + "\n";
}

// The two texts come by different routes: `out` is read back from the fake system, `err` from
// googletest's capture of the process's standard error.
struct Written {
  std::string out;
  std::string err;
};

// Feeds `tree` to the reporter `options` ask for, writing to a fake
// standard output, its bytes as the reporter gives them (a terminal when `terminal`).
Written Report(const ReportOptions& options, const std::vector<FakeDirectory>& tree,
           bool terminal = false) {
  testing_fake::FakeSystem system;
  // Asked for before the reporter is made, so that StandardOutputText, read at the end, has the
  // whole report to give back.
  system.KeepWrittenBytes();
  Output out;
  out.system = &system;
  out.file = system.StandardOutput();
  // Both masks follow `terminal` together here. They are separate fields because the two streams
  // can differ, and the explain test below sets only the first.
  out.maskControls = terminal;
  out.maskErrorControls = terminal;
  // Starts before the reporter exists, so nothing it sends to standard error escapes. Googletest
  // allows one such capture at a time, so each must be ended by GetCapturedStderr before the next
  // begins.
  testing::internal::CaptureStderr();
  {
    // The inner scope destroys the reporter before FinishOutput runs and before either text is
    // read, so whatever it hands over up to its destruction is included. `out` is declared outside
    // the scope because the reporter is given its address and must not outlive it.
    const auto reporter = MakeReporter(options, &out);
    FeedTree(tree, *reporter);
  }
  FinishOutput(out);
  Written run;
  run.err = testing::internal::GetCapturedStderr();
  run.out = system.StandardOutputText();
  return run;
}

// main.cpp and util.h at the top, an empty directory, a directory with a
// file that cannot be read, and one big file two levels down, big enough to
// widen the table's columns past their headings.
const LineCounts kMain = Counts(9, 4, 1, 3, 1);
// The first, second and fourth arguments of Counts are lines, code lines and comment lines: kList,
// Counts(2, 1, 0, 1, 0), appears in a CSV row below as 2 lines, 1 code, 1 comment.
const LineCounts kUtil = Counts(2, 2, 0, 0, 0);
const LineCounts kList = Counts(2, 1, 0, 1, 0);
// Seven digits are wider than the headings "Code" and "Lines", which is what makes those two
// columns grow in the directory table.
const LineCounts kBig = Counts(1234567, 1234567, 0, 0, 0);

// A directory is its path, its depth below the start and its files. A file is its name, language,
// counts, the reason it was skipped and the reason it could not be read, the last two empty for a
// counted file. A parent comes before its subdirectories.
const std::vector<FakeDirectory> kTree = {
    {"tree",
     0,
     {{"main.cpp", Language::kCpp, kMain, "", ""},
      {"util.h", Language::kCHeader, kUtil, "", ""}}},
    {"tree/empty", 1, {}},
    {"tree/sub",
     1,
     {{"bad.c", Language::kC, {}, "", "Permission denied"},
      {"list.c", Language::kC, kList, "", ""}}},
    {"tree/sub/deep", 2, {{"a.cs", Language::kCSharp, kBig, "", ""}}},
};

LineCounts Totals() {
  LineCounts totals = Counts(1234580, 1234574, 1, 4, 1);
  totals.files = 4;
  return totals;
}

// The directory's path and the file's name are joined by a slash, and a blank line follows the
// message.
const char kBadFileError[] = "tree/sub/bad.c: Permission denied\n\n";

// The 4 is the number of files counted in kTree, so this fits only reports on that tree.
std::string Closing() { return "4 file(s) processed.\n\nDone.\n"; }

TEST(TextReporterTest, PrintsWhatTheProgramHasAlwaysPrinted) {
  struct Case {
    const char* name;
    bool verbose;
    std::string expected;
  };
  // Without verbose a counted file is one full stop: ".." for tree, but a single one for tree/sub,
  // whose bad.c failed. Verbose puts a block in place of each stop and closes the directory with
  // its own file count, where the failed file is missing too: "1 file(s)" for tree/sub. An empty
  // directory keeps its heading in both.
  const Case kCases[] = {
      {"full stops", false,
       "Processing path: tree\n\n..\n\n"
       "Processing path: tree/empty\n\n\n\n"
       "Processing path: tree/sub\n\n.\n\n"
       "Processing path: tree/sub/deep\n\n.\n\n" +
           Block("Global Summary", Totals()) + Closing()},
      {"verbose", true,
       "Processing path: tree\n\n" + Block("main.cpp", kMain) +
           Block("util.h", kUtil) + "2 file(s) processed.\n\n" +
           "Processing path: tree/empty\n\n0 file(s) processed.\n\n" +
           "Processing path: tree/sub\n\n" + Block("list.c", kList) +
           "1 file(s) processed.\n\n" + "Processing path: tree/sub/deep\n\n" +
           Block("a.cs", kBig) + "1 file(s) processed.\n\n" +
           Block("Global Summary", Totals()) + Closing()},
  };
  for (const Case& c : kCases) {
    ReportOptions options;
    options.verbose = c.verbose;
    const Written run = Report(options, kTree);
    EXPECT_EQ(run.out, c.expected) << c.name;
    // The error text is the same in both modes, and since `out` is compared in full, it is also
    // shown not to turn up in standard output.
    EXPECT_EQ(run.err, kBadFileError) << c.name;
  }
}

TEST(TextReporterTest, ExtrasComeBetweenTheGlobalSummaryAndTheFileCount) {
  // Numbers are right-aligned under headings, two spaces apart, and a column is as wide as the
  // longer of its heading and its widest number. "Code" is padded to seven characters here, while
  // "Comment" already has seven.
  const std::string kHeading =
      "Directory Summary\n"
      "--------------------------------------------------------\n"
      "     Code  Comment  Empty comment  Empty    Lines  Files  Path\n";
  const std::string kTop =
      "  1234574        4              1      1  1234580      4  tree\n";
  // A directory without files still gets a row, all zeros.
  const std::string kEmpty =
      "        0        0              0      0        0      0  tree/empty\n";
  // Rows count the whole subtree: tree/sub has 1 line of code in list.c and 1234567 in deep/a.cs,
  // together 1234568, and 2 files, since bad.c was not read.
  const std::string kSub =
      "  1234568        1              0      0  1234569      2  tree/sub\n";
  const std::string kDeep =
      "  1234567        0              0      0  1234567      1  "
      "tree/sub/deep\n";
  const std::string kEnd =
      "--------------------------------------------------------\n\n";
  // The two-digit columns of a tree with small counts only.
  const std::string kNarrow =
      "Directory Summary\n"
      "--------------------------------------------------------\n"
      "  Code  Comment  Empty comment  Empty  Lines  Files  Path\n"
      "     4        3              1      1      9      1  t\n" +
      kEnd;
  LineCounts c = kList;
  c.files = 1;
  LineCounts cpp = kMain;
  cpp.files = 1;
  LineCounts cs = kBig;
  cs.files = 1;
  LineCounts header = kUtil;
  header.files = 1;
  // The order is that of the languages, not of the tree: main.cpp is fed first, yet C precedes
  // C++. The C block holds list.c alone, as the unreadable bad.c has no counts to add.
  const std::string kLanguages = Block("C", c) + Block("C++", cpp) +
                                 Block("C#", cs) + Block("C/C++ header", header);

  LineCounts narrowTotals = kMain;
  // Needed because the expected closing line, "1 file(s) processed.", is built from this field.
  narrowTotals.files = 1;

  struct Case {
    const char* name;
    bool byDirectory;
    int depth;
    bool byLanguage;
    std::vector<FakeDirectory> tree;
    LineCounts totals;
    std::string extras;
  };
  // A depth of -1 sets no limit. A limit hides rows but moves no counts: at depth 1 the row of
  // tree/sub/deep goes, while tree/sub still shows 1234568 lines of code. At depth 0 only the
  // start is left, with the totals of the run.
  const Case kCases[] = {
      {"every directory", true, -1, false, kTree, Totals(),
       kHeading + kTop + kEmpty + kSub + kDeep + kEnd},
      {"one level down, deeper counts still in", true, 1, false, kTree,
       Totals(), kHeading + kTop + kEmpty + kSub + kEnd},
      {"the start only", true, 0, false, kTree, Totals(),
       kHeading + kTop + kEnd},
      {"columns as wide as their headings", true, -1, false,
       {{"t", 0, {{"m.cpp", Language::kCpp, kMain, "", ""}}}}, narrowTotals,
       kNarrow},
      {"languages present, in the table's order", false, -1, true, kTree,
       Totals(), kLanguages},
      {"languages, then directories", true, 0, true, kTree, Totals(),
       kLanguages + kHeading + kTop + kEnd},
  };
  for (const Case& k : kCases) {
    ReportOptions options;
    options.byDirectory = k.byDirectory;
    options.byDirectoryDepth = k.depth;
    options.byLanguage = k.byLanguage;
    const std::string out = Report(options, k.tree).out;
    const std::string summary = Block("Global Summary", k.totals);
    // What comes before the global summary is left to the test above. These runs are not verbose,
    // so no other block can be taken for it.
    const std::size_t at = out.find(summary);
    // Must stop the test here: substr throws when given npos as its start.
    ASSERT_NE(at, std::string::npos) << k.name;
    // Compares through to the end of the output, so anything extra between the summary and "Done."
    // fails as well.
    EXPECT_EQ(out.substr(at), summary + k.extras + std::to_string(k.totals.files) +
                                  " file(s) processed.\n\nDone.\n")
        << k.name;
  }
}

TEST(ReportersTest, ControlBytesInNamesReachNoTerminal) {
  // The directory's name holds an escape sequence that clears a terminal's screen. The file names
  // add a bell, a DEL and a bare escape, one in a counted file and one in a failing file, so that
  // both streams are tried.
  const std::vector<FakeDirectory> tree = {
      {"t\x1b[2J",
       0,
       {{"a\a\x7f.c", Language::kC, kList, "", ""},
        {"b\x1b.c", Language::kC, {}, "", "Permission denied"}}}};
  // A record ends in CR LF, which a Windows text stream makes of a line
  // feed; what the reporter itself writes is that line feed alone there.
  const std::string kEnd = platform::CrLfThroughTextStream();
  const std::string kCsvHeading =
      "type,path,language,files,lines,code,comment,emptyComment,empty,depth,"
      "ownFiles,ownLines,ownCode,ownComment,ownEmptyComment,ownEmpty" +
      kEnd;
  struct Case {
    const char* name;
    ReportFormat format;
    bool terminal;
    std::string out;  // how the output begins
    std::string tableRow;  // text: the end of the directory table's row
    std::string err;
  };
  const Case kCases[] = {
      {"text on a terminal", ReportFormat::kText, true,
       "Processing path: t?[2J\n\n" + Block("a??.c", kList) +
           "1 file(s) processed.\n\n",
       "  t?[2J\n", "t?[2J/b?.c: Permission denied\n\n"},
      {"text redirected, the bytes exact", ReportFormat::kText, false,
       "Processing path: t\x1b[2J\n\n" + Block("a\a\x7f.c", kList) +
           "1 file(s) processed.\n\n",
       "  t\x1b[2J\n", "t\x1b[2J/b\x1b.c: Permission denied\n\n"},
      {"csv on a terminal", ReportFormat::kCsv, true,
       kCsvHeading + "file,t?[2J/a??.c,C,1,2,1,1,0,0,,,,,,," + kEnd, "",
       "t?[2J/b?.c: Permission denied\n\n"},
      {"csv redirected, the bytes exact", ReportFormat::kCsv, false,
       kCsvHeading + "file,t\x1b[2J/a\a\x7f.c,C,1,2,1,1,0,0,,,,,,," + kEnd, "",
       "t\x1b[2J/b\x1b.c: Permission denied\n\n"},
  };
  for (const Case& c : kCases) {
    ReportOptions options;
    options.format = c.format;
    // Verbose makes the text report print the file's name as a block title, and byDirectory makes
    // it print the path a second time, in the table. Both are places where a name could slip
    // through unmasked.
    options.verbose = true;
    options.byDirectory = true;
    const Written run = Report(options, tree, c.terminal);
    // Only the beginning is compared; the rest of the report is the business of other tests.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << c.name;
    // The CSV cases leave this empty, as they have no such table.
    if (!c.tableRow.empty()) {
      EXPECT_NE(run.out.find(c.tableRow), std::string::npos)
          << c.name << ": the table's path";
    }
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

// --explain's report is its lines alone, each as the count gave it: on a
// terminal a control byte is '?' (a tab and the closing line feed stay);
// the walk's events print nothing, and an error goes to standard error.
TEST(ExplainReporterTest, TheLinesAreTheWholeReport) {
  const std::string line = "e\x1b.c:1: code          | a\x1b[2J\tb\x7f\n";
  // The names here hold no control bytes, so the error text is the same in both cases and only the
  // explained line shows the masking.
  const std::vector<FakeDirectory> tree = {
      {"t", 0,
       {{"e.c", Language::kC, kList, "", ""},
        {"b.c", Language::kC, {}, "", "Permission denied"}}}};
  struct Case {
    const char* name;
    bool terminal;
    std::string out;
  };
  const Case kCases[] = {
      {"on a terminal", true, "e?.c:1: code          | a?[2J\tb?\n"},
      {"redirected, the bytes exact", false, line},
  };
  for (const Case& c : kCases) {
    testing_fake::FakeSystem system;
    system.KeepWrittenBytes();
    Output out;
    out.system = &system;
    out.file = system.StandardOutput();
    out.maskControls = c.terminal;
    ReportOptions options;
    // Explain wins over verbose: with both set, e.c gets no block and the expected output is the
    // explained line alone.
    options.explain = true;
    options.verbose = true;
    testing::internal::CaptureStderr();
    {
      const auto reporter = MakeReporter(options, &out);
      // Stops the test on null, since the next line calls through the pointer.
      ASSERT_NE(reporter->ExplainSink(), nullptr) << c.name;
      reporter->ExplainSink()->Line(line);
      FeedTree(tree, *reporter);
    }
    EXPECT_TRUE(FinishOutput(out)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "t/b.c: Permission denied\n\n")
        << c.name;
    EXPECT_EQ(system.StandardOutputText(), c.out) << c.name;
  }
  // Every other report has no sink: the count then explains nothing.
  Output out;
  EXPECT_EQ(MakeReporter(ReportOptions(), &out)->ExplainSink(), nullptr);
}

TEST(SummaryBlockTest, HoldsCountsPast32Bits) {
  // 5000000000 is past 4294967295, the most an unsigned 32-bit number holds; cut to 32 bits it
  // would print as 705032704. 3000000000 fits unsigned but would turn negative in a signed 32-bit
  // number.
  LineCounts big = Counts(5000000000, 3000000000, 1, 1999999998, 1);
  EXPECT_EQ(SummaryBlock("Global Summary", big), Block("Global Summary", big));
}

// One tree with a record of every kind: a counted file, a skipped one, an
// error, a name that is not UTF-8 and a path that needs quoting in CSV.
const std::vector<FakeDirectory> kSmallTree = {
    {"t",
     0,
     {{"a.c", Language::kC, Counts(3, 2, 0, 1, 0), "", ""},
      {"gen.c", Language::kC, {}, "generated", ""},
      {"b\xff.c", Language::kC, {}, "", "Permission denied"}}},
    {"t/s \"q\",\xff",
     1,
     {{"\xff.h", Language::kCHeader, Counts(1, 1, 0, 0, 0), "", ""}}},
};

TEST(MachineReportersTest, WriteTheWholeRun) {
  // U+FFFD, as a byte that is not UTF-8 becomes in JSON.
  const std::string kBad = "\xef\xbf\xbd";
  // Has no opening brace because two formats share it: JSON puts it straight after its "{", JSON
  // Lines after "{" and a "type" of "run".
  const std::string kRun =
      R"x("formatVersion":2,"program":"tallim","version":"1.00 (build 3.1)",)x"
      R"("start":"t","paths":[{"path":"t"}],"options":{"subdirectories":true,"headers":true,)"
      R"("followLinks":true,"maxDepth":null,"extensions":[],)"
      R"("headerExtensions":[],"allExtensions":false,"excludes":[],)"
      R"("excludeFiles":[],)"
      R"("gitignore":false,"skipGenerated":false,"lexing":"default",)"
      R"("if0":false,"filesFrom":null})";
  // Records come in the order the walk settles them: the files of t, then the subdirectory's file,
  // then directories from the inside out, so t is last, when its subtree is known. "own" is the
  // directory's files alone, "subtree" adds those below: 1 and 2 files for t. A path that is not
  // UTF-8 also carries its raw bytes in hex, unescaped: 742f62ff2e63 is "t/b", ff, ".c".
  const std::string kRecords[] = {
      std::string(R"({"type":"file","path":"t/a.c","name":"a.c",)"
                  R"("language":"C","lines":3,"code":2,"comment":1,)"
                  R"("emptyComment":0,"empty":0})"),
      R"({"type":"skipped","path":"t/gen.c","reason":"generated"})",
      R"({"type":"error","path":"t/b)" + kBad +
          R"(.c","pathBytes":"742f62ff2e63","reason":"Permission denied"})",
      R"({"type":"file","path":"t/s \"q\",)" + kBad + "/" + kBad +
          R"(.h","pathBytes":"742f73202271222cff2fff2e68","name":")" + kBad +
          R"(.h","nameBytes":"ff2e68","language":"C/C++ header",)"
          R"("lines":1,"code":1,"comment":0,"emptyComment":0,"empty":0})",
      R"({"type":"directory","path":"t/s \"q\",)" + kBad +
          R"(","pathBytes":"742f73202271222cff","depth":1,)"
          R"("own":{"files":1,"lines":1,"code":1,"comment":0,)"
          R"("emptyComment":0,"empty":0},)"
          R"("subtree":{"files":1,"lines":1,"code":1,"comment":0,)"
          R"("emptyComment":0,"empty":0}})",
      std::string(R"({"type":"directory","path":"t","depth":0,)"
                  R"("own":{"files":1,"lines":3,"code":2,"comment":1,)"
                  R"("emptyComment":0,"empty":0},)"
                  R"("subtree":{"files":2,"lines":4,"code":3,"comment":1,)"
                  R"("emptyComment":0,"empty":0}})"),
  };
  const std::string kLanguages[] = {
      std::string(R"({"type":"language","language":"C","files":1,)"
                  R"("lines":3,"code":2,"comment":1,"emptyComment":0,)"
                  R"("empty":0})"),
      std::string(R"({"type":"language","language":"C/C++ header",)"
                  R"("files":1,"lines":1,"code":1,"comment":0,)"
                  R"("emptyComment":0,"empty":0})"),
  };
  // The skipped and the failing file are in no sum: 2 files, with 3 + 1 = 4 lines and 2 + 1 = 3 of
  // code.
  const std::string kTotals =
      R"({"type":"totals","files":2,"lines":4,"code":3,"comment":1,)"
      R"("emptyComment":0,"empty":0})";

  std::string json = "{" + kRun + ",\n\"records\":[";
  std::string jsonLines = "{\"type\":\"run\"," + kRun + "}\n";
  // Taken by reference on purpose: the comparison of addresses below finds the first element,
  // which gets no comma before it, and a copy would never match.
  for (const std::string& record : kRecords) {
    json += (&record == kRecords ? "\n" : ",\n") + record;
    jsonLines += record + "\n";
  }
  json += "\n],\n\"languages\":[";
  for (const std::string& record : kLanguages) {
    json += (&record == kLanguages ? "\n" : ",\n") + record;
    jsonLines += record + "\n";
  }
  // Nothing passed over: the record is there all the same.
  const std::string kPassedOver =
      R"({"type":"passedOver","files":0,"extensions":[],"option":null,)"
      R"("subdirectories":{"sources":false,"extension":null,"option":null}})";
  json += "\n],\n\"passedOver\":" + kPassedOver + ",\n\"totals\":" + kTotals +
          "}\n";
  // JSON Lines has no enclosing object, so the same records follow one another, one to a line,
  // with the totals last.
  jsonLines += kPassedOver + "\n" + kTotals + "\n";

  const std::string kEnd = platform::CrLfThroughTextStream();
  // A path holding a comma or a quote is quoted and its quotes doubled, while the byte ff goes out
  // as it is. The skipped and the failing file have no row. The last seven columns belong to
  // directories: t ends in 0,1,3,2,1,0,0, its depth and then its own six counts, after the
  // subtree's 2,4,3,1,0,0. Other rows leave them empty.
  const std::string csv =
      "type,path,language,files,lines,code,comment,emptyComment,empty,"
      "depth,ownFiles,ownLines,ownCode,ownComment,ownEmptyComment,ownEmpty" + kEnd +
      "file,t/a.c,C,1,3,2,1,0,0,,,,,,," + kEnd +
      "file,\"t/s \"\"q\"\",\xff/\xff.h\",C/C++ header,1,1,1,0,0,0,,,,,,," + kEnd +
      "directory,\"t/s \"\"q\"\",\xff\",,1,1,1,0,0,0,1,1,1,1,0,0,0" + kEnd +
      "directory,t,,2,4,3,1,0,0,0,1,3,2,1,0,0" + kEnd +
      "language,,C,1,3,2,1,0,0,,,,,,," + kEnd +
      "language,,C/C++ header,1,1,1,0,0,0,,,,,,," + kEnd +
      "total,,,2,4,3,1,0,0,,,,,,," + kEnd;

  struct Case {
    const char* name;
    ReportFormat format;
    std::string expected;
  };
  const Case kCases[] = {
      {"json", ReportFormat::kJson, json},
      {"jsonl", ReportFormat::kJsonLines, jsonLines},
      {"csv", ReportFormat::kCsv, csv},
  };
  for (const Case& c : kCases) {
    ReportOptions options;
    options.format = c.format;
    // These four settings are what kRun spells out; the rest of its "options" are the defaults of
    // ReportOptions, so a changed default shows up in the expected text.
    options.startDirectory = "t";
    options.version = "1.00 (build 3.1)";
    options.paths = {"t"};
    options.subdirectories = true;
    const Written run = Report(options, kSmallTree);
    EXPECT_EQ(run.out, c.expected) << c.name;
    EXPECT_EQ(run.err, "t/b\xff.c: Permission denied\n\n")
        << c.name << ": errors still go to standard error";
  }
}

// The table of languages fits 80 columns with every language present and
// counts of a billion lines, most code first.
TEST(TableReporterTest, FitsEightyColumnsMostCodeFirst) {
  std::vector<FakeFile> files;
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    // From one language to the next the lines fall by 1 but the code rises by 4, since the amount
    // taken off shrinks by 5. Sorting by lines, or keeping the order fed, would therefore put the
    // first language on top, and only sorting by code puts the last one there.
    const std::int64_t big = 999999999 - static_cast<std::int64_t>(i);
    files.push_back({"f" + std::to_string(i), LanguageAt(i),
                     Counts(big, big - 5 * static_cast<std::int64_t>(
                                               kLanguageCount - i),
                            1, 1, 1),
                     "", ""});
  }
  ReportOptions options;
  options.format = ReportFormat::kTable;
  const Written run = Report(options, {{"big", 0, files}});
  std::size_t start = 0;
  std::vector<std::string> lines;
  while (start < run.out.size()) {
    const std::size_t end = run.out.find('\n', start);
    lines.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  // Two lines stand above the languages and two below, the very last being the totals. Checked
  // with ASSERT because the lines are indexed below.
  ASSERT_EQ(lines.size(), 2 + kLanguageCount + 2);
  // The totals row is held to the limit too, and its sums run to more digits than any one
  // language's.
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  // The last language in the table has the most code here.
  EXPECT_EQ(lines[2].rfind(LanguageName(LanguageAt(kLanguageCount - 1)), 0),
            0u)
      << run.out;
  // A search backwards from position 0 can match only at the start, so this asks whether the line
  // begins with "Total".
  EXPECT_EQ(lines.back().rfind("Total", 0), 0u) << run.out;
}

TEST(ReportFormatTest, NamesAsTheOptionTakesThem) {
  struct Case {
    const char* word;
    bool known;
    ReportFormat format;
  };
  // Letter case does not matter, but the whole word must match: "js" is not taken as short for
  // "json" or "jsonl", and an empty word names no format.
  const Case kCases[] = {
      {"text", true, ReportFormat::kText},
      {"JSON", true, ReportFormat::kJson},
      {"jsonl", true, ReportFormat::kJsonLines},
      {"Csv", true, ReportFormat::kCsv},
      {"TABLE", true, ReportFormat::kTable},
      {"js", false, ReportFormat::kText},
      {"", false, ReportFormat::kText},
  };
  for (const Case& c : kCases) {
    ReportFormat format = ReportFormat::kText;
    EXPECT_EQ(ReportFormatFromName(c.word, &format), c.known) << c.word;
    // For an unknown word only the false result is checked; what `format` then holds is left open.
    if (c.known) {
      EXPECT_EQ(format, c.format) << c.word;
    }
  }
}

}  // namespace
