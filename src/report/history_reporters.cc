// The history's text table, JSON, JSON Lines and CSV. JSON, JSON Lines and
// CSV write each commit as it comes, so that a long history streams; the
// table waits for the last row to know how wide its columns are (a row is
// a few numbers, so a history of 100,000 commits holds a few megabytes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/history_reporters.h"
#include "report/json_text.h"
#include "report/pieces.h"

namespace {

// A fixed-width rule, printed below the title and again below the last row; it doesn't follow the
// column widths, so a table may be wider or narrower than it.
constexpr char kRule[] =
    "--------------------------------------------------------\n";

// Days from 1970-01-01 to the civil date, and back: the proleptic Gregorian
// calendar, as git and ISO 8601 count it, without the C library's time
// zone or its 32-bit time_t on some systems.
void CivilFromDays(std::int64_t days, std::int64_t* year, int* month,
                   int* day) {
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March, a leap day is the
  // last day of its year and shifts no month after it. Day 0 becomes 719468: era 4, day 135080 of
  // the era, year 369, day 306 of that year, month index 10, which gives 1970-01-01.
  days += 719468;
  // An era is 400 years, always 146097 days. Division truncates toward zero, so a negative count
  // is lowered first to round down: -1 gives era -1 and day 146096 of it, never a negative day.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days gone by so that dividing by 365 gives a year from 0 to 399. The last
  // term is 1 only on the era's final day, 146096, which would otherwise come out as year 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) /
      365;
  const std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Counted from March, the months' lengths repeat as 31, 30, 31, 30, 31, which is 153 days per
  // five months. Index 0 is March; 10 and 11 are January and February, which belong to the next
  // calendar year.
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

// Pads with zeros on the left and never cuts: 7 at width 2 becomes 07, while 12345 at width 4
// stays whole.
void AppendDigits(std::int64_t number, int width, std::string* text) {
  std::string digits;
  AppendNumber(number, &digits);
  if (static_cast<int>(digits.size()) < width) {
    text->append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  *text += digits;
}

// The columns of the table, in the order they are printed.
constexpr const char* kHeadings[] = {"Date",    "Commit",        "Files", "Code",
                                     "Comment", "Empty comment", "Empty"};
// Must match the entries of kHeadings, and be two more than the numbers AddRow lists, since it
// fills the cells after date and id from them.
constexpr std::size_t kColumns = 7;

// Nothing is written before RunEnded: CommitCounted only turns counts into rows of finished text,
// and RunEnded measures them all before printing the first.
class HistoryTable : public HistoryReporter {
 public:
  HistoryTable(const ReportOptions& options, const HistoryInfo& info,
               Output* out)
      : byLanguage_(options.byLanguage), info_(info), out_(out) {}

  void CommitCounted(const CommitCounts& commit) override {
    AddRow(UtcDateText(commit.time), commit.id.substr(0, kShortIdDigits),
           commit.totals, "");
    if (!byLanguage_) return;
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      if (commit.languages[i].files == 0) continue;
      // The empty date and id put the language's numbers under its commit's row, and the empty
      // date also keeps AddRow from counting another commit.
      AddRow("", "", commit.languages[i], LanguageName(LanguageAt(i)));
    }
  }

  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded() override {
    // Each width starts at the heading's and grows to the longest cell. AppendRow relies on this:
    // its padding is an unsigned subtraction, which would wrap if a cell were wider than its
    // column.
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t c = 0; c < kColumns; ++c) {
      widths[c] = std::string(kHeadings[c]).size();
      for (const Row& row : rows_) {
        if (row.cells[c].size() > widths[c]) widths[c] = row.cells[c].size();
      }
    }
    std::string text = "History of ";
    AppendShownName(info_.repository, out_->maskControls, &text);
    text += ", ";
    AppendShownName(info_.range, out_->maskControls, &text);
    text += '\n';
    text += kRule;
    Row heading;
    for (std::size_t c = 0; c < kColumns; ++c) heading.cells[c] = kHeadings[c];
    heading.language = byLanguage_ ? "Language" : "";
    AppendRow(heading, widths, &text);
    for (const Row& row : rows_) AppendRow(row, widths, &text);
    text += kRule;
    text += '\n';
    AppendNumber(commits_, &text);
    text += " commit(s) processed.\n\nDone.\n";
    WritePiece(*out_, text);
  }

 private:
  struct Row {
    std::array<std::string, kColumns> cells;
    // Only the pointer is kept, so the text must live until RunEnded has printed the row.
    const char* language = "";
  };

  void AddRow(std::string date, std::string id, const LineCounts& counts,
              const char* language) {
    // Must come before the date is moved into the row, which leaves the string unspecified.
    if (!date.empty()) ++commits_;
    rows_.emplace_back();
    Row& row = rows_.back();
    row.cells[0] = std::move(date);
    row.cells[1] = std::move(id);
    const std::int64_t numbers[] = {counts.files, counts.codeLines,
                                    counts.commentLines,
                                    counts.emptyCommentLines,
                                    counts.emptyLines};
    for (std::size_t c = 2; c < kColumns; ++c) {
      AppendNumber(numbers[c - 2], &row.cells[c]);
    }
    row.language = language;
  }

  // The date and the id are read left to right, so they are aligned left;
  // the numbers right.
  static void AppendRow(const Row& row,
                        const std::array<std::size_t, kColumns>& widths,
                        std::string* text) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      line += "  ";
      const std::string& cell = row.cells[c];
      const std::size_t pad = widths[c] - cell.size();
      // Padding goes before a number and after a date or id: 42 in a column of width 5 gets three
      // spaces in front.
      if (c >= 2) line.append(pad, ' ');
      line += cell;
      if (c < 2) line.append(pad, ' ');
    }
    if (*row.language != '\0') {
      line += "  ";
      line += row.language;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    *text += line;
    *text += '\n';
  }

