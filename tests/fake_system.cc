/*
 * Keeps every node in one vector, `nodes_`, and refers to nodes by index: the root is 0, the maps
 * of open handles hold indexes, and entries are unlinked from their parent but not removed from
 * the vector, so an index stays valid. Paths go through Find, which only looks, or Make, which
 * creates what is absent. The fault setters only record settings; CountOpen, IdentityOf,
 * ReadDirectory, ReadFile and Write act on them later. Methods that touch this state take `mutex_`
 * once and then call the private helpers, which take no lock because the mutex is not recursive.
 */
#include "fake_system.h"

#include "platform/platform.h"

#include <algorithm>
#include <utility>

namespace testing_fake {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A directory that is another one after a change of identity: far from
// any node number a test tree reaches.
constexpr std::uint64_t kChangedIdentity = 1'000'000;

// Standard output's handle; files written get handles above it.
constexpr platform::WriteHandle kStandardOutput = 1;

// Keeps the trailing separator so a name can be appended directly: "out/a.txt" gives "out/", and
// "a.txt" gives "", which Find resolves to the directory it starts from.
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

FakeSystem::FakeSystem() {
  // Has to come first: index 0 is taken as the root by Find, Make and PathOf, and a default Node
  // already has parent 0 and the directory type.
  nodes_.emplace_back();  // the root, its own parent
}

FakeSystem::~FakeSystem() {
  // Frees the handles the caller did not close. The cast back to char matches the `new char` in
  // OpenDirectory.
  for (const auto& open : directories_) {
    delete reinterpret_cast<char*>(open.first);
  }
}

// Walks the path part by part from `from`, or from the root if it begins with a separator. `*node`
// is written only on success, so callers must check the result before using it.
bool FakeSystem::Find(std::string_view path, std::size_t from,
                      std::size_t* node) const {
  // With whole paths, every name is a direct child of the root, separators and all, and `from`
  // plays no part.
  if (wholePaths_) {
    const auto found = nodes_[0].children.find(std::string(path));
    if (found == nodes_[0].children.end()) return false;
    *node = found->second;
    return true;
  }
  std::size_t at = !path.empty() && IsSeparator(path[0]) ? 0 : from;
  std::size_t start = 0;
  // An empty path, or one of only "." and separators, runs through without moving and so finds the
  // starting directory itself. StartReplacement relies on this for a target with no directory
  // part.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string part(path.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Checked before "..", so going up out of a file, as in "file/..", fails instead of reaching
    // the file's directory.
    if (nodes_[at].type != NodeType::kDirectory) return false;
    if (part == "..") {
      // At the root this stays at the root, since its parent is 0.
      at = nodes_[at].parent;
      continue;
    }
    const auto child = nodes_[at].children.find(part);
    if (child == nodes_[at].children.end()) return false;
    at = child->second;
  }
  *node = at;
  return true;
}

// Returns the node at `path`, creating it and the directories on the way. On a fresh system
// "/a/b.txt" as a file makes "a" as node 1, a directory, and "b.txt" as node 2, a file. Any
// reference into `nodes_` taken before a call may dangle after it, because the vector can grow.
std::size_t FakeSystem::Make(const std::string& path, NodeType type) {
  if (wholePaths_) {
    const auto found = nodes_[0].children.find(path);
    if (found != nodes_[0].children.end()) {
      // An existing name keeps its node, and with it its identity, and only changes type.
      nodes_[found->second].type = type;
      return found->second;
    }
    Node made;
    made.type = type;
    made.name = path;
    nodes_.push_back(std::move(made));
    nodes_[0].children[path] = nodes_.size() - 1;
    return nodes_.size() - 1;
  }
  std::size_t at = !path.empty() && IsSeparator(path[0]) ? 0 : current_;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string part = path.substr(start, end - start);
    // Only the part that reaches the end of the string takes the requested type; earlier ones
    // become directories.
    const bool last = end >= path.size();
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = nodes_[at].parent;
      continue;
    }
    const auto child = nodes_[at].children.find(part);
    if (child != nodes_[at].children.end()) {
      at = child->second;
      // Only the type changes: bytes, children and fault settings stay. A test can therefore set a
      // fault on a path before or after adding it.
      if (last) nodes_[at].type = type;
      continue;
    }
    Node made;
    made.type = last ? type : NodeType::kDirectory;
    made.parent = at;
    made.name = part;
    nodes_.push_back(std::move(made));
    // The parent is looked up again by index here, since the push_back above may have moved all
    // the nodes.
    nodes_[at].children[part] = nodes_.size() - 1;
    at = nodes_.size() - 1;
  }
  return at;
}

