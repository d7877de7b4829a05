// Writes the report of one made-up tree, in the format named by its
// argument (json, jsonl or csv), to standard output, for the checks in
// check_reports.py: a tree with a record of every kind, names that are not
// UTF-8, names that need quoting, an empty directory and a chain of 3,000
// nested directories.
#include <cstdio>
#include <string>
#include <vector>

#include "report/output.h"
#include "report/reporters.h"
#include "report_events.h"

namespace {

constexpr int kDeepLevels = 3000;

LineCounts Mixed(int seed) {
  return Counts(seed % 5 + seed % 3 + seed % 2 + seed % 7, seed % 5, seed % 3,
                seed % 2, seed % 7);
}

std::vector<FakeDirectory> SampleTree() {
  std::vector<FakeDirectory> tree;
  tree.push_back(
      {"tree",
       0,
       {
           {"main.c", Language::kC, Mixed(11), "", ""},
           {"lib.cpp", Language::kCpp, Mixed(12), "", ""},
           {"x.cxx", Language::kCpp, Mixed(13), "", ""},
           {"prog.cs", Language::kCSharp, Mixed(14), "", ""},
           {"a.h", Language::kCHeader, Mixed(15), "", ""},
           {"b.hpp", Language::kCppHeader, Mixed(16), "", ""},
           {"other.inl", Language::kOtherC, Mixed(17), "", ""},
           {"empty.c", Language::kC, {}, "", ""},
           {"gen.c", Language::kC, {}, "Generated file, not counted", ""},
           {"locked.c", Language::kC, {}, "", "Permission denied"},
           {"odd\xff\xfe.c", Language::kC, Mixed(18), "", ""},
           {"q\"uote,comma\r\nline.c", Language::kC, Mixed(19), "", ""},
           {"ctl\x1b[1m\x7f\t.h", Language::kCHeader, Mixed(20), "", ""},
       }});
  tree.push_back({"tree/empty", 1, {}});
  tree.push_back({"tree/na\xefve\xc3",
                  1,
                  {{"\xc0\xaf.c", Language::kC, Mixed(21), "", ""}}});
  tree.push_back({"tree/utf8-\xc3\xa9",
                  1,
                  {{"\xc3\xbc.cs", Language::kCSharp, Mixed(22), "", ""}}});
  std::string path = "tree/deep";
  for (int level = 1; level <= kDeepLevels; ++level) {
    FakeDirectory directory{path, level, {}};
    directory.files.push_back({"f.c", Language::kC, Mixed(level), "", ""});
    if (level == kDeepLevels) {
      directory.files.push_back(
          {"loop", Language::kC, {}, "", "Directory already counted, not entered"});
    }
    tree.push_back(directory);
    path += "/d";
  }
  tree.push_back({"tree/zlast", 1, {{"z.c", Language::kC, Mixed(23), "", ""}}});
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  ReportOptions options;
  if (argc != 2 || !ReportFormatFromName(argv[1], &options.format)) {
    std::fputs("usage: tallim_report_sample json|jsonl|csv\n", stderr);
    return 2;
  }
  options.startDirectory = "tree";
  options.paths = {"tree"};
  options.version = "1.00 (build 3.1)";
  options.subdirectories = true;
  Output out;
  OpenStandardOutput(false, false, &out);
  const std::vector<FakeDirectory> tree = SampleTree();
  {
    const auto reporter = MakeReporter(options, &out);
    // Every field of the passedOver record filled, for the schema.
    PassedOverNote note;
    note.extensions = {{"cc", 3}, {"hh", 1}};
    note.files = 4;
    note.option = "--ext=cc --header-ext=hh";
    note.subdirectoryExtension = "cc";
    note.subdirectoryOption = "/s --ext=cc";
    reporter->PassedOver(note);
    FeedTree(tree, *reporter);
  }
  FinishOutput(out);
  return 0;
}
