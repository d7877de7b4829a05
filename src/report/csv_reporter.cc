// CSV as RFC 4180 has it: a heading row, then one row per counted file,
// per directory (its whole subtree's counts, once the subtree ends, then
// its depth and its own files' counts), per language present and one for
// the whole run, told apart by the first column. Rows end in CR LF; a field is quoted only when it holds a comma,
// a quote or a line break. Paths are the bytes the system gave.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/pieces.h"
#include "report/reporters.h"

namespace {

constexpr char kHeading[] =
    "type,path,language,files,lines,code,comment,emptyComment,empty,"
    "depth,ownFiles,ownLines,ownCode,ownComment,ownEmptyComment,ownEmpty";

// The seven columns only directory rows fill.
constexpr char kNoDirectoryFields[] = ",,,,,,,";

class CsvReporter : public Reporter {
 public:
  explicit CsvReporter(Output* out) : out_(out) {
    WritePiece(*out_, std::string(kHeading) + platform::CrLfThroughTextStream());
  }

  void DirectoryEntered(const DirectoryEvent&) override {
    ownFiles_.emplace_back();
  }

  void FileCounted(const FileEvent& file, const LineCounts& counts) override {
    LineCounts one = counts;
    one.files = 1;
    WriteRow("file", file.path, LanguageName(file.language), one);
    LineCounts& language = languages_[LanguageIndex(file.language)];
    AddCounts(language, counts);
    ++language.files;
  }

  void FileSkipped(const FileEvent&, std::string_view) override {}

  void DirectoryFilesEnded(const DirectoryEvent&,
                           const LineCounts& own) override {
    if (!ownFiles_.empty()) ownFiles_.back() = own;
  }

  void DirectorySubtreeEnded(const DirectoryEvent& directory,
                             const LineCounts& subtree) override {
    LineCounts own;
    if (!ownFiles_.empty()) {
      own = ownFiles_.back();
      ownFiles_.pop_back();
    }
    WriteRow("directory", directory.path, "", subtree, directory.depth, &own);
  }

  // Errors have no row: they go to standard error, as in every format.
  void Error(std::string_view path, std::string_view reason) override {
    WriteErrorLine(*out_, path, reason);
  }

  void Pause(bool waiting) override { FlushForTerminal(*out_, waiting); }
  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded(const LineCounts& totals) override {
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      if (languages_[i].files == 0) continue;
      WriteRow("language", "", LanguageName(LanguageAt(i)), languages_[i]);
    }
    WriteRow("total", "", "", totals);
  }

 private:
  void AppendField(std::string_view field) {
    std::string_view shown = field;
    if (out_->maskControls) {
      shown_.clear();
      AppendShownName(field, true, &shown_);
      shown = shown_;
    }
    bool plain = true;
    for (const char c : shown) {
      if (c == ',' || c == '"' || c == '\r' || c == '\n') {
        plain = false;
        break;
      }
    }
    if (plain) {
      row_ += shown;
      return;
    }
    row_ += '"';
    for (const char c : shown) {
      if (c == '"') row_ += '"';
      row_ += c;
    }
    row_ += '"';
  }

  // `own`, with the depth, only for a directory's row.
  void WriteRow(const char* type, std::string_view path,
                std::string_view language, const LineCounts& counts,
                int depth = 0, const LineCounts* own = nullptr) {
    row_ = type;
    row_ += ',';
    AppendField(path);
    row_ += ',';
    AppendField(language);
    char fields[13 * (kNumberBytes + 1) + 2];
    char* at = fields;
    for (const std::int64_t number :
         {counts.files, counts.lines, counts.codeLines, counts.commentLines,
          counts.emptyCommentLines, counts.emptyLines}) {
      at = PutNumber(PutText(at, ","), number);
    }
    if (own == nullptr) {
      at = PutText(at, kNoDirectoryFields);
    } else {
      at = PutNumber(PutText(at, ","), depth);
      for (const std::int64_t number :
           {own->files, own->lines, own->codeLines, own->commentLines,
            own->emptyCommentLines, own->emptyLines}) {
        at = PutNumber(PutText(at, ","), number);
      }
    }
    for (const char* end = platform::CrLfThroughTextStream(); *end != '\0';
         ++end) {
      *at++ = *end;
    }
    row_.append(fields, static_cast<std::size_t>(at - fields));
    WritePiece(*out_, row_);
  }

  Output* out_;
  std::string row_;
  std::string shown_;
  std::array<LineCounts, kLanguageCount> languages_{};
  // The own files' counts of each directory on the current descent, kept
  // until its subtree ends and its row is written.
  std::vector<LineCounts> ownFiles_;
};

}  // namespace

std::unique_ptr<Reporter> MakeCsvReporter(const ReportOptions&, Output* out) {
  return std::make_unique<CsvReporter>(out);
}
