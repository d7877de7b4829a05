#include "walk/source_walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "report/reporter.h"
#include "select/generated_files.h"
#include "select/git_repository.h"
#include "select/ignore_rules.h"
#include "walk/file_reader.h"

namespace {

struct SourceExtension {
  const char* extension;
  bool header;
  Language language;
};

constexpr SourceExtension kSourceExtensions[] = {
    {"h", true, Language::kCHeader},     {"c", false, Language::kC},
    {"hpp", true, Language::kCppHeader}, {"cpp", false, Language::kCpp},
    {"hxx", true, Language::kCppHeader}, {"cxx", false, Language::kCpp},
    {"cs", false, Language::kCSharp},
};

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

constexpr char kCycleReason[] = "Directory cycle, not entered";
constexpr char kRepeatReason[] = "Directory already counted, not entered";
constexpr char kChangedReason[] = "Directory changed while being counted";
constexpr char kNotRegularReason[] = "Not a regular file";
constexpr char kFileRepeatReason[] = "File already counted, not counted again";

// Not an error number of any system: an open by path was not tried, since
// the printed paths do not lead back to the start.
constexpr int kNotByPath = -2;
// Nor this one: a directory opened again is not the one first listed. It
// must differ from platform::kNotRegularFile, which is passed over quietly.
constexpr int kDirectoryChanged = -3;

// A directory identity as a key: device and inode here, volume serial
// number and file index on Windows.
struct IdKey {
  std::uint64_t volume;
  std::uint64_t node;
  bool operator==(const IdKey& other) const {
    return volume == other.volume && node == other.node;
  }
};

struct IdKeyHash {
  std::size_t operator()(const IdKey& key) const {
    return static_cast<std::size_t>(key.node * 0x9E3779B97F4A7C15ULL ^
                                    key.volume);
  }
};

// The identities of the files a run has counted (see IsCountedAlready):
// those that may have another path in a set, and those of one name, reached
// by it, in a plain list, 16 bytes each, sorted only as far as a search
// needs it (`sorted` leading entries).
struct FileIdentities {
  std::unordered_set<IdKey, IdKeyHash> shared;
  std::vector<IdKey> plain;
  std::size_t sorted = 0;
};

bool IdKeyBefore(const IdKey& a, const IdKey& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.node < b.node;
}

// Whether `key` is in the plain list. The unsorted tail is searched one by
// one while it is short beside the sorted part, and sorted into it when it
// grows, so that a run with many links costs O(n log n) in all.
bool InPlainList(FileIdentities& files, const IdKey& key) {
  std::vector<IdKey>& plain = files.plain;
  const std::size_t tail = plain.size() - files.sorted;
  if (tail > 1024 && tail > files.sorted / 8) {
    std::sort(plain.begin() + static_cast<std::ptrdiff_t>(files.sorted),
              plain.end(), IdKeyBefore);
    std::inplace_merge(
        plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(files.sorted),
        plain.end(), IdKeyBefore);
    files.sorted = plain.size();
  }
  const auto sortedEnd =
      plain.begin() + static_cast<std::ptrdiff_t>(files.sorted);
  return std::binary_search(plain.begin(), sortedEnd, key, IdKeyBefore) ||
         std::find(sortedEnd, plain.end(), key) != plain.end();
}

// An open directory, shared by everything that still opens entries through
// it: its files waiting to be counted and its subdirectories waiting to be
// listed. Its descriptor is closed as soon as the last of them has been
// opened, so that a deep or wide walk holds few. The chain of parents stays,
// so that a directory whose descriptor had to be given up in a shortage can
// be opened again, one name at a time, however long its path.
struct DirRef {
  platform::Directory* dir = nullptr;  // null once closed
  std::shared_ptr<DirRef> parent;      // null for the start directory
  std::string openName;  // the name in the parent, or the start's open path
  std::string path;      // as printed
  platform::DirectoryId id;
  std::atomic<int> users{0};  // opens still to come through `dir`

  DirRef() = default;
  DirRef(const DirRef&) = delete;
  DirRef& operator=(const DirRef&) = delete;
  ~DirRef() { platform::CloseDirectory(dir); }
};

// One opener fewer for `ref`; the last one closes it.
void ReleaseUser(const std::shared_ptr<DirRef>& ref) {
  if (ref == nullptr) return;
  if (ref->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    platform::CloseDirectory(ref->dir);
    ref->dir = nullptr;
  }
}

// A directory to be listed. Whoever lists its parent makes it; a worker,
// or the walking thread itself, lists it, and so on down, ahead of the
// report within a bounded window.
struct DirNode {
  std::string path;
  std::string relative;
  std::string name;
  int depth = 0;
  std::shared_ptr<DirRef> parent;
  // What is left out inside it: its parent's rules until it is listed, and
  // then, with its own .gitignore, its own.
  std::shared_ptr<const selection::DirectoryRules> rules;
  std::string ignoreError;  // its .gitignore could not be read
  bool excluded = false;     // a repository of its own: not entered
  // Where it comes in the walk's order: the index of each directory on the
  // way down from the start. Listing ahead takes the smallest first, which
  // is the one the walk will need soonest.
  std::vector<std::uint32_t> order;

  enum class State { kWaiting, kListing, kListed };
  State state = State::kWaiting;  // under the walk's mutex

  // Set by whoever lists it, before `state` becomes kListed.
  int openError = 0;  // it could not be opened
  int readError = 0;  // its listing was cut short
  bool repeat = false;  // its identity was walked already: not read
  // A worker found an identity another listing ahead has too: whether this
  // one is the first to be walked is only known in the walk's order, so
  // the walking thread decides, and lists it then if it is.
  bool deferred = false;
  std::shared_ptr<DirRef> ref;
  std::vector<platform::Entry> files;  // its source files, each its language
                                       // in `mark`, one up
  // How many files of each row of kOtherExtensions it holds, when the run
  // counts them; empty when none.
  std::vector<std::uint32_t> passedOver;
  std::vector<std::shared_ptr<DirNode>> children;

  // A worker's listing counts against the window until the walk takes it
  // or drops it.
  std::atomic<std::size_t>* window = nullptr;

  DirNode() = default;
  DirNode(const DirNode&) = delete;
  DirNode& operator=(const DirNode&) = delete;
  ~DirNode() { LeaveWindow(); }
  void LeaveWindow() {
    if (window != nullptr) window->fetch_sub(1, std::memory_order_relaxed);
    window = nullptr;
  }
};

// The heap's order: a directory the walk needs later sinks below one it
// needs sooner.
bool NeededLater(const std::shared_ptr<DirNode>& a,
                 const std::shared_ptr<DirNode>& b) {
  return b->order < a->order;
}

// One thing the walk reports, in the order the walk meets them. Files are
// counted by the workers meanwhile; everything is reported by the walking
// thread alone, in this order, so the report is the same whatever the
// number of workers and whichever file is done first.
enum class StepKind {
  kHeading,     // a directory entered
  kFile,        // a source file
  kFilesEnd,    // the end of a directory's files
  kSubtreeEnd,  // the end of a directory and everything below it
  kError,       // "<path>: <error>"
};

struct Step {
  StepKind kind = StepKind::kHeading;
  std::string path;
  std::string name;      // a file's bare name
  std::string relative;  // a directory's path below the start
  int depth = 0;
  Language language = Language::kC;
  std::shared_ptr<DirRef> dir;  // the directory a file is opened in
  std::string blob;  // a stored tree's file: the id its bytes are read by
  bool viaLink = false;  // a file reached through a link, or named in a list
  // Set by whoever counts a file; read by the walking thread once `done`.
  LineCounts counts;
  bool counted = false;
  // The file's identity, and whether it may be reached by another path too
  // (it was reached through a link, or has more than one name).
  platform::FileId fileId;
  bool shared = false;
  // Not read: a step before it in the walk's order has the same file.
  bool laterArrival = false;
  bool mustRead = false;  // read it whatever other steps have
  bool retry = false;  // a worker was short of descriptors: count it again
  std::string error;
  std::string skipped;  // left out on purpose, and why
  std::size_t bytes = 0;  // of its paths, counted in Walk::stepBytes
  // Set by whoever finished it. A worker sets it without the mutex and then
  // looks whether the walking thread waits on this very step, while the
  // walking thread moves `printed` on and then looks at `done`: both in
  // sequentially consistent order, so that at least one of the two sees the
  // other's store and the walking thread is never left waiting for a step
  // that is done (acquire and release alone let both loads see old values).
  std::atomic<bool> done{false};
  // Which step the slot holds, and whether it is a file (FileTag): a
  // worker that claimed an index long reported tells by this that the slot
  // holds a newer step, which is not its own.
  std::atomic<std::size_t> tag{0};
};

std::size_t FileTag(std::size_t index) { return 2 * index + 1; }

// Subdirectories still to be walked below one entered directory.
struct Frame {
  std::shared_ptr<DirNode> node;
  std::vector<std::shared_ptr<DirNode>> children;
  std::size_t next = 0;
  IdKey id;
};

// Counts per directory as they are reported, for the directory events.
struct DirectoryTally {
  LineCounts own;
  LineCounts subtree;
};

// 4096 steps keep 15 workers busy across runs of small directories and hold
// well under a megabyte of paths.
constexpr std::size_t kRingSteps = 4096;
// Paths held by steps not yet reported: past this, the walk waits for the
// report to catch up, so that a deep tree of long names holds about one
// path at a time, not one per step in the ring.
constexpr std::size_t kMaxStepBytes = std::size_t{4} << 20;
// Room a reported step keeps for the next use of its strings.
constexpr std::size_t kStepRoom = 4096;

struct Walk {
  const WalkSettings* settings = nullptr;
  Reporter* reporter = nullptr;
  LineCounts* totals = nullptr;
  std::string openPath;
  // Files left out as generated: the walking thread's alone.
  std::int64_t skippedFiles = 0;
  std::int64_t repeatedFiles = 0;  // counted already under another path
  // Reported since the output last went out for certain (the walking
  // thread's alone): it must go out before the walking thread waits.
  bool unflushed = false;

