#include "git/diff.h"

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <cstdint>
#include <utility>
#include <vector>

#include "git/git_process.h"
#include "git/revision.h"
#include "platform/platform.h"
#include "walk/file_reader.h"

namespace git {

bool ReadDiffRange(const std::string& value, std::string* from,
                   std::string* to, bool* mergeBase, std::string* error) {
  *mergeBase = false;
  std::size_t dots = value.find("...");
  std::size_t width = 3;
  if (dots != std::string::npos) {
    *mergeBase = true;
  } else {
    dots = value.find("..");
    width = 2;
  }
  if (dots == std::string::npos) {
    *from = value;
    to->clear();
  } else {
    *from = value.substr(0, dots);
    *to = value.substr(dots + width);
    if (from->empty() || to->empty()) {
      *error = "'" + value + "' wants a revision on each side of '" +
               value.substr(dots, width) + "'";
      return false;
    }
  }
  for (const std::string* side : {from, to}) {
    if (LooksLikeOption(*side)) {
      *error = "'" + *side + "' starts with '-', which no revision does";
      return false;
    }
  }
  return true;
}

namespace {

// One line of `git diff --raw -z`, with the hunks of its patch.
struct RawChange {
  std::string modeA, modeB, idA, idB;
  char status = 'M';
  std::string pathA, pathB;
  // Each side's language, when its name makes it a source.
  Language languageA = Language::kC;
  Language languageB = Language::kC;
  // The hunks' line ranges: start and count, in A and in B.
  std::vector<std::pair<std::int64_t, std::int64_t>> removed, added;
};

bool IsBlobMode(const std::string& mode) {
  return mode == "100644" || mode == "100755";
}

// ":<mode> <mode> <id> <id> <status>\0<path>\0[<path>\0]" records.
bool ReadRaw(const std::string& raw, std::vector<RawChange>* changes) {
  std::size_t at = 0;
  auto field = [&](std::string* out) {
    const std::size_t end = raw.find('\0', at);
    if (end == std::string::npos) return false;
    out->assign(raw, at, end - at);
    at = end + 1;
    return true;
  };
  while (at < raw.size()) {
    std::string head;
    if (!field(&head) || head.size() < 2 || head[0] != ':') return false;
    RawChange change;
    std::size_t start = 1;
    for (std::string* part :
         {&change.modeA, &change.modeB, &change.idA, &change.idB}) {
      const std::size_t space = head.find(' ', start);
      if (space == std::string::npos) return false;
      part->assign(head, start, space - start);
      start = space + 1;
    }
    if (start >= head.size()) return false;
    change.status = head[start];
    if (!field(&change.pathA)) return false;
    if (change.status == 'R' || change.status == 'C') {
      if (!field(&change.pathB)) return false;
    } else {
      change.pathB = change.pathA;
    }
    changes->push_back(std::move(change));
  }
  return true;
}

std::int64_t ReadNumber(const std::string& text, std::size_t* at) {
  std::int64_t value = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    value = value * 10 + (text[*at] - '0');
    ++*at;
  }
  return value;
}

// The hunks of `git diff -U0`, file by file in the order of the raw
// listing, read a line at a time: each file's patch starts with a
// "diff --git" line (a change of type is shown as two: the old one
// deleted, the new one made). Only the hunk ranges are kept, never the
// patch's text: it holds every added file whole.
struct HunkReader {
  std::vector<RawChange>* changes;
  std::size_t index = 0;
  std::size_t headersLeft = 0;
  RawChange* current = nullptr;
};

constexpr char kDisagree[] = "git diff -U0 and git diff --raw do not agree";

bool TakePatchLine(void* context, std::string_view line, std::string* error) {
  HunkReader& reader = *static_cast<HunkReader*>(context);
  if (line.compare(0, 11, "diff --git ") == 0) {
    if (reader.headersLeft > 0) {
      --reader.headersLeft;
      return true;
    }
    if (reader.index >= reader.changes->size()) {
      *error = kDisagree;
      return false;
    }
    reader.current = &(*reader.changes)[reader.index++];
    reader.headersLeft = reader.current->status == 'T' &&
                                 reader.current->modeA != "160000" &&
                                 reader.current->modeB != "160000"
                             ? 1
                             : 0;
    return true;
  }
  if (reader.current == nullptr || line.compare(0, 4, "@@ -") != 0) return true;
  const std::string text(line);
  std::size_t p = 4;
  const std::int64_t a = ReadNumber(text, &p);
  std::int64_t b = 1;
  if (p < text.size() && text[p] == ',') {
    ++p;
    b = ReadNumber(text, &p);
  }
  if (text.compare(p, 2, " +") != 0) {
    *error = kDisagree;
    return false;
  }
  p += 2;
  const std::int64_t c = ReadNumber(text, &p);
  std::int64_t d = 1;
  if (p < text.size() && text[p] == ',') {
    ++p;
    d = ReadNumber(text, &p);
  }
  if (b > 0) reader.current->removed.push_back({a, b});
  if (d > 0) reader.current->added.push_back({c, d});
  return true;
}

void AddKind(LineKind kind, KindCounts& counts) {
  switch (kind) {
    case LineKind::kCode: ++counts.code; break;
    case LineKind::kComment: ++counts.comment; break;
    case LineKind::kEmptyComment: ++counts.emptyComment; break;
    case LineKind::kEmpty: ++counts.empty; break;
  }
}

void KeepKind(void* context, LineKind kind) {
  static_cast<std::vector<LineKind>*>(context)->push_back(kind);
}

// Sums the kinds of the lines in `ranges` (numbered from 1). A line past
// the text's end (after a 0x1A, which ends the text for the reader) is
// counted as empty.
KindCounts SumRanges(const std::vector<LineKind>& kinds,
                     const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
  KindCounts counts;
  for (const auto& range : ranges) {
    for (std::int64_t line = range.first; line < range.first + range.second; ++line) {
      const auto at = static_cast<std::size_t>(line - 1);
      AddKind(at < kinds.size() ? kinds[at] : LineKind::kEmpty, counts);
    }
  }
  return counts;
}

struct DiffWork {
  std::vector<RawChange>* changes;
  std::vector<ChangedFile>* files;
  std::vector<std::size_t> work;  // the changes to count, by index
  std::atomic<std::size_t> next{0};
  const WalkSettings* settings;
  BlobSource blobs;
  std::string directory;  // for files of the work tree
  bool toWorkTree = false;  // the newer side is the work tree
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex failureMutex;
};

// The kinds of every line of one side: a blob, or with no id (the work
// tree) the file on disk.
bool ClassifySide(DiffWork& work, bool onDisk, const std::string& id,
                  const std::string& path, Language language,
                  std::vector<LineKind>* kinds, std::string* error) {
  CountMode mode = work.settings->count;
  mode.explain = nullptr;
  mode.skipGenerated = false;
  mode.lineKind = KeepKind;
  mode.lineKindContext = kinds;
  LineCounts counts;
  // Nothing is skipped as generated here: a read is counted or failed.
  auto counted = [error](ReadOutcome&& outcome) {
    if (outcome.kind == ReadOutcome::kFailed) *error = std::move(outcome.reason);
    return outcome.kind == ReadOutcome::kCounted;
  };
  if (!onDisk) {
    ByteStream stream{};
    std::uint64_t size = 0;
    return work.blobs.open(work.blobs.context, id, &stream, &size, error) &&
           counted(CountStream(stream, size, {path, language}, mode, counts));
  }
  std::string full;
  platform::JoinPath(work.directory, path, &full);
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  const int status = platform::OpenRegularFile(full.c_str(), &file, &size);
  if (status != 0) {
    *error = full + ": " + platform::ErrorText(status);
    return false;
  }
  return counted(CountOpenFile(file, size, {full, language}, mode, counts));
}

void CountChanges(void* argument) {
  DiffWork& work = *static_cast<DiffWork*>(argument);
  std::vector<LineKind> kinds;
  for (;;) {
    const std::size_t k = work.next.fetch_add(1);
    if (k >= work.work.size() || work.failed.load()) return;
    const RawChange& change = (*work.changes)[work.work[k]];
    ChangedFile& file = (*work.files)[k];
    std::string error;
    bool ok = true;
    if (!change.removed.empty()) {
      kinds.clear();
      ok = ClassifySide(work, false, change.idA, change.pathA,
                        change.languageA, &kinds, &error);
      file.removed = SumRanges(kinds, change.removed);
    }
    if (ok && !change.added.empty()) {
      kinds.clear();
      // The work tree's side is read from the disk: the id git gives it
      // may be of an object it never wrote.
      ok = ClassifySide(work, work.toWorkTree, change.idB, change.pathB,
                        change.languageB, &kinds, &error);
      file.added = SumRanges(kinds, change.added);
    }
    if (!ok) {
      std::lock_guard<std::mutex> lock(work.failureMutex);
      if (!work.failed.exchange(true)) work.failure = error;
      return;
    }
  }
}

}  // namespace