void FakeSystem::AddDirectory(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Make(path, NodeType::kDirectory);
}

void FakeSystem::AddFile(const std::string& path, std::string_view bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the bytes of a file that already exists, while faults set on it remain.
  nodes_[Make(path, NodeType::kFile)].bytes = std::string(bytes);
}

void FakeSystem::AddOther(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Make(path, NodeType::kOther);
}

void FakeSystem::SetCurrentDirectory(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Stored as an index, so later relative paths start at this node. The directory is made if it
  // does not exist.
  current_ = Make(path, NodeType::kDirectory);
}

void FakeSystem::KeepPathsWhole() {
  const std::lock_guard<std::mutex> lock(mutex_);
  wholePaths_ = true;
}

void FakeSystem::KeepWrittenBytes() {
  const std::lock_guard<std::mutex> lock(mutex_);
  keepWrittenBytes_ = true;
}

void FakeSystem::FailOpenAt(int nth, platform::ErrorKind kind) {
  const std::lock_guard<std::mutex> lock(mutex_);
  failAt_[nth] = kind;
}

void FakeSystem::ShortOfHandlesEvery(int nth) {
  const std::lock_guard<std::mutex> lock(mutex_);
  shortEvery_ = nth;
}

void FakeSystem::LimitHandles(int handles) {
  const std::lock_guard<std::mutex> lock(mutex_);
  handleLimit_ = handles;
}

void FakeSystem::CutListing(const std::string& directory, std::size_t entries,
                            platform::ErrorKind error) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Taking the reference after Make has returned is what keeps it valid; nothing below adds a
  // node.
  Node& node = nodes_[Make(directory, NodeType::kDirectory)];
  node.cut = true;
  node.cutAfter = entries;
  node.cutError = error;
}

void FakeSystem::ChangeIdentityAfter(const std::string& directory,
                                     int looks) {
  const std::lock_guard<std::mutex> lock(mutex_);
  nodes_[Make(directory, NodeType::kDirectory)].identityChangesAfter = looks;
}

void FakeSystem::FailReadAt(const std::string& file, std::uint64_t byte,
                            platform::ErrorKind error) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t node = 0;
  // Looks first so that an existing node keeps its type; Make would turn it into a file.
  if (!Find(file, current_, &node)) node = Make(file, NodeType::kFile);
  nodes_[node].readFails = true;
  nodes_[node].readFailsAt = byte;
  nodes_[node].readError = error;
}

void FakeSystem::FillDiskAfter(std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  diskFills_ = true;
  diskLeft_ = bytes;
}

bool FakeSystem::Exists(const std::string& path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t node = 0;
  return Find(path, current_, &node);
}

std::string FakeSystem::Contents(const std::string& path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t node = 0;
  // An absent path and an empty file both give "", so use Exists to tell them apart.
  return Find(path, current_, &node) ? nodes_[node].bytes : std::string();
}

std::string FakeSystem::StandardOutputText() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return standardOutput_;
}

int FakeSystem::OpensMade() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

int FakeSystem::HandlesOpen() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Handles opened for writing are kept in `written_` and are not counted here, nor against the
  // limit in CountOpen.
  return static_cast<int>(directories_.size() + files_.size());
}