  std::mutex mutex;
  std::condition_variable workToDo;  // workers wait here
  std::condition_variable progress;  // the walking thread waits here

  // The steps not yet reported, in a ring of fixed size: when it is full
  // the walk waits for the oldest, so it never runs far ahead of the
  // workers and memory stays flat. Step k lives at ring[k % kRingSteps].
  std::unique_ptr<Step[]> ring;
  // Steps reported, and their slots free again. Written by the walking
  // thread under the mutex; read by workers without it.
  std::atomic<std::size_t> printed{0};
  // Steps claimed by a worker (or by the walking thread), by compare and
  // swap, without the mutex.
  std::atomic<std::size_t> taken{0};
  // Steps handed over by the walk: written by the walking thread under the
  // mutex, read by the workers without it.
  std::atomic<std::size_t> added{0};
  std::size_t filled = 0;   // steps filled by the walk, handed over or not
  std::size_t stepBytes = 0;  // paths held by steps not yet reported

  // Directories to list ahead of the walk, a heap with the one the walk
  // will need first on top.
  std::vector<std::shared_ptr<DirNode>> prefetch;
  std::atomic<std::size_t> listedAhead{0};  // listed by workers, not taken
  std::size_t prefetchLimit = 0;
  // Every identity listed so far, ahead or not, under a mutex of its own.
  std::mutex listedMutex;
  std::unordered_set<IdKey, IdKeyHash> listed;

  int activeWorkers = 0;
  // Workers asleep on `workToDo`. Whoever hands over work wakes one of them,
  // and a worker that takes work and sees more left wakes the next: the
  // walking thread, which everything waits on, pays for one wake-up at a
  // time however many workers are asleep, and none while all are busy.
  std::atomic<int> idleWorkers{0};
  std::size_t workerCount = 0;  // as started; read without the mutex
  // The workers are to stop: the walk is lean, or has ended.
  std::atomic<bool> stopWorkers{false};
  // How many directories wait in `prefetch`, for a look without the mutex.
  std::atomic<std::size_t> prefetchSize{0};
  // Whether the printed paths open what they name: not where the start was
  // opened by another name than the one printed ("." for a current
  // directory whose name does not lead back to it).
  bool pathsLeadBack = true;
  // Counting a list of files: each named file is looked at before it is
  // opened, and every failure is reported, since the user named it.
  bool fromList = false;
  // Counting a stored tree: files are read from here, by their ids.
  const BlobSource* blobs = nullptr;
  std::int64_t unreadBlobs = 0;  // the walking thread's alone
  // Short of descriptors: the workers have stopped, and the walking thread
  // does everything itself, giving up descriptors it can open again.
  bool lean = false;
  // Report each step as soon as it is added: no workers, or lean.
  // Set by the walking thread under the mutex; read by workers listing
  // ahead without it (whether to hand on what they listed).
  std::atomic<bool> direct{true};

  // Every directory entered so far, and whether it is on the current
  // descent. The walking thread's alone: a worker goes by `listed`, which
  // holds every identity here too.
  std::unordered_map<IdKey, bool, IdKeyHash> visited;
  // Every file counted so far (see IsCountedAlready). The walking thread's.
  FileIdentities files;
  // Which step first reached each file that may have another path, for
  // the workers (ClaimedEarlier).
  std::mutex claimsMutex;
  std::unordered_map<IdKey, std::size_t, IdKeyHash> claims;

  // Walking thread only.
  std::vector<Frame> frames;
  std::vector<DirectoryTally> tallies;
};

}  // namespace

struct WalkedDirectories {
  std::unordered_map<IdKey, bool, IdKeyHash> visited;
  std::unordered_set<IdKey, IdKeyHash> listed;
  FileIdentities files;
};

std::shared_ptr<WalkedDirectories> NewWalkedDirectories() {
  return std::make_shared<WalkedDirectories>();
}

