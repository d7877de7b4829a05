// Runs the built program over small trees made for each test and compares
// everything it writes with the expected text, byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kBanner[] =
    "Tallimer - Version 1.00 (build 3.1)\n"
    "Counts the code and comment lines in C/C++/C# source files.\n"
    "Free software under the MIT License.\n"
    "\n";

const char kSyntax[] =
    "Syntax:\n"
    "\n"
    "  tallim [<path>] [/help] [/noheader] [/subdir] [/verbose]\n"
    "\n"
    "Where:\n"
    "\n"
    "  <path>       Optional path to process [Default: current directory]\n"
    "  /h[elp]      Displays this help screen\n"
    "  /n[oheader]  Do not process header files\n"
    "  /s[ubdir]    Process files in sub-directories\n"
    "  /v[erbose]   Displays a summary for each file\n"
    // The options beyond the four, after the help's first eleven lines.
    "\n"
    "More options (also written with \"--\" or \"-\", a value after \"=\" or "
    "\":\"):\n"
    "\n"
    "  /format:<f>          Report as text, table, json, jsonl or csv "
    "[Default: text]\n"
    "  /output:<file>       Write the report to <file>, whole or not at all\n"
    "  /by-directory[:<n>]  Add a table of every directory's totals, <n> "
    "levels deep\n"
    "  /by-language         Add a summary for each language\n"
    "  /version             Displays the version and nothing else\n"
    "  /exclude:<pattern>   Leave out what matches a .gitignore-style "
    "pattern\n"
    "  /exclude-from:<file> Leave out what matches the patterns in <file>\n"
    "  /gitignore           Leave out what git ignores (.gitignore files)\n"
    "  /files-from:<file>   Count the files listed in <file> (- for input)\n"
    "  /files0-from:<file>  The same, the names ended by NUL bytes\n"
    "  /as-listed           Report a list's files in its order, as they come\n"
    "  /max-depth:<n>       With /subdir, go at most <n> levels down\n"
    "  /ext:<list>          Count these extensions too (e.g. cc,inl)\n"
    "  /header-ext:<list>   Count these as header extensions too (e.g. hh)\n"
    "  /all-extensions      Count every C-family extension (.cc, .hh, .inl...)\n"
    "  /skip-generated      Leave out files that say they are generated\n"
    "  /generated-marker:<text>\n"
    "                       Also leave out files whose first lines hold "
    "<text>\n"
    "  /no-follow           Do not follow links to files or directories\n"
    "  /exact               Find comments and literals as a compiler does\n"
    "  /if0                 With /exact, count #if 0 groups as comments\n"
    "  /explain             Show the kind of every line of every file\n"
    "  /rev:<rev>           Count the tree of commit <rev>, not the files "
    "on disk\n"
    "  /diff:<a>[..<b>]     Lines <b> (or the work tree) adds and removes, "
    "by kind\n"
    "  /history[:<range>]   Count each commit of <range> (HEAD); svg format too\n";

std::string Summary(const std::string& title, int lines, int code, int empty,
                    int comment, int emptyComment) {
  std::ostringstream out;
  out << title << "\n"
      << "--------------------------------------------------------\n"
      << "  Total number of lines:               " << lines << "\n"
      << "  Total number of lines of code:       " << code << "\n"
      << "  Total number of empty lines:         " << empty << "\n"
      << "  Total number of comment lines:       " << comment << "\n"
      << "  Total number of empty comment lines: " << emptyComment << "\n"
      << "--------------------------------------------------------\n\n";
  return out.str();
}

// At the end of a run without /subdir over a directory whose subdirectories
// hold sources.
const char kSubdirectoriesNote[] =
    "tallim: subdirectories hold sources too; /s counts them\n";

std::string Closing(int files) {
  return std::to_string(files) + " file(s) processed.\n\nDone.\n";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct Output {
  std::string out;
  std::string err;
  int status;
};

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallim-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The tree most cases walk:
    //   tree/main.cpp   9 lines: 4 code, 1 empty, 3 comment, 1 empty comment
    //   tree/util.h     2 lines of code, cr lf endings
    //   tree/notes.txt  not a source
    //   tree/dir.cpp/b.hpp   1 line of code, in a directory named like a file
    //   tree/sub/list.c      2 lines: 1 comment, 1 code, no final line feed
    //   tree/sub/deep/a.cs   empty
    Write("tree/main.cpp",
          "#include <stdio.h>\n\n// entry\nint main() {\n  /* say\n   * hi\n"
          "   */\n  return 0;\n}\n");
    Write("tree/util.h", "#pragma once\r\nint f(void);\r\n");
    Write("tree/notes.txt", "not counted\n");
    Write("tree/dir.cpp/b.hpp", "x\n");
    Write("tree/sub/list.c", "/* list */\nint x;");
    Write("tree/sub/deep/a.cs", "");
  }

  void TearDown() override {
    std::system(("rm -rf " + Quote(root_)).c_str());
  }

  void MakeDir(const std::string& relative) {
    std::system(("mkdir -p " + Quote(root_ + "/" + relative)).c_str());
  }

  void Write(const std::string& relative, const std::string& bytes) {
    const std::string path = root_ + "/" + relative;
    MakeDir(path.substr(root_.size() + 1, path.rfind('/') - root_.size() - 1));
    std::ofstream(path, std::ios::binary) << bytes;
  }

  void Link(const std::string& relative, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/" + relative).c_str()), 0)
        << relative;
  }

  // Runs the program in `dir` (below the root) with `args` and returns what
  // it wrote. With `merged`, standard error goes into the same file as
  // standard output, to show the order of the two.
  Output Tallim(const std::string& dir, const std::vector<std::string>& args,
             bool merged = false) {
    std::string command = "cd " + Quote(root_ + "/" + dir) + " && " +
                          Quote(TALLIM_PROGRAM);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const std::string out = root_ + "/.out";
    const std::string err = root_ + "/.err";
    command += " >" + Quote(out) + (merged ? " 2>&1" : " 2>" + Quote(err));
    Output run;
    run.status = std::system(command.c_str());
    run.out = ReadAll(out);
    run.err = merged ? "" : ReadAll(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
  }

  // Tallim() with this process, and so the program, held to one processor:
  // the program then counts on the walking thread, with no workers.
  Output TallimOnOneCpu(const std::string& dir,
                        const std::vector<std::string>& args,
                        bool merged = false) {
    cpu_set_t all;
    cpu_set_t one;
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &all)) ++cpu;
    CPU_SET(cpu, &one);
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    Output run = Tallim(dir, args, merged);
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return run;
  }

  std::string root_;
};

TEST_F(EndToEndTest, NoArgumentsWalksTheCurrentDirectoryOnly) {
  const Output run = Tallim("tree", {});
  EXPECT_EQ(run.out, std::string(kBanner) + "\n\n" + "Processing path: " +
                         root_ + "/tree\n\n" + "..\n\n" +
                         Summary("Global Summary", 11, 6, 1, 3, 1) +
                         Closing(2));
  EXPECT_EQ(run.err, kSubdirectoriesNote);
  EXPECT_EQ(run.status, 0);
}