// Called once at the start of each OpenDirectory and OpenFileIn, before the path is looked up.
// Failed opens therefore use up a number too, and a retry gets the next one: with FailOpenAt(3),
// the third open fails and its retry, the fourth, can succeed.
platform::Error FakeSystem::CountOpen() {
  ++opens_;
  // A fault set for this exact number comes before the other two, so its error kind wins.
  const auto fail = failAt_.find(opens_);
  if (fail != failAt_.end()) return platform::ErrorOfKind(fail->second);
  // With `shortEvery_` at 3, opens 3, 6 and 9 fail. Zero turns this off and also keeps the
  // remainder from dividing by zero.
  if (shortEvery_ > 0 && opens_ % shortEvery_ == 0) {
    return platform::ErrorOfKind(platform::ErrorKind::kShortOfHandles);
  }
  // The open being counted holds no handle yet, hence >=: with a limit of 2 and two held, the
  // third fails. A limit of 0 refuses every open, and a negative one means no limit.
  if (handleLimit_ >= 0 &&
      static_cast<int>(directories_.size() + files_.size()) >= handleLimit_) {
    return platform::ErrorOfKind(platform::ErrorKind::kShortOfHandles);
  }
  return platform::kNoError;
}

namespace {

// An open by path (no directory to go through) that finds another entry
// than the listed one, as the disk says of it.
bool NotTheListed(bool byPath, const platform::FileId& found,
                  const platform::FileId* listed) {
  // Without a known listed identity there is nothing to compare, so the open goes ahead.
  return byPath && listed != nullptr && listed->known &&
         !platform::SameFile(found, *listed);
}

}  // namespace

platform::FileId FakeSystem::IdentityOf(std::size_t node) const {
  platform::FileId id;
  id.volume = 1;
  // One above the index, so the root has 1. ReadDirectory numbers its entries the same way, and
  // the two must agree or an unchanged directory opened by path would look changed.
  id.node = node + 1;
  const Node& looked = nodes_[node];
  // OpenDirectory adds the current look before asking, so with a setting of 1 the first open (1 >
  // 1 is false) gives the old identity and the second (2 > 1) the new one. Node 4 then goes from 5
  // to 1000005.
  if (looked.identityChangesAfter >= 0 &&
      looked.looks > looked.identityChangesAfter) {
    id.node += kChangedIdentity;
  }
  id.known = true;
  return id;
}

std::string FakeSystem::PathOf(std::size_t node) const {
  if (node == 0) return "/";
  std::string path;
  // Climbs from the node to the root, putting each name in front: for "b" inside "a", the path is
  // first "/b", then "/a/b".
  for (std::size_t at = node; at != 0; at = nodes_[at].parent) {
    path.insert(0, "/" + nodes_[at].name);
  }
  return path;
}

std::size_t FakeSystem::NodeOfDirectory(
    const platform::Directory* directory) const {
  const auto found =
      directories_.find(const_cast<platform::Directory*>(directory));
  // A null or unknown handle stands for the current directory.
  return found == directories_.end() ? current_ : found->second;
}

platform::Error FakeSystem::OpenDirectory(const platform::Directory* parent,
                                          const std::string& name,
                                          const std::string& /*path*/,
                                          platform::Directory** out,
                                          platform::DirectoryId* id,
                                          const platform::DirectoryId* listed) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const platform::Error shortage = CountOpen();
  if (shortage.failed()) return shortage;
  std::size_t node = 0;
  // Without a parent, `name` is resolved from the current directory; `path` is not used, unlike in
  // OpenFileIn.
  if (!Find(name, parent != nullptr ? NodeOfDirectory(parent) : current_,
            &node) ||
      nodes_[node].type != NodeType::kDirectory) {
    return platform::ErrorOfKind(platform::ErrorKind::kNoSuchFile);
  }
  // Must precede IdentityOf, which compares this count with the setting. An open refused just
  // below for its identity still counts as a look.
  ++nodes_[node].looks;
  *id = IdentityOf(node);
  if (NotTheListed(parent == nullptr, *id, listed)) {
    return platform::ErrorOfKind(platform::ErrorKind::kDirectoryChanged);
  }
  // A directory handle is an address of the fake's own, never looked into.
  auto* handle = reinterpret_cast<platform::Directory*>(new char);
  // The address serves as the map's key, and it is unique for as long as the handle is allocated.
  directories_[handle] = node;
  *out = handle;
  return platform::kNoError;
}

