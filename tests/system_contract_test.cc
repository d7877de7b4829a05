// What platform::System promises, held to on the disk (a scratch tree) and
// on the fake the walk's tests use: one table of cases run against both,
// natively and, in the Windows build, under wine. Then the faults the fake
// is told to make, each as the disk would show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_system.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "scratch_dir.h"

namespace {

using platform::ErrorKind;

// The same tree on either system: files with their bytes, directories
// between them.
struct TreeFile {
  const char* path;  // '/'-separated, from the tree's top
  const char* bytes;
};
// The cases below spell out these names, bytes and sizes, so a change here has to be carried into
// them. B.h is empty for the reader's sake, and deep.cs mixes CR LF with LF to show that bytes
// come back untranslated.
constexpr TreeFile kTree[] = {
    {"a.c", "int a;\n"},
    {"B.h", ""},
    {"sub/deep.cs", "class C {}\r\n// end\n"},
    {"sub/inner/z.cpp", "z"},
    {"report.txt", "the old report\n"},
};

// The system under test, with the tree's top as the system names it.
struct Subject {
  // cppcheck-suppress unusedStructMember
  platform::System* system;
  // The base that At() builds on. The system pointer beside it is borrowed: whoever makes the
  // Subject keeps the system alive while a case runs.
  std::string top;
};

// Turns a '/'-separated path into one the system under test would write, by handing JoinPath one
// name at a time. For "sub/deep.cs" the first round joins "sub" (0 to 3), the second "deep.cs" (4
// to 11), and start becomes 12, past the size of 11, which ends the loop.
std::string At(const Subject& subject, const std::string& relative) {
  std::string path = subject.top;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string joined;
    platform::JoinPath(path, relative.substr(start, end - start), &joined);
    path = joined;
    start = end + 1;
  }
  return path;
}