namespace {

IdKey KeyOf(const platform::DirectoryId& id) { return IdKey{id.volume, id.node}; }

bool SameId(const platform::DirectoryId& a, const platform::DirectoryId& b) {
  return a.known && b.known && a.volume == b.volume && a.node == b.node;
}

// Whether a listed entry is kept for the walk: sources and, when the walk
// descends there, directories. Everything else is dropped at once, so that
// a directory of a million other files costs no memory for them. A source
// file's language is found on the way, once.
bool KeepEntry(const Walk& walk, const DirNode& node,
               const platform::Entry& entry, Language* language) {
  const WalkSettings& settings = *walk.settings;
  if (entry.type == platform::EntryType::kRegular) {
    return IsSourceFileWith(entry.name.c_str(), settings, language);
  }
  if (entry.type == platform::EntryType::kDirectory) {
    return (settings.options & OPT_SUBDIR) != 0 &&
           (settings.maxDepth < 0 || node.depth < settings.maxDepth);
  }
  return false;
}

// What the listing of `node` keeps as it is read: what KeepEntry keeps,
// marked with its language plus one, and, unmarked, the two names the
// ignore rules look at.
struct ListingFilter {
  const Walk* walk;
  const DirNode* node;
};

// A file passed over, kept only until the ignore rules have been asked,
// is marked with this plus its row of kOtherExtensions.
constexpr unsigned char kPassedOverMark = 64;
static_assert(kLanguageCount < kPassedOverMark &&
              kPassedOverMark + kOtherExtensionCount < 256);

// The row of kOtherExtensions worth a word for a file named `name` that is
// not counted, or -1.
int NotedRow(const char* name, const WalkSettings& settings) {
  const char* dot = platform::FindExtension(name);
  if (*dot == '\0') return -1;
  const OtherExtension* row = FindOtherExtension(dot + 1);
  if (row == nullptr || !row->noted) return -1;
  if (row->header && (settings.options & OPT_NOHEADER) != 0) return -1;
  return static_cast<int>(row - kOtherExtensions);
}

bool KeepListed(platform::Entry& entry, const void* context) {
  const auto& filter = *static_cast<const ListingFilter*>(context);
  Language language = Language::kOtherC;
  if (KeepEntry(*filter.walk, *filter.node, entry, &language)) {
    entry.mark = static_cast<unsigned char>(
        static_cast<unsigned char>(language) + 1);
    return true;
  }
  const WalkSettings& settings = *filter.walk->settings;
  if (settings.passedOver != nullptr &&
      entry.type == platform::EntryType::kRegular) {
    const int row = NotedRow(entry.name.c_str(), settings);
    if (row >= 0) {
      entry.mark = static_cast<unsigned char>(kPassedOverMark + row);
      return true;
    }
  }
  return filter.walk->settings->gitignore &&
         (entry.name == ".git" || entry.name == ".gitignore");
}

// Opens `ref` again, and any parents it needs, one name at a time from the
// nearest one still open: only while lean, on the walking thread. Returns 0
// or the error.
int Reopen(DirRef* ref) {
  std::vector<DirRef*> chain;
  for (DirRef* r = ref; r != nullptr && r->dir == nullptr; r = r->parent.get()) {
    chain.push_back(r);
  }
  int error = 0;
  for (std::size_t i = chain.size(); i-- > 0;) {
    DirRef* r = chain[i];
    platform::DirectoryId id;
    const platform::Directory* parent =
        r->parent != nullptr ? r->parent->dir : nullptr;
    error = platform::OpenDirectory(parent, r->openName, r->path, &r->dir, &id);
    if (error == 0 && r->id.known && !SameId(id, r->id)) {
      platform::CloseDirectory(r->dir);
      r->dir = nullptr;
      error = kDirectoryChanged;
    }
    // A parent opened only to reach this one is given up again.
    if (i + 1 < chain.size()) {
      platform::CloseDirectory(chain[i + 1]->dir);
      chain[i + 1]->dir = nullptr;
    }
    if (error != 0) break;
  }
  if (error != 0) {
    for (DirRef* r : chain) {
      platform::CloseDirectory(r->dir);
      r->dir = nullptr;
    }
  }
  return error;
}

// Reads the .gitignore of the directory `node` lists, if it has one, into
// its rules; a directory below the start that holds a repository of its own
// is not entered, as git lists nothing in it.
int ApplyIgnoreFile(Walk& walk, DirNode& node, platform::Directory* dir,
                    std::vector<platform::Entry>& entries) {
  if (!walk.settings->gitignore) return 0;
  const platform::Entry* ignoreFile = nullptr;
  // Git never lists a `.git` itself, whatever it holds.
  const auto dotGit = std::find_if(
      entries.begin(), entries.end(),
      [](const platform::Entry& entry) { return entry.name == ".git"; });
  if (dotGit != entries.end()) {
    static const selection::FileAccess kDisk = selection::DiskAccess();
    if (node.depth > 0 && selection::HoldsRepository(node.path, kDisk)) {
      node.excluded = true;
      entries.clear();
      return 0;
    }
    entries.erase(dotGit);
  }
  for (const platform::Entry& entry : entries) {
    // Git reads no .gitignore through a link.
    if (entry.name == ".gitignore" && !entry.isLink &&
        entry.type == platform::EntryType::kRegular) {
      ignoreFile = &entry;
    }
  }
  if (ignoreFile == nullptr) return 0;
  std::string path;
  platform::JoinPath(node.path, ".gitignore", &path);
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  int error = platform::OpenFileIn(dir, ".gitignore", path, &file, &size);
  // Short of descriptors, the ignore file waits for one as a source file
  // does: dropping it would count what it leaves out.
  if (platform::IsShortOfHandles(error)) return error;
  selection::PatternList patterns;
  patterns.ignoreCase = node.rules->start->ignoreCase;
  // Read as a stream of lines: a huge file costs its patterns, not its size.
  selection::PatternFeed feed = selection::StartPatternFeed(&patterns, path);
  if (error == 0) {
    char buffer[16 * 1024];
    for (;;) {
      const std::ptrdiff_t got =
          platform::ReadFile(file, buffer, sizeof buffer, &error);
      if (got <= 0) break;
      if (!selection::FeedPatterns(
              &feed, std::string_view(buffer, static_cast<std::size_t>(got)))) {
        break;
      }
    }
    platform::CloseFile(file);
    selection::EndPatternFeed(&feed);
  }
  if (error != 0) {
    node.ignoreError = platform::ErrorText(error);
  } else if (feed.tooLarge) {
    node.ignoreError = selection::kTooManyPatterns;
  }
  if (error != 0 || feed.tooLarge) patterns = selection::PatternList();
  node.rules = selection::MakeChildRulesOf(node.rules, node.relative,
                                           std::move(patterns));
  return 0;
}

void Evict(const std::shared_ptr<DirRef>& ref);

// Opens and lists `node`, and makes its subdirectories' nodes. Returns the
// error when short of descriptors, having changed nothing, so that it can
// be tried again; else 0, with the outcome in `node`.
int ListNode(Walk& walk, DirNode& node, bool onWorker) {
  platform::Directory* dir = nullptr;
  platform::DirectoryId id;
  const std::string& openName =
      node.parent != nullptr ? node.name : walk.openPath;
  int error = 0;
  if (node.parent != nullptr && node.parent->dir == nullptr) {
    // The parent's descriptor was given up in a shortage: open by path, or,
    // where the path is too long for that or does not lead back to the
    // start, through the parent opened again.
    error = walk.pathsLeadBack ? platform::OpenDirectory(nullptr, node.path,
                                                        node.path, &dir, &id)
                               : kNotByPath;
    if (error == kNotByPath || platform::IsPathTooLong(error)) {
      error = Reopen(node.parent.get());
      if (error == 0) {
        error = platform::OpenDirectory(node.parent->dir, node.name, node.path,
                                        &dir, &id);
        // Opened only to reach this one (lean, on the walking thread): its
        // descriptor goes back at once, since the listing may need one more
        // (its .gitignore) and a descriptor short run has no other.
        Evict(node.parent);
      }
    }
  } else {
    error = platform::OpenDirectory(
        node.parent != nullptr ? node.parent->dir : nullptr, openName,
        node.path, &dir, &id);
  }
  if (platform::IsShortOfHandles(error)) return error;
  if (error != 0) {
    ReleaseUser(node.parent);
    node.openError = error;
    return 0;
  }
  auto ref = std::make_shared<DirRef>();
  ref->dir = dir;
  ref->parent = node.parent;
  ref->openName = openName;
  ref->path = node.path;
  ref->id = id;

  // The identity is known before anything is read: a directory walked
  // already costs one open, however big it is.
  bool repeat = false;
  bool deferred = false;
  if (id.known) {
    // A worker cannot know whether this identity was walked, only that it
    // was listed (every one walked was): the walking thread decides.
    repeat = !onWorker && walk.visited.count(KeyOf(id)) != 0;
    std::lock_guard<std::mutex> lock(walk.listedMutex);
    deferred = !repeat && onWorker && walk.listed.count(KeyOf(id)) != 0;
    walk.listed.insert(KeyOf(id));
  }
  if (deferred) {
    // The parent stays open for the walking thread to list it again.
    node.deferred = true;
    platform::CloseDirectory(ref->dir);
    ref->dir = nullptr;
    node.ref = std::move(ref);
    return 0;
  }
  std::vector<platform::Entry> entries;
  if (!repeat) {
    const ListingFilter filter{&walk, &node};
    error = platform::ReadDirectory(dir, walk.settings->followLinks, &entries,
                                    KeepListed, &filter);
    if (platform::IsShortOfHandles(error) && entries.empty()) {
      return error;  // `ref` closes the directory again
    }
    node.readError = error;
  }
  if (walk.settings->rules != nullptr && !repeat) {
    error = ApplyIgnoreFile(walk, node, dir, entries);
    if (platform::IsShortOfHandles(error)) {
      node.excluded = false;
      return error;  // `ref` closes the directory again
    }
  }
  ReleaseUser(node.parent);
  node.repeat = repeat;
  std::size_t users = 0;
  std::string relative;
  for (platform::Entry& entry : entries) {
    // Kept for the ignore rules alone.
    if (entry.mark == 0) continue;
    if (node.rules != nullptr) {
      relative = node.relative.empty() ? entry.name
                                       : node.relative + "/" + entry.name;
      if (selection::IsExcluded(
              *node.rules, relative,
              entry.type == platform::EntryType::kDirectory)) {
        continue;
      }
    }
    if (entry.mark >= kPassedOverMark) {
      if (node.passedOver.empty()) node.passedOver.resize(kOtherExtensionCount);
      ++node.passedOver[entry.mark - kPassedOverMark];
      continue;
    }
    if (entry.type != platform::EntryType::kDirectory) {
      node.files.push_back(std::move(entry));
      ++users;
      continue;
    }
    auto child = std::make_shared<DirNode>();
    // A path too long for the system is reported in the walk's order.
    child->openError = platform::JoinPath(node.path, entry.name, &child->path);
    if (child->openError == 0) {
      ++users;
    } else {
      // Nothing to open: the parent is not kept open for it, and the walk
      // only reports it.
      child->state = DirNode::State::kListed;
    }
    child->relative =
        node.relative.empty() ? entry.name : node.relative + "/" + entry.name;
    child->name = std::move(entry.name);
    child->depth = node.depth + 1;
    child->parent = ref;
    child->rules = node.rules;
    child->order.reserve(node.order.size() + 1);
    child->order = node.order;
    child->order.push_back(static_cast<std::uint32_t>(node.children.size()));
    node.children.push_back(std::move(child));
  }
  node.files.shrink_to_fit();
  ref->users.store(static_cast<int>(users), std::memory_order_release);
  if (users == 0) {
    platform::CloseDirectory(ref->dir);
    ref->dir = nullptr;
  }
  node.ref = std::move(ref);
  if (!node.children.empty() &&
      !walk.direct.load(std::memory_order_acquire)) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(walk.mutex);
      for (const std::shared_ptr<DirNode>& child : node.children) {
        if (child->openError != 0) continue;
        walk.prefetch.push_back(child);
        std::push_heap(walk.prefetch.begin(), walk.prefetch.end(), NeededLater);
        wake = true;
      }
      walk.prefetchSize.store(walk.prefetch.size(), std::memory_order_release);
      wake = wake && walk.idleWorkers > 0;
    }
    if (wake) walk.workToDo.notify_one();
  }
  return 0;
}

std::string ReasonOf(int error) {
  return error == kDirectoryChanged ? std::string(kChangedReason)
                                    : platform::ErrorText(error);
}

void Evict(const std::shared_ptr<DirRef>& ref) {
  if (ref != nullptr && ref->dir != nullptr) {
    platform::CloseDirectory(ref->dir);
    ref->dir = nullptr;
  }
}

// Gives up every directory descriptor the walk can open again later: only
// while lean.
void EvictDirectories(Walk& walk) {
  for (std::size_t k = walk.printed; k < walk.added; ++k) {
    Evict(walk.ring[k % kRingSteps].dir);
  }
  for (Frame& frame : walk.frames) {
    Evict(frame.node->ref);
    for (std::size_t i = frame.next; i < frame.children.size(); ++i) {
      if (frame.children[i] != nullptr) Evict(frame.children[i]->ref);
    }
  }
}

// Stops the workers once they have finished what they hold; from then on
// the walking thread does everything itself.
void EnterLeanMode(Walk& walk) {
  std::unique_lock<std::mutex> lock(walk.mutex);
  if (walk.lean) return;
  walk.lean = true;
  walk.direct.store(true, std::memory_order_release);
  walk.stopWorkers.store(true, std::memory_order_release);
  walk.workToDo.notify_all();
  walk.progress.wait(lock, [&] { return walk.activeWorkers == 0; });
}

// Whether the open `file` is one of the report's own: one look at its
// identity, and only in a run that writes a report file.
bool IsReportFile(const WalkSettings& settings, platform::FileHandle file) {
  if (!settings.reportFile.known && !settings.oldReport.known) return false;
  platform::FileId id;
  return platform::IdentityOfFile(file, &id) &&
         (platform::SameFile(id, settings.reportFile) ||
          platform::SameFile(id, settings.oldReport));
}

// Whether a step before `step` in the walk's order has claimed its file,
// which may have another path; else `step` claims it. A file reached again
// and again (a tree of hard-linked copies) is then read once, not once per
// path: the walking thread still decides, in order, which path counts it.
bool ClaimedEarlier(Walk& walk, const Step& step) {
  const std::size_t index = (step.tag.load(std::memory_order_relaxed) - 1) / 2;
  std::lock_guard<std::mutex> lock(walk.claimsMutex);
  const auto claim = walk.claims.emplace(
      IdKey{step.fileId.volume, step.fileId.node}, index);
  if (claim.second) return false;
  if (claim.first->second < index) return true;
  claim.first->second = index;
  return false;
}