platform::Error FakeSystem::ReadDirectory(
    platform::Directory* directory, bool /*followLinks*/,
    std::vector<platform::Entry>* entries, platform::EntryFilter keep,
    const void* context) {
  const std::lock_guard<std::mutex> lock(mutex_);
  entries->clear();
  const Node& node = nodes_[NodeOfDirectory(directory)];
  for (const auto& child : node.children) {
    const Node& found = nodes_[child.second];
    platform::Entry entry;
    entry.name = child.first;
    // As the disk's listing gives it: the identity, unchanged as yet.
    entry.node = child.second + 1;
    entry.type = found.type == NodeType::kDirectory ? platform::EntryType::kDirectory
                 : found.type == NodeType::kFile    ? platform::EntryType::kRegular
                                                    : platform::EntryType::kOther;
    // The filter sees the name, node and type already filled in. Entries it drops do not count
    // towards a cut.
    if (keep != nullptr && !keep(entry, context)) continue;
    entries->push_back(std::move(entry));
  }
  // Sorted before any cut, so the entries that survive a cut are the first in listing order, not
  // in the map's own order.
  std::sort(entries->begin(), entries->end(),
            [](const platform::Entry& a, const platform::Entry& b) {
              return platform::NameListedBefore(a.name, b.name);
            });
  // Cut after 2 with 3 entries kept, the caller gets the first 2 and the error. With exactly 2
  // kept, the listing is complete and succeeds.
  if (node.cut && entries->size() > node.cutAfter) {
    entries->resize(node.cutAfter);
    return platform::ErrorOfKind(node.cutError);
  }
  return platform::kNoError;
}

void FakeSystem::CloseDirectory(platform::Directory* directory) {
  if (directory == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Only a handle still in the map is freed, so closing one twice does not free it twice.
  if (directories_.erase(directory) != 0) {
    delete reinterpret_cast<char*>(directory);
  }
}

platform::Error FakeSystem::OpenFileIn(const platform::Directory* directory,
                                       const std::string& name,
                                       const std::string& path,
                                       platform::FileHandle* file,
                                       std::uint64_t* size,
                                       platform::FileId* id,
                                       std::uint32_t* links,
                                       const platform::FileId* listed) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const platform::Error shortage = CountOpen();
  if (shortage.failed()) return shortage;
  std::size_t node = 0;
  // Goes by `name` inside an open directory, or by `path` from the current directory when there is
  // none.
  if (!(directory != nullptr ? Find(name, NodeOfDirectory(directory), &node)
                             : Find(path, current_, &node))) {
    return platform::ErrorOfKind(platform::ErrorKind::kNoSuchFile);
  }
  if (nodes_[node].type != NodeType::kFile) {
    return platform::ErrorOfKind(platform::ErrorKind::kNotRegularFile);
  }
  if (NotTheListed(directory == nullptr, IdentityOf(node), listed)) {
    return platform::ErrorOfKind(platform::ErrorKind::kDirectoryChanged);
  }
  // Reading and writing draw on the same counter, so a number is not shared between the two kinds
  // of handle.
  const platform::FileHandle handle = nextHandle_++;
  files_[handle] = OpenFile{node, 0};
  *file = handle;
  *size = nodes_[node].bytes.size();
  if (id != nullptr) *id = IdentityOf(node);
  if (links != nullptr) *links = 1;
  return platform::kNoError;
}

bool FakeSystem::IdentityOfFile(platform::FileHandle file,
                                platform::FileId* id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto open = files_.find(file);
  // The handle leads to the node by index, not by path, so this still works after the file's name
  // has been unlinked.
  if (open == files_.end()) return false;
  *id = IdentityOf(open->second.node);
  return true;
}