// A line written through a text stream, as it reaches the file: with a CR
// added where lines end in CR LF.
std::string AsWritten(std::string line) {
  // A bare "\n" here means the stream adds the CR by itself, so the expected bytes need one. It
  // goes in front of the last character, so the line must not be empty and must end in its only
  // line feed: "new report\n" becomes "new report\r\n".
  if (std::string(platform::CrLfThroughTextStream()) == "\n") {
    line.insert(line.size() - 1, "\r");
  }
  return line;
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the names.
std::vector<std::string> Names(const std::vector<platform::Entry>& entries) {
  std::vector<std::string> names;
  for (const platform::Entry& entry : entries) names.push_back(entry.name);
  return names;
}

// Keeps the regular files, each marked as the walk marks what it keeps.
bool KeepFilesOnly(platform::Entry& entry, const void* /*context*/) {
  // The mark is set through the reference before the type is looked at. The filter case then looks
  // for the same 7 in the entries handed back, which shows that the caller gets the marked entry.
  entry.mark = 7;
  return entry.type == platform::EntryType::kRegular;
}

// Each case says what it checks and fails through gtest with its name.
struct ContractCase {
  const char* name;
  // Has to cope with either system, so it reaches the tree through the Subject and At() alone. A
  // failed ASSERT inside returns from this function only, and the next case still runs.
  std::function<void(const Subject&)> check;
};

// Built on the first call and shared by the disk and the fake test, so both are held to the very
// same checks.
const std::vector<ContractCase>& ContractCases() {
  static const std::vector<ContractCase> cases = {
      {"a listing is in name order, each entry with its type",
       [](const Subject& s) {
         platform::Directory* dir = nullptr;
         platform::DirectoryId id;
         ASSERT_FALSE(
             s.system->OpenDirectory(nullptr, s.top, s.top, &dir, &id, nullptr)
                 .failed());
         EXPECT_TRUE(id.known);
         std::vector<platform::Entry> entries;
         EXPECT_FALSE(
             s.system->ReadDirectory(dir, true, &entries, nullptr, nullptr)
                 .failed());
         s.system->CloseDirectory(dir);
         // Name order passes over letter case: B.h stands between a.c and report.txt, where plain
         // byte order would put it first. Other cases lean on this order too, taking the last
         // entry to be sub.
         EXPECT_EQ(Names(entries), (std::vector<std::string>{
                                       "a.c", "B.h", "report.txt", "sub"}));
         ASSERT_EQ(entries.size(), 4u);
         EXPECT_EQ(entries[0].type, platform::EntryType::kRegular);
         EXPECT_EQ(entries[3].type, platform::EntryType::kDirectory);
         EXPECT_FALSE(entries[3].isLink);
       }},
      {"a filter keeps what it keeps, in the same order, with its marks",
       [](const Subject& s) {
         platform::Directory* dir = nullptr;
         platform::DirectoryId id;
         ASSERT_FALSE(
             s.system->OpenDirectory(nullptr, s.top, s.top, &dir, &id, nullptr)
                 .failed());
         std::vector<platform::Entry> entries;
         EXPECT_FALSE(s.system
                          ->ReadDirectory(dir, true, &entries, KeepFilesOnly,
                                          nullptr)
                          .failed());
         s.system->CloseDirectory(dir);
         // Only sub is missing from the full listing, since it is the one entry at the top that is
         // not a regular file.
         EXPECT_EQ(Names(entries),
                   (std::vector<std::string>{"a.c", "B.h", "report.txt"}));
         for (const platform::Entry& entry : entries) {
           EXPECT_EQ(entry.mark, 7) << entry.name;
         }
       }},
      {"a directory opened in its parent is the one opened by path",
       [](const Subject& s) {
         platform::Directory* top = nullptr;
         platform::Directory* sub = nullptr;
         platform::Directory* again = nullptr;
         platform::DirectoryId topId, subId, againId;
         ASSERT_FALSE(s.system->OpenDirectory(nullptr, s.top, s.top, &top,
                                              &topId, nullptr)
                          .failed());
         // Opens sub by its bare name through the handle of top, while the next call reaches it by
         // its full path with no parent. Both handles stay open while the identities are compared,
         // so neither directory can go away and have its identity used again in between.
         ASSERT_FALSE(s.system->OpenDirectory(top, "sub", At(s, "sub"), &sub,
                                              &subId, nullptr)
                          .failed());
         ASSERT_FALSE(s.system->OpenDirectory(nullptr, At(s, "sub"),
                                              At(s, "sub"), &again, &againId,
                                              nullptr)
                          .failed());
         EXPECT_TRUE(platform::SameFile(subId, againId));
         EXPECT_FALSE(platform::SameFile(topId, subId));
         std::vector<platform::Entry> entries;
         EXPECT_FALSE(
             s.system->ReadDirectory(sub, true, &entries, nullptr, nullptr)
                 .failed());
         EXPECT_EQ(Names(entries),
                   (std::vector<std::string>{"deep.cs", "inner"}));
         s.system->CloseDirectory(again);
         s.system->CloseDirectory(sub);
         s.system->CloseDirectory(top);
       }},
      {"a path that leads elsewhere than the listed entry is not followed",
       [](const Subject& s) {
         platform::Directory* top = nullptr;
         platform::DirectoryId topId;
         ASSERT_FALSE(s.system->OpenDirectory(nullptr, s.top, s.top, &top,
                                              &topId, nullptr)
                          .failed());
         std::vector<platform::Entry> entries;
         EXPECT_FALSE(
             s.system->ReadDirectory(top, true, &entries, nullptr, nullptr)
                 .failed());
         // An assertion and not an expectation, because the steps below take entries.back() to be
         // the entry for sub.
         ASSERT_EQ(Names(entries).back(), "sub");
         // Only where the listing gives identities (not on Windows).
         if (entries.back().node != 0) {
           // Builds the identity expected of sub: the listing supplies the node, and the rest is
           // copied from the top, which holds as long as sub lies on the same file system as its
           // parent.
           platform::DirectoryId listed = topId;
           listed.node = entries.back().node;
           // Given the path of another directory (as a link turned
           // elsewhere would lead): the listed one is opened all the same.
           platform::Directory* sub = nullptr;
           platform::DirectoryId subId;
           // The name and the path disagree on purpose, "sub" against sub/inner. With a parent
           // handle and an expected identity given, the name within the parent must win.
           ASSERT_FALSE(s.system->OpenDirectory(top, "sub",
                                                At(s, "sub/inner"), &sub,
                                                &subId, &listed)
                            .failed());
           EXPECT_TRUE(platform::SameFile(subId, listed));
           s.system->CloseDirectory(sub);
           // With no directory to go through, that is said.
           platform::Directory* other = nullptr;
           // The same wrong path with no parent handle leaves only sub/inner to be found, which
           // does not match the expected identity. The open must fail rather than hand over the
           // wrong directory, so there is nothing to close afterwards.
           EXPECT_EQ(s.system
                         ->OpenDirectory(nullptr, At(s, "sub/inner"),
                                         At(s, "sub/inner"), &other, &subId,
                                         &listed)
                         .kind,
                     ErrorKind::kDirectoryChanged);
         }
         s.system->CloseDirectory(top);
       }},
      {"a file opened in its directory reads whole, then 0 at its end",
       [](const Subject& s) {
         platform::Directory* sub = nullptr;
         platform::DirectoryId id;
         ASSERT_FALSE(s.system->OpenDirectory(nullptr, At(s, "sub"),
                                              At(s, "sub"), &sub, &id, nullptr)
                          .failed());
         platform::FileHandle file = 0;
         std::uint64_t size = 0;
         platform::FileId fileId;
         std::uint32_t links = 0;
         ASSERT_FALSE(s.system
                          ->OpenFileIn(sub, "deep.cs", At(s, "sub/deep.cs"),
                                       &file, &size, &fileId, &links, nullptr)
                          .failed());
         // "class C {}" with its CR LF is 12 bytes and "// end" with its line feed 7, together 19.
         // Any translation of line ends would show here and in the comparison of the bytes below.
         EXPECT_EQ(size, 19u);
         EXPECT_EQ(links, 1u);
         platform::FileId again;
         // The identity filled in by the open and the one asked of the handle later must agree.
         EXPECT_TRUE(s.system->IdentityOfFile(file, &again));
         EXPECT_TRUE(platform::SameFile(fileId, again));
         std::string bytes;
         // Smaller than the file on purpose: 19 bytes take at least four reads, so the position
         // has to move on from one read to the next.
         char buffer[5];
         platform::Error error;
         std::ptrdiff_t got = 0;
         while ((got = s.system->ReadFile(file, buffer, sizeof buffer,
                                          &error)) > 0) {
           bytes.append(buffer, static_cast<std::size_t>(got));
         }
         // The loop ends on 0 as well as on a negative result; this tells the end of the file from
         // a failed read.
         EXPECT_EQ(got, 0);
         EXPECT_FALSE(error.failed());
         EXPECT_EQ(bytes, "class C {}\r\n// end\n");
         s.system->CloseFile(file);
         s.system->CloseDirectory(sub);
       }},
      {"a file not there is no such file, passed over quietly",
       [](const Subject& s) {
         platform::FileHandle file = 0;
         std::uint64_t size = 0;
         const platform::Error error =
             s.system->OpenFileIn(nullptr, At(s, "gone.c"), At(s, "gone.c"),
                                  &file, &size, nullptr, nullptr, nullptr);
         EXPECT_EQ(error.kind, ErrorKind::kNoSuchFile);
         // The kind is the system-independent part of an error. The code must be set as well, on
         // the fake as on the disk, and ErrorText must have something to say.
         EXPECT_NE(error.code, 0);
         EXPECT_TRUE(platform::IsQuiet(error));
         EXPECT_FALSE(platform::ErrorText(error).empty());
       }},
      {"a directory not there is no such file",
       [](const Subject& s) {
         platform::Directory* dir = nullptr;
         platform::DirectoryId id;
         EXPECT_EQ(s.system
                       ->OpenDirectory(nullptr, At(s, "none"), At(s, "none"),
                                       &dir, &id, nullptr)
                       .kind,
                   ErrorKind::kNoSuchFile);
       }},
      {"a directory is no regular file to open",
       [](const Subject& s) {
         platform::FileHandle file = 0;
         std::uint64_t size = 0;
         const platform::Error error =
             s.system->OpenFileIn(nullptr, At(s, "sub"), At(s, "sub"), &file,
                                  &size, nullptr, nullptr, nullptr);
         EXPECT_TRUE(error.failed());
         // Unlike a shortage of handles, which the fault cases below expect not to be quiet, this
         // failure is one to be passed over.
         EXPECT_TRUE(platform::IsQuiet(error)) << platform::ErrorText(error);
         // Reached with an open file only when the expectation above has already failed; it then
         // keeps the handle from staying open.
         if (!error.failed()) s.system->CloseFile(file);
       }},
      {"what a path is, looked at without opening it",
       [](const Subject& s) {
         // Starts as neither of the answers expected, so a call that stored nothing would be
         // noticed.
         platform::EntryType type = platform::EntryType::kMissing;
         EXPECT_FALSE(s.system->PathType(At(s, "sub"), &type).failed());
         EXPECT_EQ(type, platform::EntryType::kDirectory);
         EXPECT_FALSE(s.system->PathType(At(s, "a.c"), &type).failed());
         EXPECT_EQ(type, platform::EntryType::kRegular);
         EXPECT_EQ(s.system->PathType(At(s, "none"), &type).kind,
                   ErrorKind::kNoSuchFile);
       }},
      {"an absolute path folds away '..'",
       [](const Subject& s) {
         std::string top, folded;
         // The top goes through AbsolutePath too, so both sides have the same form. In the second
         // path the two '..' undo inner and then sub, which leads back to the top.
         ASSERT_TRUE(s.system->AbsolutePath(s.top, &top));
         ASSERT_TRUE(s.system->AbsolutePath(At(s, "sub/inner/../.."), &folded));
         EXPECT_EQ(folded, top);
       }},
      {"one reader reads a whole file, and says when none is there",
       [](const Subject& s) {
         // Filled beforehand to show that the reader replaces what the string held instead of
         // adding to it. The read of B.h checks the same for an empty file, where "int a;\n" has
         // to be gone afterwards.
         std::string bytes = "left over";
         EXPECT_FALSE(platform::ReadWholeFile(*s.system, At(s, "a.c"), &bytes)
                          .failed());
         EXPECT_EQ(bytes, "int a;\n");
         EXPECT_FALSE(platform::ReadWholeFile(*s.system, At(s, "B.h"), &bytes)
                          .failed());
         EXPECT_EQ(bytes, "");
         EXPECT_EQ(platform::ReadWholeFile(*s.system, At(s, "none"), &bytes)
                       .kind,
                   ErrorKind::kNoSuchFile);
       }},
      {"the whole-file reader stops when asked to",
       [](const Subject& s) {
         int pieces = 0;
         EXPECT_FALSE(platform::ReadWholeFile(*s.system, nullptr,
                                              At(s, "a.c"), At(s, "a.c"),
                                              [&pieces](std::string_view) {
                                                ++pieces;
                                                // Returning false asks the reader to stop. That is
                                                // the caller's wish and not a fault, so the result
                                                // must still be free of error. The file is not
                                                // empty, so the callback is sure to have a first
                                                // piece.
                                                return false;
                                              })
                          .failed());
         EXPECT_EQ(pieces, 1);
       }},
      {"a replacement takes the old file's place whole, in one step",
       [](const Subject& s) {
         const std::string target = At(s, "report.txt");
         platform::Replacement replacement;
         ASSERT_FALSE(s.system->StartReplacement(target, &replacement).failed());
         // Until FinishReplacement the new bytes live under another name; this is what lets the
         // old report be read in full below, after both writes.
         EXPECT_NE(replacement.temporary, target);
         EXPECT_FALSE(s.system->Write(replacement.file, "new ").failed());
         EXPECT_FALSE(s.system->Write(replacement.file, "report\n").failed());
         std::string old;
         platform::ReadWholeFile(*s.system, target, &old);
         EXPECT_EQ(old, "the old report\n");
         // Copied before the replacement is handed over by pointer, so the check that the
         // temporary file is gone does not depend on what the call leaves in the structure.
         const std::string temporary = replacement.temporary;
         EXPECT_FALSE(s.system->FinishReplacement(&replacement).failed());
         std::string now;
         platform::ReadWholeFile(*s.system, target, &now);
         // The two writes must arrive as one line. It goes through AsWritten because, unlike the
         // reads, writing may add a CR at the line end.
         EXPECT_EQ(now, AsWritten("new report\n"));
         platform::EntryType type = platform::EntryType::kMissing;
         EXPECT_EQ(s.system->PathType(temporary, &type).kind,
                   ErrorKind::kNoSuchFile);
       }},
      {"an abandoned replacement leaves the old file and nothing beside it",
       [](const Subject& s) {
         const std::string target = At(s, "report.txt");
         platform::Replacement replacement;
         ASSERT_FALSE(s.system->StartReplacement(target, &replacement).failed());
         EXPECT_FALSE(s.system->Write(replacement.file, "half").failed());
         const std::string temporary = replacement.temporary;
         // Called after some bytes were written, so giving up has to discard a file that is not
         // empty: the target keeps its old text and the temporary name must lead nowhere.
         s.system->AbandonReplacement(&replacement);
         std::string old;
         platform::ReadWholeFile(*s.system, target, &old);
         EXPECT_EQ(old, "the old report\n");
         platform::EntryType type = platform::EntryType::kMissing;
         EXPECT_EQ(s.system->PathType(temporary, &type).kind,
                   ErrorKind::kNoSuchFile);
       }},
      {"a new file is one identity through its handle and its path",
       [](const Subject& s) {
         // Not among the files of kTree, so this replacement creates its target instead of taking
         // over an existing one.
         const std::string target = At(s, "new.txt");
         platform::Replacement replacement;
         ASSERT_FALSE(s.system->StartReplacement(target, &replacement).failed());
         platform::FileId written, byPath;
         // Both looks come before FinishReplacement, while the handle is open and the temporary
         // name still exists.
         EXPECT_TRUE(s.system->IdentityOfWritten(replacement.file, &written));
         EXPECT_TRUE(s.system->IdentityOfPath(replacement.temporary, &byPath));
         EXPECT_TRUE(platform::SameFile(written, byPath));
         EXPECT_FALSE(s.system->FinishReplacement(&replacement).failed());
         // Starts as "x" so that the empty result has to come from the reader. Nothing was
         // written, and finishing must still leave a file that can be opened.
         std::string bytes = "x";
         EXPECT_FALSE(platform::ReadWholeFile(*s.system, target, &bytes)
                          .failed());
         EXPECT_EQ(bytes, "");
       }},
  };
  return cases;
}

// Calls makeTree anew for each case, so no case sees what an earlier one changed. The trace adds
// the case's name to failures reported inside it.
void RunContract(const std::function<Subject()>& makeTree) {
  for (const ContractCase& c : ContractCases()) {
    SCOPED_TRACE(c.name);
    // The Subject is a temporary that lives until check returns; a case must not keep a reference
    // to it for later.
    c.check(makeTree());
  }
}

class SystemContract : public ScratchDirTest {};

TEST_F(SystemContract, Disk) {
  // Captured by reference to number the trees tree0, tree1 and so on. This is sound because
  // RunContract calls the function before it returns and does not keep it.
  int round = 0;
  RunContract([this, &round] {
    // A tree of its own for each case: a case may change it.
    const std::filesystem::path top = dir_ / ("tree" + std::to_string(round++));
    for (const TreeFile& file : kTree) {
      const std::filesystem::path path = top / file.path;
      std::filesystem::create_directories(path.parent_path());
      // Binary, so that the line ends reach the disk as kTree spells them; a text stream on
      // Windows would make deep.cs longer than 19 bytes. The stream closes at the end of each
      // round, before any case reads the file.
      std::ofstream out(path, std::ios::binary);
      out << file.bytes;
    }
    return Subject{&platform::DiskSystem(), top.string()};
  });
}

TEST(SystemContractFake, Fake) {
  std::unique_ptr<testing_fake::FakeSystem> fake;
  RunContract([&fake] {
    // Replaces the fake of the case before, which is destroyed here. The Subject handed out points
    // into this one, so it stays good until the next call.
    fake = std::make_unique<testing_fake::FakeSystem>();
    for (const TreeFile& file : kTree) {
      fake->AddFile(std::string("/scratch/tree/") + file.path, file.bytes);
    }
    return Subject{fake.get(), "/scratch/tree"};
  });
  EXPECT_EQ(fake->HandlesOpen(), 0);
}

// The faults the fake makes on request, each as the disk shows it.
struct FaultCase {
  const char* name;
  // Runs first, on a fake that already holds /t/a.c and /t/b.c, and sets up the fault that check
  // then runs into.
  std::function<void(testing_fake::FakeSystem&)> arrange;
  std::function<void(testing_fake::FakeSystem&)> check;
};

platform::Error OpenTop(testing_fake::FakeSystem& fake,
                        platform::Directory** dir,
                        platform::DirectoryId* id) {
  // Each call is one open with no parent and no expected identity, which matters to the cases that
  // count opens.
  return fake.OpenDirectory(nullptr, "/t", "/t", dir, id, nullptr);
}

TEST(FakeSystemFaults, EachAsTheDiskShowsIt) {
  const FaultCase cases[] = {
      {"the third open is short of descriptors, the fourth is not",
       [](testing_fake::FakeSystem& fake) {
         fake.FailOpenAt(3);
       },
       [](testing_fake::FakeSystem& fake) {
         // All four start as null because the loop at the end hands each of them to
         // CloseDirectory, the one whose open failed included.
         platform::Directory* dirs[4] = {};
         platform::DirectoryId id;
         EXPECT_FALSE(OpenTop(fake, &dirs[0], &id).failed());
         EXPECT_FALSE(OpenTop(fake, &dirs[1], &id).failed());
         const platform::Error third = OpenTop(fake, &dirs[2], &id);
         EXPECT_EQ(third.kind, ErrorKind::kShortOfHandles);
         // An injected error must read like one made from its kind alone, so a message does not
         // betray which way the error came about.
         EXPECT_EQ(platform::ErrorText(third),
                   platform::ErrorText(platform::ErrorOfKind(
                       ErrorKind::kShortOfHandles)));
         EXPECT_FALSE(platform::IsQuiet(third));
         EXPECT_FALSE(OpenTop(fake, &dirs[3], &id).failed());
         for (platform::Directory* dir : dirs) fake.CloseDirectory(dir);
       }},
      {"every second open is short, files and directories alike",
       [](testing_fake::FakeSystem& fake) { fake.ShortOfHandlesEvery(2); },
       [](testing_fake::FakeSystem& fake) {
         platform::Directory* dir = nullptr;
         platform::DirectoryId id;
         EXPECT_FALSE(OpenTop(fake, &dir, &id).failed());
         platform::FileHandle file = 0;
         std::uint64_t size = 0;
         // The second open counted, after the directory's, so it is the short one. The same call
         // right after it is the third and succeeds: trying again is enough to get past this
         // fault.
         EXPECT_EQ(fake.OpenFileIn(dir, "a.c", "/t/a.c", &file, &size, nullptr,
                                   nullptr, nullptr)
                       .kind,
                   ErrorKind::kShortOfHandles);
         EXPECT_FALSE(fake.OpenFileIn(dir, "a.c", "/t/a.c", &file, &size,
                                      nullptr, nullptr, nullptr)
                          .failed());
         fake.CloseFile(file);
         fake.CloseDirectory(dir);
       }},
      {"beyond the handles it may hold, an open is short until one closes",
       [](testing_fake::FakeSystem& fake) { fake.LimitHandles(1); },
       [](testing_fake::FakeSystem& fake) {
         platform::Directory* dir = nullptr;
         platform::Directory* second = nullptr;
         platform::DirectoryId id;
         EXPECT_FALSE(OpenTop(fake, &dir, &id).failed());
         // The one handle allowed is held by dir. Here, unlike in the cases that count opens,
         // trying again would not help until a handle is closed.
         EXPECT_EQ(OpenTop(fake, &second, &id).kind,
                   ErrorKind::kShortOfHandles);
         fake.CloseDirectory(dir);
         EXPECT_FALSE(OpenTop(fake, &second, &id).failed());
         fake.CloseDirectory(second);
       }},
      {"a listing cut short gives what it read and the error",
       [](testing_fake::FakeSystem& fake) { fake.CutListing("/t", 1); },
       [](testing_fake::FakeSystem& fake) {
         platform::Directory* dir = nullptr;
         platform::DirectoryId id;
         ASSERT_FALSE(OpenTop(fake, &dir, &id).failed());
         std::vector<platform::Entry> entries;
         const platform::Error error =
             fake.ReadDirectory(dir, true, &entries, nullptr, nullptr);
         EXPECT_EQ(error.kind, ErrorKind::kOther);
         EXPECT_NE(error.code, 0);
         // An error from ReadDirectory does not mean an empty result: of a.c and b.c the first was
         // read before the cut, and it must be handed over along with the error.
         EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.c"}));
         fake.CloseDirectory(dir);
       }},
      {"a directory's identity changes between the first and second look",
       [](testing_fake::FakeSystem& fake) {
         fake.ChangeIdentityAfter("/t", 1);
       },
       [](testing_fake::FakeSystem& fake) {
         platform::Directory* first = nullptr;
         platform::Directory* second = nullptr;
         platform::DirectoryId firstId, secondId;
         ASSERT_FALSE(OpenTop(fake, &first, &firstId).failed());
         ASSERT_FALSE(OpenTop(fake, &second, &secondId).failed());
         // Same path, opened twice with the first handle still open: the change sits between the
         // two opens, as when another directory takes the name.
         EXPECT_FALSE(platform::SameFile(firstId, secondId));
         fake.CloseDirectory(first);
         fake.CloseDirectory(second);
       }},
      {"a read fails at byte 3, after the bytes before it",
       [](testing_fake::FakeSystem& fake) { fake.FailReadAt("/t/a.c", 3); },
       [](testing_fake::FakeSystem& fake) {
         std::string bytes;
         const platform::Error error =
             platform::ReadWholeFile(fake, "/t/a.c", &bytes);
         EXPECT_EQ(error.kind, ErrorKind::kOther);
         // Bytes 0 to 2 come before the failure, so the reader keeps "int" and reports the error
         // as well.
         EXPECT_EQ(bytes, "int");
       }},
      {"the disk fills after 5 bytes: what fits is written",
       [](testing_fake::FakeSystem& fake) { fake.FillDiskAfter(5); },
       [](testing_fake::FakeSystem& fake) {
         platform::Replacement replacement;
         ASSERT_FALSE(fake.StartReplacement("/t/out", &replacement).failed());
         EXPECT_FALSE(fake.Write(replacement.file, "abc").failed());
         // Three of the five bytes are used up, so only "de" of "defg" fits. The call reports the
         // full disk although part of its text was written, and the temporary file holds "abcde".
         const platform::Error full = fake.Write(replacement.file, "defg");
         EXPECT_EQ(full.kind, ErrorKind::kDiskFull);
         EXPECT_EQ(fake.Contents(replacement.temporary), "abcde");
         // Standard output draws on the same exhausted room, so even a single byte fails there.
         EXPECT_EQ(fake.Write(fake.StandardOutput(), "x").kind,
                   ErrorKind::kDiskFull);
         fake.AbandonReplacement(&replacement);
         EXPECT_FALSE(fake.Exists("/t/out"));
       }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_fake::FakeSystem fake;
    fake.AddFile("/t/a.c", "int a;\n");
    fake.AddFile("/t/b.c", "int b;\n");
    c.arrange(fake);
    c.check(fake);
    // Whatever fault was arranged, the check must have closed what it managed to open.
    EXPECT_EQ(fake.HandlesOpen(), 0);
  }
}

}  // namespace
