/*
 * Turns a list of changed files into one report: text for people, JSON, JSON Lines or CSV. The
 * entry function at the end picks a writer by the requested format. Each writer walks the files in
 * their given order, then folds them into tallies by directory, by language and in total. It
 * builds the whole report in one string and hands that on in a single piece. No state outlives a
 * call, so every writer computes its tallies afresh from the same list.
 */
#include "report/change_report.h"

#include <algorithm>
#include <array>
#include <map>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "report/pieces.h"

namespace {

// The same as every other JSON report's: the records of --diff are kinds
// of their own, which a reader tells by "type", and no field of the
// others changes.
constexpr int kFormatVersion = 2;

// Counts files, not lines. AddFile raises one of the four for a file, so a file renamed and also
// edited counts once, under the state it carries.
struct FileStates {
  std::int64_t added = 0;
  std::int64_t deleted = 0;
  std::int64_t renamed = 0;
  std::int64_t changed = 0;
};

// Added and removed lines stay apart rather than as a difference: five lines added and five
// removed must show as +5 -5, which a net of 0 would hide.
struct Tally {
  FileStates files;
  KindCounts added;
  KindCounts removed;
};

// Names each kind by hand: a kind added to KindCounts must be added here too, or it stays out of
// every directory, language and total sum.
void AddKinds(KindCounts& into, const KindCounts& from) {
  into.code += from.code;
  into.comment += from.comment;
  into.emptyComment += from.emptyComment;
  into.empty += from.empty;
}

// The one way a file enters a tally, whether of a directory, a language or the whole report, so
// the three always count by the same rule.
void AddFile(Tally& tally, const ChangedFile& file) {
  switch (file.state) {
    case ChangeState::kAdded: ++tally.files.added; break;
    case ChangeState::kDeleted: ++tally.files.deleted; break;
    case ChangeState::kRenamed: ++tally.files.renamed; break;
    case ChangeState::kChanged: ++tally.files.changed; break;
  }
  AddKinds(tally.added, file.added);
  AddKinds(tally.removed, file.removed);
}

// These words go out in the text, the JSON and the CSV alike, so a changed word changes what
// programs read. WriteText also needs them to be at most 9 characters long.
const char* StateName(ChangeState state) {
  switch (state) {
    case ChangeState::kAdded: return "added";
    case ChangeState::kDeleted: return "deleted";
    case ChangeState::kRenamed: return "renamed";
    case ChangeState::kChanged: return "changed";
  }
  // Reached only by a value outside the four above; without it the function would end with no
  // value returned.
  return "changed";
}

// `relative` is the path below the start directory, empty for the start itself; `depth` is its
// number of parts, so "" is 0 and "src/a" is 2.
struct DirectoryRow {
  std::string relative;
  int depth = 0;
  Tally tally;
};

// The views point into `relative`, which must outlive them. "src/a" gives "src" and "a"; an empty
// string gives no parts, and a slash at the end adds none.
std::vector<std::string_view> PartsOf(const std::string& relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    parts.emplace_back(relative.data() + start, end - start);
    start = end + 1;
  }
  return parts;
}

// Whether the directory `a` comes before `b` in a walk's order: part by
// part, each in the listing's order, a parent before what is in it.
bool WalkedBefore(const std::string& a, const std::string& b) {
  // Comparing whole strings would not do: '-' sorts below '/', so "a-b" would land between "a" and
  // "a/b" and split a directory from its contents.
  const std::vector<std::string_view> partsA = PartsOf(a);
  const std::vector<std::string_view> partsB = PartsOf(b);
  for (std::size_t i = 0; i < partsA.size() && i < partsB.size(); ++i) {
    if (partsA[i] != partsB[i]) {
      return platform::NameListedBefore(partsA[i], partsB[i]);
    }
  }
  // All shared parts are equal here, so the shorter path is the parent and goes first. The start
  // directory, with no parts, comes before every other. Equal paths give false, as std::sort
  // requires.
  return partsA.size() < partsB.size();
}