std::ptrdiff_t FakeSystem::ReadFile(platform::FileHandle file, char* buffer,
                                    std::size_t size, platform::Error* error) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto open = files_.find(file);
  if (open == files_.end()) {
    *error = platform::ErrorOfKind(platform::ErrorKind::kOther);
    return -1;
  }
  const Node& node = nodes_[open->second.node];
  std::uint64_t end = node.bytes.size();
  // With 10 bytes, a fault at byte 4 and a buffer of 8, the first read gives bytes 0 to 3 and the
  // next returns -1. A fault at or past the end of the file does not fire.
  if (node.readFails && node.readFailsAt < end) {
    if (open->second.offset >= node.readFailsAt) {
      *error = platform::ErrorOfKind(node.readError);
      return -1;
    }
    end = node.readFailsAt;
  }
  // Taking the smaller of the two keeps the unsigned subtraction from wrapping. At the end of the
  // file `left` is 0 and the read returns 0, with `*error` untouched.
  const std::uint64_t left = end - std::min(end, open->second.offset);
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
  node.bytes.copy(buffer, got, static_cast<std::size_t>(open->second.offset));
  open->second.offset += got;
  return static_cast<std::ptrdiff_t>(got);
}

void FakeSystem::CloseFile(platform::FileHandle file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  files_.erase(file);
}

platform::Error FakeSystem::PathType(const std::string& path,
                                     platform::EntryType* type) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t node = 0;
  if (!Find(path, current_, &node)) {
    return platform::ErrorOfKind(platform::ErrorKind::kNoSuchFile);
  }
  *type = nodes_[node].type == NodeType::kDirectory ? platform::EntryType::kDirectory
          : nodes_[node].type == NodeType::kFile    ? platform::EntryType::kRegular
                                                    : platform::EntryType::kOther;
  return platform::kNoError;
}

bool FakeSystem::AbsolutePath(const std::string& path, std::string* absolute) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Whole names have no place in a tree, so there is no path to build from them.
  if (wholePaths_) return false;
  std::size_t node = 0;
  if (!Find(path, current_, &node) ||
      nodes_[node].type != NodeType::kDirectory) {
    return false;
  }
  *absolute = PathOf(node);
  return true;
}

platform::Error FakeSystem::CurrentDirectory(std::string* shown,
                                             std::string* opened) {
  const std::lock_guard<std::mutex> lock(mutex_);
  *shown = PathOf(current_);
  *opened = *shown;
  return platform::kNoError;
}

platform::WriteHandle FakeSystem::StandardOutput() { return kStandardOutput; }

platform::Error FakeSystem::OpenForWriting(const std::string& path,
                                           platform::WriteHandle* file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t node = 0;
  // Looks first so that an existing directory is still seen as one and refused below; Make would
  // have turned it into a file.
  if (!Find(path, current_, &node)) node = Make(path, NodeType::kFile);
  if (nodes_[node].type == NodeType::kDirectory) {
    return platform::ErrorOfKind(platform::ErrorKind::kOther);
  }
  *file = nextHandle_++;
  written_[*file] = Written{node};
  return platform::kNoError;
}

// Makes an empty temporary file in the target's own directory and opens it for writing; the target
// is untouched until FinishReplacement. For "out/a.txt" the first temporary is
// "out/.tallim-1.tmp", and the counter keeps replacements in the same directory apart. The
// directory must already exist, since it is looked up and not made.
platform::Error FakeSystem::StartReplacement(
    const std::string& target, platform::Replacement* replacement) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t directory = 0;
  const std::string beside = DirectoryPart(target);
  if (!Find(beside, current_, &directory) ||
      nodes_[directory].type != NodeType::kDirectory) {
    return platform::ErrorOfKind(platform::ErrorKind::kNoSuchFile);
  }
  replacement->replaced = target;
  replacement->temporary =
      beside + ".tallim-" + std::to_string(++temporaries_) + ".tmp";
  const std::size_t node = Make(replacement->temporary, NodeType::kFile);
  replacement->file = nextHandle_++;
  written_[replacement->file] = Written{node};
  return platform::kNoError;
}

