/*
 * Answers a history run's three needs by running git: the log as a stream of raw pieces, one
 * commit's whole tree as a list of files, and the counts of a batch of blobs. Log and tree each
 * get a git process of their own, while blobs go through a pool of cat-file processes that lives
 * from the constructor to Stop. The run may call ReadLog on one thread while another calls
 * ListTree and CountBlobs; they share just the directory, which is not changed after construction.
 */
#include "history/git_history.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "git/git_process.h"
#include "git/revision.h"
#include "platform/platform.h"
#include "walk/file_reader.h"
#include "walk/source_walk.h"

namespace {

// Returns the line that starts at `*at` and moves `*at` past its line feed, so repeated calls walk
// the text: on "/a/b\nsrc/\n" the first gives "/a/b" and sets 5, the second gives "src/" and sets
// 10. At the end of the text it returns an empty line and stays there.
std::string FirstLine(const std::string& text, std::size_t* at) {
  std::size_t end = text.find('\n', *at);
  if (end == std::string::npos) end = text.size();
  std::string line = text.substr(*at, end - *at);
  *at = end < text.size() ? end + 1 : end;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The blobs of one window, shared by the counting threads.
struct Counting {
  const std::vector<BlobToCount>* blobs = nullptr;
  const CountMode* mode = nullptr;
  BlobSource source{};
  std::vector<BlobCounts>* counts = nullptr;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::string error;  // the first failure
};

// The body of each counting thread, the caller's included. The atomic counter hands every index to
// one thread, so each writes its own element of `counts` without a lock; the mutex guards just
// `error`.
void CountSome(void* context) {
  Counting& counting = *static_cast<Counting*>(context);
  std::string error;
  for (;;) {
    const std::size_t i = counting.next.fetch_add(1);
    if (i >= counting.blobs->size()) return;
    const BlobToCount& blob = (*counting.blobs)[i];
    ByteStream stream{};
    std::uint64_t size = 0;
    bool read = counting.source.open(counting.source.context, blob.id, &stream,
                                     &size, &error);
    if (read) {
      BlobCounts& counts = (*counting.counts)[i];
      ReadOutcome outcome = CountStream(stream, size, {blob.name, blob.language},
                                        *counting.mode, counts.counts);
      // A file skipped as generated is a result to keep, not a failure.
      counts.skipped = outcome.kind == ReadOutcome::kSkipped;
      read = outcome.kind != ReadOutcome::kFailed;
      if (!read) error = std::move(outcome.reason);
    }
    if (!read) {
      const std::lock_guard<std::mutex> lock(counting.mutex);
      if (counting.error.empty()) counting.error = error;
      // Moving the counter to the end makes the other threads stop once the blob they are on is
      // done.
      counting.next.store(counting.blobs->size());
      return;
    }
  }
}

}  // namespace

bool FindHistory(const std::string& directory, const std::string& range,
                 HistoryPlace* place, std::string* error) {
  std::string output;
  if (!git::RunGit(directory, {"rev-parse", "--show-toplevel", "--show-prefix"},
                   &output, error)) {
    return false;
  }
  std::size_t at = 0;
  const std::string top = FirstLine(output, &at);
  place->repository.assign(platform::BaseName(top));
  // At the repository's top git prints an empty second line, so the prefix is empty.
  place->prefix = FirstLine(output, &at);
  if (!git::RunGit(directory,
                   {"rev-list", "--count", "--first-parent", "--end-of-options",
                    range, "--"},
                   &output, error)) {
    return false;
  }
  place->commits = 0;
  // The number ends at the line feed after it.
  for (const char c : output) {
    if (c < '0' || c > '9') break;
    place->commits = place->commits * 10 + (c - '0');
  }
  return true;
}

// The same clamped number limits both the threads and the cat-file processes. No process starts
// here: the first blob opened starts one.
GitHistorySource::GitHistorySource(std::string directory, int readers)
    : directory_(std::move(directory)), threads_(readers < 1 ? 1 : readers) {
  readers_ = git::StartBlobReaders(directory_, threads_);
}

// Drops any failure of the readers; a caller that wants to hear of it calls Stop first.
GitHistorySource::~GitHistorySource() {
  std::string ignored;
  Stop(&ignored);
}

// Clears `readers_` before the pool is freed, so a second call, such as the destructor's, returns
// true and leaves `error` alone. No blobs can be counted afterwards.
bool GitHistorySource::Stop(std::string* error) {
  if (readers_ == nullptr) return true;
  git::BlobReaders* readers = readers_;
  readers_ = nullptr;
  return git::StopBlobReaders(readers, error);
}

bool GitHistorySource::ReadLog(const std::vector<std::string>& arguments,
                               TakeOutput take, void* context,
                               std::string* error) {
  platform::Process* process = nullptr;
  const int started = platform::StartProcess(
      git::GitCommand(directory_, arguments), false, &process);
  if (started != 0) {
    *error = "git: " + platform::ErrorText(started);
    return false;
  }
  std::vector<char> buffer(256 * 1024);
  bool stopped = false;
  int readError = 0;
  for (;;) {
    // Pieces are cut wherever a read ends, not at lines, and the buffer is reused, so `take` must
    // copy what it wants to keep.
    const std::ptrdiff_t got =
        platform::ReadFromProcess(process, buffer.data(), buffer.size(),
                                  &readError);
    if (got <= 0) break;
    if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(got)),
              context)) {
      stopped = true;
      break;
    }
  }
  std::string errorText;
  std::string how;
  // Reached however the loop ended, so the process is finished even when `take` stopped early.
  const bool ended = platform::FinishProcess(process, &errorText, &how);
  // Here `error` stays unset: whoever refused the piece holds the reason. This comes before the
  // status check, since git cut short may not end well.
  if (stopped) return false;
  if (readError != 0) {
    *error = "git log: " + platform::ErrorText(readError);
    return false;
  }
  if (!ended) {
    *error = "git log: " + git::GitReason(errorText, how);
    return false;
  }
  return true;
}

