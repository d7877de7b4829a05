// Rules down the walk: which list decides, where each is anchored, and
// finding the repository, git's config and the files that feed the lists;
// then the generated-file rules.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_system.h"
#include "select/generated_files.h"
#include "select/git_repository.h"
#include "select/ignore_rules.h"

namespace {

using selection::DirectoryRules;
using selection::OuterList;

struct DecideCase {
  const char* path;
  bool isDirectory;
  bool excluded;
  const char* source;  // the list that decided, "" for none
};

// One of each list, each with patterns that the lists above or below it
// contradict.
const DecideCase kDecideCases[] = {
    {"cmdline.c", false, true, "--exclude"},
    {"cmd-keep.c", false, false, "--exclude"},
    {"anchored.c", false, true, "--exclude"},
    {"sub/anchored.c", false, false, ""},
    {"above-anchored.c", false, true, "../.gitignore"},
    {"sub/above-anchored.c", false, false, ""},
    {"x.tmp", false, true, "../.gitignore"},
    {"keep.tmp", false, true, "../.gitignore"},
    {"from-start.tmp", false, false, ".gitignore"},
    {"info.c", false, true, "info/exclude"},
    {"global.c", false, true, "global"},
    {"sub/global.c", false, false, "sub/.gitignore"},
    {"sub/deep.c", false, true, "sub/.gitignore"},
    {"deep.c", false, false, ""},
    {"sub-only", true, true, ".gitignore"},
    {"sub-only", false, false, ""},
    {".git", true, true, ""},
    {"sub/x/.git", false, true, ""},
};

std::shared_ptr<const DirectoryRules> PrecedenceRules(bool gitignore) {
  selection::PatternList commandLine;
  selection::AddPattern(&commandLine, "!cmd-keep.c", "--exclude", 1);
  selection::AddPattern(&commandLine, "/anchored.c", "--exclude", 2);
  selection::AddPattern(&commandLine, "cmdline.c", "--exclude", 3);
  selection::IndexPatterns(&commandLine);
  const std::vector<OuterList> outer = {
      {"/s/above-anchored.c\n*.tmp\n", "../.gitignore", "s"},
      {"info.c\n!keep.tmp\n", "info/exclude", "s"},
      {"global.c\n!info.c\n", "global", "s"},
  };
  auto rules = selection::MakeStartRules(commandLine, gitignore, outer);
  rules = selection::MakeChildRules(
      rules, "", "sub-only/\n!from-start.tmp\ncmd-keep.c\n", ".gitignore");
  return selection::MakeChildRules(rules, "sub", "!global.c\n/deep.c\n",
                                   "sub/.gitignore");
}

TEST(DirectoryRulesTest, TheRightListDecides) {
  const auto rules = PrecedenceRules(true);
  for (const DecideCase& c : kDecideCases) {
    const selection::Decision decision =
        selection::Decide(*rules, c.path, c.isDirectory);
    EXPECT_EQ(decision.excluded, c.excluded) << c.path;
    EXPECT_EQ(std::string(decision.source), c.source) << c.path;
  }
}

TEST(DirectoryRulesTest, DotGitIsOnlyLeftOutUnderGitignore) {
  const auto rules = PrecedenceRules(false);
  EXPECT_FALSE(selection::IsExcluded(*rules, ".git", true));
  EXPECT_TRUE(selection::IsExcluded(*rules, "cmdline.c", false));
}

TEST(DirectoryRulesTest, ADirectoryWithoutPatternsSharesItsParents) {
  const auto start = selection::MakeStartRules({}, true, {});
  EXPECT_EQ(selection::MakeChildRules(start, "a", "", "a/.gitignore"), start);
  EXPECT_EQ(selection::MakeChildRules(start, "a", "# only\n\n", "x"), start);
  EXPECT_NE(selection::MakeChildRules(start, "a", "x\n", "x"), start);
}

// A tree in memory for the repository and config lookups.
struct FakeTree {
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
};

// The tree as a fake system holds it, each path a name of its own: what
// is tested here is how the paths are taken apart and joined.
struct FakeAccess {
  explicit FakeAccess(const FakeTree& tree) {
    system.KeepPathsWhole();
    for (const auto& file : tree.files) system.AddFile(file.first, file.second);
    for (const std::string& directory : tree.directories) {
      system.AddDirectory(directory);
    }
    access.system = &system;
  }
  testing_fake::FakeSystem system;
  selection::FileAccess access;
};

struct RepositoryCase {
  const char* name;
  FakeTree tree;
  const char* start;
  bool found;
  const char* top;
  const char* gitDir;
  const char* commonDir;
  const char* startFromTop;
  bool backslashSeparates;  // Windows paths
  bool codePage932 = false;  // names in Windows' Japanese code page
};

// The bytes that open a two-byte character in code page 932.
const std::array<bool, 256> kLeadBytes932 = [] {
  std::array<bool, 256> leads{};
  for (int b = 0x81; b <= 0x9F; ++b) leads[b] = true;
  for (int b = 0xE0; b <= 0xFC; ++b) leads[b] = true;
  return leads;
}();

const RepositoryCase kRepositoryCases[] = {
    {"a .git directory two levels up",
     {{{"/r/.git/HEAD", "ref: refs/heads/main\n"}}, {"/r/.git", "/r/.git/objects", "/r/.git/refs", "/r/a/b"}},
     "/r/a/b",
     true,
     "/r",
     "/r/.git",
     "/r/.git",
     "a/b",
     false},
    {"the start directory is the top",
     {{{"/r/.git/HEAD", "ref: refs/heads/main\n"}},
      {"/r/.git", "/r/.git/objects", "/r/.git/refs"}},
     "/r",
     true,
     "/r",
     "/r/.git",
     "/r/.git",
     "",
     false},
    {"a .git directory without HEAD is passed over",
     {{{"/r/.git/HEAD", "ref: refs/heads/main\n"}}, {"/r/.git", "/r/.git/objects", "/r/.git/refs", "/r/a/.git"}},
     "/r/a",
     true,
     "/r",
     "/r/.git",
     "/r/.git",
     "a",
     false},
    {"a .git with a garbage HEAD, as git's tests make, is passed over",
     {{{"/r/.git/HEAD", "ref: refs/heads/main\n"},
       {"/r/a/.git/HEAD", "garbage\n"}},
      {"/r/.git", "/r/.git/objects", "/r/.git/refs", "/r/a/.git",
       "/r/a/.git/objects", "/r/a/.git/refs"}},
     "/r/a",
     true,
     "/r",
     "/r/.git",
     "/r/.git",
     "a",
     false},
    {"a .git without objects is passed over",
     {{{"/r/.git/HEAD", "ref: refs/heads/main\n"},
       {"/r/a/.git/HEAD", "ref: refs/heads/main\n"}},
      {"/r/.git", "/r/.git/objects", "/r/.git/refs", "/r/a/.git",
       "/r/a/.git/refs"}},
     "/r/a",
     true,
     "/r",
     "/r/.git",
     "/r/.git",
     "a",
     false},
    {"a HEAD naming no ref under refs/ is none",
     {{{"/r/.git/HEAD", "ref: heads/main\n"}},
      {"/r/.git", "/r/.git/objects", "/r/.git/refs"}},
     "/r",
     false,
     "",
     "",
     "",
     "",
     false},
    {"a worktree's gitdir file and commondir",
     {{{"/w/.git", "gitdir: /r/.git/worktrees/w\n"},
       {"/r/.git/worktrees/w/commondir", "../..\n"},
       {"/r/.git/worktrees/w/HEAD", "0123456789abcdef0123456789abcdef01234567\n"}},
      {"/r/.git/worktrees/w", "/r/.git/worktrees/w/../../objects",
       "/r/.git/worktrees/w/../../refs"}},
     "/w/x",
     true,
     "/w",
     "/r/.git/worktrees/w",
     "/r/.git/worktrees/w/../..",
     "x",
     false},
    {"a submodule's relative gitdir",
     {{{"/p/m/.git", "gitdir: ../.git/modules/m\r\n"},
       {"/p/m/../.git/modules/m/HEAD", "ref:\trefs/heads/main\n"}},
      {"/p/m/../.git/modules/m", "/p/m/../.git/modules/m/objects",
       "/p/m/../.git/modules/m/refs"}},
     "/p/m",
     true,
     "/p/m",
     "/p/m/../.git/modules/m",
     "/p/m/../.git/modules/m",
     "",
     false},
    {"a .git file that names nothing",
     {{{"/p/.git", "gitdir: /gone\n"}}, {}},
     "/p",
     false,
     "",
     "",
     "",
     "",
     false},
    {"no repository", {{}, {}}, "/a/b", false, "", "", "", "", false},
    {"a drive's root keeps its backslash",
     {{{"C:\\.git\\HEAD", "ref: refs/heads/main\n"}},
      {"C:\\.git", "C:\\.git\\objects", "C:\\.git\\refs"}},
     "C:\\src\\app",
     true,
     "C:\\",
     "C:\\.git",
     "C:\\.git",
     "src/app",
     true},
    // 表 is 95 5C under 932: its second byte is no separator.
    {"a folder whose name ends in the byte of a backslash",
     {{{"C:\\" "\x95" "\\" "\\.git\\HEAD", "ref: refs/heads/main\n"}},
      {"C:\\" "\x95" "\\" "\\.git", "C:\\" "\x95" "\\" "\\.git\\objects",
       "C:\\" "\x95" "\\" "\\.git\\refs"}},
     "C:\\" "\x95" "\\" "\\src",
     true,
     "C:\\" "\x95" "\\",
     "C:\\" "\x95" "\\" "\\.git",
     "C:\\" "\x95" "\\" "\\.git",
     "src",
     true,
     true},
};

TEST(FindRepositoryTest, WalksUpToTheTop) {
  for (const RepositoryCase& c : kRepositoryCases) {
    FakeAccess fake(c.tree);
    fake.access.backslashSeparates = c.backslashSeparates;
    if (c.codePage932) fake.access.leadBytes = &kLeadBytes932;
    const selection::Repository repository =
        selection::FindRepository(c.start, fake.access);
    EXPECT_EQ(repository.found, c.found) << c.name;
    EXPECT_EQ(repository.top, c.top) << c.name;
    EXPECT_EQ(repository.gitDir, c.gitDir) << c.name;
    EXPECT_EQ(repository.commonDir, c.commonDir) << c.name;
    EXPECT_EQ(repository.startFromTop, c.startFromTop) << c.name;
  }
}

struct ConfigCase {
  const char* text;
  bool found;
  const char* value;
  bool ignoreCase = false;
};

const ConfigCase kConfigCases[] = {
    {"[core]\n\texcludesFile = ~/x\n", true, "~/x"},
    {"[Core]\nEXCLUDESFILE=a b  # note\n", true, "a b"},
    {"[core \"sub\"]\nexcludesfile = no\n", false, ""},
    {"[core.sub]\nexcludesfile = no\n", false, ""},
    {"[core]\nexcludesfile = \"q  #x\"\n", true, "q  #x"},
    {"[core]\nexcludesfile = a\\\nb\n", true, "ab"},
    {"[core]\nexcludesfile = a\\tb\\\\c\\\"\n", true, "a\tb\\c\""},
    {"[core]\nexcludesfile = first\nexcludesfile = second\n", true, "second"},
    {"[other]\nexcludesfile = x\n", false, ""},
    {"[core] excludesfile = same-line\n", true, "same-line"},
    {"[core]\nexcludesfile\n", false, ""},
    {"[core]\n\texcludesfile = a;b\n", true, "a"},
    {"; [core]\n# excludesfile = x\n[user]\nname = x\n", false, ""},
    {"[core]\r\nexcludesfile = crlf\r\n", true, "crlf"},
    {"[core]\nexcludesfile =\n", true, ""},
    {"[core]\n\tignorecase = true\n", false, "", true},
    {"[core]\n\tignoreCase\n", false, "", true},
    {"[core]\nignorecase = yes\nignorecase = off\n", false, "", false},
    {"[core]\nignorecase = 1\n", false, "", true},
    {"[core \"x\"]\nignorecase = true\n", false, "", false},
};

TEST(GitConfigTest, FindsExcludesFileAndIgnoreCase) {
  for (const ConfigCase& c : kConfigCases) {
    selection::GitSettings settings;
    selection::ScanGitConfig(c.text, &settings, [](const std::string&) {});
    EXPECT_EQ(settings.hasExcludesFile, c.found) << c.text;
    EXPECT_EQ(settings.excludesFile, c.value) << c.text;
    EXPECT_EQ(settings.ignoreCase, c.ignoreCase) << c.text;
  }
}

struct GlobalCase {
  const char* name;
  std::map<std::string, std::string> files;
  const char* xdgConfigHome;
  bool noSystem;
  const char* expected;
};

const GlobalCase kGlobalCases[] = {
    {"nothing set: the XDG default", {}, "", false, "/h/.config/git/ignore"},
    {"XDG_CONFIG_HOME moves the default", {}, "/x", false, "/x/git/ignore"},
    {"the system file",
     {{"/etc/gitconfig", "[core]excludesfile=/s\n"}},
     "",
     false,
     "/s"},
    {"the system file left out",
     {{"/etc/gitconfig", "[core]excludesfile=/s\n"}},
     "",
     true,
     "/h/.config/git/ignore"},
    {"~/.gitconfig over the XDG config",
     {{"/h/.config/git/config", "[core]excludesfile=/xdg\n"},
      {"/h/.gitconfig", "[core]excludesfile=/home\n"}},
     "",
     false,
     "/home"},
    {"the repository's config over the user's",
     {{"/h/.gitconfig", "[core]excludesfile=/home\n"},
      {"/r/.git/config", "[core]excludesfile=~/mine\n"}},
     "",
     false,
     "/h/mine"},
    {"a relative path is from the top",
     {{"/r/.git/config", "[core]excludesfile=rel/ign\n"}},
     "",
     false,
     "/r/rel/ign"},
    {"an empty value turns it off",
     {{"/h/.gitconfig", "[core]excludesfile=\n"}},
     "",
     false,
     ""},
    {"an include is read in place",
     {{"/h/.gitconfig", "[core]excludesfile=/before\n[include]path=more\n"},
      {"/h/more", "[core]excludesfile=/included\n"}},
     "",
     false,
     "/included"},    {"an includeIf whose gitdir is the repository's",
     {{"/h/.gitconfig", "[includeIf \"gitdir:/r/\"]\npath=more\n"},
      {"/h/more", "[core]excludesfile=/cond\n"}},
     "",
     false,
     "/cond"},
    {"an includeIf for another gitdir is not read",
     {{"/h/.gitconfig", "[includeIf \"gitdir:/other/\"]\npath=more\n"},
      {"/h/more", "[core]excludesfile=/cond\n"}},
     "",
     false,
     "/h/.config/git/ignore"},
    {"a relative gitdir glob matches at any depth",
     {{"/h/.gitconfig", "[includeIf \"gitdir:r/.git\"]\npath=more\n"},
      {"/h/more", "[core]excludesfile=/cond\n"}},
     "",
     false,
     "/cond"},
    {"gitdir/i ignores case",
     {{"/h/.gitconfig", "[IncludeIf \"gitdir/i:/R/\"]\npath=more\n"},
      {"/h/more", "[core]excludesfile=/cond\n"}},
     "",
     false,
     "/cond"},
    {"gitdir keeps case",
     {{"/h/.gitconfig", "[includeIf \"gitdir:/R/\"]\npath=more\n"},
      {"/h/more", "[core]excludesfile=/cond\n"}},
     "",
     false,
     "/h/.config/git/ignore"},
    {"a glob in the gitdir",
     {{"/h/.gitconfig", "[includeIf \"gitdir:/[a-s]/*\"]\npath=more\n"},
      {"/h/more", "[core]excludesfile=/cond\n"}},
     "",
     false,
     "/cond"},
    {"other conditions do not hold",
     {{"/h/.gitconfig", "[includeIf \"onbranch:main\"]\npath=more\n"},
      {"/h/more", "[core]excludesfile=/cond\n"}},
     "",
     false,
     "/h/.config/git/ignore"},
};

TEST(GitConfigTest, GlobalExcludesFileAsGitChoosesIt) {
  for (const GlobalCase& c : kGlobalCases) {
    FakeTree tree{c.files, {}};
    selection::Repository repository;
    repository.found = true;
    repository.top = "/r";
    repository.gitDir = repository.commonDir = "/r/.git";
    selection::GitEnvironment environment;
    environment.home = "/h";
    environment.xdgConfigHome = c.xdgConfigHome;
    environment.noSystem = c.noSystem;
    const FakeAccess fake(tree);
    EXPECT_EQ(
        selection::GlobalExcludesFile(repository, environment, fake.access),
        c.expected)
        << c.name;
  }
}

TEST(GitConfigTest, OuterListsComeDeepestFirst) {
  FakeTree tree{{{"/r/.gitignore", "top\n"},
                 {"/r/a/b/.gitignore", "ab\n"},
                 {"/r/a/b/c/.gitignore", "start's own: read by the walk\n"},
                 {"/r/.git/info/exclude", "info\n"},
                 {"/h/.config/git/ignore", "global\n"}},
                {}};
  selection::Repository repository;
  repository.found = true;
  repository.top = "/r";
  repository.gitDir = repository.commonDir = "/r/.git";
  repository.startFromTop = "a/b/c";
  selection::GitEnvironment environment;
  environment.home = "/h";
  environment.noSystem = true;
  std::vector<selection::ListError> errors;
  const FakeAccess fake(tree);
  const std::vector<OuterList> lists = selection::ReadOuterLists(
      repository, environment, fake.access, &errors);
  const std::vector<std::vector<std::string>> expected = {
      {"/r/a/b/.gitignore", "c", "ab\n"},
      {"/r/.gitignore", "a/b/c", "top\n"},
      {"/r/.git/info/exclude", "a/b/c", "info\n"},
      {"/h/.config/git/ignore", "a/b/c", "global\n"},
  };
  ASSERT_EQ(lists.size(), expected.size());
  for (std::size_t k = 0; k < lists.size(); ++k) {
    EXPECT_EQ(lists[k].sourceName, expected[k][0]) << k;
    EXPECT_EQ(lists[k].startFromBase, expected[k][1]) << expected[k][0];
    std::string patterns;
    for (const selection::Pattern& pattern : lists[k].patterns.patterns) {
      patterns += pattern.text + "\n";
    }
    EXPECT_EQ(patterns, expected[k][2]) << expected[k][0];
  }
  EXPECT_TRUE(errors.empty());
}

TEST(GitConfigTest, AnUnreadableListIsReportedAndTheRestRead) {
  FakeTree tree{{{"/r/.git/info/exclude", "info\n"}, {"/r/.gitignore", "x\n"}},
                {}};
  FakeAccess fake(tree);
  fake.system.FailReadAt("/r/.gitignore", 0, platform::ErrorKind::kNoAccess);
  const selection::FileAccess& access = fake.access;
  selection::Repository repository;
  repository.found = true;
  repository.top = "/r";
  repository.gitDir = repository.commonDir = "/r/.git";
  repository.startFromTop = "a";
  selection::GitEnvironment environment;
  environment.noSystem = true;
  std::vector<selection::ListError> errors;
  const std::vector<OuterList> lists =
      selection::ReadOuterLists(repository, environment, access, &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, "/r/.gitignore");
  EXPECT_EQ(errors[0].reason,
            platform::ErrorText(platform::ErrorOfKind(platform::ErrorKind::kNoAccess)));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].sourceName, "/r/.git/info/exclude");
}