TEST_F(EndToEndTest, SubdirWalksTheTreeInPreOrder) {
  const char kExpected[] =
      "Tallimer - Version 1.00 (build 3.1)\n"
      "Counts the code and comment lines in C/C++/C# source files.\n"
      "Free software under the MIT License.\n"
      "\n"
      "> Process files in sub-directories\n"
      "\n"
      "\n"
      "Processing path: tree\n"
      "\n"
      "..\n"
      "\n"
      "Processing path: tree/dir.cpp\n"
      "\n"
      ".\n"
      "\n"
      "Processing path: tree/sub\n"
      "\n"
      ".\n"
      "\n"
      "Processing path: tree/sub/deep\n"
      "\n"
      ".\n"
      "\n"
      "Global Summary\n"
      "--------------------------------------------------------\n"
      "  Total number of lines:               14\n"
      "  Total number of lines of code:       8\n"
      "  Total number of empty lines:         1\n"
      "  Total number of comment lines:       4\n"
      "  Total number of empty comment lines: 1\n"
      "--------------------------------------------------------\n"
      "\n"
      "5 file(s) processed.\n"
      "\n"
      "Done.\n";
  const Output run = Tallim("", {"tree", "/s"});
  EXPECT_EQ(run.out, kExpected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST_F(EndToEndTest, StartDirectoryIsPrintedAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string heading;
  };
  const std::vector<Case> cases = {
      {{"tree/", "--subdir"}, "tree/"},
      {{"./tree", "-s"}, "./tree"},
      {{root_ + "/tree", "/s"}, root_ + "/tree"},
      {{root_ + "/tree/", "/S"}, root_ + "/tree/"},
  };
  for (const Case& c : cases) {
    const std::string base =
        c.heading.back() == '/' ? c.heading : c.heading + "/";
    const Output run = Tallim("", c.args);
    EXPECT_EQ(run.out,
              std::string(kBanner) + "> Process files in sub-directories\n" +
                  "\n\n" + "Processing path: " + c.heading + "\n\n..\n\n" +
                  "Processing path: " + base + "dir.cpp\n\n.\n\n" +
                  "Processing path: " + base + "sub\n\n.\n\n" +
                  "Processing path: " + base + "sub/deep\n\n.\n\n" +
                  Summary("Global Summary", 14, 8, 1, 4, 1) + Closing(5))
        << c.args[0];
  }
}

TEST_F(EndToEndTest, VerbosePrintsABlockPerFileAndACountPerDirectory) {
  const Output run = Tallim("", {"/v", "tree"});
  EXPECT_EQ(run.out, std::string(kBanner) + "> Verbose mode enabled\n" +
                         "\n\n" + "Processing path: tree\n\n" +
                         Summary("main.cpp", 9, 4, 1, 3, 1) +
                         Summary("util.h", 2, 2, 0, 0, 0) +
                         "2 file(s) processed.\n\n" +
                         Summary("Global Summary", 11, 6, 1, 3, 1) +
                         Closing(2));
}

TEST_F(EndToEndTest, NoHeaderLeavesHeadersOut) {
  const Output run = Tallim("", {"tree", "/N", "/s", "/verbose"});
  EXPECT_EQ(run.out,
            std::string(kBanner) + "> Do not parse header files\n" +
                "> Process files in sub-directories\n" +
                "> Verbose mode enabled\n" + "\n\n" +
                "Processing path: tree\n\n" +
                Summary("main.cpp", 9, 4, 1, 3, 1) +
                "1 file(s) processed.\n\n" +
                "Processing path: tree/dir.cpp\n\n0 file(s) processed.\n\n" +
                "Processing path: tree/sub\n\n" +
                Summary("list.c", 2, 1, 0, 1, 0) +
                "1 file(s) processed.\n\n" +
                "Processing path: tree/sub/deep\n\n" +
                Summary("a.cs", 0, 0, 0, 0, 0) + "1 file(s) processed.\n\n" +
                Summary("Global Summary", 11, 5, 1, 4, 1) + Closing(3));
}

TEST_F(EndToEndTest, HelpFormsPrintTheBannerAndTheHelpOnly) {
  for (const char* help :
       {"/?", "-?", "/h", "-HELP", "/He", "/", "-", "--help", "--"}) {
    const Output run = Tallim("tree", {help, "/s"});
    EXPECT_EQ(run.out, std::string(kBanner) + kSyntax) << help;
    EXPECT_EQ(run.status, 0) << help;
  }
}

TEST_F(EndToEndTest, OptionMessagesComeAsOptionsAreMet) {
  EXPECT_EQ(Tallim("tree", {"/v", "/h"}).out,
            std::string(kBanner) + "> Verbose mode enabled\n" + kSyntax);
  const Output twice = Tallim("", {"/v", "/v", "tree/sub/deep"});
  EXPECT_EQ(twice.out, std::string(kBanner) + "> Verbose mode enabled\n" +
                           "> Verbose mode enabled\n" + "\n\n" +
                           "Processing path: tree/sub/deep\n\n" +
                           Summary("a.cs", 0, 0, 0, 0, 0) +
                           "1 file(s) processed.\n\n" +
                           Summary("Global Summary", 0, 0, 0, 0, 0) +
                           Closing(1));
}

// Every path named is counted, in the order given, under one Global
// Summary: a directory walked, a file counted on its own under its
// directory's heading. A file that is no source is said to be left out and
// fails the run; a directory reached again is not counted again.
TEST_F(EndToEndTest, EveryPathNamedIsCountedInOrder) {
  Write("lists/two.txt", "tree/util.h\n");
  struct Case {
    std::vector<std::string> args;
    std::string report;  // between the banner's messages and the summary
    std::string summary;
    std::string err;
    int status;
  };
  const std::string sub = "Processing path: tree/sub\n\n.\n\n";
  const std::string subSummary = Summary("Global Summary", 2, 1, 0, 1, 0);
  const std::vector<Case> cases = {
      {{"tree/sub", "tree"},
       sub + "Processing path: tree\n\n..\n\n",
       Summary("Global Summary", 13, 7, 1, 4, 1) + Closing(3),
       kSubdirectoriesNote, 0},
      {{"tree/main.cpp"},
       "Processing path: tree\n\n.\n\n",
       Summary("Global Summary", 9, 4, 1, 3, 1) + Closing(1), "", 0},
      {{"tree/sub/list.c", "tree/dir.cpp"},
       sub + "Processing path: tree/dir.cpp\n\n.\n\n",
       Summary("Global Summary", 3, 2, 0, 1, 0) + Closing(2), "", 0},
      {{"tree/notes.txt", "tree/sub"},
       sub, subSummary + Closing(1),
       "tree/notes.txt: Not a source file by its extension (--ext=txt counts "
       "it)\n\n" +
           std::string(kSubdirectoriesNote),
       1},
      {{"tree/util.h", "/n", "tree/sub"},
       sub, subSummary + Closing(1),
       "tree/util.h: A header, and /noheader leaves headers out\n\n" +
           std::string(kSubdirectoriesNote),
       1},
      {{"tree/sub", "tree/sub"},
       sub, subSummary + Closing(1),
       "tree/sub: Directory already counted, not entered\n\n" +
           std::string(kSubdirectoriesNote),
       0},
      // A list is counted at its place among the paths, its files in their
      // directories as the walk from the current directory reaches them.
      {{"tree/sub", "--files-from=lists/two.txt", "tree/dir.cpp"},
       sub + "Processing path: .\n\n\n\nProcessing path: tree\n\n.\n\n" +
           "Processing path: tree/dir.cpp\n\n.\n\n",
       Summary("Global Summary", 5, 4, 0, 1, 0) + Closing(3),
       kSubdirectoriesNote, 0},
  };
  for (const Case& c : cases) {
    const Output run = Tallim("", c.args);
    std::string messages;
    if (c.args.size() > 1 && c.args[1] == "/n") messages = "> Do not parse header files\n";
    EXPECT_EQ(run.out, std::string(kBanner) + messages + "\n\n" + c.report +
                           c.summary)
        << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.args[0];
  }
}

TEST_F(EndToEndTest, EmptyDirectoryPrintsItsHeadingAndZeros) {
  MakeDir("empty");
  EXPECT_EQ(Tallim("", {"empty", "/s"}).out,
            std::string(kBanner) + "> Process files in sub-directories\n" +
                "\n\n" + "Processing path: empty\n\n\n\n" +
                Summary("Global Summary", 0, 0, 0, 0, 0) + Closing(0));
  EXPECT_EQ(Tallim("", {"empty", "/v"}).out,
            std::string(kBanner) + "> Verbose mode enabled\n" + "\n\n" +
                "Processing path: empty\n\n0 file(s) processed.\n\n" +
                Summary("Global Summary", 0, 0, 0, 0, 0) + Closing(0));
}

// Files of the C family under extensions not counted are passed over with
// one line at the end, naming the options that count them; without /s, a
// line says what the subdirectories hold. The report itself is unchanged.
TEST_F(EndToEndTest, WhatIsPassedOverIsSaidAtTheEnd) {
  Write("fam/top.c", "int top;\n");
  Write("fam/lib/x.cc", "int x;\n");
  Write("fam/lib/y.hh", "int y;\n");
  Write("fam/lib/z.inl", "int z;\n");
  Write("fam/src/w.cc", "int w;\n");
  Write("fam/src/sketch.ino", "int s;\n");  // counted when asked, not noted
  Write("lists/fam.txt", "fam/lib/x.cc\nfam/top.c\n");
  struct Case {
    std::vector<std::string> args;
    int files;  // counted
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"fam", "/s"}, 1,
       "tallim: 4 files with other C/C++ extensions not counted (.cc 2, .hh 1, "
       ".inl 1); --ext=cc --header-ext=hh,inl counts them\n"},
      {{"fam", "/s", "/n"}, 1,
       "tallim: 2 files with other C/C++ extensions not counted (.cc 2); "
       "--ext=cc counts them\n"},
      {{"fam", "/s", "--ext=cc"}, 3,
       "tallim: 2 files with other C/C++ extensions not counted (.hh 1, .inl "
       "1); --header-ext=hh,inl counts them\n"},
      {{"fam", "/s", "--exclude=lib/"}, 1,
       "tallim: 1 file with other C/C++ extensions not counted (.cc 1); "
       "--ext=cc counts them\n"},
      {{"fam", "/s", "--all-extensions"}, 6, ""},
      {{"fam"}, 1,
       "tallim: subdirectories hold .cc files; /s --ext=cc counts them\n"},
      {{"fam/lib"}, 0,
       "tallim: 3 files with other C/C++ extensions not counted (.cc 1, .hh 1, "
       ".inl 1); --ext=cc --header-ext=hh,inl counts them\n"},
      {{"fam", "/n", "--ext=cc"}, 1,
       "tallim: subdirectories hold sources too; /s counts them\n"},
      {{"--files-from=lists/fam.txt"}, 1,
       "tallim: 1 file with other C/C++ extensions not counted (.cc 1); "
       "--ext=cc counts them\n"},
  };
  for (const Case& c : cases) {
    std::string what = c.args[0];
    for (std::size_t i = 1; i < c.args.size(); ++i) what += " " + c.args[i];
    const Output run = Tallim("", c.args);
    EXPECT_EQ(run.err, c.err) << what;
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_NE(run.out.find(Closing(c.files)), std::string::npos) << what;
  }
  // JSON carries the same facts, in a record of its own.
  EXPECT_NE(Tallim("", {"fam", "/s", "/n", "--format=jsonl"})
                .out.find("{\"type\":\"passedOver\",\"files\":2,"
                          "\"extensions\":[{\"extension\":\"cc\",\"files\":2}],"
                          "\"option\":\"--ext=cc\",\"subdirectories\":"
                          "{\"sources\":false,\"extension\":null,"
                          "\"option\":null}}\n"),
            std::string::npos);
  EXPECT_NE(Tallim("", {"fam", "--format=json"})
                .out.find("\"subdirectories\":{\"sources\":false,"
                          "\"extension\":\"cc\",\"option\":\"/s --ext=cc\"}"),
            std::string::npos);
}

