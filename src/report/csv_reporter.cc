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
#include "report/totals.h"

namespace {

constexpr char kHeading[] =
    "type,path,language,files,lines,code,comment,emptyComment,empty,"
    "depth,ownFiles,ownLines,ownCode,ownComment,ownEmptyComment,ownEmpty";

// The seven columns only directory rows fill.
constexpr char kNoDirectoryFields[] = ",,,,,,,";

class CsvReporter : public Reporter {
 public:
  CsvReporter(Output* out, const Totals& totals) : out_(out), totals_(totals) {
    WritePiece(*out_, std::string(kHeading) + platform::CrLfThroughTextStream());
  }

  void DirectoryEntered(const DirectoryEvent&) override {}

  void FileCounted(const FileEvent& file, const LineCounts& counts) override {
    LineCounts one = counts;
    one.files = 1;
    WriteRow("file", file.path, LanguageName(file.language), one);
  }

  void FileSkipped(const FileEvent&, std::string_view) override {}
  void DirectoryFilesEnded(const DirectoryEvent&) override {}

  void DirectorySubtreeEnded(const DirectoryEvent& directory) override {
    const DirectoryTotals& sums = InnermostDirectory(totals_);
    WriteRow("directory", directory.path, "", sums.subtree, directory.depth,
             &sums.own);
  }

  // Errors have no row: they go to standard error, as in every format.
  void Error(std::string_view path, std::string_view reason) override {
    WriteErrorLine(*out_, path, reason);
  }

  void Pause(bool waiting) override { FlushForTerminal(*out_, waiting); }
  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded() override {
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      const LineCounts& language = totals_.languages[i];
      if (language.files == 0) continue;
      WriteRow("language", "", LanguageName(LanguageAt(i)), language);
    }
    WriteRow("total", "", "", totals_.run);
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
  const Totals& totals_;
  std::string row_;
  std::string shown_;
};

}  // namespace

std::unique_ptr<Reporter> MakeCsvReporter(const ReportOptions&, Output* out,
                                          const Totals& totals) {
  return std::make_unique<CsvReporter>(out, totals);
}