// Each directory that holds a changed file, with its whole subtree's
// changes, down to `maxDepth` levels (negative: all), in the walk's order.
std::vector<DirectoryRow> DirectoryRows(const ChangeReport& report, int maxDepth) {
  std::vector<DirectoryRow> rows;
  // Holds positions in `rows`, not pointers, since push_back may move the rows. The sort at the
  // end makes the positions stale, so it must stay after the last lookup.
  std::map<std::string, std::size_t> index;
  for (const ChangedFile& file : report.files) {
    int depth = 0;
    std::size_t end = 0;
    // Climbs down the file's path one directory at a time and adds the file to each. "src/a/b.cc"
    // is counted in "" (depth 0), "src" (1) and "src/a" (2); no slash follows "b.cc", so the
    // file's own name gets no row. With a `maxDepth` of 1 the loop stops after "src", whose row
    // still includes the file.
    for (;;) {
      if (maxDepth >= 0 && depth > maxDepth) break;
      const std::string relative = file.relative.substr(0, end);
      auto found = index.find(relative);
      if (found == index.end()) {
        // The position is taken before the push, so it is the one the new row is about to get.
        found = index.emplace(relative, rows.size()).first;
        rows.push_back({relative, depth, {}});
      }
      AddFile(rows[found->second].tally, file);
      // `end` is the slash that closes the current directory, so the search goes on one past it,
      // or it would find the same slash again. At the start directory there is no such slash yet,
      // and it begins at 0.
      const std::size_t slash = file.relative.find('/', end == 0 ? 0 : end + 1);
      if (slash == std::string::npos) break;
      end = slash;
      ++depth;
    }
  }
  // Rows were made in the order the files first touched them, which need not be the walk's order.
  std::sort(rows.begin(), rows.end(), [](const DirectoryRow& a, const DirectoryRow& b) {
    return WalkedBefore(a.relative, b.relative);
  });
  return rows;
}

std::string DirectoryPath(const std::string& start, const std::string& relative) {
  // The start directory is shown just as it was given, with nothing joined to it.
  if (relative.empty()) return start;
  std::string path;
  platform::JoinPath(start, relative, &path);
  return path;
}

// A file goes in the slot LanguageIndex gives for its language; the writers name slot `i` through
// LanguageAt(i), so the two must stay each other's inverse. Languages without a changed file keep
// an empty slot.
std::array<Tally, kLanguageCount> LanguageTallies(const ChangeReport& report) {
  std::array<Tally, kLanguageCount> languages{};
  for (const ChangedFile& file : report.files) {
    AddFile(languages[LanguageIndex(file.language)], file);
  }
  return languages;
}

// Asks for files rather than lines, so a language whose only change is a rename with no line
// touched still gets its row, of zeros.
bool AnyFiles(const FileStates& files) {
  return files.added + files.deleted + files.renamed + files.changed != 0;
}

// ---- Text ----

void AppendPair(std::int64_t added, std::int64_t removed, std::string* text) {
  std::string pair = "+";
  AppendNumber(added, &pair);
  pair += " -";
  AppendNumber(removed, &pair);
  *text += pair;
  // Pads to a column of 14: "+12 -3" is 6 characters and gets 8 spaces. A pair of 14 or more still
  // gets one space, so that it never runs into the next, though its row then goes out of line.
  text->append(pair.size() < 14 ? 14 - pair.size() : 1, ' ');
}

void AppendPairs(const KindCounts& added, const KindCounts& removed,
                 std::string* text) {
  *text += "  ";
  AppendPair(added.code, removed.code, text);
  AppendPair(added.comment, removed.comment, text);
  AppendPair(added.emptyComment, removed.emptyComment, text);
  AppendPair(added.empty, removed.empty, text);
}