struct StartExcludedCase {
  const char* name;
  std::vector<OuterList> outer;
  bool excluded;
};

TEST(DirectoryRulesTest, TheStartDirectoryMayLieInAnExcludedOne) {
  const StartExcludedCase kCases[] = {
      {"the start directory itself", {{"b/\n", "top", "a/b"}}, true},
      {"a directory above it", {{"/a/\n", "top", "a/b"}}, true},
      {"the parent's .gitignore", {{"b\n", "a/.gitignore", "b"}}, true},
      {"re-included by a deeper list",
       {{"!b/\n", "a/.gitignore", "b"}, {"b/\n", "top", "a/b"}},
       false},
      {"anchored elsewhere", {{"/b/\n", "top", "a/b"}}, false},
      {"a file pattern", {{"b\n!b/\n", "top", "a/b"}}, false},
      {"the start is the top", {{"*\n", "top", ""}}, false},
  };
  for (const StartExcludedCase& c : kCases) {
    const auto rules = selection::MakeStartRules({}, true, c.outer);
    EXPECT_EQ(selection::IsStartExcluded(*rules), c.excluded) << c.name;
  }
}

struct GeneratedNameCase {
  const char* name;
  const char* ending;  // null: not generated
};

const GeneratedNameCase kGeneratedNames[] = {
    {"Form1.Designer.cs", ".designer.cs"},
    {"form1.designer.CS", ".designer.cs"},
    {"App.g.cs", ".g.cs"},
    {"App.g.i.cs", ".g.i.cs"},
    {"Api.generated.cs", ".generated.cs"},
    {"msg.pb.h", ".pb.h"},
    {"msg.pb.cc", ".pb.cc"},
    {"msg.pb-c.c", ".pb-c.c"},
    {".g.cs", nullptr},
    {"Designer.cs", nullptr},
    {"big.cs", nullptr},
    {"msg.pb.hpp", nullptr},
    {"pb.h", nullptr},
};