bool DiffRevisions(const std::string& directory, const std::string& shown,
                   const std::string& value, const WalkSettings& settings,
                   ChangeReport* report, std::string* error, bool* fatal) {
  *fatal = true;
  std::string from;
  std::string to;
  bool mergeBase = false;
  if (!ReadDiffRange(value, &from, &to, &mergeBase, error)) return false;
  report->from = from;
  report->to = to;
  std::string output;
  if (!RunGit(directory, {"rev-parse", "--show-prefix"}, &output, error)) {
    return false;
  }
  std::string fromId;
  std::string toId;
  if (!ResolveCommit(directory, from, &fromId, error)) return false;
  if (!to.empty() && !ResolveCommit(directory, to, &toId, error)) return false;
  if (mergeBase) {
    if (!RunGit(directory, {"merge-base", fromId, toId}, &output, error)) {
      return false;
    }
    fromId = output.substr(0, output.find('\n'));
  }
  // The same diff twice: its listing, and its hunks with no context. Both
  // relative to the start and within it; no external diff, no text
  // conversion, no colour, whatever the configuration says.
  std::vector<std::string> common = {"diff", "-M", "--no-ext-diff",
                                     "--no-textconv", "--no-color",
                                     "--relative", "--ignore-submodules=all"};
  common.push_back(fromId);
  if (!toId.empty()) common.push_back(toId);
  std::vector<std::string> raw = common;
  raw.insert(raw.begin() + 1, {"--raw", "-z", "--no-abbrev"});
  std::vector<std::string> patch = common;
  patch.insert(patch.begin() + 1, "-U0");
  raw.push_back("--");
  patch.push_back("--");
  *fatal = false;
  std::vector<RawChange> changes;
  if (!RunGit(directory, raw, &output, error)) return false;
  if (!ReadRaw(output, &changes)) {
    *error = "git diff --raw wrote what it never writes";
    return false;
  }
  output.clear();
  output.shrink_to_fit();
  HunkReader hunks{&changes};
  if (!RunGitLines(directory, patch, TakePatchLine, &hunks, error)) return false;

  DiffWork work;
  work.changes = &changes;
  work.files = &report->files;
  work.settings = &settings;
  work.directory = directory;
  work.toWorkTree = toId.empty();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    RawChange& change = changes[i];
    const bool sideA =
        change.status != 'A' && IsBlobMode(change.modeA) &&
        IsSourceFileWith(std::string(platform::BaseName(change.pathA)).c_str(),
                         settings, &change.languageA);
    const bool sideB =
        change.status != 'D' && IsBlobMode(change.modeB) &&
        IsSourceFileWith(std::string(platform::BaseName(change.pathB)).c_str(),
                         settings, &change.languageB);
    if (!sideA && !sideB) continue;
    // A side that is no source file is no part of the count: a file made a
    // source by a rename is added, one that stops being one deleted.
    if (!sideA) change.removed.clear();
    if (!sideB) change.added.clear();
    ChangedFile file;
    file.relative = sideB ? change.pathB : change.pathA;
    platform::JoinPath(shown, file.relative, &file.path);
    file.language = sideB ? change.languageB : change.languageA;
    if (!sideA) {
      file.state = ChangeState::kAdded;
    } else if (!sideB) {
      file.state = ChangeState::kDeleted;
    } else if (change.pathA != change.pathB) {
      file.state = ChangeState::kRenamed;
      platform::JoinPath(shown, change.pathA, &file.oldPath);
    } else {
      file.state = ChangeState::kChanged;
    }
    report->files.push_back(std::move(file));
    work.work.push_back(i);
  }

  BlobReaders* readers = StartBlobReaders(directory, platform::UsableCpuCount() + 1);
  work.blobs = BlobSourceOf(readers);
  const int processors = platform::UsableCpuCount();
  std::vector<platform::ThreadHandle> threads;
  for (int i = 1; i < processors && static_cast<std::size_t>(i) < work.work.size();
       ++i) {
    platform::ThreadHandle thread = 0;
    if (!platform::StartThread(CountChanges, &work, &thread)) break;
    threads.push_back(thread);
  }
  CountChanges(&work);
  for (platform::ThreadHandle thread : threads) platform::JoinThread(thread);
  std::string stopError;
  const bool stopped = StopBlobReaders(readers, &stopError);
  if (work.failed) {
    *error = work.failure;
    return false;
  }
  if (!stopped) {
    *error = stopError;
    return false;
  }
  return true;
}

}  // namespace git