// --format=table: the languages, the most code first, and a total row; with
// --by-directory, the directories that hold counted files, to that depth.
TEST_F(EndToEndTest, TableFormatIsACompactReport) {
  const std::string languages =
      "Language      Files  Lines  Code  Comment  Empty comment  Empty\n"
      "---------------------------------------------------------------\n"
      "C++               1      9     4        3              1      1\n"
      "C/C++ header      1      2     2        0              0      0\n"
      "C                 1      2     1        1              0      0\n"
      "C++ header        1      1     1        0              0      0\n"
      "C#                1      0     0        0              0      0\n"
      "---------------------------------------------------------------\n"
      "Total             5     14     8        4              1      1\n";
  const Output run = Tallim("", {"tree", "/s", "--format=table"});
  EXPECT_EQ(run.out, languages);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Tallim("", {"tree", "/s", "--format=table", "--by-directory=1"}).out,
            languages +
                "\n"
                "Files  Lines  Code  Comment  Empty comment  Empty  Directory\n"
                "------------------------------------------------------------\n"
                "    5     14     8        4              1      1  tree\n"
                "    1      1     1        0              0      0  tree/dir.cpp\n"
                "    2      2     1        1              0      0  tree/sub\n");
}

// Each directory is walked once, whichever path leads to it first: a link
// back up is a cycle, and a link to a directory already counted is not
// entered either, so nothing is counted twice.
TEST_F(EndToEndTest, LinkCycleIsReportedAndOtherLinksAreFollowed) {
  Write("loops/a/x.c", "int x;\n");
  MakeDir("loops/a/b");
  Write("loops/other/y.c", "// y\n");
  Link("loops/a/b/loop", "../..");
  Link("loops/a/link", "../other");
  const Output run = Tallim("", {"loops", "/s"}, /*merged=*/true);
  EXPECT_EQ(run.out,
            std::string(kBanner) + "> Process files in sub-directories\n" +
                "\n\n" + "Processing path: loops\n\n\n\n" +
                "Processing path: loops/a\n\n.\n\n" +
                "Processing path: loops/a/b\n\n\n\n" +
                "loops/a/b/loop: Directory cycle, not entered\n\n" +
                "Processing path: loops/a/link\n\n.\n\n" +
                "loops/other: Directory already counted, not entered\n\n" +
                Summary("Global Summary", 2, 1, 0, 1, 0) + Closing(2));
  EXPECT_EQ(run.status, 0);
}

TEST_F(EndToEndTest, SpecialFilesNamedLikeSourcesArePassedOver) {
  Write("special/real.c", "x\n");
  ASSERT_EQ(mkfifo((root_ + "/special/fifo.c").c_str(), 0644), 0);
  Link("special/dangling.c", "nowhere");
  Link("special/zero.c", "/dev/zero");
  Link("special/up.c", "..");  // a link to a directory is a directory
  const Output run = Tallim("", {"special"});
  EXPECT_EQ(run.out, std::string(kBanner) + "\n\n" +
                         "Processing path: special\n\n.\n\n" +
                         Summary("Global Summary", 1, 1, 0, 0, 0) +
                         Closing(1));
  // Nothing about the special files; the one line is there because up.c
  // leads to the root, whose subdirectories /s would count.
  EXPECT_EQ(run.err, kSubdirectoriesNote);
}

TEST_F(EndToEndTest, ListingOrderIgnoresAsciiCase) {
  for (const char* name : {"_u.c", "Z.c", "b2.c", "B.c", "a.c"}) {
    Write(std::string("order/") + name, std::string("// ") + name + "\n");
  }
  const Output run = Tallim("", {"order", "/v"});
  std::string expected = std::string(kBanner) + "> Verbose mode enabled\n" +
                         "\n\n" + "Processing path: order\n\n";
  for (const char* name : {"a.c", "B.c", "b2.c", "Z.c", "_u.c"}) {
    expected += Summary(name, 1, 0, 0, 1, 0);
  }
  expected += "5 file(s) processed.\n\n" +
              Summary("Global Summary", 5, 0, 0, 5, 0) + Closing(5);
  EXPECT_EQ(run.out, expected);
}