// Appends every file of the commit's tree, from the repository's top, as a RawChange that adds it.
// This lets a run rebuild its totals from nothing when a commit does not follow the one read
// before.
bool GitHistorySource::ListTree(const std::string& commit,
                                std::vector<RawChange>* files,
                                std::string* error) {
  std::string listing;
  if (!git::RunGit(directory_,
                   {"ls-tree", "-r", "-z", "--full-tree", "--end-of-options",
                    commit},
                   &listing, error)) {
    return false;
  }
  // "<mode> <type> <id>\t<path>\0" a file.
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\0', at);
    if (end == std::string::npos) end = listing.size();
    const std::string_view entry(listing.data() + at, end - at);
    at = end + 1;
    const std::size_t space = entry.find(' ');
    const std::size_t tab = entry.find('\t');
    // Searching back from the first tab finds the space before the id, whatever spaces or tabs the
    // path holds.
    const std::size_t idStart = entry.rfind(' ', tab);
    if (space == std::string_view::npos || tab == std::string_view::npos ||
        idStart == std::string_view::npos) {
      *error = "git ls-tree: a line that is not git's";
      return false;
    }
    RawChange file;
    for (std::size_t i = 0; i < space; ++i) {
      // Modes are octal: "100644" becomes 33188.
      file.newMode = file.newMode * 8 + static_cast<unsigned>(entry[i] - '0');
    }
    file.newBlob.assign(entry.substr(idStart + 1, tab - idStart - 1));
    // An id of all zeros is how git's raw diffs write a side that does not exist.
    file.oldBlob.assign(file.newBlob.size(), '0');
    file.path.assign(entry.substr(tab + 1));
    files->push_back(std::move(file));
  }
  return true;
}

bool GitHistorySource::CountBlobs(const std::vector<BlobToCount>& blobs,
                                  const CountMode& mode,
                                  std::vector<BlobCounts>* counts,
                                  std::string* error) {
  // Sized before any thread starts, so the elements stay in place while threads write to them;
  // element i belongs to blob i.
  counts->assign(blobs.size(), BlobCounts());
  Counting counting;
  counting.blobs = &blobs;
  counting.mode = &mode;
  counting.source = git::BlobSourceOf(readers_);
  counting.counts = counts;
  // Each thread asks for one blob at a time, so as many threads as readers
  // keep every reader busy.
  std::vector<platform::ThreadHandle> threads;
  // Never more threads than readers: with all processes taken and the limit reached, opening a
  // blob fails instead of waiting.
  const std::size_t wanted =
      std::min<std::size_t>(static_cast<std::size_t>(threads_), blobs.size());
  // Starts at 1 because the calling thread counts too: 8 readers and 3 blobs make two new threads.
  // If one cannot be started, the others take its share.
  for (std::size_t i = 1; i < wanted; ++i) {
    platform::ThreadHandle thread = 0;
    if (platform::StartThread(CountSome, &counting, &thread)) {
      threads.push_back(thread);
    }
  }
  CountSome(&counting);
  // Every thread must be joined before returning, as `counting` lives on this stack; after that
  // `error` can be read without the lock.
  for (const platform::ThreadHandle thread : threads) {
    platform::JoinThread(thread);
  }
  if (!counting.error.empty()) {
    *error = counting.error;
    return false;
  }
  return true;
}
