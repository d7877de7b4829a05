// JSON and JSON Lines: the same records, written as the walk goes. A JSON
// document holds them in flat arrays (a record never nests inside another,
// so the depth of the tree never becomes the depth of the document); JSON
// Lines writes each as a line of its own. doc/report-formats.md describes
// every field and doc/report.schema.json is the schema the tests hold the
// output to.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/json_text.h"
#include "report/pieces.h"
#include "report/reporters.h"
#include "report/totals.h"

namespace {

// Raised whenever a field changes meaning, goes or becomes required.
constexpr int kFormatVersion = 2;

// Bytes that go into a JSON string as they are, when the text is known to
// be UTF-8: all but quotes, backslashes, control bytes and DEL.
constexpr std::array<bool, 256> MakeVerbatimBytes() {
  std::array<bool, 256> table{};
  for (std::size_t b = 0x20; b < 256; ++b) table[b] = true;
  table['"'] = false;
  table['\\'] = false;
  table[0x7F] = false;
  return table;
}
constexpr std::array<bool, 256> kVerbatimBytes = MakeVerbatimBytes();

// Whether `text` is printable ASCII needing no escape: then it is its own
// UTF-8 and its own JSON text, the case of nearly every path. Eight bytes
// at a time, as every file's path and name pass through here on the
// thread that reports.
bool IsPlainAscii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // A byte of `word` is zero (exact for "is there one").
  const auto hasZero = [](std::uint64_t word) {
    return (word - kOnes) & ~word & kHigh;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // Bytes from 0x80, below 0x20, quotes, backslashes and DEL.
    const std::uint64_t bad = (word & kHigh) |
                              ((word - kOnes * 0x20) & ~word & kHigh) |
                              hasZero(word ^ (kOnes * '"')) |
                              hasZero(word ^ (kOnes * '\\')) |
                              hasZero(word ^ (kOnes * 0x7F));
    if (bad != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80 || !kVerbatimBytes[byte]) return false;
  }
  return true;
}

}  // namespace

void AppendJsonString(std::string_view utf8, std::string* text) {
  static constexpr char kHex[] = "0123456789abcdef";
  *text += '"';
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Runs of verbatim bytes are copied whole.
    std::size_t end = i;
    while (end < utf8.size() &&
           kVerbatimBytes[static_cast<unsigned char>(utf8[end])]) {
      ++end;
    }
    text->append(utf8, i, end - i);
    if (end == utf8.size()) break;
    const char c = utf8[end];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *text += '\\';
      *text += c;
    } else if (c == '\n') {
      *text += "\\n";
    } else if (c == '\t') {
      *text += "\\t";
    } else {
      // DEL is legal JSON, but escaped it cannot reach a terminal raw.
      *text += "\\u00";
      *text += kHex[byte >> 4];
      *text += kHex[byte & 0xF];
    }
    i = end + 1;
  }
  *text += '"';
}

namespace {

// A text from the command line, as UTF-8 (U+FFFD for a byte that is not).
void AppendText(std::string_view text, std::string* piece, std::string* utf8) {
  platform::NameToUtf8(text, utf8);
  AppendJsonString(*utf8, piece);
}

void AppendFlag(const char* key, bool value, std::string* piece) {
  *piece += ",\"";
  *piece += key;
  *piece += "\":";
  *piece += value ? "true" : "false";
}

void AppendTexts(const char* key, const std::vector<std::string>& texts,
                 std::string* piece, std::string* utf8) {
  *piece += ",\"";
  *piece += key;
  *piece += "\":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) *piece += ',';
    AppendText(texts[i], piece, utf8);
  }
  *piece += ']';
}

}  // namespace

// "key":[...] of names, each as AppendJsonName writes one: a text, or where
// that is not the name exactly, an object with its bytes too.
void AppendNames(const char* key, const std::vector<std::string>& names,
                 std::string* piece, std::string* utf8) {
  *piece += ",\"";
  *piece += key;
  *piece += "\":[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) *piece += ',';
    *piece += '{';
    AppendJsonName("path", names[i], true, piece, utf8);
    *piece += '}';
  }
  *piece += ']';
}

void AppendJsonName(const char* key, std::string_view name, bool keepBytes,
                    std::string* piece, std::string* utf8) {
  *piece += '"';
  *piece += key;
  *piece += "\":";
  if (IsPlainAscii(name)) {
    // Nearly every name: no conversion, no escape, one copy.
    *piece += '"';
    *piece += name;
    *piece += '"';
    return;
  }
  const bool exact = platform::NameToUtf8(name, utf8);
  AppendJsonString(*utf8, piece);
  if (exact || !keepBytes) return;
  static constexpr char kHex[] = "0123456789abcdef";
  *piece += ",\"";
  *piece += key;
  *piece += "Bytes\":\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    *piece += kHex[byte >> 4];
    *piece += kHex[byte & 0xF];
  }
  *piece += '"';
}