// Enough files to pass the walk's ring of steps several times over, with a
// few large ones among them so that workers finish out of order, and a
// subdirectory between two directories of files.
TEST_F(EndToEndTest, ManyFilesComeOutInWalkOrderWithOneOrAllProcessors) {
  struct File {
    std::string directory;
    std::string name;
    int lines;
  };
  std::vector<File> files = {{"many", "a.c", 2}};
  for (int d = 0; d < 30; ++d) {
    char directory[16];
    std::snprintf(directory, sizeof directory, "many/d%02d", d);
    for (int f = 0; f < 40; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.c", f);
      const int n = d * 40 + f;
      files.push_back({directory, name, n % 97 == 0 ? 30000 : n % 13});
    }
    if (d == 5) {
      for (const char* name : {"x.c", "y.c", "z.c"}) {
        files.push_back({"many/d05/sub", name, 3});
      }
    }
  }
  for (const File& file : files) {
    if (&file == &files.front() || file.directory != (&file - 1)->directory) {
      MakeDir(file.directory);
    }
    std::string text;
    for (int i = 0; i < file.lines; ++i) text += "x;\n";
    std::ofstream(root_ + "/" + file.directory + "/" + file.name,
                  std::ios::binary)
        << text;
  }

  std::string dots;
  std::string blocks;
  int totalLines = 0;
  std::vector<int> perDirectory;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const File& file = files[i];
    if (i == 0 || file.directory != files[i - 1].directory) {
      if (i != 0) {
        dots += "\n\n";
        blocks += std::to_string(perDirectory.back()) +
                  " file(s) processed.\n\n";
      }
      dots += "Processing path: " + file.directory + "\n\n";
      blocks += "Processing path: " + file.directory + "\n\n";
      perDirectory.push_back(0);
    }
    dots += ".";
    blocks += Summary(file.name, file.lines, file.lines, 0, 0, 0);
    ++perDirectory.back();
    totalLines += file.lines;
  }
  dots += "\n\n";
  blocks += std::to_string(perDirectory.back()) + " file(s) processed.\n\n";
  const std::string ending =
      Summary("Global Summary", totalLines, totalLines, 0, 0, 0) +
      Closing(static_cast<int>(files.size()));
  const std::string expectedDots = std::string(kBanner) +
                                   "> Process files in sub-directories\n" +
                                   "\n\n" + dots + ending;
  const std::string expectedBlocks =
      std::string(kBanner) + "> Process files in sub-directories\n" +
      "> Verbose mode enabled\n" + "\n\n" + blocks + ending;

  EXPECT_EQ(Tallim("", {"many", "/s"}).out, expectedDots);
  EXPECT_EQ(Tallim("", {"many", "/s", "/v"}).out, expectedBlocks);
  EXPECT_EQ(TallimOnOneCpu("", {"many", "/s"}).out, expectedDots);
  EXPECT_EQ(TallimOnOneCpu("", {"many", "/s", "/v"}).out, expectedBlocks);
  // The reports for programs too: the same on one processor and on all,
  // and from run to run.
  for (const char* format :
       {"--format=json", "--format=jsonl", "--format=csv"}) {
    const std::string all = Tallim("", {"many", "/s", format}).out;
    EXPECT_NE(all.find("d29/f039.c"), std::string::npos) << format;
    EXPECT_EQ(Tallim("", {"many", "/s", format}).out, all) << format;
    EXPECT_EQ(TallimOnOneCpu("", {"many", "/s", format}).out, all) << format;
  }
}

// Long runs of directories without a source file, between directories with
// files: the walk prints their headings while no file is waiting, which
// must not lead the workers to a file twice or to one they never count.
TEST_F(EndToEndTest, RunsOfDirectoriesWithoutFilesLoseAndRepeatNothing) {
  std::string expected = std::string(kBanner) +
                         "> Process files in sub-directories\n" + "\n\n" +
                         "Processing path: runs\n\n\n\n";
  int files = 0;
  for (int group = 0; group < 4; ++group) {
    std::string mkdir = "cd " + Quote(root_) + " && mkdir -p";
    for (int d = 0; d < 700; ++d) {
      char name[32];
      std::snprintf(name, sizeof name, " runs/g%d/e%03d", group, d);
      mkdir += name;
    }
    ASSERT_EQ(std::system(mkdir.c_str()), 0);
    expected += "Processing path: runs/g" + std::to_string(group) + "\n\n\n\n";
    for (int d = 0; d < 700; ++d) {
      char name[32];
      std::snprintf(name, sizeof name, "runs/g%d/e%03d", group, d);
      expected += "Processing path: " + std::string(name) + "\n\n\n\n";
    }
    const std::string withFiles = "runs/g" + std::to_string(group) + "/z";
    expected += "Processing path: " + withFiles + "\n\n";
    for (int f = 0; f < 20; ++f) {
      Write(withFiles + "/f" + std::to_string(100 + f) + ".c", "x;\n");
      expected += ".";
      ++files;
    }
    expected += "\n\n";
  }
  expected += Summary("Global Summary", files, files, 0, 0, 0) + Closing(files);
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(Tallim("", {"runs", "/s"}).out, expected) << "run " << run;
  }
}

// Every kind of line on standard error, each between the lines of standard
// output it belongs between: a file that cannot be opened for a reason
// worth a word (held under a write lease, which an open that does not wait
// is refused), a file and a directory
// whose paths are longer than the system takes in one call (still counted:
// the walk opens each name in its directory), and a link cycle. A link that leads nowhere, to
// a file gone since the listing, is passed over in silence.
TEST_F(EndToEndTest, ErrorLinesComeInTheirPlaceWithOneOrAllProcessors) {
  std::string dots;
  for (int i = 0; i < 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "errs/n%02d.c", i);
    Write(name, "x;\n");
    dots += ".";
    if (i == 25) dots += "\x01";
  }
  // The lease is the test's own while it runs; the break it is told of is
  // ignored. Where the file system gives no leases, that line is left out.
  Write("errs/n25x.c", "x;\n");
  std::signal(SIGIO, SIG_IGN);
  const int leased = open((root_ + "/errs/n25x.c").c_str(), O_WRONLY);
  const bool lease = leased >= 0 && fcntl(leased, F_SETLEASE, F_WRLCK) == 0;
  dots.replace(dots.find('\x01'), 1,
               lease ? "errs/n25x.c: " + std::string(std::strerror(EWOULDBLOCK)) +
                           "\n\n"
                     : std::string("."));
  Link("errs/n30x.c", "nowhere");
  Link("errs/loop", ".");

  // A directory whose path is just short enough to open in one call,
  // holding a file and a directory whose paths are not.
  std::vector<std::string> levels = {"errs/long"};
  std::string deep = "errs/long";
  while (deep.size() + 201 < 4000) {
    deep += "/" + std::string(200, 'd');
    levels.push_back(deep);
  }
  deep += "/" + std::string(4000 - deep.size() - 1, 'e');
  levels.push_back(deep);
  const std::string longFile(120, 'f');
  const std::string longDir(120, 's');
  ASSERT_EQ(std::system(("cd " + Quote(root_) + " && mkdir -p " + Quote(deep) +
                         " && cd " + Quote(deep) + " && echo x > ok.c" +
                         " && echo x > " + longFile + ".c && mkdir " + longDir)
                            .c_str()),
            0);

  std::string expected = std::string(kBanner) +
                         "> Process files in sub-directories\n" + "\n\n" +
                         "Processing path: errs\n\n" + dots + "\n\n";
  for (const std::string& level : levels) {
    expected += "Processing path: " + level + "\n\n";
    if (level != deep) expected += "\n\n";
  }
  expected += "..\n\n";
  expected += "Processing path: " + deep + "/" + longDir + "\n\n\n\n";
  const int files = lease ? 52 : 53;
  expected += "errs/loop: Directory cycle, not entered\n\n" +
              Summary("Global Summary", files, files, 0, 0, 0) + Closing(files);

  EXPECT_EQ(Tallim("", {"errs", "/s"}, /*merged=*/true).out, expected);
  EXPECT_EQ(TallimOnOneCpu("", {"errs", "/s"}, /*merged=*/true).out, expected);
  if (leased >= 0) close(leased);
}