// Counts the file of `step`. A worker short of descriptors hands the step
// back (`retry`) and returns false; the walking thread then waits for the
// workers to stop, gives up what descriptors it can and tries once more,
// and only then reports the shortage.
bool CountStep(Walk& walk, Step& step, bool onWalkingThread) {
  if (walk.blobs != nullptr) {
    step.counts = LineCounts{};
    step.error.clear();
    ByteStream stream{};
    std::uint64_t size = 0;
    step.counted =
        walk.blobs->open(walk.blobs->context, step.blob, &stream, &size,
                         &step.error) &&
        CountStream(stream, size, walk.settings->count, step.path, step.name,
                    step.counts, &step.error, &step.skipped);
    return true;
  }
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  platform::FileId id;
  std::uint32_t links = 1;
  int status = 0;
  if (walk.fromList) {
    // A link named in a list is left out where links are not followed, as
    // the walk leaves it out, and said to be left out.
    if (!walk.settings->followLinks && platform::IsLink(step.path)) {
      step.counted = false;
      step.skipped = "a link, not followed";
      return true;
    }
    // Nothing is opened before it is known to be a regular file: a pipe
    // named in the list must not be opened, nor a device.
    platform::EntryType type = platform::EntryType::kOther;
    const int error = platform::PathType(step.path, &type);
    if (error != 0 || type != platform::EntryType::kRegular) {
      step.counted = false;
      step.error = error != 0 ? platform::ErrorText(error)
                              : std::string(kNotRegularReason);
      return true;
    }
  }
  for (int attempt = 0;; ++attempt) {
    // A directory given up in a shortage: its files are opened by path, or
    // through it opened again where the path is too long for that.
    const bool byPath = step.dir != nullptr && step.dir->dir == nullptr;
    status = byPath && !walk.pathsLeadBack
                 ? kNotByPath
                 : platform::OpenFileIn(byPath || step.dir == nullptr
                                            ? nullptr
                                            : step.dir->dir,
                                        step.name, step.path, &file, &size,
                                        &id, &links);
    if (byPath && (status == kNotByPath ||
                   platform::IsPathTooLong(status))) {
      status = Reopen(step.dir.get());
      if (status == 0) {
        status = platform::OpenFileIn(step.dir->dir, step.name, step.path,
                                      &file, &size, &id, &links);
      }
    }
    if (!platform::IsShortOfHandles(status)) break;
    if (!onWalkingThread) {
      step.retry = true;
      return false;
    }
    if (attempt > 0) break;
    EnterLeanMode(walk);
    EvictDirectories(walk);
  }
  ReleaseUser(step.dir);
  step.dir.reset();
  step.retry = false;
  step.counts = LineCounts{};
  step.error.clear();
  if (status != 0) {
    step.counted = false;
    if (status == platform::kNotRegularFile) {
      if (walk.fromList) step.error = kNotRegularReason;
    } else if (walk.fromList || !platform::IsQuietOpenError(status)) {
      step.error = ReasonOf(status);
    }
    return true;
  }
  if (IsReportFile(*walk.settings, file)) {
    platform::CloseFile(file);
    step.counted = false;
    return true;
  }
  step.fileId = id;
  step.shared = step.viaLink || links > 1;
  if (step.shared && id.known && !step.mustRead && ClaimedEarlier(walk, step)) {
    platform::CloseFile(file);
    step.counted = false;
    step.laterArrival = true;
    return true;
  }
  step.counted =
      CountOpenFile(file, size, walk.settings->count, step.path, step.name,
                    step.counts, &step.error, &step.skipped);
  return true;
}

// Each file is counted once a run, by identity, as directories are: the
// first path in the walk's order counts it, whichever worker read it first.
// A file of one name, reached by it, is a second arrival only where a link
// to it came first; it is only put in the plain list, which is searched
// only when a link, or a file of more names, comes.
bool IsCountedAlready(Walk& walk, const Step& step) {
  if (!step.fileId.known) return false;
  const IdKey key{step.fileId.volume, step.fileId.node};
  FileIdentities& files = walk.files;
  if (step.shared) {
    return InPlainList(files, key) || !files.shared.insert(key).second;
  }
  if (!files.shared.empty() && files.shared.count(key) != 0) return true;
  // Without links followed, no second path leads to a file of one name.
  if (walk.settings->followLinks) files.plain.push_back(key);
  return false;
}

// Whether the file of `step`, which may have another path, has been counted.
bool HasCounted(Walk& walk, const Step& step) {
  const IdKey key{step.fileId.volume, step.fileId.node};
  return walk.files.shared.count(key) != 0 || InPlainList(walk.files, key);
}

DirectoryEvent EventOf(const Step& step) {
  DirectoryEvent event;
  event.path = step.path;
  event.relative = step.relative;
  event.depth = step.depth;
  return event;
}

void ReportStep(Walk& walk, Step& step) {
  Reporter& reporter = *walk.reporter;
  switch (step.kind) {
    case StepKind::kHeading:
      walk.tallies.emplace_back();
      reporter.DirectoryEntered(EventOf(step));
      break;
    case StepKind::kFile: {
      if (step.retry) CountStep(walk, step, true);
      if (step.laterArrival && !HasCounted(walk, step)) {
        // The earlier arrival was not counted after all (its read failed,
        // say): this one is read now, by its path.
        step.laterArrival = false;
        step.mustRead = true;
        CountStep(walk, step, true);
      }
      if (step.laterArrival ||
          (step.counted && IsCountedAlready(walk, step))) {
        step.counted = false;
        step.error = kFileRepeatReason;
        ++walk.repeatedFiles;
      }
      if (!step.error.empty()) reporter.Error(step.path, step.error);
      if (walk.blobs != nullptr && !step.counted && step.skipped.empty()) {
        ++walk.unreadBlobs;
      }
      FileEvent file;
      file.path = step.path;
      file.name = step.name;
      file.language = step.language;
      if (!step.skipped.empty()) {
        reporter.FileSkipped(file, step.skipped);
        ++walk.skippedFiles;
      }
      if (!step.counted) break;
      ++walk.totals->files;
      AddCounts(*walk.totals, step.counts);
      if (!walk.tallies.empty()) {
        DirectoryTally& tally = walk.tallies.back();
        AddCounts(tally.own, step.counts);
        ++tally.own.files;
        AddCounts(tally.subtree, step.counts);
        ++tally.subtree.files;
      }
      reporter.FileCounted(file, step.counts);
      break;
    }
    case StepKind::kFilesEnd:
      reporter.DirectoryFilesEnded(EventOf(step), walk.tallies.back().own);
      break;
    case StepKind::kSubtreeEnd: {
      const LineCounts subtree = walk.tallies.back().subtree;
      walk.tallies.pop_back();
      if (!walk.tallies.empty()) {
        AddCounts(walk.tallies.back().subtree, subtree);
        walk.tallies.back().subtree.files += subtree.files;
      }
      reporter.DirectorySubtreeEnded(EventOf(step), subtree);
      break;
    }
    case StepKind::kError:
      reporter.Error(step.path, step.error);
      break;
  }
}

// Reports the oldest steps for as long as they are done, and waits for them
// while more than `keep` are left. A file no worker has taken yet is
// counted here rather than waited for where there are no workers. Steps
// that are done are reported in runs, the lock let go meanwhile: no worker
// touches a step that is done.
void ReportDoneSteps(Walk& walk, std::size_t keep) {
  std::unique_lock<std::mutex> lock(walk.mutex);
  while (walk.printed < walk.added) {
    std::size_t ready = 0;
    while (walk.printed + ready < walk.added &&
           walk.ring[(walk.printed + ready) % kRingSteps].done.load(
               std::memory_order_seq_cst)) {
      ++ready;
    }
    if (ready != 0) {
      lock.unlock();
      for (std::size_t k = 0; k < ready; ++k) {
        Step& step = walk.ring[(walk.printed + k) % kRingSteps];
        ReportStep(walk, step);
        walk.stepBytes -= step.bytes;
        step.bytes = 0;
        if (step.path.capacity() > kStepRoom) std::string().swap(step.path);
        if (step.relative.capacity() > kStepRoom) {
          std::string().swap(step.relative);
        }
      }
      walk.reporter->Pause(false);
      walk.unflushed = true;
      lock.lock();
      walk.printed.store(walk.printed + ready, std::memory_order_seq_cst);
      continue;
    }
    if (walk.added - walk.printed <= keep) break;
    // With workers at hand the walking thread only waits: counting a big
    // file here would hold up the listing that keeps them busy.
    std::size_t taken = walk.taken.load(std::memory_order_acquire);
    if (taken <= walk.printed &&
        (walk.direct.load(std::memory_order_relaxed) ||
         walk.activeWorkers == 0) &&
        walk.taken.compare_exchange_strong(taken, walk.printed + 1,
                                           std::memory_order_acq_rel)) {
      Step& oldest = walk.ring[walk.printed % kRingSteps];
      lock.unlock();
      CountStep(walk, oldest, true);
      lock.lock();
      oldest.done.store(true, std::memory_order_seq_cst);
    } else if (walk.unflushed) {
      // What was reported goes out before the wait; then look again.
      walk.unflushed = false;
      lock.unlock();
      walk.reporter->Pause(true);
      lock.lock();
    } else {
      walk.progress.wait(lock);
    }
  }
}