// Two spaces, then four columns of 14 characters, to match what AppendPairs writes; a width
// changed there must change here too.
constexpr char kPairHeading[] =
    "  Code          Comment       Empty comment Empty         ";

void AppendNet(const char* label, std::int64_t added, std::int64_t removed,
               std::string* text) {
  *text += label;
  std::string pair = "+";
  AppendNumber(added, &pair);
  pair += " -";
  AppendNumber(removed, &pair);
  *text += pair;
  text->append(pair.size() < 16 ? 16 - pair.size() : 1, ' ');
  *text += "net ";
  // With 12 added and 3 removed the line ends in "net +9". Only a gain gets its sign here; zero
  // stands bare.
  const std::int64_t net = added - removed;
  if (net > 0) *text += '+';
  AppendNumber(net, text);
  *text += '\n';
}

void WriteText(const ChangeReport& report, const ReportOptions& options,
               Output* out) {
  std::string text = "Changes ";
  // An empty `to` means the changes run up to the work tree rather than to a second revision;
  // WriteJson writes null for it.
  if (report.to.empty()) {
    AppendShownName(report.from, out->maskControls, &text);
    text += " to the work tree";
  } else {
    AppendShownName(report.from, out->maskControls, &text);
    text += "..";
    AppendShownName(report.to, out->maskControls, &text);
  }
  text += " in: ";
  AppendShownName(options.startDirectory, out->maskControls, &text);
  text += "\n\n";
  if (options.verbose && !report.files.empty()) {
    text += kPairHeading;
    text += "State    File\n";
    for (const ChangedFile& file : report.files) {
      AppendPairs(file.added, file.removed, &text);
      const char* state = StateName(file.state);
      text += state;
      // Fills the state to 9 characters, the width of "State    " in the heading: "added" gets 4
      // spaces, "renamed" 2. The subtraction is unsigned, so a longer name would wrap to a huge
      // count.
      text.append(9 - std::string_view(state).size(), ' ');
      AppendShownName(file.path, out->maskControls, &text);
      if (file.state == ChangeState::kRenamed) {
        text += " (from ";
        AppendShownName(file.oldPath, out->maskControls, &text);
        text += ')';
      }
      text += '\n';
    }
    text += '\n';
  }
  if (options.byDirectory) {
    text += kPairHeading;
    text += "Directory\n";
    for (const DirectoryRow& row :
         DirectoryRows(report, options.byDirectoryDepth)) {
      AppendPairs(row.tally.added, row.tally.removed, &text);
      AppendShownName(DirectoryPath(options.startDirectory, row.relative),
                      out->maskControls, &text);
      text += '\n';
    }
    text += '\n';
  }
  if (options.byLanguage) {
    text += kPairHeading;
    text += "Language\n";
    const auto languages = LanguageTallies(report);
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      if (!AnyFiles(languages[i].files)) continue;
      AppendPairs(languages[i].added, languages[i].removed, &text);
      text += LanguageName(LanguageAt(i));
      text += '\n';
    }
    text += '\n';
  }
  Tally total;
  // Summed from the files, not from the directory rows: a file is in the row of each directory
  // above it, so adding up rows would count it several times.
  for (const ChangedFile& file : report.files) AddFile(total, file);
  text +=
      "Lines added and removed\n"
      "--------------------------------------------------------\n";
  AppendNet("  Lines of code:             ", total.added.code, total.removed.code,
            &text);
  AppendNet("  Comment lines:             ", total.added.comment,
            total.removed.comment, &text);
  AppendNet("  Empty comment lines:       ", total.added.emptyComment,
            total.removed.emptyComment, &text);
  AppendNet("  Empty lines:               ", total.added.empty,
            total.removed.empty, &text);
  // The sum of the four kinds above, worked out here since no tally keeps it.
  AppendNet("  All lines:                 ",
            total.added.code + total.added.comment + total.added.emptyComment +
                total.added.empty,
            total.removed.code + total.removed.comment +
                total.removed.emptyComment + total.removed.empty,
            &text);
  text += "--------------------------------------------------------\n\n";
  AppendNumber(total.files.added, &text);
  text += " file(s) added, ";
  AppendNumber(total.files.deleted, &text);
  text += " deleted, ";
  AppendNumber(total.files.renamed, &text);
  text += " renamed, ";
  AppendNumber(total.files.changed, &text);
  text += " changed.\n\nDone.\n";
  WritePiece(*out, text);
}

