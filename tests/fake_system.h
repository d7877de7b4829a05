// A system in memory for tests: a tree of directories and files made by
// the test, seen through platform::System as the disk would be, and told
// where to fail: the nth open short of descriptors (or every nth, or every
// open beyond a number held at once), a listing cut short, a directory
// whose identity changes between two looks, a read that fails at byte N, a
// disk that fills after N bytes written. Safe to call from many threads at
// once, as the walk's workers do.
//
// Paths are '/'-separated (a '\' separates too, as the walk joins paths on
// Windows); a path that does not begin with '/' is taken from the current
// directory, "/" until SetCurrentDirectory.
#ifndef TALLIM_TESTS_FAKE_SYSTEM_H_
#define TALLIM_TESTS_FAKE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace testing_fake {

class FakeSystem final : public platform::System {
 public:
  FakeSystem();
  ~FakeSystem() override;
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // The tree. Directories on the way are made as needed.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::string_view bytes);
  // Something that is neither (a pipe): listed as kOther, never opened.
  void AddOther(const std::string& path);
  void SetCurrentDirectory(const std::string& path);
  // From now on a path is a name of its own, looked up whole and never
  // split or resolved (AbsolutePath then fails): for tests of path
  // handling itself, such as Windows paths in a code page whose second
  // bytes may be a '\'. Call it before adding anything.
  void KeepPathsWhole();

  // Writes keep their bytes as the caller gave them: no CR added before a
  // line feed where the disk's text streams add one. For tests of what a
  // writer itself writes.
  void KeepWrittenBytes();

  // Faults. An open is any OpenDirectory or OpenFileIn, counted from 1 for
  // the first made on this system.
  void FailOpenAt(int nth, platform::ErrorKind kind =
                               platform::ErrorKind::kShortOfHandles);
  // Every nth open is short of descriptors.
  void ShortOfHandlesEvery(int nth);
  // No more than `handles` directories and files open at once: an open
  // beyond that is short of descriptors, as under a descriptor limit.
  void LimitHandles(int handles);
  // Every listing of `directory` ends after `entries` entries (those its
  // filter keeps) with `error`.
  void CutListing(const std::string& directory, std::size_t entries,
                  platform::ErrorKind error = platform::ErrorKind::kOther);
  // After `looks` opens of `directory`, it is another directory: every
  // later open gives another identity.
  void ChangeIdentityAfter(const std::string& directory, int looks);
  // A read of `file` that would reach byte `byte` stops there; the next
  // one fails with `error`.
  void FailReadAt(const std::string& file, std::uint64_t byte,
                  platform::ErrorKind error = platform::ErrorKind::kOther);
  // Writes beyond `bytes` in all (standard output included) fail: the disk
  // is full. What fits is written.
  void FillDiskAfter(std::uint64_t bytes);

  // What a run left.
  bool Exists(const std::string& path) const;
  // A file's bytes, those written to it included; "" for none.
  std::string Contents(const std::string& path) const;
  std::string StandardOutputText() const;
  int OpensMade() const;
  // Directories and files open now (a test of the caller's closing).
  int HandlesOpen() const;

  // platform::System.
  platform::Error OpenDirectory(const platform::Directory* parent,
                                const std::string& name,
                                const std::string& path,
                                platform::Directory** out,
                                platform::DirectoryId* id,
                                const platform::DirectoryId* listed) override;
  platform::Error ReadDirectory(platform::Directory* directory,
                                bool followLinks,
                                std::vector<platform::Entry>* entries,
                                platform::EntryFilter keep,
                                const void* context) override;
  void CloseDirectory(platform::Directory* directory) override;
  platform::Error OpenFileIn(const platform::Directory* directory,
                             const std::string& name, const std::string& path,
                             platform::FileHandle* file, std::uint64_t* size,
                             platform::FileId* id, std::uint32_t* links,
                             const platform::FileId* listed) override;
  bool IdentityOfFile(platform::FileHandle file, platform::FileId* id) override;
  std::ptrdiff_t ReadFile(platform::FileHandle file, char* buffer,
                          std::size_t size, platform::Error* error) override;
  void CloseFile(platform::FileHandle file) override;
  platform::Error PathType(const std::string& path,
                           platform::EntryType* type) override;
  bool AbsolutePath(const std::string& path, std::string* absolute) override;
  platform::Error CurrentDirectory(std::string* shown,
                                   std::string* opened) override;
  platform::WriteHandle StandardOutput() override;
  platform::Error OpenForWriting(const std::string& path,
                                 platform::WriteHandle* file) override;
  platform::Error StartReplacement(
      const std::string& target, platform::Replacement* replacement) override;
  platform::Error Write(platform::WriteHandle file,
                        std::string_view bytes) override;
  platform::Error Flush(platform::WriteHandle file) override;
  platform::Error CloseWritten(platform::WriteHandle file) override;
  platform::Error FinishReplacement(
      platform::Replacement* replacement) override;
  void AbandonReplacement(platform::Replacement* replacement) override;
  bool IdentityOfWritten(platform::WriteHandle file,
                         platform::FileId* id) override;
  bool IdentityOfPath(const std::string& path, platform::FileId* id) override;

 private:
  enum class NodeType : unsigned char { kDirectory, kFile, kOther };
  struct Node {
    NodeType type = NodeType::kDirectory;
    std::size_t parent = 0;
    std::string name;
    std::map<std::string, std::size_t> children;
    std::string bytes;
    // Faults.
    int looks = 0;
    int identityChangesAfter = -1;
    bool cut = false;
    std::size_t cutAfter = 0;
    platform::ErrorKind cutError = platform::ErrorKind::kNone;
    bool readFails = false;
    std::uint64_t readFailsAt = 0;
    platform::ErrorKind readError = platform::ErrorKind::kNone;
  };
  struct OpenFile {
    std::size_t node = 0;
    std::uint64_t offset = 0;
  };
  struct Written {
    std::size_t node = 0;  // 0 (the root): standard output
  };

  // With the lock held.
  bool Find(std::string_view path, std::size_t from, std::size_t* node) const;
  std::size_t Make(const std::string& path, NodeType type);
  platform::Error CountOpen();
  platform::FileId IdentityOf(std::size_t node) const;
  std::string PathOf(std::size_t node) const;
  std::size_t NodeOfDirectory(const platform::Directory* directory) const;

  mutable std::mutex mutex_;
  std::vector<Node> nodes_;
  std::size_t current_ = 0;
  std::map<platform::Directory*, std::size_t> directories_;
  std::map<platform::FileHandle, OpenFile> files_;
  std::map<platform::WriteHandle, Written> written_;
  std::intptr_t nextHandle_ = 100;
  int opens_ = 0;
  std::map<int, platform::ErrorKind> failAt_;
  int shortEvery_ = 0;
  int handleLimit_ = -1;
  bool wholePaths_ = false;
  bool keepWrittenBytes_ = false;
  bool diskFills_ = false;
  std::uint64_t diskLeft_ = 0;
  std::string standardOutput_;
  int temporaries_ = 0;
};

}  // namespace testing_fake

#endif  // TALLIM_TESTS_FAKE_SYSTEM_H_