platform::Error FakeSystem::Write(platform::WriteHandle file,
                                  std::string_view bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string* to = &standardOutput_;
  // Standard output has no entry in `written_`, so it is told apart by its number before the
  // lookup.
  if (file != kStandardOutput) {
    const auto open = written_.find(file);
    if (open == written_.end()) {
      return platform::ErrorOfKind(platform::ErrorKind::kOther);
    }
    to = &nodes_[open->second.node].bytes;
  }
  // The space left is shared by all files and standard output. With 5 bytes left, a write of 8
  // stores 5, leaves 0 and reports a full disk; after that an empty write still succeeds.
  const bool full = diskFills_ && bytes.size() > diskLeft_;
  const std::string_view fits =
      full ? bytes.substr(0, static_cast<std::size_t>(diskLeft_)) : bytes;
  if (diskFills_) diskLeft_ -= fits.size();
  // A text stream, as the disk's are: where a line ends in CR LF on the
  // disk, the stream adds the CR.
  const bool addsCr =
      !keepWrittenBytes_ &&
      std::string_view(platform::CrLfThroughTextStream()) == "\n";
  // "a\nb" is stored as "a\r\nb" when the CR is added. The space left was reduced by the caller's
  // bytes above, so added CRs take none of it.
  for (const char c : fits) {
    if (c == '\n' && addsCr) to->push_back('\r');
    to->push_back(c);
  }
  if (full) return platform::ErrorOfKind(platform::ErrorKind::kDiskFull);
  return platform::kNoError;
}

platform::Error FakeSystem::Flush(platform::WriteHandle /*file*/) {
  return platform::kNoError;
}

platform::Error FakeSystem::CloseWritten(platform::WriteHandle file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  written_.erase(file);
  return platform::kNoError;
}

// Moves the temporary's bytes into the target and unlinks the temporary's name. A target that
// already exists keeps its node, and so its identity. If the temporary is gone, the target is left
// as it was.
platform::Error FakeSystem::FinishReplacement(
    platform::Replacement* replacement) {
  const std::lock_guard<std::mutex> lock(mutex_);
  written_.erase(replacement->file);
  replacement->file = 0;
  std::size_t from = 0;
  if (!Find(replacement->temporary, current_, &from)) {
    return platform::ErrorOfKind(platform::ErrorKind::kNoSuchFile);
  }
  // Held in a local because the Make below can grow `nodes_`, which would invalidate a reference
  // to the old node's bytes.
  std::string bytes = std::move(nodes_[from].bytes);
  nodes_[nodes_[from].parent].children.erase(nodes_[from].name);
  nodes_[Make(replacement->replaced, NodeType::kFile)].bytes = std::move(bytes);
  // An empty name marks the replacement as done, so a later AbandonReplacement returns at once.
  replacement->temporary.clear();
  return platform::kNoError;
}

void FakeSystem::AbandonReplacement(platform::Replacement* replacement) {
  if (replacement->temporary.empty()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  written_.erase(replacement->file);
  replacement->file = 0;
  std::size_t from = 0;
  // A temporary that is already gone is no error. Unlinking the name leaves the node in `nodes_`,
  // so other indexes do not shift.
  if (Find(replacement->temporary, current_, &from)) {
    nodes_[nodes_[from].parent].children.erase(nodes_[from].name);
  }
  replacement->temporary.clear();
}

bool FakeSystem::IdentityOfWritten(platform::WriteHandle file,
                                   platform::FileId* id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto open = written_.find(file);
  // Also the answer for standard output, which has no node and hence no identity.
  if (open == written_.end()) return false;
  *id = IdentityOf(open->second.node);
  return true;
}

bool FakeSystem::IdentityOfPath(const std::string& path,
                                platform::FileId* id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t node = 0;
  if (!Find(path, current_, &node)) return false;
  *id = IdentityOf(node);
  return true;
}

}  // namespace testing_fake