// ---- JSON and JSON Lines ----

void AppendJsonText(std::string_view text, std::string* json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string utf8;
  platform::NameToUtf8(text, &utf8);
  *json += '"';
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *json += '\\';
      *json += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      *json += "\\u00";
      *json += kHex[byte >> 4];
      *json += kHex[byte & 0xF];
    } else {
      *json += c;
    }
  }
  *json += '"';
}

// "key":"name", and where the name is no UTF-8, "keyBytes":"<hex>" too, as
// the other JSON reports write names.
void AppendJsonName(const char* key, std::string_view name, std::string* json) {
  *json += '"';
  *json += key;
  *json += "\":";
  AppendJsonText(name, json);
  std::string utf8;
  // Converted a second time only for the result, which AppendJsonText does not pass on.
  if (platform::NameToUtf8(name, &utf8)) return;
  static constexpr char kHex[] = "0123456789abcdef";
  *json += ",\"";
  *json += key;
  *json += "Bytes\":\"";
  // Every byte of the name goes in, not just the ones that failed: 'a' followed by the byte FF
  // gives "61ff", from which a reader can rebuild the name.
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    *json += kHex[byte >> 4];
    *json += kHex[byte & 0xF];
  }
  *json += '"';
}

// Opens with a comma, as AppendJsonStates and AppendJsonTexts do, so a field must already stand
// before it in the object. AppendJsonName brings no comma.
void AppendJsonKinds(const char* key, const KindCounts& counts, std::string* json) {
  *json += ",\"";
  *json += key;
  *json += "\":{\"code\":";
  AppendNumber(counts.code, json);
  *json += ",\"comment\":";
  AppendNumber(counts.comment, json);
  *json += ",\"emptyComment\":";
  AppendNumber(counts.emptyComment, json);
  *json += ",\"empty\":";
  AppendNumber(counts.empty, json);
  *json += '}';
}

void AppendJsonStates(const FileStates& files, std::string* json) {
  *json += ",\"files\":{\"added\":";
  AppendNumber(files.added, json);
  *json += ",\"deleted\":";
  AppendNumber(files.deleted, json);
  *json += ",\"renamed\":";
  AppendNumber(files.renamed, json);
  *json += ",\"changed\":";
  AppendNumber(files.changed, json);
  *json += '}';
}

void AppendJsonTexts(const char* key, const std::vector<std::string>& texts,
                     std::string* json) {
  *json += ",\"";
  *json += key;
  *json += "\":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) *json += ',';
    AppendJsonText(texts[i], json);
  }
  *json += ']';
}

