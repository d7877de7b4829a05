#include "git/revision.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "git/git_process.h"
#include "platform/platform.h"

namespace git {

bool LooksLikeOption(const std::string& revision) {
  return !revision.empty() && revision[0] == '-';
}

namespace {

// Whether `text` is an object id as git writes one: 40 or 64 hex digits.
bool IsObjectId(const std::string& text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// Reads `git ls-tree -r -z` output: "<mode> <type> <id>\t<path>\0" each.
bool ReadTreeListing(const std::string& listing, std::vector<TreeItem>* items) {
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == std::string::npos) end = listing.size();
    const std::string_view record(listing.data() + start, end - start);
    start = end + 1;
    const std::size_t tab = record.find('\t');
    const std::size_t space = record.find(' ');
    const std::size_t space2 =
        space == std::string_view::npos ? space : record.find(' ', space + 1);
    if (tab == std::string_view::npos || space2 == std::string_view::npos ||
        space2 > tab) {
      return false;
    }
    const std::string_view mode = record.substr(0, space);
    TreeItem item;
    item.id.assign(record.substr(space2 + 1, tab - space2 - 1));
    item.path.assign(record.substr(tab + 1));
    if (mode == "120000") {
      item.kind = TreeItemKind::kLink;
    } else if (mode == "160000") {
      item.kind = TreeItemKind::kSubmodule;
    } else {
      item.kind = TreeItemKind::kFile;
    }
    items->push_back(std::move(item));
  }
  return true;
}

}  // namespace

bool ResolveCommit(const std::string& directory, const std::string& revision,
                   std::string* commit, std::string* error) {
  std::string output;
  // The user's revision comes after --end-of-options, so that nothing it
  // holds is taken for an option; "--" keeps git from taking it for a path.
  if (!RunGit(directory, {"rev-parse", "--end-of-options", revision, "--"},
              &output, error)) {
    return false;
  }
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line != "--end-of-options" && line != "--" && !line.empty()) {
      ids.push_back(std::move(line));
    }
  }
  if (ids.size() != 1 || !IsObjectId(ids[0])) {
    *error = "'" + revision + "' is not one revision";
    return false;
  }
  if (!RunGit(directory, {"rev-parse", "--verify", "--quiet", ids[0] + "^{commit}"},
              &output, error)) {
    *error = "'" + revision + "' names no commit";
    return false;
  }
  *commit = FirstLine(output);
  return true;
}

bool ListRevisionTree(const std::string& directory, const std::string& revision,
                      std::vector<TreeItem>* items, std::string* error) {
  items->clear();
  std::string output;
  if (!RunGit(directory, {"rev-parse", "--show-prefix"}, &output, error)) {
    return false;
  }
  const std::string prefix = FirstLine(output);
  std::string commit;
  if (!ResolveCommit(directory, revision, &commit, error)) return false;
  // The start directory's own tree, listed from there down: the paths
  // come relative to it, whatever the current directory is.
  const std::string tree =
      prefix.empty() ? commit + "^{tree}" : commit + ":" + prefix;
  std::string type;
  if (!RunGit(directory, {"rev-parse", "--verify", "--quiet", tree}, &output,
              error) ||
      !RunGit(directory, {"cat-file", "-t", FirstLine(output)}, &type, error) ||
      FirstLine(type) != "tree") {
    *error = "'" + prefix + "' is not a directory in '" + revision + "'";
    return false;
  }
  const std::string treeId = FirstLine(output);
  if (!RunGit(directory, {"ls-tree", "-r", "-z", "--full-tree", treeId},
              &output, error)) {
    return false;
  }
  if (!ReadTreeListing(output, items)) {
    *error = "git ls-tree wrote what it never writes";
    return false;
  }
  return true;
}