// A missing or bad value ends the run before anything is written: one line
// on standard error and exit code 2, whatever came before it.
TEST_F(EndToEndTest, BadValuesEndTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"/s", "--format=xml"},
       "tallim: --format: unknown format 'xml' (text, table, json, jsonl or "
       "csv)"},
      {{"tree", "/format"}, "tallim: /format: a value is needed"},
      {{"--output="}, "tallim: --output: the value is empty"},
      {{"--max-depth=-1"}, "tallim: --max-depth: '-1' is not a number of levels"},
      {{"--by-directory:two"},
       "tallim: --by-directory: 'two' is not a number of levels"},
      {{"--max-depth=2147483648"},
       "tallim: --max-depth: '2147483648' is too large (at most 2147483647 "
       "levels)"},
      {{"--by-directory=000099999999999999999999"},
       "tallim: --by-directory: '000099999999999999999999' is too large (at "
       "most 2147483647 levels)"},
      {{"--ext=.cc"},
       "tallim: --ext: '.cc' is not an extension (no full stop, no separator)"},
      {{"--header-ext=hh,,h++"},
       "tallim: --header-ext: an empty extension in the list"},
      {{"--exclude="}, "tallim: --exclude: the value is empty"},
      {{"--exclude-from", "missing.txt"},
       "tallim: --exclude-from: missing.txt: No such file or directory"},
      {{"--files-from=missing.txt"},
       "tallim: --files-from: missing.txt: No such file or directory"},
      {{"--files0-from", "missing.txt"},
       "tallim: --files0-from: missing.txt: No such file or directory"},
      {{"--files-from=tree/main.cpp", "--files0-from=tree/main.cpp"},
       "tallim: --files0-from: only one list of files"},
      {{"/GITIGNORE:yes"}, "tallim: /GITIGNORE: takes no value"},
      {{"--if0"}, "tallim: --if0: only with --exact"},
      {{"tree", "--as-listed"},
       "tallim: --as-listed: only with --files-from or --files0-from"},
      {{"--files-from=tree/main.cpp", "/AS-LISTED:yes"},
       "tallim: /AS-LISTED: takes no value"},
      {{"--explain", "--format=csv"},
       "tallim: --explain: only with the text report"},
      // An option word that names no option, with the one it is nearest.
      {{"tree", "--formt=json"},
       "tallim: unknown option '--formt=json' (did you mean --format?)"},
      {{"-r", "tree"}, "tallim: unknown option '-r' (did you mean -subdir?)"},
      {{"--recursive"},
       "tallim: unknown option '--recursive' (did you mean --subdir?)"},
      {{"--by-dir"},
       "tallim: unknown option '--by-dir' (did you mean --by-directory?)"},
      {{"-noheaders"},
       "tallim: unknown option '-noheaders' (did you mean -noheader?)"},
      {{"---help"}, "tallim: unknown option '---help' (did you mean --help?)"},
      {{"-x"}, "tallim: unknown option '-x'"},
      // A path that is not there, and, where "/" may begin a path, a "/word"
      // that names no option.
      {{"tree", "nothere", "/s"},
       "tallim: nothere: No such file or directory"},
      {{"/noheaders"}, "tallim: /noheaders: No such file or directory"},
      {{"tree/main.cpp/x.c"}, "tallim: tree/main.cpp/x.c: Not a directory"},
      {{""}, "tallim: '': No such file or directory"},
      {{"--files-from=tree/main.cpp", "nowhere"},
       "tallim: nowhere: No such file or directory"},
  };
  for (const Case& c : cases) {
    const Output run = Tallim("", c.args);
    EXPECT_EQ(run.out, "") << c.err;
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << c.err;
  }
}

TEST_F(EndToEndTest, VersionAndValuesInEveryForm) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"--version"}, {"/VERSION", "/s"}, {"-Version", "--format=bad"}}) {
    const Output run = Tallim("", args);
    EXPECT_EQ(run.out, "Tallimer - Version 1.00 (build 3.1)\n") << args[0];
    EXPECT_EQ(run.status, 0) << args[0];
  }
  // A value after "=" or ":", or as the next argument; words in any case.
  const std::string csv = Tallim("", {"tree", "/s", "--format=csv"}).out;
  EXPECT_EQ(csv.substr(0, 5), "type,");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"tree", "/s", "/format:csv"},
           {"tree", "/s", "--format", "csv"},
           {"-FORMAT=CSV", "tree", "/s"}}) {
    EXPECT_EQ(Tallim("", args).out, csv) << args[2];
  }
}

// The report goes to the file, whole, and nothing to standard output; a
// report that cannot be written is a failure that says why.
TEST_F(EndToEndTest, OutputFilesAndFailedWrites) {
  const std::string json = Tallim("", {"tree", "/s", "--format=json"}).out;
  const Output toFile =
      Tallim("", {"tree", "/s", "--format=json", "--output=counts.json"});
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(ReadAll(root_ + "/counts.json"), json);
  EXPECT_EQ(std::system(("test $(ls -A " + Quote(root_) +
                         " | grep -c tmp) -eq 0").c_str()),
            0)
      << "a temporary file was left behind";

  const std::string command = "cd " + Quote(root_) + " && " +
                              Quote(TALLIM_PROGRAM) + " tree /s >/dev/full 2>" +
                              Quote(root_ + "/full.err");
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadAll(root_ + "/full.err"),
            "tallim: write error: standard output: " +
                std::string(std::strerror(ENOSPC)) + "\n");

  // A write that fails part way through the report: nothing the run meets
  // after it is said, the error of a directory cycle included, only the
  // write error. 200 summary blocks are more than the output's 64 KiB.
  for (int i = 0; i < 200; ++i) Write("big/f" + std::to_string(i) + ".c", "x\n");
  MakeDir("big/z");
  Link("big/z/loop", "..");
  const int partWay = std::system(
      ("cd " + Quote(root_) + " && " + Quote(TALLIM_PROGRAM) +
       " big /s /v >/dev/full 2>" + Quote(root_ + "/full.err"))
          .c_str());
  EXPECT_EQ(WEXITSTATUS(partWay), 1);
  EXPECT_EQ(ReadAll(root_ + "/full.err"),
            "tallim: write error: standard output: " +
                std::string(std::strerror(ENOSPC)) + "\n");

  // A device named as the output file is written to, never replaced.
  const Output toDevice = Tallim("", {"tree", "--output=/dev/full"});
  EXPECT_EQ(WEXITSTATUS(toDevice.status), 1);
  EXPECT_EQ(toDevice.err, "tallim: write error: /dev/full: " +
                              std::string(std::strerror(ENOSPC)) + "\n");
  struct stat device;
  ASSERT_EQ(stat("/dev/full", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode)) << "/dev/full was replaced";

  const Output noDir = Tallim("", {"tree", "--output=nowhere/counts.txt"});
  EXPECT_EQ(WEXITSTATUS(noDir.status), 1);
  EXPECT_EQ(noDir.err, "tallim: write error: nowhere/counts.txt: " +
                           std::string(std::strerror(ENOENT)) + "\n");
}

// Exactly the files a list names, in their directories, each directory
// once, as the walk from the current directory reaches them; a named source
// that cannot be counted is reported and fails the run.
TEST_F(EndToEndTest, FilesFromCountsWhatTheListNames) {
  Write("lists/names.txt", "tree/sub/list.c\ntree/main.cpp\ntree/notes.txt\n"
                    "tree/gone.c\r\ntree/util.h\n");
  const Output run = Tallim("", {"--files-from=lists/names.txt", "/s"},
                            /*merged=*/true);
  EXPECT_EQ(run.out, std::string(kBanner) +
                         "> Process files in sub-directories\n\n\n" +
                         "Processing path: .\n\n\n\n" +
                         "Processing path: tree\n\n" +
                         "tree/gone.c: No such file or directory\n\n" +
                         "..\n\n" + "Processing path: tree/sub\n\n.\n\n" +
                         Summary("Global Summary", 13, 7, 1, 4, 1) +
                         Closing(3));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  // "-" reads the list from standard input.
  const std::string piped = "cd " + Quote(root_) +
                            " && printf 'tree/util.h\\n' | " +
                            Quote(TALLIM_PROGRAM) + " --files-from=- >" +
                            Quote(root_ + "/lists/piped.out");
  EXPECT_EQ(std::system(piped.c_str()), 0);
  EXPECT_NE(ReadAll(root_ + "/lists/piped.out")
                .find("Processing path: tree\n\n.\n\n"),
            std::string::npos);
  Write("lists/names0", std::string("tree/util.h\0tree/dir.cpp/b.hpp\0", 31));
  const Output nul = Tallim("", {"--files0-from", "lists/names0", "--format=csv"});
  EXPECT_EQ(nul.status, 0);
  EXPECT_NE(nul.out.find("file,tree/dir.cpp/b.hpp,C++ header,"),
            std::string::npos)
      << nul.out;
  // Left out as generated, by name or by marker, is left out on purpose:
  // said in the report, and no failure.
  Write("lists/generated.txt", "tree/gen.g.cs\ntree/marked.c\ntree/util.h\n");
  Write("tree/gen.g.cs", "class A {}\n");
  Write("tree/marked.c", "// @generated\nint x;\n");
  const Output generated =
      Tallim("", {"--files-from=lists/generated.txt", "--skip-generated",
                  "--format=jsonl", "tree"});
  EXPECT_EQ(generated.status, 0) << generated.err;
  // The names are read from the current directory, not the one named.
  EXPECT_NE(generated.out.find("\"start\":\"" + root_ + "\""),
            std::string::npos)
      << generated.out;
  for (const char* path : {"tree/gen.g.cs", "tree/marked.c"}) {
    EXPECT_NE(
        generated.out.find(std::string("{\"type\":\"skipped\",\"path\":\"") +
                           path + "\""),
        std::string::npos)
        << path << "\n"
        << generated.out;
  }
}

