/*
 * Parses NUL-ended `git log` output as a small state machine whose whole state is in RawLogReader,
 * so a piece may end at any byte. ReadRawLog cuts the bytes into fields and ReadField sends each
 * to ReadHeader or ReadChange, or takes it as the path of the raw line before it. EndRawLog must
 * be called once after the last piece, or the last commit is never handed over. The first failure
 * sets `error`, and later calls then return false at once.
 */
#include "history/raw_log.h"

#include <cstddef>

namespace {

constexpr char kHeader[] = "commit ";

bool Fail(RawLogReader& reader, const std::string& why) {
  reader.error = why;
  return false;
}

bool IsHex(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The next word of `text` from `at`, words being parted by single spaces.
std::string_view NextWord(std::string_view text, std::size_t* at) {
  // At the end of the text this gives an empty word and leaves `at` where it is, so callers can
  // ask for a word that may be missing and test it for emptiness.
  const std::size_t start = *at;
  std::size_t end = text.find(' ', start);
  if (end == std::string_view::npos) end = text.size();
  *at = end < text.size() ? end + 1 : end;
  return text.substr(start, end - start);
}

bool ReadOctal(std::string_view text, unsigned* mode) {
  // Seven octal digits are at most 21 bits, so the value cannot overflow. "100644" gives 33188.
  if (text.empty() || text.size() > 7) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '7') return false;
    value = value * 8 + static_cast<unsigned>(c - '0');
  }
  *mode = value;
  return true;
}

bool ReadHeader(RawLogReader& reader, std::string_view field) {
  LogCommit& commit = reader.commit;
  // Clears the previous commit's changes; ReadField has already passed that commit to `done`.
  commit = LogCommit();
  std::size_t at = sizeof kHeader - 1;
  const std::string_view id = NextWord(field, &at);
  const std::string_view time = NextWord(field, &at);
  // A merge lists several parents, of which only the first is read; a root commit has none and
  // gives an empty word.
  const std::string_view parent = NextWord(field, &at);
  if (!IsHex(id) || time.empty()) return Fail(reader, "a commit line without its id or date");
  std::int64_t seconds = 0;
  bool negative = false;
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (i == 0 && time[i] == '-') {
      negative = true;
      continue;
    }
    if (time[i] < '0' || time[i] > '9') return Fail(reader, "a commit date that is no number");
    seconds = seconds * 10 + (time[i] - '0');
  }
  if (!parent.empty() && !IsHex(parent)) return Fail(reader, "a parent that is no id");
  commit.id.assign(id);
  commit.time = negative ? -seconds : seconds;
  commit.firstParent.assign(parent);
  reader.inCommit = true;
  return true;
}

// ":<old mode> <new mode> <old id> <new id> <status>"
bool ReadChange(RawLogReader& reader, std::string_view field) {
  std::size_t at = 1;
  RawChange& change = reader.change;
  const std::string_view oldMode = NextWord(field, &at);
  const std::string_view newMode = NextWord(field, &at);
  const std::string_view oldBlob = NextWord(field, &at);
  const std::string_view newBlob = NextWord(field, &at);
  const std::string_view status = NextWord(field, &at);
  // The last test makes the status the final word: anything more after it leaves `at` short of the
  // end.
  if (!ReadOctal(oldMode, &change.oldMode) ||
      !ReadOctal(newMode, &change.newMode) || !IsHex(oldBlob) ||
      !IsHex(newBlob) || status.empty() || at != field.size()) {
    return Fail(reader, "a raw diff line that is not git's");
  }
  // A rename or a copy would bring two paths: they are asked not to come.
  if (status[0] == 'R' || status[0] == 'C') {
    return Fail(reader, "a rename in the raw diff");
  }
  change.oldBlob.assign(oldBlob);
  change.newBlob.assign(newBlob);
  reader.pathNext = true;
  return true;
}

bool ReadField(RawLogReader& reader, std::string_view field, CommitDone done,
               void* context) {
  // This comes before the other tests because a file may be named "commit x" or ":a", which would
  // otherwise be read as a header or a raw line.
  if (reader.pathNext) {
    // A path is taken whole: a name may begin with a line feed.
    reader.pathNext = false;
    reader.change.path.assign(field);
    reader.commit.changes.push_back(std::move(reader.change));
    reader.change = RawChange();
    return true;
  }
  // Git ends the commit line, and the blank line before the raw lines, with
  // line feeds.
  while (!field.empty() && field.front() == '\n') field.remove_prefix(1);
  while (!field.empty() && field.back() == '\n') field.remove_suffix(1);
  if (field.empty()) return true;
  if (field.compare(0, sizeof kHeader - 1, kHeader) == 0) {
    if (reader.inCommit) done(reader.commit, context);
    return ReadHeader(reader, field);
  }
  if (field.front() == ':' && reader.inCommit) return ReadChange(reader, field);
  return Fail(reader, "output that is not a commit or a raw diff line");
}

}  // namespace

// The leading %x00 sets each commit line off as a field of its own; the empty fields this can make
// are skipped by ReadField. Full ids are needed to name blobs, and --no-relative keeps paths
// starting at the repository's top, as SelectTreeFile expects. The range stands between
// --end-of-options and "--" so that it is taken neither for an option nor for a path.
std::vector<std::string> RawLogArguments(const std::string& range) {
  return {"log",
          "--first-parent",
          "--reverse",
          "--root",
          "--diff-merges=first-parent",
          "--raw",
          "-z",
          "--no-abbrev",
          "--no-renames",
          "--no-relative",
          "--no-color",
          "--no-show-signature",
          "--format=%x00commit %H %ct %P",
          "--end-of-options",
          range,
          "--"};
}

bool ReadRawLog(RawLogReader& reader, std::string_view bytes, CommitDone done,
                void* context) {
  if (!reader.error.empty()) return false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    // The piece ended inside a field, so its start is kept: "com" now and "mit " next time are
    // joined before ReadField sees them. Fields that lie whole within a piece are parsed in place,
    // without a copy.
    if (end == std::string_view::npos) {
      reader.field.append(bytes);
      break;
    }
    bool ok;
    if (reader.field.empty()) {
      ok = ReadField(reader, bytes.substr(0, end), done, context);
    } else {
      reader.field.append(bytes.substr(0, end));
      ok = ReadField(reader, reader.field, done, context);
      reader.field.clear();
    }
    if (!ok) return false;
    bytes.remove_prefix(end + 1);
  }
  return true;
}

bool EndRawLog(RawLogReader& reader, CommitDone done, void* context) {
  if (!reader.error.empty()) return false;
  // The final field may have no NUL after it, so what is left over is read as a complete field.
  if (!reader.field.empty()) {
    std::string last;
    last.swap(reader.field);
    if (!ReadField(reader, last, done, context)) return false;
  }
  // Tested before the handover, so a commit cut off between a raw line and its path is not passed
  // to `done`.
  if (reader.pathNext) return Fail(reader, "a raw diff line without its path");
  if (reader.inCommit) done(reader.commit, context);
  reader.inCommit = false;
  return true;
}