TEST(GeneratedFilesTest, ByName) {
  for (const GeneratedNameCase& c : kGeneratedNames) {
    const char* ending = selection::GeneratedNameEnding(c.name);
    EXPECT_EQ(ending == nullptr ? std::string("(none)") : std::string(ending),
              c.ending == nullptr ? std::string("(none)") : c.ending)
        << c.name;
  }
}

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "int x" + std::to_string(i) + ";\n";
  return text;
}

struct MarkerCase {
  const char* name;
  std::string head;
  const char* marker;  // null: none found
};

TEST(GeneratedFilesTest, ByMarkerNearTheTop) {
  const MarkerCase kMarkers[] = {
      {"C#", "// <auto-generated>\n//   by a tool\n", "<auto-generated"},
      {"old C#", "// <autogenerated />\n", "<autogenerated"},
      {"protoc, which also says DO NOT EDIT",
       "// Generated by the protocol buffer compiler.  DO NOT EDIT!",
       "DO NOT EDIT"},
      {"protoc alone", "// Generated by the protocol buffer compiler.\n",
       "Generated by the protocol buffer compiler"},
      {"@generated below a licence", Lines(12) + "// @generated\n",
       "@generated"},
      {"bison", "/* A Bison parser, made by GNU Bison 3.8.2.  */\n",
       "A Bison parser, made by GNU Bison"},
      {"moc", "/****\n** Meta object code from reading C++ file 'w.h'\n",
       "Meta object code from reading C++ file"},
      {"on the last line looked at",
       Lines(static_cast<int>(selection::kMarkerLines) - 1) + "// @generated\n",
       "@generated"},
      {"one line too far",
       Lines(static_cast<int>(selection::kMarkerLines)) + "// @generated\n",
       nullptr},
      {"past the bytes looked at",
       "//" + std::string(selection::kMarkerBytes, ' ') + "@generated\n",
       nullptr},
      {"a word in passing", "// regenerated by hand, edit with care\n",
       nullptr},
      {"upb's, in other letter case",
       "/* This file was generated by upb_generator.  Do not edit -- your "
       "changes will be discarded */\n",
       "DO NOT EDIT"},
      {"in capitals", "// @GENERATED by frob\n", "@generated"},
      {"nothing", "", nullptr},
  };
  for (const MarkerCase& c : kMarkers) {
    const char* marker = selection::GeneratedMarker(c.head);
    EXPECT_EQ(marker == nullptr ? std::string("(none)") : std::string(marker),
              c.marker == nullptr ? std::string("(none)") : c.marker)
        << c.name;
  }
}

// Markers given with --generated-marker: in any letter case too, after the
// fixed ones, and named as given.
TEST(GeneratedFilesTest, ByMarkersGivenBesideTheFixedOnes) {
  const std::vector<std::string> more = {"Made by Frob", "x"};
  const MarkerCase kMarkers[] = {
      {"given, other case", "// MADE BY FROB 2.1\n", "Made by Frob"},
      {"the second given", "int x;\n", "x"},
      {"a fixed one first", "// made by frob, @generated\n", "@generated"},
      {"none", "int y;\n", nullptr},
  };
  for (const MarkerCase& c : kMarkers) {
    const char* marker = selection::GeneratedMarker(c.head, &more);
    EXPECT_EQ(marker == nullptr ? std::string("(none)") : std::string(marker),
              c.marker == nullptr ? std::string("(none)") : c.marker)
        << c.name;
  }
}

}  // namespace