// A list is read in blocks of 64 KiB: a name, or a carriage return and its
// line feed, cut by the end of a block is still one name, and the last
// name needs no ending. Each list must give the report of the same names
// listed plainly, byte for byte.
TEST_F(EndToEndTest, ListedNamesCutByTheEndOfABlockAreWhole) {
  constexpr std::size_t kBlock = 64 * 1024;
  const std::string name = "tree/util.h";
  struct Case {
    const char* what;
    const char* option;
    char end;
    std::size_t padding;  // empty names before `name`
  };
  const Case cases[] = {
      {"a name cut", "--files-from", '\n', kBlock - 5},
      {"a carriage return last in the block", "--files-from", '\n',
       kBlock - name.size() - 1},
      {"a line's end last in the block", "--files-from", '\n',
       kBlock - name.size() - 2},
      {"a NUL-ended name cut", "--files0-from", '\0', kBlock - 5},
      {"a NUL first in the next block", "--files0-from", '\0',
       kBlock - name.size()},
  };
  for (const Case& c : cases) {
    const std::string crlf = c.end == '\n' ? "\r\n" : std::string(1, '\0');
    Write("lists/block", name + crlf + "tree/main.cpp" + std::string(1, c.end));
    const Output plain =
        Tallim("", {std::string(c.option) + "=lists/block", "--format=jsonl"},
               /*merged=*/true);
    Write("lists/block", std::string(c.padding, c.end) + name + crlf +
                             "tree/main.cpp");
    const Output cut =
        Tallim("", {std::string(c.option) + "=lists/block", "--format=jsonl"},
               /*merged=*/true);
    EXPECT_EQ(cut.status, plain.status) << c.what;
    EXPECT_EQ(cut.out, plain.out) << c.what;
    EXPECT_NE(plain.out.find("\"path\":\"tree/util.h\""), std::string::npos)
        << c.what << "\n" << plain.out;
  }
}

// Under --no-follow a link named in a list is left out, as the walk leaves
// it out, and the JSON says so; named on the command line it is followed,
// as a directory named there is.
TEST_F(EndToEndTest, NoFollowLeavesListedLinksOut) {
  Link("tree/alias.c", "main.cpp");
  Write("lists/links.txt", "tree/alias.c\ntree/util.h\n");
  const Output run = Tallim(
      "", {"--files-from=lists/links.txt", "--no-follow", "--format=jsonl"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"followLinks\":false"), std::string::npos);
  EXPECT_NE(run.out.find("{\"type\":\"skipped\",\"path\":\"tree/alias.c\","
                         "\"reason\":\"a link, not followed\"}"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("\"type\":\"file\",\"path\":\"tree/alias.c\""),
            std::string::npos)
      << run.out;
  const Output followed =
      Tallim("", {"--files-from=lists/links.txt", "--format=jsonl"});
  EXPECT_NE(
      followed.out.find("\"type\":\"file\",\"path\":\"tree/alias.c\""),
      std::string::npos)
      << followed.out;
  const Output named =
      Tallim("", {"tree/alias.c", "--no-follow", "--format=jsonl"});
  EXPECT_NE(named.out.find("\"type\":\"file\",\"path\":\"tree/alias.c\""),
            std::string::npos)
      << named.out;
}

// A list in its own order (--as-listed), as it is read: each run of names
// in one directory reported as that directory, which comes again when the
// list comes back to it; a name given again is a file counted already, a
// missing one is in the read-error form and fails the run. Without it the
// same list is grouped into the walk's order.
TEST_F(EndToEndTest, AsListedReportsAListInItsOwnOrder) {
  Write("order/b/y.c", "int y;\n");
  Write("order/b/z.h", "// z\n\nint z;\n");
  Write("order/a.c", "int a;\n/* c */\n");
  Link("order/l.c", "a.c");
  Write("lists/order.txt",
        "order/b/y.c\norder/a.c\norder/gone.c\norder/b/z.h\norder/a.c\n");
  Write("lists/order0", std::string("order/l.c\0order/b/y.c\0", 22));
  const std::string gone = "order/gone.c: No such file or directory\n\n";
  const std::string again =
      "order/a.c: File already counted, not counted again\n\n";
  const std::string totals =
      Summary("Global Summary", 6, 3, 1, 2, 0) + Closing(3);
  const auto counts = [](int files, int lines, int code, int comment,
                         int empty) {
    return "{\"files\":" + std::to_string(files) +
           ",\"lines\":" + std::to_string(lines) +
           ",\"code\":" + std::to_string(code) +
           ",\"comment\":" + std::to_string(comment) +
           ",\"emptyComment\":0,\"empty\":" + std::to_string(empty) + "}";
  };
  // y.c's counts as a file's record ends, and as a language's and the
  // totals' do (with the files).
  const std::string yCounts = counts(1, 1, 1, 0, 0).substr(11);
  const std::string yFiles = counts(1, 1, 1, 0, 0).substr(1);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // standard error merged in for the text report
    int status;
  } kCases[] = {
      {"in the list's order",
       {"--files-from=lists/order.txt", "--as-listed"},
       std::string(kBanner) + "\n\nProcessing path: order/b\n\n.\n\n" +
           "Processing path: order\n\n." + gone + "\n\n" +
           "Processing path: order/b\n\n.\n\n" + "Processing path: order\n\n" +
           again + "\n\n" + totals,
       1},
      {"in the walk's order",
       {"--files-from=lists/order.txt"},
       std::string(kBanner) + "\n\nProcessing path: .\n\n\n\n" +
           "Processing path: order\n\n." + again + gone + "\n\n" +
           "Processing path: order/b\n\n..\n\n" + totals,
       1},
      {"NUL-ended, a link left out",
       {"--files0-from=lists/order0", "--as-listed", "--no-follow",
        "--format=jsonl"},
       "{\"type\":\"run\",\"formatVersion\":2,\"program\":\"tallim\","
       "\"version\":\"1.00 (build 3.1)\",\"start\":\"" + root_ +
           "\",\"paths\":[],\"options\":{\"subdirectories\":false,"
           "\"headers\":true,\"followLinks\":false,\"maxDepth\":null,"
           "\"extensions\":[],\"headerExtensions\":[],\"allExtensions\":false,"
           "\"excludes\":[],\"excludeFiles\":[],\"gitignore\":false,"
           "\"skipGenerated\":false,\"lexing\":\"default\",\"if0\":false,"
           "\"filesFrom\":\"lists/order0\"}}\n"
           "{\"type\":\"skipped\",\"path\":\"order/l.c\","
           "\"reason\":\"a link, not followed\"}\n"
           "{\"type\":\"directory\",\"path\":\"order\",\"depth\":1,\"own\":" +
           counts(0, 0, 0, 0, 0) + ",\"subtree\":" + counts(0, 0, 0, 0, 0) +
           "}\n"
           "{\"type\":\"file\",\"path\":\"order/b/y.c\",\"name\":\"y.c\","
           "\"language\":\"C\"," + yCounts + "\n"
           "{\"type\":\"directory\",\"path\":\"order/b\",\"depth\":2,\"own\":" +
           counts(1, 1, 1, 0, 0) + ",\"subtree\":" + counts(1, 1, 1, 0, 0) +
           "}\n"
           "{\"type\":\"language\",\"language\":\"C\"," + yFiles + "\n"
           "{\"type\":\"passedOver\",\"files\":0,\"extensions\":[],"
           "\"option\":null,\"subdirectories\":{\"sources\":false,"
           "\"extension\":null,\"option\":null}}\n"
           "{\"type\":\"totals\"," + yFiles + "\n",
       0},
  };
  for (const auto& c : kCases) {
    const Output run = Tallim("", c.args, /*merged=*/c.args.size() < 4);
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.name;
  }
}

