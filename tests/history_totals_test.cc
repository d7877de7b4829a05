// The history's arithmetic against checkouts: for a generated repository
// (history_repo.py: renames, deletions, merges, links, a submodule, files
// that go back to an earlier version), git log's raw output is read, each
// file version counted once, and every commit's totals, each language's
// too, must be what the walk counts over `git archive` of that commit,
// under several option sets. Git is run here by the test; the program's own
// --history runs it through its reader (e2e).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "history/history_run.h"
#include "history/history_totals.h"
#include "history/raw_log.h"
#include "platform/platform.h"
#include "report/reporter.h"
#include "report/totals.h"
#include "scratch_dir.h"
#include "select/ignore_patterns.h"
#include "select/ignore_rules.h"
#include "walk/source_walk.h"

using namespace std::string_literals;

namespace {

// Checks that adding up changes commit by commit gives the same counts as walking a full checkout
// of each commit. ShellGit feeds RunHistory from git commands, Recorder keeps the resulting
// commits, and the test then unpacks each one and walks it with the same settings, comparing
// totals and every language. One ShellGit serves all option sets, so its counters are cleared
// before each run. The raw log reader is also tested alone, on short outputs that are well formed
// or broken. Quote makes an argument safe for the shell by single-quoting it, with an inner quote
// written as '\''.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a shell command and returns its standard output. A command that cannot start or exits with
// a status other than 0 fails the test, but the bytes read so far are still returned. They are
// appended by length, so NUL bytes in git's -z output and in blobs are kept.
std::string Output(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Every blob of the repository, by id, from one cat-file.
std::map<std::string, std::string> AllBlobs(const std::string& repo) {
  // Each object comes as a line "<id> <type> <size>", then its bytes and a line feed. The order
  // does not matter, since the result is a map.
  const std::string batch =
      Output("git -C " + Quote(repo) +
             " cat-file --batch-all-objects --batch --unordered");
  std::map<std::string, std::string> blobs;
  std::size_t at = 0;
  while (at < batch.size()) {
    const std::size_t end = batch.find('\n', at);
    const std::string head = batch.substr(at, end - at);
    const std::size_t space = head.find(' ');
    const std::size_t space2 = head.find(' ', space + 1);
    const std::size_t size = std::stoul(head.substr(space2 + 1));
    // Commits, trees and tags are listed too; they are stepped over but not stored.
    if (head.compare(space + 1, 4, "blob") == 0) {
      blobs[head.substr(0, space)] = batch.substr(end + 1, size);
    }
    // Steps by the stated size and never searches for the end, because contents may hold line
    // feeds. With a 40-digit id, "<id> blob 3" ends 47 bytes in, so the next object starts 47 + 1
    // + 3 + 1 = 52 bytes on.
    at = end + 1 + size + 1;
  }
  return blobs;
}

// A walk's report that says nothing and takes no error: its totals are
// what the walk counted, and each language.
class SilentReporter : public Reporter {
 public:
  void DirectoryEntered(const DirectoryEvent&) override {}
  void FileCounted(const FileEvent&, const LineCounts&) override {}
  void FileSkipped(const FileEvent&, std::string_view) override {}
  void DirectoryFilesEnded(const DirectoryEvent&) override {}
  void DirectorySubtreeEnded(const DirectoryEvent&) override {}
  void Error(std::string_view path, std::string_view reason) override {
    // A file the walk could not read would otherwise only show as a difference in the numbers.
    ADD_FAILURE() << path << ": " << reason;
  }
  void RunEnded() override {}
  bool Failed() const override { return false; }
};

// Puts all six counts into one string, so that a single comparison covers them and a mismatch
// prints both sides whole.
std::string Show(const LineCounts& c) {
  return std::to_string(c.files) + " files " + std::to_string(c.lines) + " " +
         std::to_string(c.codeLines) + " " + std::to_string(c.commentLines) +
         " " + std::to_string(c.emptyCommentLines) + " " +
         std::to_string(c.emptyLines);
}

struct OptionSet {
  const char* name;
  // Either empty or ending in a slash, since it is appended directly to the checkout's path.
  const char* prefix;  // the start directory from the top
  const char* range;
  int options;
  int maxDepth;
  bool exact;
  bool skipGenerated;
  const char* exclude;  // "" for none
};

// Receives each commit from the raw log reader. The context must be a vector of LogCommit, and the
// commit is moved from, so the caller cannot rely on its contents afterwards.
void Collect(LogCommit& commit, void* context) {
  static_cast<std::vector<LogCommit>*>(context)->push_back(std::move(commit));
}

// Git as the test runs it, through the shell; each blob counted from a
// file as the walk counts one.
class ShellGit : public HistorySource {
 public:
  // Loads every blob at once, so counting needs no further git process. AllBlobs is given the
  // member and not the parameter, which has already been moved from.
  ShellGit(std::string repo, std::string scratch)
      : repo_(std::move(repo)), scratch_(std::move(scratch)),
        blobs_(AllBlobs(repo_)) {}

  // Collects the whole log first and then hands it on in pieces. A take that returns false stops
  // the feeding and fails the call. A failing git shows as a test failure from Output, not through
  // the return value.
  bool ReadLog(const std::vector<std::string>& arguments, TakeOutput take,
               void* context, std::string*) override {
    std::string command = "git -C " + Quote(repo_);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    const std::string log = Output(command);
    // In pieces of 7 bytes: fields and commits cut anywhere.
    for (std::size_t at = 0; at < log.size(); at += 7) {
      // The last piece may be shorter, as substr stops at the end. A 40-digit id always spans at
      // least six pieces, so the receiver has to keep partial fields between calls.
      if (!take(std::string_view(log).substr(at, 7), context)) return false;
    }
    return true;
  }

  // Gives the whole tree of a commit as if each entry had just been added. Entries are not
  // filtered by type, so a submodule's link is passed on with its own mode.
  bool ListTree(const std::string& commit, std::vector<RawChange>* files,
                std::string*) override {
    ++treesListed;
    const std::string tree =
        Output("git -C " + Quote(repo_) + " ls-tree -r -z " + commit);
    std::size_t at = 0;
    while (at < tree.size()) {
      const std::size_t end = tree.find('\0', at);
      const std::string entry = tree.substr(at, end - at);
      RawChange file;
      // The mode is octal, and the conversion stops at the space after it: "100644 blob ..." gives
      // 0100644.
      file.newMode = static_cast<unsigned>(std::stoul(entry, nullptr, 8));
      const std::size_t tab = entry.find('\t');
      // The id is the 40 characters just before the tab, which holds for SHA-1 ids only.
      file.newBlob = entry.substr(tab - 40, 40);
      // An id of all zeros is how git's raw diff writes a side that does not exist.
      file.oldBlob = std::string(40, '0');
      file.path = entry.substr(tab + 1);
      files->push_back(file);
      at = end + 1;
    }
    return true;
  }

  // Adds one result per blob, in the order given. Each blob's bytes go through a real file and
  // CountOpenFile, so differences from the walk come from the history's sums and not from another
  // way of counting.
  bool CountBlobs(const std::vector<BlobToCount>& blobs, const CountMode& mode,
                  std::vector<BlobCounts>* counts, std::string*) override {
    for (const BlobToCount& blob : blobs) {
      // Once per run.
      EXPECT_TRUE(counted.insert(blob.key).second) << "counted twice";
      // One file is reused, since "wb" empties it each time. Its name has no extension, so the
      // language has to come from the blob.
      const std::string file = scratch_ + "/blob";
      {
        // Closed at the end of this block so that buffered bytes are written before the file is
        // opened again for counting.
        std::FILE* out = std::fopen(file.c_str(), "wb");
        // An id that is not among the repository's blobs makes at() throw, which fails the test.
        const std::string& bytes = blobs_.at(blob.id);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
      }
      platform::FileHandle handle = 0;
      std::uint64_t size = 0;
      EXPECT_EQ(platform::OpenRegularFile(file.c_str(), &handle, &size), 0);
      BlobCounts one;
      const ReadOutcome outcome = CountOpenFile(
          handle, size, {file, blob.language}, mode, one.counts);
      // A skipped file is a valid result and is passed on as such; only a failed read is an error.
      one.skipped = outcome.kind == ReadOutcome::kSkipped;
      EXPECT_NE(outcome.kind, ReadOutcome::kFailed) << outcome.reason;
      counts->push_back(one);
    }
    return true;
  }

  // Both counters are for the test to read and reset: this one shows how often a whole tree was
  // needed, the set below which keys have been counted.
  int treesListed = 0;
  std::set<std::string> counted;

 private:
  // Must stay declared before blobs_: members are initialised in this order, and blobs_ is read
  // from the repository named here.
  std::string repo_;
  std::string scratch_;
  std::map<std::string, std::string> blobs_;
};

class Recorder : public HistoryReporter {
 public:
  void CommitCounted(const CommitCounts& commit) override {
    commits.push_back(commit);
  }
  void RunEnded() override {}
  bool Failed() const override { return false; }
  std::vector<CommitCounts> commits;
};

class HistoryTotalsTest : public ScratchDirTest {};

TEST_F(HistoryTotalsTest, EveryCommitCountsAsItsCheckout) {
  const std::string repo = (dir_ / "repo").string();
  ASSERT_EQ(std::system((Quote(TALLIM_PYTHON) + " " +
                         Quote(TALLIM_HISTORY_REPO) + " " + Quote(repo) +
                         " 120")
                            .c_str()),
            0);
  ShellGit git(repo, dir_.string());
  // The expected commits, oldest first and along first parents only. Each line is 40 digits and a
  // line feed, hence the step of 41.
  const std::vector<std::string> ids = [&] {
    std::vector<std::string> list;
    const std::string text = Output("git -C " + Quote(repo) +
                                    " rev-list --first-parent --reverse HEAD");
    for (std::size_t at = 0; at + 40 <= text.size(); at += 41) {
      list.push_back(text.substr(at, 40));
    }
    return list;
  }();
  ASSERT_EQ(ids.size(), 120u);

  const OptionSet sets[] = {
      {"top, /s", "", "HEAD", OPT_SUBDIR, -1, false, false, ""},
      {"top alone", "", "HEAD", 0, -1, false, false, ""},
      {"src, /s /noheader, depth 1, exclude vendor/", "src/", "HEAD",
       OPT_SUBDIR | OPT_NOHEADER, 1, false, false, "vendor/"},
      {"/s --exact --skip-generated, the last 50", "", "HEAD~50..HEAD",
       OPT_SUBDIR, -1, true, true, ""},
      {"an empty range", "", "HEAD..HEAD", OPT_SUBDIR, -1, false, false, ""},
  };
  for (const OptionSet& set : sets) {
    TreeSelection selection;
    selection.prefix = set.prefix;
    selection.settings.options = set.options;
    selection.settings.maxDepth = set.maxDepth;
    selection.settings.extensions = {"inl"};
    selection.settings.count.exact = set.exact;
    selection.settings.count.skipGenerated = set.skipGenerated;
    // Links are blobs in a revision: the checkout's walk must not follow
    // them either.
    selection.settings.followLinks = false;
    selection.settings.workers = 0;
    if (*set.exclude != '\0') {
      selection::PatternList patterns;
      // The patterns are added, then indexed, and only then moved into the rules, after which the
      // list is not used again.
      selection::AddPattern(&patterns, set.exclude, "--exclude", 0);
      selection::IndexPatterns(&patterns);
      selection.settings.rules =
          selection::MakeStartRules(std::move(patterns), false, {});
    }
    Recorder recorder;
    Progress progress;
    HistoryStats stats;
    std::string error;
    // Without this reset, a blob counted under an earlier option set would be reported as counted
    // twice, and the number of trees would add up over the sets.
    git.treesListed = 0;
    git.counted.clear();
    ASSERT_TRUE(RunHistory(git, selection, set.range, true, recorder,
                           progress, &stats, &error))
        << set.name << ": " << error;
    // Each of these ranges ends at HEAD, so its commits are the last ones of ids: 50 commits of
    // 120 start at index 70. The empty range gives 120, but the loop below then does not run.
    const std::size_t first =
        std::string(set.range) == "HEAD" ? 0 : ids.size() - recorder.commits.size();
    EXPECT_EQ(recorder.commits.size(),
              std::string(set.range) == "HEAD"
                  ? ids.size()
                  : std::string(set.range) == "HEAD..HEAD" ? 0u : 50u)
        << set.name;
    // Only a range whose first commit has a parent needs a whole tree.
    EXPECT_EQ(git.treesListed, first == 0 || recorder.commits.empty() ? 0 : 1)
        << set.name;
    for (std::size_t n = 0; n < recorder.commits.size(); ++n) {
      const CommitCounts& commit = recorder.commits[n];
      // Stops here on a wrong id, as the counts of a different commit would say nothing. It also
      // ensures that commits from merged branches are not reported on their own.
      ASSERT_EQ(commit.id, ids[first + n]) << set.name << ", commit " << n;
      const std::string checkout = (dir_ / "checkout").string();
      // The directory is made anew for every commit, because files left from the previous one
      // would be counted as well.
      ASSERT_EQ(std::system(("rm -rf " + Quote(checkout) + " && mkdir " +
                             Quote(checkout) + " && git -C " + Quote(repo) +
                             " archive " + commit.id + " | tar -x -C " +
                             Quote(checkout))
                                .c_str()),
                0);
      const std::string start = checkout + "/" + set.prefix;
      // Set by the function below, which has to run while the reporter is being made: the
      // comparison reads through this pointer even when no walk takes place.
      const Totals* walked = nullptr;
      const std::unique_ptr<Reporter> reporter =
          MakeTotallingReporter([&walked](const Totals& totals) {
            walked = &totals;
            return std::make_unique<SilentReporter>();
          });
      // A commit may have no start directory, such as src/. Nothing is walked then, and the
      // history must show zero counts too.
      if (platform::IsDirectory(start.c_str())) {
        ProcessPath(start, start, selection.settings, *reporter);
      }
      EXPECT_EQ(Show(commit.totals), Show(walked->run))
          << set.name << ", commit " << n << " " << commit.id;
      // The languages are compared one by one, since a file counted under the wrong one would
      // leave the totals unchanged.
      for (std::size_t l = 0; l < kLanguageCount; ++l) {
        EXPECT_EQ(Show(commit.languages[l]), Show(walked->languages[l]))
            << set.name << ", commit " << n << ", language " << l;
      }
    }
  }
}

struct RawCase {
  const char* name;
  std::string output;
  const char* error;  // "" when the output is read
};

// The literals need their s suffix: they hold NUL bytes, at which a plain C string would end.
TEST(RawLogTest, OutputThatIsNotGitsIsAnError) {
  const std::string id(40, 'a');
  const std::string zeros(40, '0');
  // A good output is a NUL, "commit <id> <time> ", a NUL, a line feed, the raw line, a NUL, the
  // path and a NUL. The second case shows that only the line feed before a raw line is a
  // separator; one at the start of a path belongs to the path.
  const RawCase cases[] = {
      {"a commit and a file", "\0commit "s + id + " 5 \0\n:000000 100644 "s +
                                  zeros + " " + id + " A\0x.c\0"s,
       ""},
      {"a path that begins with a line feed",
       "\0commit "s + id + " 5 \0\n:000000 100644 "s + zeros + " " + id +
           " A\0\nx.c\0"s,
       ""},
      {"a rename", "\0commit "s + id + " 5 \0\n:100644 100644 "s + id + " " +
                       id + " R100\0a.c\0b.c\0"s,
       "a rename in the raw diff"},
      {"a raw line cut short", "\0commit "s + id + " 5 \0\n:000000 100644 "s +
                                   zeros + " A\0x.c\0"s,
       "a raw diff line that is not git's"},
      {"no path at the end",
       "\0commit "s + id + " 5 \0\n:000000 100644 "s + zeros + " " + id + " A\0"s,
       "a raw diff line without its path"},
      {"a date that is no number", "\0commit "s + id + " 5x \0"s,
       "a commit date that is no number"},
      {"something else", "warning: x\0"s,
       "output that is not a commit or a raw diff line"},
  };
  for (const RawCase& c : cases) {
    std::vector<LogCommit> commits;
    RawLogReader reader;
    // EndRawLog tells the reader that no more is coming. Until then a raw line without its path
    // could still be followed by one in the next piece, so it is not yet an error.
    const bool read = ReadRawLog(reader, c.output, Collect, &commits) &&
                      EndRawLog(reader, Collect, &commits);
    EXPECT_EQ(read, *c.error == '\0') << c.name;
    EXPECT_EQ(reader.error, c.error) << c.name;
    // The cases that can be read all describe the same commit, with time 5 and one added file of
    // mode 100644, so one set of checks fits them.
    if (read) {
      ASSERT_EQ(commits.size(), 1u) << c.name;
      ASSERT_EQ(commits[0].changes.size(), 1u) << c.name;
      EXPECT_EQ(commits[0].changes[0].newMode, 0100644u) << c.name;
      EXPECT_EQ(commits[0].time, 5) << c.name;
    }
  }
}

}  // namespace