  bool byLanguage_;
  HistoryInfo info_;
  Output* out_;
  std::vector<Row> rows_;
  std::int64_t commits_ = 0;
};

void AppendCountFields(const LineCounts& counts, std::string* text) {
  // Room for six numbers and the 61 characters of keys and punctuation. The Put calls are given no
  // size, so a new field or longer key must be weighed against the 80.
  char fields[6 * kNumberBytes + 80];
  char* at = fields;
  at = PutNumber(PutText(at, "\"files\":"), counts.files);
  at = PutNumber(PutText(at, ",\"lines\":"), counts.lines);
  at = PutNumber(PutText(at, ",\"code\":"), counts.codeLines);
  at = PutNumber(PutText(at, ",\"comment\":"), counts.commentLines);
  at = PutNumber(PutText(at, ",\"emptyComment\":"), counts.emptyCommentLines);
  at = PutNumber(PutText(at, ",\"empty\":"), counts.emptyLines);
  text->append(fields, static_cast<std::size_t>(at - fields));
}

// The constructor writes the head, CommitCounted one object per commit, and RunEnded the closing
// brackets. As plain JSON the output is therefore complete only after RunEnded; as JSON Lines each
// record is complete by itself.
class HistoryJson : public HistoryReporter {
 public:
  HistoryJson(const ReportOptions& options, const HistoryInfo& info,
              Output* out)
      : lines_(options.format == ReportFormat::kJsonLines),
        byLanguage_(options.byLanguage),
        out_(out) {
    AppendJsonHead(options, lines_, &piece_);
    piece_ += ",\"history\":{";
    std::string utf8;
    AppendJsonName("repository", info.repository, true, &piece_, &utf8);
    piece_ += ',';
    AppendJsonName("range", info.range, true, &piece_, &utf8);
    // JSON Lines closes the head as a line of its own; JSON closes only the history object and
    // leaves the outer object and the commits array open for RunEnded.
    piece_ += lines_ ? "}}\n" : "},\n\"commits\":[";
    WritePiece(*out_, piece_);
  }