// Patterns from the command line and from a file, as in a .gitignore: a
// directory left out at any depth is not entered (no heading), and a later
// "!" takes a file back.
TEST_F(EndToEndTest, ExcludedEntriesAreNeitherCountedNorEntered) {
  Write("sel/a.c", "int a;\n");
  Write("sel/b.h", "int b;\n");
  Write("sel/vendor/v.c", "int v;\n");
  Write("sel/src/vendor/w.c", "int w;\n");
  Write("sel/src/keep.h", "// k\n");
  Write("lists/pats.txt", "# vendored code\n\nvendor/\n*.h\n!src/keep.h\n");
  const std::string expected =
      std::string(kBanner) + "> Process files in sub-directories\n\n\n" +
      "Processing path: sel\n\n.\n\n" + "Processing path: sel/src\n\n.\n\n" +
      Summary("Global Summary", 2, 1, 0, 1, 0) + Closing(2);
  const Output given = Tallim("", {"sel", "/s", "--exclude=vendor/",
                                   "--exclude", "*.h", "/exclude:!src/keep.h"},
                              /*merged=*/true);
  EXPECT_EQ(given.out, expected);
  EXPECT_EQ(given.status, 0);
  const Output fromFile =
      Tallim("", {"sel", "/s", "--exclude-from=lists/pats.txt"}, /*merged=*/true);
  EXPECT_EQ(fromFile.out, expected);
}

// A list of patterns above the start that cannot be read (here a link to
// itself) is said once, as "<path>: <reason>" on standard error and as an
// error record, and the run goes on without it. A ": " in the path stays in
// the path.
TEST_F(EndToEndTest, AnUnreadableListAboveTheStartIsSaidAndLeftOut) {
  MakeDir("re: p/.git/objects");
  MakeDir("re: p/.git/refs");
  Write("re: p/.git/HEAD", "ref: refs/heads/main\n");
  Write("re: p/sub/a.c", "int a;\n");
  Link("re: p/.gitignore", ".gitignore");
  const std::string list = root_ + "/re: p/.gitignore";
  const std::string reason = std::strerror(ELOOP);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string inOut;  // a line of standard output
  };
  const Case kCases[] = {
      {"text", {"sub", "--gitignore"}, "1 file(s) processed.\n"},
      {"json lines", {"sub", "--gitignore", "--format=jsonl"},
       "{\"type\":\"error\",\"path\":\"" + list + "\",\"reason\":\"" +
           reason + "\"}\n"},
  };
  for (const Case& c : kCases) {
    const Output run = Tallim("re: p", c.args);
    EXPECT_EQ(run.err, list + ": " + reason + "\n\n") << c.name;
    EXPECT_NE(run.out.find(c.inOut), std::string::npos) << c.name << run.out;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.name;
  }
}

// What the walk enters: levels, links, added extensions.
TEST_F(EndToEndTest, DepthLinksAndAddedExtensions) {
  Link("tree/back", "sub");
  const auto headings = [](const std::string& out) {
    std::string found;
    for (std::size_t at = out.find("Processing path: "); at != std::string::npos;
         at = out.find("Processing path: ", at + 1)) {
      found += out.substr(at + 17, out.find('\n', at) - at - 17) + ";";
    }
    return found;
  };
  EXPECT_EQ(headings(Tallim("", {"tree", "/s", "--max-depth=1"}).out),
            "tree;tree/back;tree/dir.cpp;");
  EXPECT_EQ(headings(Tallim("", {"tree", "/s", "--max-depth=0"}).out), "tree;");
  // Every number that fits is a number of levels, leading zeros and all.
  EXPECT_EQ(headings(Tallim("", {"tree", "/s", "--max-depth=0000000001"}).out),
            "tree;tree/back;tree/dir.cpp;");
  EXPECT_EQ(headings(Tallim("", {"tree", "/s", "--max-depth=2147483647"}).out),
            headings(Tallim("", {"tree", "/s"}).out));
  EXPECT_EQ(Tallim("", {"tree", "/s", "--by-directory=0000000001"}).out,
            Tallim("", {"tree", "/s", "--by-directory=1"}).out);
  EXPECT_EQ(headings(Tallim("", {"tree", "/s", "--no-follow"}).out),
            "tree;tree/dir.cpp;tree/sub;tree/sub/deep;");
  const std::string counted =
      Tallim("", {"tree", "--ext=TXT", "--format=csv"}).out;
  EXPECT_NE(counted.find("file,tree/notes.txt,other C family,1,1,1,0,0,0"),
            std::string::npos)
      << counted;
  // Added header extensions are headers: /noheader leaves them out.
  Write("tree/x.hh", "int x;\n");
  EXPECT_NE(Tallim("", {"tree", "--header-ext=HH", "--format=csv"})
                .out.find("file,tree/x.hh,C++ header,1,1,1,0,0,0"),
            std::string::npos);
  EXPECT_EQ(Tallim("", {"tree", "--header-ext=hh", "/noheader", "--format=csv"})
                .out.find("x.hh"),
            std::string::npos);
  // A link to a file is followed, but not under --no-follow.
  Link("tree/alias.c", "main.cpp");
  EXPECT_NE(Tallim("", {"tree", "--format=csv"}).out.find("file,tree/alias.c,"),
            std::string::npos);
  EXPECT_EQ(
      Tallim("", {"tree", "--no-follow", "--format=csv"}).out.find("alias.c"),
      std::string::npos);
}

// --explain shows the kind each classifier gives every line, in a form grep
// and diff can use; --exact finds comments and literals as the compiler
// does, and --if0 makes #if 0 groups comments.
TEST_F(EndToEndTest, ExplainShowsEachClassifiersKinds) {
  Write("lex/x.c", "char c = '\"'; /* open\n  still */\n/****/\n#if 0\n"
                   "dead();\n#endif\n");
  const std::string lines[] = {"char c = '\"'; /* open", "  still */", "/****/",
                               "#if 0", "dead();", "#endif"};
  const auto explain = [&](const std::vector<const char*>& kinds) {
    std::string out;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      char kind[16];
      std::snprintf(kind, sizeof kind, "%-13s", kinds[i]);
      out += "lex/x.c:" + std::to_string(i + 1) + ": " + kind + " | " +
             lines[i] + "\n";
    }
    return out;
  };
  EXPECT_EQ(Tallim("", {"lex", "--explain"}).out,
            explain({"code", "code", "empty", "code", "code", "code"}));
  EXPECT_EQ(Tallim("", {"lex", "--explain", "/exact"}).out,
            explain({"code", "comment", "empty comment", "code", "code",
                     "code"}));
  EXPECT_EQ(Tallim("", {"lex", "--explain", "--exact", "--if0"}).out,
            explain({"code", "comment", "empty comment", "code", "comment",
                     "code"}));
  const Output exact = Tallim("", {"lex", "--exact"});
  EXPECT_NE(exact.out.find(Summary("Global Summary", 6, 4, 0, 1, 1)),
            std::string::npos)
      << exact.out;
}