void AppendJsonHead(const ReportOptions& options, bool lines,
                    std::string* piece) {
  std::string utf8;
  *piece += lines ? "{\"type\":\"run\"," : "{";
  *piece += "\"formatVersion\":";
  AppendNumber(kFormatVersion, piece);
  *piece += ",\"program\":\"tallim\",\"version\":";
  AppendJsonString(options.version, piece);
  *piece += ',';
  AppendJsonName("start", options.startDirectory, true, piece, &utf8);
  AppendNames("paths", options.paths, piece, &utf8);
  *piece += ",\"options\":{\"subdirectories\":";
  *piece += options.subdirectories ? "true" : "false";
  AppendFlag("headers", options.headers, piece);
  AppendFlag("followLinks", options.followLinks, piece);
  *piece += ",\"maxDepth\":";
  if (options.maxDepth < 0) {
    *piece += "null";
  } else {
    AppendNumber(options.maxDepth, piece);
  }
  AppendTexts("extensions", options.extensions, piece, &utf8);
  AppendTexts("headerExtensions", options.headerExtensions, piece, &utf8);
  AppendFlag("allExtensions", options.allExtensions, piece);
  AppendTexts("excludes", options.excludes, piece, &utf8);
  AppendTexts("excludeFiles", options.excludeFiles, piece, &utf8);
  AppendFlag("gitignore", options.gitignore, piece);
  AppendFlag("skipGenerated", options.skipGenerated, piece);
  *piece += ",\"lexing\":";
  *piece += options.exact ? "\"exact\"" : "\"default\"";
  AppendFlag("if0", options.if0, piece);
  *piece += ",\"filesFrom\":";
  if (options.filesFromGiven) {
    AppendText(options.filesFrom, piece, &utf8);
  } else {
    *piece += "null";
  }
  *piece += '}';
}

namespace {

// Our own ASCII texts, or null for none.
void AppendTextOrNull(const std::string& text, std::string* out) {
  if (text.empty()) {
    *out += "null";
  } else {
    AppendJsonString(text, out);
  }
}

class JsonReporter : public Reporter {
 public:
  JsonReporter(const ReportOptions& options, Output* out, const Totals& totals)
      : lines_(options.format == ReportFormat::kJsonLines),
        out_(out),
        totals_(totals) {
    AppendJsonHead(options, lines_, &piece_);
    piece_ += lines_ ? "}\n" : ",\n\"records\":[";
    WritePiece(*out_, piece_);
    piece_.clear();
  }

  void DirectoryEntered(const DirectoryEvent&) override {}

  void FileCounted(const FileEvent& file, const LineCounts& counts) override {
    StartRecord("file");
    AppendName("path", file.path);
    piece_ += ',';
    AppendName("name", file.name);
    piece_ += ",\"language\":";
    AppendJsonString(LanguageName(file.language), &piece_);
    piece_ += ',';
    AppendCounts(counts, false);
    EndRecord();
  }

  void FileSkipped(const FileEvent& file, std::string_view reason) override {
    StartRecord("skipped");
    AppendName("path", file.path);
    piece_ += ',';
    AppendName("reason", reason, false);
    EndRecord();
  }

  void DirectoryFilesEnded(const DirectoryEvent&) override {}

  void DirectorySubtreeEnded(const DirectoryEvent& directory) override {
    const DirectoryTotals& sums = InnermostDirectory(totals_);
    StartRecord("directory");
    AppendName("path", directory.path);
    piece_ += ",\"depth\":";
    AppendNumber(directory.depth, &piece_);
    piece_ += ",\"own\":{";
    AppendCounts(sums.own, true);
    piece_ += "},\"subtree\":{";
    AppendCounts(sums.subtree, true);
    piece_ += '}';
    EndRecord();
  }

  void Error(std::string_view path, std::string_view reason) override {
    StartRecord("error");
    AppendName("path", path);
    piece_ += ',';
    AppendName("reason", reason, false);
    EndRecord();
    // The same line as the text report's, for whoever watches the run,
    // after the records before it.
    WriteRecords();
    WriteErrorLine(*out_, path, reason);
  }

  void Pause(bool waiting) override {
    WriteRecords();
    FlushForTerminal(*out_, waiting);
  }
  bool Failed() const override { return OutputFailed(*out_); }