// Both JSON forms share this code: with `lines` each record is an object on a line of its own,
// without it they are elements of arrays in one document. File, directory and language records are
// written whether or not the options ask for those sections in the text; only the depth limit
// applies.
void WriteJson(const ChangeReport& report, const ReportOptions& options,
               Output* out) {
  const bool lines = options.format == ReportFormat::kJsonLines;
  std::string json = lines ? "{\"type\":\"changeRun\"," : "{";
  json += "\"formatVersion\":";
  AppendNumber(kFormatVersion, &json);
  json += ",\"program\":\"tallim\",\"version\":";
  AppendJsonText(options.version, &json);
  json += ',';
  AppendJsonName("start", options.startDirectory, &json);
  json += ",\"from\":";
  AppendJsonText(report.from, &json);
  json += ",\"to\":";
  if (report.to.empty()) {
    json += "null";
  } else {
    AppendJsonText(report.to, &json);
  }
  json += ",\"options\":{\"headers\":";
  json += options.headers ? "true" : "false";
  AppendJsonTexts("extensions", options.extensions, &json);
  AppendJsonTexts("headerExtensions", options.headerExtensions, &json);
  json += ",\"lexing\":";
  json += options.exact ? "\"exact\"" : "\"default\"";
  json += ",\"if0\":";
  json += options.if0 ? "true" : "false";
  // For JSON Lines this closes the options and the run's record; for JSON it closes the options
  // alone, and the outer object stays open until the last line.
  json += lines ? "}}\n" : "},\n\"records\":[";
  bool first = true;
  // The separator goes before a record, not after, because JSON allows no comma behind the last
  // one: two records give "[\n{...},\n{...}\n]". The text ends in a comma, so the caller's first
  // field must not bring one.
  auto startRecord = [&](const char* type) {
    if (!lines) {
      json += first ? "\n" : ",\n";
      first = false;
    }
    json += "{\"type\":\"";
    json += type;
    json += "\",";
  };
  auto endRecord = [&] { json += lines ? "}\n" : "}"; };
  for (const ChangedFile& file : report.files) {
    startRecord("fileChange");
    AppendJsonName("path", file.path, &json);
    json += ",\"state\":\"";
    json += StateName(file.state);
    json += '"';
    if (file.state == ChangeState::kRenamed) {
      json += ',';
      AppendJsonName("oldPath", file.oldPath, &json);
    }
    json += ",\"language\":";
    AppendJsonText(LanguageName(file.language), &json);
    AppendJsonKinds("added", file.added, &json);
    AppendJsonKinds("removed", file.removed, &json);
    endRecord();
  }
  for (const DirectoryRow& row : DirectoryRows(report, options.byDirectoryDepth)) {
    startRecord("directoryChange");
    AppendJsonName("path", DirectoryPath(options.startDirectory, row.relative),
                   &json);
    json += ",\"depth\":";
    AppendNumber(row.depth, &json);
    AppendJsonStates(row.tally.files, &json);
    AppendJsonKinds("added", row.tally.added, &json);
    AppendJsonKinds("removed", row.tally.removed, &json);
    endRecord();
  }
  json += lines ? "" : "\n],\n\"languages\":[";
  // A new array starts, and without this its first record would follow the bracket with a comma.
  first = true;
  const auto languages = LanguageTallies(report);
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (!AnyFiles(languages[i].files)) continue;
    startRecord("languageChange");
    json += "\"language\":";
    AppendJsonText(LanguageName(LanguageAt(i)), &json);
    AppendJsonStates(languages[i].files, &json);
    AppendJsonKinds("added", languages[i].added, &json);
    AppendJsonKinds("removed", languages[i].removed, &json);
    endRecord();
  }
  Tally total;
  for (const ChangedFile& file : report.files) AddFile(total, file);
  // May be negative, where more lines of a kind went than came.
  KindCounts net;
  net.code = total.added.code - total.removed.code;
  net.comment = total.added.comment - total.removed.comment;
  net.emptyComment = total.added.emptyComment - total.removed.emptyComment;
  net.empty = total.added.empty - total.removed.empty;
  json += lines ? "" : "\n],\n\"totals\":";
  json += "{\"type\":\"changeTotals\"";
  AppendJsonStates(total.files, &json);
  AppendJsonKinds("added", total.added, &json);
  AppendJsonKinds("removed", total.removed, &json);
  AppendJsonKinds("net", net, &json);
  // The JSON form needs a second brace, for the outer object opened at the start.
  json += lines ? "}\n" : "}}\n";
  WritePiece(*out, json);
}

// ---- CSV ----

