/*
 * Keeps running sums of counted lines for the run, for each language and for the directories now
 * open, while passing every event to a wrapped reporter. The wrapped reporter reads the sums
 * through the reference it was made with, so they are brought up to date before a count is
 * forwarded. Open directories form a stack, so entries and ends must come properly nested.
 */
#include "report/totals.h"

#include <cstddef>
#include <utility>

namespace {

// `files` is separate because callers differ: 1 for a counted file, the subtree's number when a
// directory closes.
void AddInto(LineCounts& sum, const LineCounts& counts, std::int64_t files) {
  AddCounts(sum, counts);
  sum.files += files;
}

class TotallingReporter : public Reporter {
 public:
  explicit TotallingReporter(
      const std::function<std::unique_ptr<Reporter>(const Totals&)>& make)
      : format_(make(totals_)) {}

  void DirectoryEntered(const DirectoryEvent& directory) override {
    OpenDirectoryTotals(totals_);
    format_->DirectoryEntered(directory);
  }

  void FileCounted(const FileEvent& file, const LineCounts& counts) override {
    AddFileCounts(totals_, file.language, counts);
    format_->FileCounted(file, counts);
  }

  void FileSkipped(const FileEvent& file, std::string_view reason) override {
    format_->FileSkipped(file, reason);
  }

  void DirectoryFilesEnded(const DirectoryEvent& directory) override {
    format_->DirectoryFilesEnded(directory);
  }

  void DirectorySubtreeEnded(const DirectoryEvent& directory) override {
    // Forwarded before closing: after the pop, InnermostDirectory would give the parent's sums.
    format_->DirectorySubtreeEnded(directory);
    CloseDirectoryTotals(totals_);
  }

  void Error(std::string_view path, std::string_view reason) override {
    format_->Error(path, reason);
  }

  void PassedOver(const PassedOverNote& note) override {
    format_->PassedOver(note);
  }

  void RunEnded() override { format_->RunEnded(); }

  void Pause(bool waiting) override { format_->Pause(waiting); }

  bool Failed() const override { return format_->Failed(); }

  ExplainLines* ExplainSink() override { return format_->ExplainSink(); }

 private:
  // Made before the format reporter, which keeps a reference to them.
  Totals totals_;
  std::unique_ptr<Reporter> format_;
};

}  // namespace

void OpenDirectoryTotals(Totals& totals) { totals.open.emplace_back(); }

void AddFileCounts(Totals& totals, Language language,
                   const LineCounts& counts) {
  AddInto(totals.run, counts, 1);
  AddInto(totals.languages[static_cast<std::size_t>(language)], counts, 1);
  if (totals.open.empty()) return;
  // Only the innermost directory's subtree now: each one's is added into
  // its parent's when it ends, so a file costs two additions however deep.
  DirectoryTotals& directory = totals.open.back();
  AddInto(directory.own, counts, 1);
  AddInto(directory.subtree, counts, 1);
}

void CloseDirectoryTotals(Totals& totals) {
  if (totals.open.empty()) return;
  // A copy, since pop_back destroys the entry. A parent with 2 files of its own and a child with 3
  // ends up with own.files 2 and subtree.files 5.
  const LineCounts subtree = totals.open.back().subtree;
  totals.open.pop_back();
  if (!totals.open.empty()) {
    AddInto(totals.open.back().subtree, subtree, subtree.files);
  }
}

const DirectoryTotals& InnermostDirectory(const Totals& totals) {
  // Static, so the returned reference outlives the call; one into `open` lasts only until that
  // vector changes.
  static const DirectoryTotals kNone{};
  return totals.open.empty() ? kNone : totals.open.back();
}

std::unique_ptr<Reporter> MakeTotallingReporter(
    const std::function<std::unique_ptr<Reporter>(const Totals&)>& make) {
  return std::make_unique<TotallingReporter>(make);
}