  void PassedOver(const PassedOverNote& note) override {
    passedOver_ = "{\"type\":\"passedOver\",\"files\":";
    AppendNumber(note.files, &passedOver_);
    passedOver_ += ",\"extensions\":[";
    for (const PassedOverNote::Extension& extension : note.extensions) {
      if (&extension != &note.extensions.front()) passedOver_ += ',';
      passedOver_ += "{\"extension\":";
      AppendJsonString(extension.extension, &passedOver_);
      passedOver_ += ",\"files\":";
      AppendNumber(extension.files, &passedOver_);
      passedOver_ += '}';
    }
    passedOver_ += "],\"option\":";
    AppendTextOrNull(note.option, &passedOver_);
    passedOver_ += ",\"subdirectories\":{\"sources\":";
    passedOver_ += note.sourcesInSubdirectories ? "true" : "false";
    passedOver_ += ",\"extension\":";
    AppendTextOrNull(note.subdirectoryExtension, &passedOver_);
    passedOver_ += ",\"option\":";
    AppendTextOrNull(note.subdirectoryOption, &passedOver_);
    passedOver_ += "}}";
  }

  void RunEnded() override {
    piece_ += lines_ ? "" : "\n],\n\"languages\":[";
    firstRecord_ = true;
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      const LineCounts& language = totals_.languages[i];
      if (language.files == 0) continue;
      StartRecord("language");
      piece_ += "\"language\":";
      AppendJsonString(LanguageName(LanguageAt(i)), &piece_);
      piece_ += ',';
      AppendCounts(language, true);
      EndRecord(false);
    }
    if (passedOver_.empty()) PassedOver(PassedOverNote{});
    piece_ += lines_ ? "" : "\n],\n\"passedOver\":";
    piece_ += passedOver_;
    piece_ += lines_ ? "\n" : ",\n\"totals\":";
    piece_ += "{\"type\":\"totals\",";
    AppendCounts(totals_.run, true);
    piece_ += lines_ ? "}\n" : "}}\n";
    WritePiece(*out_, piece_);
  }

 private:
  // Begins the piece of one record: in a document, after a comma unless it
  // is the first of its array, and on a line of its own.
  void StartRecord(const char* type) {
    if (!lines_) {
      piece_ += firstRecord_ ? "\n" : ",\n";
      firstRecord_ = false;
    }
    piece_ += "{\"type\":\"";
    piece_ += type;
    piece_ += "\",";
  }

  // Ends a record; with `write`, sends the records kept once they fill
  // kRecordBytes. A write per record (55,000 over the kernel tree) cost
  // more on the reporting thread than the records' text.
  void EndRecord(bool write = true) {
    piece_ += lines_ ? "}\n" : "}";
    if (write && piece_.size() >= kRecordBytes) WriteRecords();
  }

  // Sends the records kept: before a pause (a terminal sees them at once),
  // before an error line and at the end.
  void WriteRecords() {
    WritePiece(*out_, piece_);
    piece_.clear();
  }

  static constexpr std::size_t kRecordBytes = 32 * 1024;

  void AppendName(const char* key, std::string_view name,
                  bool keepBytes = true) {
    AppendJsonName(key, name, keepBytes, &piece_, &utf8_);
  }

  void AppendCounts(const LineCounts& counts, bool withFiles) {
    char fields[6 * kNumberBytes + 80];
    char* at = fields;
    if (withFiles) {
      at = PutNumber(PutText(at, "\"files\":"), counts.files);
      at = PutText(at, ",");
    }
    at = PutNumber(PutText(at, "\"lines\":"), counts.lines);
    at = PutNumber(PutText(at, ",\"code\":"), counts.codeLines);
    at = PutNumber(PutText(at, ",\"comment\":"), counts.commentLines);
    at = PutNumber(PutText(at, ",\"emptyComment\":"), counts.emptyCommentLines);
    at = PutNumber(PutText(at, ",\"empty\":"), counts.emptyLines);
    piece_.append(fields, static_cast<std::size_t>(at - fields));
  }

  // The passedOver record, written just before the totals.
  std::string passedOver_;
  bool lines_;  // JSON Lines rather than one document
  Output* out_;
  const Totals& totals_;
  std::string piece_;
  std::string utf8_;
  bool firstRecord_ = true;
};

}  // namespace

std::unique_ptr<Reporter> MakeJsonReporter(const ReportOptions& options,
                                           Output* out, const Totals& totals) {
  return std::make_unique<JsonReporter>(options, out, totals);
}