void AppendCsvField(std::string_view field, std::string* csv) {
  // Only a comma, a quote or a line break forces quotes; inside them a quote is doubled, so a"b is
  // written as "a""b".
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    csv->append(field);
    return;
  }
  *csv += '"';
  for (const char c : field) {
    if (c == '"') *csv += '"';
    *csv += c;
  }
  *csv += '"';
}

// Every row has the 17 columns of WriteCsv's heading, in its order. `type` and `state` go out
// unquoted, so they must be plain words; `files` is null for a row about a single file.
void AppendCsvRow(const char* type, std::string_view path, std::string_view oldPath,
                  std::string_view state, std::string_view language,
                  const FileStates* files, const KindCounts& added,
                  const KindCounts& removed, std::string* csv) {
  *csv += type;
  *csv += ',';
  AppendCsvField(path, csv);
  *csv += ',';
  AppendCsvField(oldPath, csv);
  *csv += ',';
  *csv += state;
  *csv += ',';
  AppendCsvField(language, csv);
  // Added and removed alternate kind by kind, as in the heading; another order would put numbers
  // under the wrong names.
  for (std::int64_t number :
       {added.code, removed.code, added.comment, removed.comment,
        added.emptyComment, removed.emptyComment, added.empty, removed.empty}) {
    *csv += ',';
    AppendNumber(number, csv);
  }
  // Without counts the four columns are still written, empty, so the row keeps its length and an
  // absent count does not read as zero.
  if (files != nullptr) {
    for (std::int64_t number :
         {files->added, files->deleted, files->renamed, files->changed}) {
      *csv += ',';
      AppendNumber(number, csv);
    }
  } else {
    *csv += ",,,,";
  }
  *csv += platform::CrLfThroughTextStream();
}

void WriteCsv(const ChangeReport& report, const ReportOptions& options,
              Output* out) {
  std::string csv =
      "type,path,oldPath,state,language,addedCode,removedCode,addedComment,"
      "removedComment,addedEmptyComment,removedEmptyComment,addedEmpty,"
      "removedEmpty,filesAdded,filesDeleted,filesRenamed,filesChanged";
  csv += platform::CrLfThroughTextStream();
  for (const ChangedFile& file : report.files) {
    AppendCsvRow("fileChange", file.path, file.oldPath, StateName(file.state),
                 LanguageName(file.language), nullptr, file.added, file.removed,
                 &csv);
  }
  for (const DirectoryRow& row : DirectoryRows(report, options.byDirectoryDepth)) {
    AppendCsvRow("directoryChange",
                 DirectoryPath(options.startDirectory, row.relative), "", "", "",
                 &row.tally.files, row.tally.added, row.tally.removed, &csv);
  }
  const auto languages = LanguageTallies(report);
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (!AnyFiles(languages[i].files)) continue;
    // Path, old path and state stay empty: a language row belongs to no one place.
    AppendCsvRow("languageChange", "", "", "", LanguageName(LanguageAt(i)),
                 &languages[i].files, languages[i].added, languages[i].removed,
                 &csv);
  }
  Tally total;
  for (const ChangedFile& file : report.files) AddFile(total, file);
  AppendCsvRow("changeTotals", "", "", "", "", &total.files, total.added,
               total.removed, &csv);
  WritePiece(*out, csv);
}

}  // namespace

// A report with no changed files is still written in full: totals of zero as text, empty arrays
// and totals in JSON, the heading and a totals row in CSV.
void WriteChangeReport(const ChangeReport& report, const ReportOptions& options,
                       Output* out) {
  switch (options.format) {
    case ReportFormat::kText:
    case ReportFormat::kTable:  // --diff has one report for people
    case ReportFormat::kSvg:  // a format of --history alone, refused here
      WriteText(report, options, out);
      break;
    case ReportFormat::kJson:
    case ReportFormat::kJsonLines:
      WriteJson(report, options, out);
      break;
    case ReportFormat::kCsv:
      WriteCsv(report, options, out);
      break;
  }
}