  void CommitCounted(const CommitCounts& commit) override {
    piece_.clear();
    // The separator goes before a commit, because while streaming it isn't known which one is
    // last.
    if (!lines_) piece_ += first_ ? "\n" : ",\n";
    first_ = false;
    piece_ += "{\"type\":\"commit\",\"id\":\"";
    // Copied without escaping, which relies on ids being hex digits.
    piece_ += commit.id;
    piece_ += "\",\"date\":\"";
    piece_ += UtcDateText(commit.time);
    piece_ += "\",";
    AppendCountFields(commit.totals, &piece_);
    if (byLanguage_) {
      piece_ += ",\"languages\":[";
      bool firstLanguage = true;
      for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (commit.languages[i].files == 0) continue;
        if (!firstLanguage) piece_ += ',';
        firstLanguage = false;
        piece_ += "{\"language\":";
        AppendJsonString(LanguageName(LanguageAt(i)), &piece_);
        piece_ += ',';
        AppendCountFields(commit.languages[i], &piece_);
        piece_ += '}';
      }
      piece_ += ']';
    }
    piece_ += lines_ ? "}\n" : "}";
    WritePiece(*out_, piece_);
    FlushForTerminal(*out_, false);
  }

  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded() override {
    // Without commits, the bracket directly follows the opening one, giving an empty array.
    if (!lines_) WritePiece(*out_, first_ ? "]}\n" : "\n]}\n");
  }

 private:
  bool lines_;
  bool byLanguage_;
  Output* out_;
  std::string piece_;
  bool first_ = true;
};

constexpr char kCsvHeading[] =
    "type,id,date,language,files,lines,code,comment,emptyComment,empty";

class HistoryCsv : public HistoryReporter {
 public:
  HistoryCsv(const ReportOptions& options, Output* out)
      : byLanguage_(options.byLanguage), out_(out) {
    WritePiece(*out_,
               std::string(kCsvHeading) + platform::CrLfThroughTextStream());
  }

  void CommitCounted(const CommitCounts& commit) override {
    // The commit's row and its language rows gather here and go out in one piece.
    row_.clear();
    const std::string date = UtcDateText(commit.time);
    AppendRow("commit", commit, date, "", commit.totals);
    if (byLanguage_) {
      for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (commit.languages[i].files == 0) continue;
        // Unlike in the table, id and date are repeated, so a row can be read without the one
        // above it.
        AppendRow("language", commit, date, LanguageName(LanguageAt(i)),
                  commit.languages[i]);
      }
    }
    WritePiece(*out_, row_);
    FlushForTerminal(*out_, false);
  }

  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded() override {}

 private:
  // No field needs quoting: ids are hex, dates digits and signs, and the
  // language names hold no comma.
  void AppendRow(const char* type, const CommitCounts& commit,
                 const std::string& date, const char* language,
                 const LineCounts& counts) {
    row_ += type;
    row_ += ',';
    row_ += commit.id;
    row_ += ',';
    row_ += date;
    row_ += ',';
    row_ += language;
    // The order has to follow kCsvHeading.
    for (const std::int64_t number :
         {counts.files, counts.lines, counts.codeLines, counts.commentLines,
          counts.emptyCommentLines, counts.emptyLines}) {
      row_ += ',';
      AppendNumber(number, &row_);
    }
    row_ += platform::CrLfThroughTextStream();
  }

  bool byLanguage_;
  Output* out_;
  std::string row_;
};

}  // namespace

// The chart cuts the first ten characters off as the date, so the layout must keep year, month and
// day in front.
std::string UtcDateText(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Before 1970 the remainder is negative, so a day is borrowed: -1 becomes day -1 and second
  // 86399, shown as 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, &year, &month, &day);
  std::string text;
  AppendDigits(year, 4, &text);
  text += '-';
  AppendDigits(month, 2, &text);
  text += '-';
  AppendDigits(day, 2, &text);
  text += 'T';
  AppendDigits(rest / 3600, 2, &text);
  text += ':';
  AppendDigits(rest / 60 % 60, 2, &text);
  text += ':';
  AppendDigits(rest % 60, 2, &text);
  text += 'Z';
  return text;
}

// For JSON and CSV, making the reporter already writes the head or heading row to the output; the
// table and the chart write nothing until RunEnded.
std::unique_ptr<HistoryReporter> MakeHistoryReporter(
    const ReportOptions& options, const HistoryInfo& info, Output* out) {
  switch (options.format) {
    case ReportFormat::kText:
    case ReportFormat::kTable:  // the history's text is a table already
      break;
    case ReportFormat::kJson:
    case ReportFormat::kJsonLines:
      return std::make_unique<HistoryJson>(options, info, out);
    case ReportFormat::kCsv:
      return std::make_unique<HistoryCsv>(options, out);
    case ReportFormat::kSvg:
      return MakeHistoryChart(options, info, out);
  }
  return std::make_unique<HistoryTable>(options, info, out);
}
