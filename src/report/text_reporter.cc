// The text report: headings, a full stop or a summary block per file, the
// Global Summary and the file count, exactly as the program has always
// printed them; with --by-language and --by-directory, extra blocks after
// the Global Summary.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/pieces.h"
#include "report/reporters.h"
#include "report/totals.h"

namespace {

constexpr char kRule[] =
    "--------------------------------------------------------\n";

// The columns of the --by-directory table, in the order they are printed;
// the path comes last.
constexpr const char* kTableHeadings[] = {"Code",  "Comment", "Empty comment",
                                          "Empty", "Lines",   "Files"};
constexpr std::size_t kTableColumns = 6;

std::array<std::int64_t, kTableColumns> TableNumbers(const LineCounts& c) {
  return {c.codeLines,  c.commentLines, c.emptyCommentLines,
          c.emptyLines, c.lines,        c.files};
}

struct DirectoryRow {
  std::string path;  // as shown
  LineCounts subtree;
};

void AppendPadded(const std::string& cell, std::size_t width,
                  std::string* text) {
  if (cell.size() < width) text->append(width - cell.size(), ' ');
  *text += cell;
}

// The --by-directory table: a title, a rule, a heading row, one row per
// directory in heading order, a rule and a blank line. Every number is
// right-aligned in a column as wide as its widest cell or heading.
std::string DirectoryTable(const std::vector<DirectoryRow>& rows) {
  std::array<std::size_t, kTableColumns> widths{};
  for (std::size_t c = 0; c < kTableColumns; ++c) {
    widths[c] = std::string(kTableHeadings[c]).size();
  }
  std::vector<std::array<std::string, kTableColumns>> cells(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto numbers = TableNumbers(rows[r].subtree);
    for (std::size_t c = 0; c < kTableColumns; ++c) {
      AppendNumber(numbers[c], &cells[r][c]);
      if (cells[r][c].size() > widths[c]) widths[c] = cells[r][c].size();
    }
  }
  std::string text = "Directory Summary\n";
  text += kRule;
  for (std::size_t c = 0; c < kTableColumns; ++c) {
    text += "  ";
    AppendPadded(kTableHeadings[c], widths[c], &text);
  }
  text += "  Path\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < kTableColumns; ++c) {
      text += "  ";
      AppendPadded(cells[r][c], widths[c], &text);
    }
    text += "  ";
    text += rows[r].path;
    text += '\n';
  }
  text += kRule;
  text += '\n';
  return text;
}

class TextReporter : public Reporter {
 public:
  TextReporter(const ReportOptions& options, Output* out, const Totals& totals)
      : options_(options), out_(out), totals_(totals) {}

  void DirectoryEntered(const DirectoryEvent& directory) override {
    piece_ = "Processing path: ";
    AppendTextName(directory.path, out_->maskControls, &piece_);
    piece_ += "\n\n";
    WritePiece(*out_, piece_);
    if (!options_.byDirectory) return;
    // Rows are made in heading order and filled in when each subtree ends.
    if (options_.byDirectoryDepth < 0 ||
        directory.depth <= options_.byDirectoryDepth) {
      openRows_.push_back(rows_.size());
      rows_.emplace_back();
      AppendTextName(directory.path, out_->maskControls, &rows_.back().path);
    } else {
      openRows_.push_back(kNoRow);
    }
  }

  void FileCounted(const FileEvent& file, const LineCounts& counts) override {
    if (options_.verbose) {
      piece_.clear();
      AppendTextName(file.name, out_->maskControls, &piece_);
      WritePiece(*out_, SummaryBlock(piece_, counts));
    } else {
      WritePiece(*out_, ".");
    }
  }

  void FileSkipped(const FileEvent&, std::string_view) override {}

  void DirectoryFilesEnded(const DirectoryEvent&) override {
    if (options_.verbose) {
      piece_.clear();
      AppendNumber(InnermostDirectory(totals_).own.files, &piece_);
      piece_ += " file(s) processed.\n\n";
      WritePiece(*out_, piece_);
    } else {
      WritePiece(*out_, "\n\n");
    }
  }

  void DirectorySubtreeEnded(const DirectoryEvent&) override {
    if (!options_.byDirectory || openRows_.empty()) return;
    if (openRows_.back() != kNoRow) {
      rows_[openRows_.back()].subtree = InnermostDirectory(totals_).subtree;
    }
    openRows_.pop_back();
  }

  void Error(std::string_view path, std::string_view reason) override {
    WriteErrorLine(*out_, path, reason);
  }

  void Pause(bool waiting) override { FlushForTerminal(*out_, waiting); }
  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded() override {
    WritePiece(*out_, SummaryBlock("Global Summary", totals_.run));
    // The extras come in the order of their scope, widest first: the
    // languages (the Global Summary split one way), then the directories.
    if (options_.byLanguage) {
      for (std::size_t i = 0; i < kLanguageCount; ++i) {
        const LineCounts& language = totals_.languages[i];
        if (language.files == 0) continue;
        WritePiece(*out_, SummaryBlock(LanguageName(LanguageAt(i)), language));
      }
    }
    if (options_.byDirectory) WritePiece(*out_, DirectoryTable(rows_));
    piece_.clear();
    AppendNumber(totals_.run.files, &piece_);
    piece_ += " file(s) processed.\n\nDone.\n";
    WritePiece(*out_, piece_);
  }

 private:
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

  ReportOptions options_;
  Output* out_;
  const Totals& totals_;
  std::string piece_;  // reused, so that a file costs no allocation
  std::vector<DirectoryRow> rows_;
  // For each directory on the current descent, its row, or kNoRow when it
  // is deeper than the table goes.
  std::vector<std::size_t> openRows_;
};

}  // namespace

std::unique_ptr<Reporter> MakeTextReporter(const ReportOptions& options,
                                           Output* out, const Totals& totals) {
  return std::make_unique<TextReporter>(options, out, totals);
}