namespace {

// One `git cat-file --batch`, and what it has written that was not yet
// taken.
struct CatFile {
  platform::Process* process = nullptr;
  std::unique_ptr<char[]> buffer;
  std::size_t at = 0;
  std::size_t end = 0;
  std::uint64_t left = 0;  // bytes of the current blob not yet taken
  bool failed = false;     // it ended, or a read or write failed
  BlobReaders* readers = nullptr;
};

constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

struct BlobReaders {
  std::string directory;
  int limit = 1;
  std::mutex mutex;
  std::vector<std::unique_ptr<CatFile>> all;
  std::vector<CatFile*> idle;
  std::string failure;  // the first start that failed, for the end
};

namespace {

// Fills the buffer of `cat` once. False at the end of its output or on a
// failed read.
bool Fill(CatFile& cat) {
  int error = 0;
  const std::ptrdiff_t got =
      platform::ReadFromProcess(cat.process, cat.buffer.get(), kBufferBytes, &error);
  if (got <= 0) {
    cat.failed = true;
    return false;
  }
  cat.at = 0;
  cat.end = static_cast<std::size_t>(got);
  return true;
}

constexpr char kEndedEarly[] = "git cat-file --batch ended before the file did";

std::ptrdiff_t ReadBlob(void* context, char* buffer, std::size_t size,
                        std::string* error) {
  CatFile& cat = *static_cast<CatFile*>(context);
  if (cat.left == 0) return 0;
  if (size > cat.left) size = static_cast<std::size_t>(cat.left);
  if (cat.at == cat.end && size >= kBufferBytes) {
    // A big read goes straight into the caller's buffer.
    int status = 0;
    const std::ptrdiff_t got =
        platform::ReadFromProcess(cat.process, buffer, size, &status);
    if (got <= 0) {
      cat.failed = true;
      *error = kEndedEarly;
      return -1;
    }
    cat.left -= static_cast<std::uint64_t>(got);
    return got;
  }
  if (cat.at == cat.end && !Fill(cat)) {
    *error = kEndedEarly;
    return -1;
  }
  const std::size_t take = std::min(size, cat.end - cat.at);
  std::memcpy(buffer, cat.buffer.get() + cat.at, take);
  cat.at += take;
  cat.left -= take;
  return static_cast<std::ptrdiff_t>(take);
}

// Takes the rest of the blob unread, and the line feed after it, and gives
// the process back for the next file.
void CloseBlob(void* context) {
  CatFile& cat = *static_cast<CatFile*>(context);
  std::uint64_t rest = cat.left + 1;
  while (rest > 0 && !cat.failed) {
    if (cat.at == cat.end && !Fill(cat)) break;
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>(rest, cat.end - cat.at));
    cat.at += take;
    rest -= take;
  }
  cat.left = 0;
  if (cat.failed) return;  // kept out of use; its end is said at the end
  std::lock_guard<std::mutex> lock(cat.readers->mutex);
  cat.readers->idle.push_back(&cat);
}

// A process that is free, started when none is and there is room.
CatFile* TakeCatFile(BlobReaders& readers, std::string* error) {
  CatFile* cat = nullptr;
  {
    std::lock_guard<std::mutex> lock(readers.mutex);
    if (!readers.idle.empty()) {
      cat = readers.idle.back();
      readers.idle.pop_back();
      return cat;
    }
    if (static_cast<int>(readers.all.size()) >= readers.limit) {
      // Each reader gives its process back when its file is read, so none
      // is free only when some have failed.
      *error = kEndedEarly;
      return nullptr;
    }
    readers.all.push_back(std::make_unique<CatFile>());
    cat = readers.all.back().get();
    cat->readers = &readers;
  }
  // Started outside the lock: the other readers go on meanwhile.
  const int status = platform::StartProcess(
      GitCommand(readers.directory, {"cat-file", "--batch"}), true, &cat->process);
  if (status != 0) {
    cat->process = nullptr;
    cat->failed = true;
    *error = "git cat-file cannot be started: " + platform::ErrorText(status);
    std::lock_guard<std::mutex> lock(readers.mutex);
    if (readers.failure.empty()) readers.failure = *error;
    return nullptr;
  }
  cat->buffer.reset(new char[kBufferBytes]);
  return cat;
}

bool OpenBlob(void* context, const std::string& id, ByteStream* stream,
              std::uint64_t* size, std::string* error) {
  BlobReaders& readers = *static_cast<BlobReaders*>(context);
  CatFile* cat = TakeCatFile(readers, error);
  if (cat == nullptr) return false;
  const std::string request = id + "\n";
  if (platform::WriteToProcess(cat->process, request.data(), request.size()) != 0) {
    cat->failed = true;
    *error = kEndedEarly;
    return false;
  }
  // "<id> blob <size>\n", or "<id> missing\n".
  std::string header;
  for (;;) {
    if (cat->at == cat->end && !Fill(*cat)) {
      *error = kEndedEarly;
      return false;
    }
    const char* start = cat->buffer.get() + cat->at;
    const void* lineFeed = std::memchr(start, '\n', cat->end - cat->at);
    const std::size_t take =
        lineFeed != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start) + 1
            : cat->end - cat->at;
    header.append(start, take);
    cat->at += take;
    if (lineFeed != nullptr) break;
  }
  header.pop_back();
  const std::size_t space = header.find(' ');
  const std::size_t space2 =
      space == std::string::npos ? space : header.find(' ', space + 1);
  if (space2 == std::string::npos ||
      header.compare(space + 1, space2 - space - 1, "blob") != 0) {
    // A missing object is one line alone: the process goes on.
    *error = "git has no blob " + id + " (" + header + ")";
    std::lock_guard<std::mutex> lock(readers.mutex);
    readers.idle.push_back(cat);
    return false;
  }
  std::uint64_t bytes = 0;
  for (std::size_t i = space2 + 1; i < header.size(); ++i) {
    bytes = bytes * 10 + static_cast<std::uint64_t>(header[i] - '0');
  }
  cat->left = bytes;
  *size = bytes;
  *stream = ByteStream{ReadBlob, CloseBlob, cat};
  return true;
}

}  // namespace

BlobReaders* StartBlobReaders(const std::string& directory, int limit) {
  auto* readers = new BlobReaders;
  readers->directory = directory;
  readers->limit = limit < 1 ? 1 : limit;
  return readers;
}

BlobSource BlobSourceOf(BlobReaders* readers) {
  return BlobSource{OpenBlob, readers};
}

bool StopBlobReaders(BlobReaders* readers, std::string* error) {
  error->clear();
  bool ok = readers->failure.empty();
  *error = readers->failure;
  for (auto& cat : readers->all) {
    if (cat->process == nullptr) continue;
    std::string errorText;
    std::string how;
    const bool ended = platform::FinishProcess(cat->process, &errorText, &how);
    if (!ended || cat->failed) {
      if (ok) {
        *error = "git cat-file --batch: " +
                 (ended ? std::string("ended early") : GitReason(errorText, how));
      }
      ok = false;
    }
  }
  delete readers;
  return ok;
}

}  // namespace git