// A line is one line however long: the lines are those `wc -l` counts, each
// of the kind of the whole line, and --explain numbers them as the file does.
// Past the reader's 2047-byte pieces, a string goes on and a line comment
// still holds the rest of its line.
TEST_F(EndToEndTest, ALongLineIsOneLine) {
  const std::string lines[] = {
      "int a;",
      "char s[] = \"" + std::string(5000, 'x') + "/* no comment */\";",
      "// " + std::string(5000, 'y') + " z",
      "int b;",
  };
  Write("long/long.c",
        lines[0] + "\n" + lines[1] + "\r\n" + lines[2] + "\n" + lines[3]);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<const char*> kinds;
  } kCases[] = {
      {"default", {}, {"code", "code", "comment", "code"}},
      {"exact", {"--exact"}, {"code", "code", "comment", "code"}},
      {"exact if0", {"--exact", "--if0"}, {"code", "code", "comment", "code"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"long"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output report = Tallim("", args);
    EXPECT_NE(report.out.find(Summary("Global Summary", 4, 3, 0, 1, 0)),
              std::string::npos)
        << c.name << ":\n"
        << report.out;
    args.push_back("--explain");
    std::string explained;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      char kind[16];
      std::snprintf(kind, sizeof kind, "%-13s", c.kinds[i]);
      explained += "long/long.c:" + std::to_string(i + 1) + ": " + kind +
                   " | " + lines[i] + "\n";
    }
    const Output explain = Tallim("", args);
    EXPECT_EQ(explain.out, explained) << c.name;
    EXPECT_EQ(explain.err, "") << c.name;
  }
}

// A file that starts with a UTF-16 or UTF-32 byte order mark is read as
// its text, in every mode: the same lines and kinds as the same text in
// UTF-8, characters beyond the first plane included.
TEST_F(EndToEndTest, UnicodeFilesWithAMarkAreReadAsText) {
  const std::vector<std::string> lines = {
      "// caf\u00e9 \U0001F600", "int x; /* b */", "", "/* c", "   d */",
      "class A {}"};
  // Each line's characters as UTF-32 values, from the UTF-8 above.
  const auto encode = [&](bool utf32, bool big, const char* lineEnd) {
    std::string out;
    auto unit = [&](std::uint32_t value) {
      const int bytes = utf32 ? 4 : 2;
      for (int k = 0; k < bytes; ++k) {
        const int shift = 8 * (big ? bytes - 1 - k : k);
        out += static_cast<char>((value >> shift) & 0xFF);
      }
    };
    auto put = [&](std::uint32_t c) {
      if (!utf32 && c >= 0x10000) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    };
    put(0xFEFF);
    for (const std::string& line : lines) {
      std::string text = line + lineEnd;
      for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
          c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        put(c);
        i += static_cast<std::size_t>(length);
      }
    }
    return out;
  };
  const struct {
    const char* name;
    std::string bytes;
  } kFiles[] = {
      {"u/le.cs", encode(false, false, "\r\n")},
      {"u/be.h", encode(false, true, "\n")},
      {"u/le32.c", encode(true, false, "\n")},
      {"u/be32.cpp", encode(true, true, "\r\n")},
  };
  for (const auto& f : kFiles) Write(f.name, f.bytes);
  const std::vector<const char*> kinds = {"comment", "code",    "empty",
                                          "comment", "comment", "code"};
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, std::vector<std::string>{"--exact"}}) {
    const std::string name = mode.empty() ? "default" : "exact";
    std::vector<std::string> args = {"u"};
    args.insert(args.end(), mode.begin(), mode.end());
    const Output report = Tallim("", args);
    EXPECT_NE(report.out.find(Summary("Global Summary", 24, 8, 4, 12, 0)),
              std::string::npos)
        << name << ":\n"
        << report.out;
    args.push_back("--explain");
    std::string expected;
    for (const char* file : {"u/be.h", "u/be32.cpp", "u/le.cs", "u/le32.c"}) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        char kind[16];
        std::snprintf(kind, sizeof kind, "%-13s", kinds[i]);
        expected += std::string(file) + ":" + std::to_string(i + 1) + ": " +
                    kind + " | " + lines[i] + "\n";
      }
    }
    EXPECT_EQ(Tallim("", args).out, expected) << name;
  }
}

// Generated files are known by their markers in any letter case, and
// --generated-marker adds a marker (and leaves such files out by itself).
TEST_F(EndToEndTest, GeneratedMarkersInAnyCaseAndGivenOnes) {
  Write("gen/a.c", "/* Generated by upb.  Do not edit. */\nint a;\n");
  Write("gen/b.c", "// made by FROB\nint b;\n");
  Write("gen/c.c", "int c;\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> skipped;  // with their reasons
  } kCases[] = {
      {"fixed markers", {"--skip-generated"}, {"gen/a.c:DO NOT EDIT"}},
      {"a given marker",
       {"--generated-marker=Made by Frob"},
       {"gen/a.c:DO NOT EDIT", "gen/b.c:Made by Frob"}},
      {"given as the next argument",
       {"--skip-generated", "/generated-marker", "made"},
       {"gen/a.c:DO NOT EDIT", "gen/b.c:made"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"gen", "--format=jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output run = Tallim("", args);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    std::vector<std::string> skipped;
    std::istringstream rows(run.out);
    for (std::string row; std::getline(rows, row);) {
      if (row.rfind("{\"type\":\"skipped\"", 0) == 0) skipped.push_back(row);
    }
    std::vector<std::string> expected;
    for (const std::string& s : c.skipped) {
      const std::size_t colon = s.find(':');
      expected.push_back("{\"type\":\"skipped\",\"path\":\"" +
                         s.substr(0, colon) + "\",\"reason\":\"generated (" +
                         s.substr(colon + 1) + ")\"}");
    }
    EXPECT_EQ(skipped, expected) << c.name << "\n" << run.out;
  }
  EXPECT_EQ(Tallim("", {"gen", "--generated-marker="}).err,
            "tallim: --generated-marker: the value is empty\n");
}

// Each file is counted once a run, by identity: whichever path reaches it
// later, a link to it (before or after it in the walk's order), a hard link,
// or the same name again in a list, gets one line and is not counted.
TEST_F(EndToEndTest, EachFileIsCountedOnce) {
  Write("once/a.c", "int a;\n");
  Write("once/sub/x.c", "// x\n");
  Link("once/0.c", "sub/x.c");
  Link("once/b.c", "a.c");
  ASSERT_EQ(link((root_ + "/once/a.c").c_str(),
                 (root_ + "/once/sub/hard.c").c_str()),
            0);
  Write("lists/once.txt", "once/a.c\nonce/sub/hard.c\nonce/a.c\nonce/sub/x.c\n");
  const std::string repeat = ": File already counted, not counted again\n\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // standard error merged in
    int files;
  } kCases[] = {
      {"links followed",
       {"once", "/s"},
       "Processing path: once\n\n..once/b.c" + repeat + "\n\n" +
           "Processing path: once/sub\n\nonce/sub/hard.c" + repeat +
           "once/sub/x.c" + repeat + "\n\n",
       2},
      {"no links followed",
       {"once", "/s", "--no-follow"},
       "Processing path: once\n\n.\n\nProcessing path: once/sub\n\n"
       "once/sub/hard.c" + repeat + ".\n\n",
       2},
      {"a list",
       {"--files-from=lists/once.txt"},
       "Processing path: .\n\n\n\nProcessing path: once\n\n.once/a.c" +
           repeat + "\n\nProcessing path: once/sub\n\nonce/sub/hard.c" +
           repeat + ".\n\n",
       2},
  };
  for (const auto& c : kCases) {
    const Output run = Tallim("", c.args, /*merged=*/true);
    const std::string head =
        c.args.size() > 1 && c.args[1] == "/s"
            ? std::string("> Process files in sub-directories\n")
            : std::string();
    EXPECT_EQ(run.out, std::string(kBanner) + head + "\n\n" + c.out +
                           Summary("Global Summary", 2, 1, 0, 1, 0) +
                           Closing(c.files))
        << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

}  // namespace
