// --format=table: a compact report for people. One table of the languages
// counted, the most code first, with a total row; with --by-directory a
// second table of the directories that hold counted files, in walk order.
// No banner, headings or full stops: the whole report fits a screen, and
// the language table fits 80 columns for any tree of a billion lines.
#include <algorithm>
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

constexpr std::size_t kColumns = 6;
constexpr const char* kHeadings[kColumns] = {
    "Files", "Lines", "Code", "Comment", "Empty comment", "Empty"};

using Numbers = std::array<std::int64_t, kColumns>;

Numbers NumbersOf(const LineCounts& c) {
  return {c.files,        c.lines,      c.codeLines, c.commentLines,
          c.emptyCommentLines, c.emptyLines};
}

struct Row {
  std::string label;
  Numbers numbers;
};

void Pad(const std::string& cell, std::size_t width, bool right,
         std::string* text) {
  if (!right) *text += cell;
  if (cell.size() < width) text->append(width - cell.size(), ' ');
  if (right) *text += cell;
}

// A table of `rows` and a `total` row (none when `total` is null), each row
// a label then the six numbers, right-aligned in columns as wide as their
// widest cell. With `labelLast` the label comes after the numbers, as a
// path of any length should.
std::string Table(const char* labelHeading, const std::vector<Row>& rows,
                  const Row* total, bool labelLast) {
  std::size_t labelWidth = std::string(labelHeading).size();
  std::array<std::size_t, kColumns> widths{};
  for (std::size_t c = 0; c < kColumns; ++c) {
    widths[c] = std::string(kHeadings[c]).size();
  }
  std::vector<std::array<std::string, kColumns>> cells;
  std::vector<const Row*> all;
  for (const Row& row : rows) all.push_back(&row);
  if (total != nullptr) all.push_back(total);
  for (const Row* row : all) {
    labelWidth = std::max(labelWidth, row->label.size());
    cells.emplace_back();
    for (std::size_t c = 0; c < kColumns; ++c) {
      AppendNumber(row->numbers[c], &cells.back()[c]);
      widths[c] = std::max(widths[c], cells.back()[c].size());
    }
  }
  std::size_t width = labelLast ? 0 : labelWidth;
  for (std::size_t c = 0; c < kColumns; ++c) {
    width += (c == 0 && labelLast ? 0 : 2) + widths[c];
  }
  if (labelLast) width += 2 + std::string(labelHeading).size();
  const std::string rule(width, '-');

  const auto line = [&](const std::string& label,
                        const std::array<std::string, kColumns>& numbers,
                        std::string* text) {
    if (!labelLast) Pad(label, labelWidth, false, text);
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (c != 0 || !labelLast) *text += "  ";
      Pad(numbers[c], widths[c], true, text);
    }
    if (labelLast) *text += "  " + label;
    // No spaces at the end of a line.
    while (!text->empty() && text->back() == ' ') text->pop_back();
    *text += '\n';
  };
  std::array<std::string, kColumns> headings;
  for (std::size_t c = 0; c < kColumns; ++c) headings[c] = kHeadings[c];
  std::string text;
  line(labelHeading, headings, &text);
  text += rule + '\n';
  for (std::size_t r = 0; r < rows.size(); ++r) line(rows[r].label, cells[r], &text);
  if (total != nullptr) {
    text += rule + '\n';
    line(total->label, cells.back(), &text);
  }
  return text;
}

class TableReporter : public Reporter {
 public:
  TableReporter(const ReportOptions& options, Output* out, const Totals& totals)
      : options_(options), out_(out), totals_(totals) {}

  void DirectoryEntered(const DirectoryEvent& directory) override {
    if (!options_.byDirectory) return;
    if (options_.byDirectoryDepth >= 0 &&
        directory.depth > options_.byDirectoryDepth) {
      openRows_.push_back(kNoRow);
      return;
    }
    openRows_.push_back(directories_.size());
    directories_.emplace_back();
    AppendShownName(directory.path, out_->maskControls,
                    &directories_.back().label);
  }

  void FileCounted(const FileEvent&, const LineCounts&) override {}
  void FileSkipped(const FileEvent&, std::string_view) override {}
  void DirectoryFilesEnded(const DirectoryEvent&) override {}

  void DirectorySubtreeEnded(const DirectoryEvent&) override {
    if (!options_.byDirectory || openRows_.empty()) return;
    if (openRows_.back() != kNoRow) {
      directories_[openRows_.back()].numbers =
          NumbersOf(InnermostDirectory(totals_).subtree);
    }
    openRows_.pop_back();
  }

  void Error(std::string_view path, std::string_view reason) override {
    WriteErrorLine(*out_, path, reason);
  }

  void Pause(bool waiting) override { FlushForTerminal(*out_, waiting); }
  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded() override {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      const LineCounts& language = totals_.languages[i];
      if (language.files == 0) continue;
      rows.push_back({LanguageName(LanguageAt(i)), NumbersOf(language)});
    }
    // The most code first; equal code in the language table's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return a.numbers[2] > b.numbers[2];
    });
    const Row total{"Total", NumbersOf(totals_.run)};
    std::string text = Table("Language", rows, &total, false);
    if (options_.byDirectory) {
      // Directories without a counted file below them say nothing here.
      std::vector<Row> directories;
      for (Row& row : directories_) {
        if (row.numbers[0] != 0) directories.push_back(std::move(row));
      }
      text += '\n';
      text += Table("Directory", directories, nullptr, true);
    }
    WritePiece(*out_, text);
  }

 private:
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

  ReportOptions options_;
  Output* out_;
  const Totals& totals_;
  std::vector<Row> directories_;
  std::vector<std::size_t> openRows_;
};

}  // namespace

std::unique_ptr<Reporter> MakeTableReporter(const ReportOptions& options,
                                            Output* out, const Totals& totals) {
  return std::make_unique<TableReporter>(options, out, totals);
}