// Hands every step filled since the last time to the workers and the
// report, with one lock for all of them.
void Flush(Walk& walk) {
  bool wake = false;
  if (walk.filled != walk.added) {
    std::lock_guard<std::mutex> lock(walk.mutex);
    if (walk.idleWorkers > 0) {
      for (std::size_t k = walk.added; k < walk.filled && !wake; ++k) {
        wake = walk.ring[k % kRingSteps].kind == StepKind::kFile;
      }
    }
    walk.added.store(walk.filled, std::memory_order_release);
  }
  if (walk.direct.load(std::memory_order_relaxed)) {
    ReportDoneSteps(walk, 0);
    return;
  }
  if (wake) walk.workToDo.notify_one();
  ReportDoneSteps(walk, kRingSteps);
}

// The next free slot of the ring, filled with `kind` and `path`; it goes to
// the workers and the report at the next Flush. `added` and `printed` are
// only written by the walking thread, which is the one that calls this.
Step& NewStep(Walk& walk, StepKind kind, const std::string& path) {
  if (walk.filled - walk.printed >= kRingSteps) {
    Flush(walk);
    ReportDoneSteps(walk, kRingSteps - 1);
  }
  if (walk.stepBytes > kMaxStepBytes) {
    Flush(walk);
    ReportDoneSteps(walk, 0);
  }
  Step& step = walk.ring[walk.filled % kRingSteps];
  ++walk.filled;
  step.kind = kind;
  step.path = path;
  step.name.clear();
  step.relative.clear();
  step.depth = 0;
  step.dir.reset();
  step.blob.clear();
  step.viaLink = false;
  step.fileId = platform::FileId{};
  step.shared = false;
  step.laterArrival = false;
  step.mustRead = false;
  step.counts = LineCounts{};
  step.counted = false;
  step.retry = false;
  step.error.clear();
  step.skipped.clear();
  step.bytes = path.size();
  walk.stepBytes += step.bytes;
  step.done.store(kind != StepKind::kFile, std::memory_order_relaxed);
  const std::size_t index = walk.filled - 1;
  step.tag.store(kind == StepKind::kFile ? FileTag(index) : 2 * index,
                 std::memory_order_relaxed);
  return step;
}

void AddError(Walk& walk, const std::string& path, const std::string& reason) {
  Step& step = NewStep(walk, StepKind::kError, path);
  step.error = reason;
}

void AddDirectoryStep(Walk& walk, StepKind kind, const DirNode& node) {
  Step& step = NewStep(walk, kind, node.path);
  step.relative = node.relative;
  step.bytes += step.relative.size();
  walk.stepBytes += step.relative.size();
  step.depth = node.depth;
}

// Lists `node` on the walking thread, with the shortage handling of
// CountStep.
void ListHere(Walk& walk, DirNode& node) {
  for (int attempt = 0;; ++attempt) {
    const int error = ListNode(walk, node, false);
    if (error == 0) return;
    if (attempt > 0) {
      ReleaseUser(node.parent);
      node.openError = error;
      return;
    }
    EnterLeanMode(walk);
    EvictDirectories(walk);
  }
}

// Waits for `node`'s listing, reporting what is done meanwhile, or lists it
// here when no worker has taken it.
void ObtainListing(Walk& walk, DirNode& node) {
  Flush(walk);
  std::unique_lock<std::mutex> lock(walk.mutex);
  for (;;) {
    if (node.state == DirNode::State::kListed) break;
    if (node.state == DirNode::State::kWaiting) {
      node.state = DirNode::State::kListing;
      lock.unlock();
      // A listing may take long (a million names, a slow disk): what was
      // reported goes out first.
      if (walk.unflushed) {
        walk.unflushed = false;
        walk.reporter->Pause(true);
      }
      ListHere(walk, node);
      lock.lock();
      node.state = DirNode::State::kListed;
      break;
    }
    if (walk.printed < walk.added &&
        walk.ring[walk.printed % kRingSteps].done.load(
            std::memory_order_seq_cst)) {
      lock.unlock();
      ReportDoneSteps(walk, kRingSteps);
      lock.lock();
      continue;
    }
    if (walk.unflushed) {
      walk.unflushed = false;
      lock.unlock();
      walk.reporter->Pause(true);
      lock.lock();
      continue;
    }
    walk.progress.wait(lock);
  }
  const bool windowWasFull =
      node.window != nullptr &&
      walk.listedAhead.load(std::memory_order_relaxed) >= walk.prefetchLimit &&
      walk.idleWorkers > 0;
  node.LeaveWindow();
  if (windowWasFull) walk.workToDo.notify_one();
  if (!node.deferred) return;
  // Listed ahead under an identity another listing had too: walked already
  // by now, or this is the first, and it is listed here.
  node.deferred = false;
  if (walk.visited.count(KeyOf(node.ref->id)) != 0) {
    node.repeat = true;
    lock.unlock();
    ReleaseUser(node.parent);
    return;
  }
  lock.unlock();
  node.ref.reset();
  ListHere(walk, node);
}

// With --skip-generated, a file known as generated by its name alone is
// left out unopened.
void SkipByName(const Walk& walk, Step& step) {
  if (!walk.settings->count.skipGenerated) return;
  const char* ending = selection::GeneratedNameEnding(step.name);
  if (ending == nullptr) return;
  step.skipped = std::string("generated (") + ending + ")";
  step.done.store(true, std::memory_order_relaxed);
  if (step.dir != nullptr) {
    ReleaseUser(step.dir);
    step.dir.reset();
  }
}

// Takes a listed directory: reports it, or why it is not entered, and
// leaves a frame for its subdirectories when it is entered.
void EnterNode(Walk& walk, const std::shared_ptr<DirNode>& nodePointer) {
  DirNode& node = *nodePointer;
  if (node.openError != 0) {
    // A directory that cannot be listed is passed over in silence, except
    // the one the user named, a path too long for the system, and a
    // shortage that outlasted every remedy: nothing else would say why.
    if (node.depth == 0 || platform::IsPathTooLong(node.openError) ||
        platform::IsShortOfHandles(node.openError) ||
        node.openError == kDirectoryChanged) {
      AddError(walk, node.path, ReasonOf(node.openError));
    }
    return;
  }
  if (node.excluded) return;
  const IdKey key = KeyOf(node.ref->id);
  if (node.ref->id.known && walk.visited.count(key) != 0) {
    node.repeat = true;
    node.files.clear();
    node.children.clear();
  }
  if (node.repeat) {
    auto found = walk.visited.find(key);
    const bool onDescent = found != walk.visited.end() && found->second;
    AddError(walk, node.path, onDescent ? kCycleReason : kRepeatReason);
    return;
  }
  if (node.ref->id.known) walk.visited[key] = true;
  if (walk.settings->passedOver != nullptr) {
    for (std::size_t row = 0; row < node.passedOver.size(); ++row) {
      walk.settings->passedOver->files[row] += node.passedOver[row];
    }
  }

  AddDirectoryStep(walk, StepKind::kHeading, node);
  if (!node.ignoreError.empty()) {
    std::string path;
    platform::JoinPath(node.path, ".gitignore", &path);
    AddError(walk, path, node.ignoreError);
  }
  std::string fullPath;
  for (std::size_t i = 0; i < node.files.size(); ++i) {
    platform::Entry& entry = node.files[i];
    const int error = platform::JoinPath(node.path, entry.name, &fullPath);
    if (error != 0) {
      ReleaseUser(node.ref);
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    Step& step = NewStep(walk, StepKind::kFile, fullPath);
    // The listing's mark holds the language, one up (0: kept for the
    // ignore rules alone, never a file here).
    step.language = static_cast<Language>(entry.mark - 1);
    step.name = std::move(entry.name);
    step.dir = node.ref;
    step.viaLink = entry.isLink;
    SkipByName(walk, step);
  }
  if (node.readError != 0) {
    AddError(walk, node.path, platform::ErrorText(node.readError));
  }
  AddDirectoryStep(walk, StepKind::kFilesEnd, node);
  Flush(walk);
  node.files.clear();
  node.files.shrink_to_fit();

  Frame frame;
  frame.node = nodePointer;
  frame.id = key;
  frame.children = std::move(node.children);
  walk.frames.push_back(std::move(frame));
}

// Depth first and pre-order, on an explicit stack: a directory's own files
// are all reported before anything of its first subdirectory, and no tree
// is deep enough to run the walking thread out of stack.
void WalkTree(Walk& walk, const std::shared_ptr<DirNode>& root) {
  ObtainListing(walk, *root);
  EnterNode(walk, root);
  while (!walk.frames.empty()) {
    Frame& frame = walk.frames.back();
    if (frame.next == frame.children.size()) {
      AddDirectoryStep(walk, StepKind::kSubtreeEnd, *frame.node);
      walk.visited[frame.id] = false;
      walk.frames.pop_back();
      continue;
    }
    std::shared_ptr<DirNode> child = std::move(frame.children[frame.next]);
    ++frame.next;
    ObtainListing(walk, *child);
    EnterNode(walk, child);  // may grow `walk.frames`: `frame` is stale now
  }
}

// Claims a run of the steps handed over that no one has claimed, without
// the mutex: `taken` only moves on, by compare and swap, so each step is
// claimed once. Steps already reported are passed over (their slots may
// hold newer steps by now; the claim's tag check below tells). Returns
// false when there is nothing to claim.
bool ClaimSteps(Walk& walk, std::size_t* first, std::size_t* last) {
  std::size_t taken = walk.taken.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t printed = walk.printed.load(std::memory_order_acquire);
    const std::size_t added = walk.added.load(std::memory_order_acquire);
    const std::size_t from = taken < printed ? printed : taken;
    if (from >= added) return false;
    // While many files wait, a worker takes several at once.
    std::size_t batch = (added - from) / (2 * walk.workerCount + 1);
    batch = batch < 1 ? 1 : batch > 8 ? 8 : batch;
    if (walk.taken.compare_exchange_weak(taken, from + batch,
                                         std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      *first = from;
      *last = from + batch;
      return true;
    }
  }
}

// Lists the directory on top of the prefetch heap, if there is room in the
// window. Returns false when this worker is to stop (short of descriptors),
// and sets `*listed` when it listed one.
bool ListAhead(Walk& walk, bool* listed) {
  *listed = false;
  std::unique_lock<std::mutex> lock(walk.mutex);
  std::shared_ptr<DirNode> node;
  while (node == nullptr && !walk.prefetch.empty() &&
         walk.listedAhead.load(std::memory_order_relaxed) <
             walk.prefetchLimit) {
    std::pop_heap(walk.prefetch.begin(), walk.prefetch.end(), NeededLater);
    std::shared_ptr<DirNode> next = std::move(walk.prefetch.back());
    walk.prefetch.pop_back();
    if (next != nullptr && next->state == DirNode::State::kWaiting) {
      node = std::move(next);
    }
  }
  walk.prefetchSize.store(walk.prefetch.size(), std::memory_order_release);
  if (node == nullptr) return true;
  node->state = DirNode::State::kListing;
  walk.listedAhead.fetch_add(1, std::memory_order_relaxed);
  node->window = &walk.listedAhead;
  const bool more = walk.idleWorkers > 0 && !walk.prefetch.empty();
  lock.unlock();
  if (more) walk.workToDo.notify_one();
  int error = 0;
  try {
    error = ListNode(walk, *node, true);
  } catch (const std::bad_alloc&) {
    // Out of memory part way through the listing: the walking thread lists
    // it again, as it does one a worker was short of descriptors for, and
    // this worker stops. What the listing had made is dropped; a parent it
    // had already let go of is opened again by path where it is needed.
    node->files.clear();
    node->children.clear();
    node->ref.reset();
    node->openError = 0;
    node->readError = 0;
    node->deferred = false;
    error = ENOMEM;
  }
  lock.lock();
  walk.progress.notify_all();
  if (error != 0) {
    // Short of descriptors: the walking thread lists it instead, and this
    // worker stops, leaving its descriptors to the others.
    node->state = DirNode::State::kWaiting;
    node->LeaveWindow();
    return false;
  }
  node->state = DirNode::State::kListed;
  *listed = true;
  return true;
}

void RunWorker(void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  for (;;) {
    if (walk.stopWorkers.load(std::memory_order_acquire)) break;
    // Listing ahead comes first while there is room for it: it is what
    // keeps files coming.
    if (walk.prefetchSize.load(std::memory_order_acquire) != 0 &&
        walk.listedAhead.load(std::memory_order_relaxed) <
            walk.prefetchLimit) {
      bool listed = false;
      if (!ListAhead(walk, &listed)) break;
      if (listed) continue;
    }
    std::size_t first = 0;
    std::size_t last = 0;
    if (ClaimSteps(walk, &first, &last)) {
      if (last < walk.added.load(std::memory_order_relaxed) &&
          walk.idleWorkers.load(std::memory_order_relaxed) > 0) {
        walk.workToDo.notify_one();
      }
      bool stop = false;
      for (std::size_t k = first; k < last; ++k) {
        Step& step = walk.ring[k % kRingSteps];
        // Only a file not yet done is this worker's: anything else is a
        // heading or a message, or a step reported already whose slot
        // holds a newer one.
        if (step.tag.load(std::memory_order_acquire) != FileTag(k) ||
            step.done.load(std::memory_order_acquire)) {
          continue;
        }
        // Short of descriptors, or of memory: this and the rest go back to
        // the walking thread, and this worker stops, as one that could not
        // be started would not have run (what it held is freed as it ends).
        bool counted = false;
        if (!stop) {
          try {
            counted = CountStep(walk, step, false);
          } catch (const std::bad_alloc&) {
            counted = false;
          }
        }
        if (!counted) {
          step.retry = true;
          stop = true;
        }
        step.done.store(true, std::memory_order_seq_cst);
        // The walking thread only ever waits for the oldest step, and
        // checks it under the mutex before it waits: taking the mutex
        // before waking it means the wake cannot come in between.
        if (stop || k == walk.printed.load(std::memory_order_seq_cst)) {
          std::lock_guard<std::mutex> wake(walk.mutex);
          walk.progress.notify_all();
        }
      }
      if (stop) break;
      continue;
    }
    // Nothing to do: sleep until the walk hands over more, looking once
    // more under the mutex, which every hand-over takes.
    std::unique_lock<std::mutex> lock(walk.mutex);
    if (walk.stopWorkers.load(std::memory_order_relaxed)) break;
    if (std::max(walk.taken.load(std::memory_order_relaxed),
                 walk.printed.load(std::memory_order_relaxed)) <
            walk.added.load(std::memory_order_relaxed) ||
        (!walk.prefetch.empty() &&
         walk.listedAhead.load(std::memory_order_relaxed) <
             walk.prefetchLimit)) {
      continue;
    }
    walk.idleWorkers.fetch_add(1, std::memory_order_relaxed);
    walk.workToDo.wait(lock);
    walk.idleWorkers.fetch_sub(1, std::memory_order_relaxed);
  }
  std::lock_guard<std::mutex> lock(walk.mutex);
  --walk.activeWorkers;
  walk.progress.notify_all();
}

}  // namespace

bool IsSourceFileWith(const char* name, const WalkSettings& settings,
                      Language* language) {
  const char* dot = platform::FindExtension(name);
  if (*dot == '\0') return false;
  const char* extension = dot + 1;
  for (const SourceExtension& row : kSourceExtensions) {
    if (row.header && (settings.options & OPT_NOHEADER)) continue;
    if (EqualsIgnoringAsciiCase(row.extension, extension)) {
      *language = row.language;
      return true;
    }
  }
  for (const std::string& added : settings.extensions) {
    if (EqualsIgnoringAsciiCase(added.c_str(), extension)) {
      *language = AddedLanguage(extension);
      return true;
    }
  }
  if ((settings.options & OPT_NOHEADER) == 0) {
    for (const std::string& added : settings.headerExtensions) {
      if (EqualsIgnoringAsciiCase(added.c_str(), extension)) {
        *language = AddedLanguage(extension);
        return true;
      }
    }
  }
  return false;
}

bool IsSourceFile(const char* name, int options) {
  WalkSettings settings;
  settings.options = options;
  Language language;
  return IsSourceFileWith(name, settings, &language);
}

bool CountFileLines(const std::string& path, LineCounts& counts,
                    std::string* error) {
  std::string reason;
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  const int status = platform::OpenFileIn(nullptr, path, path, &file, &size);
  bool counted = false;
  if (status != 0) {
    if (!platform::IsQuietOpenError(status)) reason = platform::ErrorText(status);
  } else {
    std::string skipped;
    counted = CountOpenFile(file, size, CountMode{}, path,
                            std::string(platform::BaseName(path)), counts,
                            &reason, &skipped);
  }
  if (error != nullptr) *error = reason;
  return counted;
}

namespace {

void StartWalk(Walk& walk, const WalkSettings& settings, Reporter& reporter,
               LineCounts& totals) {
  walk.settings = &settings;
  walk.reporter = &reporter;
  walk.totals = &totals;
}

// Starts the workers (as many as the system will start), runs `body` on the
// walking thread, and stops them again.
template <typename Body>
void RunWithWorkers(Walk& walk, Body&& body) {
  walk.ring.reset(new Step[kRingSteps]);
  // The walking thread lists directories and reports; the counting, which
  // is nearly all of the work, and listing ahead go to one worker per
  // processor. With eight processors or more, one fewer: everything waits
  // on the walking thread, and it runs best on a processor of its own
  // (measured over the Linux tree: 5% faster on 8, 7 to 10% on 15; on 4,
  // a worker fewer is 27% slower). On a single processor a worker would
  // only add hand-overs, so the walk counts. Workers the system will not
  // start are done without.
  const WalkSettings& settings = *walk.settings;
  const int processors = platform::UsableCpuCount();
  int wanted = settings.workers >= 0 ? settings.workers
               : processors >= 8     ? processors - 1
                                     : processors;
  if (settings.count.explain != nullptr) wanted = 0;
  if (wanted < 2) wanted = 0;
  std::vector<platform::ThreadHandle> threads;
  for (int i = 0; i < wanted; ++i) {
    {
      std::lock_guard<std::mutex> lock(walk.mutex);
      ++walk.activeWorkers;
    }
    platform::ThreadHandle thread = 0;
    if (!platform::StartThread(RunWorker, &walk, &thread)) {
      std::lock_guard<std::mutex> lock(walk.mutex);
      --walk.activeWorkers;
      break;
    }
    threads.push_back(thread);
  }
  walk.direct.store(threads.empty(), std::memory_order_release);
  walk.workerCount = threads.size();
  walk.prefetchLimit = 4 * threads.size() + 4;

  try {
    body();
    Flush(walk);
    ReportDoneSteps(walk, 0);
  } catch (const std::bad_alloc&) {
    // The walking thread itself cannot go on. The run ends here, with one
    // line and exit status 1: unwinding would free the walk under the
    // workers still at work on it.
    std::fputs("tallim: out of memory\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }

  {
    std::lock_guard<std::mutex> lock(walk.mutex);
    walk.stopWorkers.store(true, std::memory_order_release);
  }
  walk.workToDo.notify_all();
  for (platform::ThreadHandle thread : threads) platform::JoinThread(thread);
}

}  // namespace

void ProcessPath(const std::string& path, const std::string& openPath,
                 const WalkSettings& settings, Reporter& reporter,
                 LineCounts& totals) {
  Walk walk;
  StartWalk(walk, settings, reporter, totals);
  walk.openPath = openPath;
  walk.pathsLeadBack = openPath == path;
  auto root = std::make_shared<DirNode>();
  root->path = path;
  root->rules = settings.rules;
  // What the run's earlier walks entered counts as entered here: moved in
  // and out, not copied, since a large tree has a hundred thousand.
  if (settings.walked != nullptr) {
    walk.visited = std::move(settings.walked->visited);
    walk.listed = std::move(settings.walked->listed);
    walk.files = std::move(settings.walked->files);
  }
  RunWithWorkers(walk, [&] { WalkTree(walk, root); });
  if (settings.walked != nullptr) {
    settings.walked->visited = std::move(walk.visited);
    settings.walked->listed = std::move(walk.listed);
    settings.walked->files = std::move(walk.files);
  }
}

namespace {

// A source named in a list, and how many times: each name is kept once,
// so that a list that names one file over and over (an endless one, too)
// takes no more memory.
struct ListedFile {
  std::string name;
  Language language = Language::kC;
  std::uint64_t times = 1;
};

// A list's files grouped into the directories their names give.
struct ListedDirectory {
  std::string name;
  std::vector<ListedFile> files;
  std::unordered_map<std::string, std::size_t> byName;  // index in `files`
  std::vector<std::unique_ptr<ListedDirectory>> directories;
};

ListedDirectory* ListedChild(ListedDirectory& parent, const std::string& name) {
  for (std::size_t i = parent.directories.size(); i-- > 0;) {
    if (parent.directories[i]->name == name) return parent.directories[i].get();
  }
  parent.directories.push_back(std::make_unique<ListedDirectory>());
  parent.directories.back()->name = name;
  return parent.directories.back().get();
}

// Splits a listed name into where it starts ("" for a relative name, else
// the root: "/", a drive) and its parts, the bare name last; "." parts and
// doubled separators are dropped.
std::string SplitListedName(const std::string& file,
                            std::vector<std::string>* parts) {
  parts->clear();
  std::string rest = file;
  for (;;) {
    const std::string_view base = platform::BaseName(rest);
    if (base.empty()) break;
    if (base != ".") parts->emplace_back(base);
    rest.resize(rest.size() - base.size());
    if (rest.empty()) break;
    const std::string trimmed = platform::TrimSeparator(rest);
    if (trimmed == rest) break;
    rest = trimmed;
  }
  std::reverse(parts->begin(), parts->end());
  return rest;
}

// A listed directory as EnterNode reports a walked one: its heading, its
// sources in the listing's order, then each subdirectory in turn, so that
// a list is counted as the walk counts the same files: each directory once,
// with its depth and its own and subtree totals.
void WalkListedDirectory(Walk& walk, ListedDirectory& directory, DirNode& node,
                         bool relativeRoot) {
  Flush(walk);
  AddDirectoryStep(walk, StepKind::kHeading, node);
  std::sort(directory.files.begin(), directory.files.end(),
            [](const ListedFile& a, const ListedFile& b) {
              return platform::NameListedBefore(a.name, b.name);
            });
  // Below a relative list's "." the paths are the names as listed.
  auto pathOf = [&](const std::string& name, std::string* path) {
    if (node.depth == 0 && relativeRoot) {
      *path = name;
      return 0;
    }
    return platform::JoinPath(node.path, name, path);
  };
  std::string fullPath;
  for (const ListedFile& listed : directory.files) {
    const int error = pathOf(listed.name, &fullPath);
    if (error != 0) {
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    // A name given again is a later arrival at a file counted already.
    for (std::uint64_t time = 0; time < listed.times; ++time) {
      Step& step = NewStep(walk, StepKind::kFile, fullPath);
      step.language = listed.language;
      step.name = listed.name;
      // Any name in a list may be another name of a file counted already.
      step.viaLink = true;
      SkipByName(walk, step);
    }
  }
  AddDirectoryStep(walk, StepKind::kFilesEnd, node);
  directory.files.clear();
  directory.byName.clear();
  std::sort(directory.directories.begin(), directory.directories.end(),
            [](const std::unique_ptr<ListedDirectory>& a,
               const std::unique_ptr<ListedDirectory>& b) {
              return platform::NameListedBefore(a->name, b->name);
            });
  for (const std::unique_ptr<ListedDirectory>& child : directory.directories) {
    DirNode childNode;
    const int error = pathOf(child->name, &childNode.path);
    if (error != 0) {
      AddError(walk, childNode.path, platform::ErrorText(error));
      continue;
    }
    childNode.name = child->name;
    childNode.relative = node.relative.empty()
                             ? child->name
                             : node.relative + "/" + child->name;
    childNode.depth = node.depth + 1;
    WalkListedDirectory(walk, *child, childNode, relativeRoot);
  }
  directory.directories.clear();
  AddDirectoryStep(walk, StepKind::kSubtreeEnd, node);
}

}  // namespace

namespace {

// How a list's names are put into directories: as the walk would reach
// them from the current directory (a list), or each under its own
// directory as named (a file named on the command line).
enum class ListShape { kAsWalked, kEachInItsDirectory };

std::int64_t CountList(NextListedName next, void* context, ListShape shape,
                       const WalkSettings& settings, Reporter& reporter,
                       LineCounts& totals) {
  Walk walk;
  StartWalk(walk, settings, reporter, totals);
  walk.fromList = true;
  if (settings.walked != nullptr) {
    walk.files = std::move(settings.walked->files);
  }
  const std::int64_t before = totals.files;
  std::int64_t sources = 0;
  // The whole list is read first: the walk's order is known only then.
  // Relative names come under ".", others under their root, each root in
  // the order it first comes.
  std::vector<std::pair<std::string, std::unique_ptr<ListedDirectory>>> roots;
  std::string file;
  std::vector<std::string> parts;
  while (next(context, &file)) {
    std::string root = SplitListedName(file, &parts);
    if (parts.empty()) continue;
    if (shape == ListShape::kEachInItsDirectory) {
      const std::string_view name = platform::BaseName(file);
      const std::string directory = file.substr(0, file.size() - name.size());
      root = directory.empty() ? std::string() : platform::TrimSeparator(directory);
      parts.assign(1, std::string(name));
    }
    Language language;
    if (!IsSourceFileWith(parts.back().c_str(), settings, &language)) {
      const int row = NotedRow(parts.back().c_str(), settings);
      if (row >= 0 && settings.passedOver != nullptr) {
        ++settings.passedOver->files[static_cast<std::size_t>(row)];
      }
      continue;
    }
    ++sources;
    auto found = std::find_if(roots.begin(), roots.end(),
                              [&](const auto& r) { return r.first == root; });
    if (found == roots.end()) {
      roots.emplace_back(root, std::make_unique<ListedDirectory>());
      found = roots.end() - 1;
    }
    ListedDirectory* directory = found->second.get();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      directory = ListedChild(*directory, parts[i]);
    }
    const auto known =
        directory->byName.emplace(parts.back(), directory->files.size());
    if (known.second) {
      directory->files.push_back(ListedFile{parts.back(), language, 1});
    } else {
      ++directory->files[known.first->second].times;
    }
  }
  RunWithWorkers(walk, [&] {
    for (auto& root : roots) {
      DirNode node;
      node.path = root.first.empty() ? std::string(".") : root.first;
      WalkListedDirectory(walk, *root.second, node, root.first.empty());
    }
  });
  if (settings.walked != nullptr) {
    settings.walked->files = std::move(walk.files);
  }
  // A file left out as generated, or as a link not followed, was left out
  // on purpose, not lost; one counted already under another name was
  // counted.
  return sources - (totals.files - before) - walk.skippedFiles -
         walk.repeatedFiles;
}

}  // namespace

std::int64_t ProcessFileList(NextListedName next, void* context,
                             const WalkSettings& settings, Reporter& reporter,
                             LineCounts& totals) {
  return CountList(next, context, ListShape::kAsWalked, settings, reporter,
                   totals);
}

namespace {

struct NamesInVector {
  const std::vector<std::string>* files;
  std::size_t next;
};

bool NextInVector(void* context, std::string* name) {
  auto& names = *static_cast<NamesInVector*>(context);
  if (names.next == names.files->size()) return false;
  *name = (*names.files)[names.next++];
  return true;
}

// A directory of a stored tree.
struct TreeDirectory {
  std::string name;
  std::vector<platform::Entry> files;
  std::vector<std::size_t> fileItems;  // each file's index in the items
  std::vector<std::unique_ptr<TreeDirectory>> directories;
};

TreeDirectory* ChildNamed(TreeDirectory& parent, std::string_view name) {
  // A tree lists everything below a directory together: the last child
  // made is nearly always the one asked for.
  for (std::size_t i = parent.directories.size(); i-- > 0;) {
    if (parent.directories[i]->name == name) return parent.directories[i].get();
  }
  parent.directories.push_back(std::make_unique<TreeDirectory>());
  parent.directories.back()->name.assign(name.data(), name.size());
  return parent.directories.back().get();
}

// The directories implied by the items' paths, each with its files; links
// are left out, as a walk that follows no links leaves them out.
void BuildTree(const std::vector<TreeItem>& items, TreeDirectory* root) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TreeItem& item = items[i];
    TreeDirectory* directory = root;
    std::string_view rest = item.path;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
      directory = ChildNamed(*directory, rest.substr(0, slash));
      rest.remove_prefix(slash + 1);
    }
    if (item.kind == TreeItemKind::kSubmodule) {
      ChildNamed(*directory, rest);
    } else if (item.kind == TreeItemKind::kFile) {
      platform::Entry entry;
      entry.name.assign(rest.data(), rest.size());
      entry.type = platform::EntryType::kRegular;
      directory->files.push_back(std::move(entry));
      directory->fileItems.push_back(i);
    }
  }
}

// LookBelowStart over a stored tree: level by level, in listing order, the
// same answer a checkout of it gives.
BelowStart LookBelowStored(const TreeDirectory& root,
                           const WalkSettings& settings) {
  BelowStart found;
  struct Level {
    const TreeDirectory* directory;
    std::string relative;
  };
  std::vector<Level> levels = {{&root, std::string()}};
  std::string relative;
  for (std::size_t next = 0; next < levels.size() && next < 256; ++next) {
    const Level level = levels[next];
    std::vector<const platform::Entry*> files;
    for (const platform::Entry& entry : level.directory->files) {
      files.push_back(&entry);
    }
    std::sort(files.begin(), files.end(),
              [](const platform::Entry* a, const platform::Entry* b) {
                return platform::NameListedBefore(a->name, b->name);
              });
    for (const platform::Entry* entry : next == 0 ? decltype(files)() : files) {
      relative = level.relative.empty() ? entry->name
                                        : level.relative + "/" + entry->name;
      if (settings.rules != nullptr &&
          selection::IsExcluded(*settings.rules, relative, false)) {
        continue;
      }
      Language language;
      if (IsSourceFileWith(entry->name.c_str(), settings, &language)) {
        found.sources = true;
        found.otherRow = -1;
        return found;
      }
      const int row = NotedRow(entry->name.c_str(), settings);
      if (row >= 0 && found.otherRow < 0) found.otherRow = row;
    }
    std::vector<const TreeDirectory*> children;
    for (const auto& child : level.directory->directories) {
      children.push_back(child.get());
    }
    std::sort(children.begin(), children.end(),
              [](const TreeDirectory* a, const TreeDirectory* b) {
                return platform::NameListedBefore(a->name, b->name);
              });
    for (const TreeDirectory* child : children) {
      relative = level.relative.empty() ? child->name
                                        : level.relative + "/" + child->name;
      if (child->name == ".git") continue;
      if (settings.rules != nullptr &&
          selection::IsExcluded(*settings.rules, relative, true)) {
        continue;
      }
      levels.push_back({child, relative});
    }
  }
  return found;
}

// A stored directory as EnterNode reports a listed one: its heading, its
// sources, and then, with OPT_SUBDIR, each subdirectory in turn.
void WalkStoredDirectory(Walk& walk, const std::vector<TreeItem>& items,
                         TreeDirectory& directory, DirNode& node) {
  const WalkSettings& settings = *walk.settings;
  Flush(walk);
  AddDirectoryStep(walk, StepKind::kHeading, node);
  // The listing's order, files and directories each on their own: the
  // walk keeps them apart in the same order.
  std::vector<std::size_t> order(directory.files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return platform::NameListedBefore(directory.files[a].name,
                                      directory.files[b].name);
  });
  std::string relative;
  std::string fullPath;
  for (std::size_t index : order) {
    const platform::Entry& entry = directory.files[index];
    Language language = Language::kOtherC;
    const bool source = IsSourceFileWith(entry.name.c_str(), settings, &language);
    const int row =
        source || settings.passedOver == nullptr
            ? -1
            : NotedRow(entry.name.c_str(), settings);
    if (!source && row < 0) continue;
    if (node.rules != nullptr) {
      relative = node.relative.empty() ? entry.name
                                       : node.relative + "/" + entry.name;
      if (selection::IsExcluded(*node.rules, relative, false)) continue;
    }
    if (!source) {
      ++settings.passedOver->files[static_cast<std::size_t>(row)];
      continue;
    }
    const int error = platform::JoinPath(node.path, entry.name, &fullPath);
    if (error != 0) {
      AddError(walk, fullPath, platform::ErrorText(error));
      continue;
    }
    Step& step = NewStep(walk, StepKind::kFile, fullPath);
    step.language = language;
    step.name = entry.name;
    step.blob = items[directory.fileItems[index]].id;
    SkipByName(walk, step);
  }
  AddDirectoryStep(walk, StepKind::kFilesEnd, node);
  directory.files.clear();
  directory.fileItems.clear();

  if ((settings.options & OPT_SUBDIR) != 0 &&
      (settings.maxDepth < 0 || node.depth < settings.maxDepth)) {
    std::sort(directory.directories.begin(), directory.directories.end(),
              [](const std::unique_ptr<TreeDirectory>& a,
                 const std::unique_ptr<TreeDirectory>& b) {
                return platform::NameListedBefore(a->name, b->name);
              });
    for (const std::unique_ptr<TreeDirectory>& child : directory.directories) {
      const std::string& name = child->name;
      DirNode childNode;
      childNode.relative =
          node.relative.empty() ? name : node.relative + "/" + name;
      if (node.rules != nullptr &&
          selection::IsExcluded(*node.rules, childNode.relative, true)) {
        continue;
      }
      const int error = platform::JoinPath(node.path, name, &childNode.path);
      if (error != 0) {
        AddError(walk, childNode.path, platform::ErrorText(error));
        continue;
      }
      childNode.name = name;
      childNode.depth = node.depth + 1;
      childNode.rules = node.rules;
      WalkStoredDirectory(walk, items, *child, childNode);
    }
  }
  directory.directories.clear();
  AddDirectoryStep(walk, StepKind::kSubtreeEnd, node);
}

}  // namespace

std::int64_t ProcessFileList(const std::vector<std::string>& files,
                             const WalkSettings& settings, Reporter& reporter,
                             LineCounts& totals) {
  NamesInVector names{&files, 0};
  return CountList(NextInVector, &names, ListShape::kEachInItsDirectory,
                   settings, reporter, totals);
}

std::int64_t ProcessTree(const std::string& path,
                         const std::vector<TreeItem>& items,
                         const BlobSource& blobs, const WalkSettings& settings,
                         Reporter& reporter, LineCounts& totals) {
  Walk walk;
  StartWalk(walk, settings, reporter, totals);
  walk.blobs = &blobs;
  TreeDirectory root;
  BuildTree(items, &root);
  if (settings.passedOver != nullptr && (settings.options & OPT_SUBDIR) == 0) {
    settings.passedOver->below = LookBelowStored(root, settings);
  }
  RunWithWorkers(walk, [&] {
    DirNode node;
    node.path = path;
    node.rules = settings.rules;
    WalkStoredDirectory(walk, items, root, node);
  });
  return walk.unreadBlobs;
}

namespace {

// What a look below the start keeps: directories, sources (marked 1) and
// noted files of other extensions (marked kPassedOverMark plus the row).
bool KeepProbed(platform::Entry& entry, const void* context) {
  const auto& settings = *static_cast<const WalkSettings*>(context);
  if (entry.type == platform::EntryType::kDirectory) return true;
  if (entry.type != platform::EntryType::kRegular) return false;
  Language language;
  if (IsSourceFileWith(entry.name.c_str(), settings, &language)) {
    entry.mark = 1;
    return true;
  }
  const int row = NotedRow(entry.name.c_str(), settings);
  if (row < 0) return false;
  entry.mark = static_cast<unsigned char>(kPassedOverMark + row);
  return true;
}

}  // namespace

BelowStart LookBelowStart(const std::string& path, const std::string& openPath,
                          const WalkSettings& settings, int limit) {
  BelowStart found;
  struct Level {
    std::string open;
    std::string relative;
  };
  // Level by level: a source near the top is found after a few listings,
  // and a tree without one costs at most `limit` of them.
  std::vector<Level> levels = {{openPath, std::string()}};
  std::string joined;
  std::string relative;
  for (std::size_t next = 0; next < levels.size() &&
                             next < static_cast<std::size_t>(limit);
       ++next) {
    const Level level = levels[next];
    platform::Directory* dir = nullptr;
    platform::DirectoryId id;
    if (platform::OpenDirectory(nullptr, level.open, next == 0 ? path : level.open,
                                &dir, &id) != 0) {
      continue;
    }
    std::vector<platform::Entry> entries;
    platform::ReadDirectory(dir, settings.followLinks, &entries, KeepProbed,
                            &settings);
    platform::CloseDirectory(dir);
    for (const platform::Entry& entry : entries) {
      const bool isDirectory = entry.type == platform::EntryType::kDirectory;
      relative = level.relative.empty() ? entry.name
                                        : level.relative + "/" + entry.name;
      if (isDirectory && entry.name == ".git") continue;
      if (settings.rules != nullptr &&
          selection::IsExcluded(*settings.rules, relative, isDirectory)) {
        continue;
      }
      if (!isDirectory) {
        if (next == 0) continue;
        if (entry.mark == 1) {
          found.sources = true;
          found.otherRow = -1;
          return found;
        }
        if (found.otherRow < 0) found.otherRow = entry.mark - kPassedOverMark;
        continue;
      }
      if (platform::JoinPath(level.open, entry.name, &joined) == 0) {
        levels.push_back({joined, relative});
      }
    }
  }
  return found;
}
