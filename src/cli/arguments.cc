/*
 * Turns the command line into a RunSettings, or into one error message that starts with "tallim:
 * ". ReadArguments takes the arguments from left to right: a plain word becomes a path, a word
 * MatchOption knows sets a bit, and the rest goes through MatchLongOption to Reader::Take, which
 * checks the value and stores it. Pattern files are read and the list of files is opened during
 * that pass. Only then does CheckPaths look at the named paths and fill in which are directories,
 * which the rules on options that exclude each other need, so those rules come last. Help and
 * version end the reading early, with success and without these last checks.
 */
#include "cli/arguments.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cli/options.h"
#include "git/diff.h"
#include "git/revision.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "walk/source_walk.h"

// Text only: nothing here is parsed. A new long option needs a line here as well as its case in
// Reader::Take.
const char kMoreSyntax[] =
    "\n"
    "More options (also written with \"--\" or \"-\", a value after \"=\" or "
    "\":\"):\n"
    "\n"
    "  /format:<f>          Report as text, table, json, jsonl or csv "
    "[Default: text]\n"
    "  /output:<file>       Write the report to <file>, whole or not at all\n"
    "  /by-directory[:<n>]  Add a table of every directory's totals, <n> "
    "levels deep\n"
    "  /by-language         Add a summary for each language\n"
    "  /version             Displays the version and nothing else\n"
    "  /exclude:<pattern>   Leave out what matches a .gitignore-style "
    "pattern\n"
    "  /exclude-from:<file> Leave out what matches the patterns in <file>\n"
    "  /gitignore           Leave out what git ignores (.gitignore files)\n"
    "  /files-from:<file>   Count the files listed in <file> (- for input)\n"
    "  /files0-from:<file>  The same, the names ended by NUL bytes\n"
    "  /as-listed           Report a list's files in its order, as they come\n"
    "  /max-depth:<n>       With /subdir, go at most <n> levels down\n"
    "  /ext:<list>          Count these extensions too (e.g. cc,inl)\n"
    "  /header-ext:<list>   Count these as header extensions too (e.g. hh)\n"
    "  /all-extensions      Count every C-family extension (.cc, .hh, .inl...)\n"
    "  /skip-generated      Leave out files that say they are generated\n"
    "  /generated-marker:<text>\n"
    "                       Also leave out files whose first lines hold <text>\n"
    "  /no-follow           Do not follow links to files or directories\n"
    "  /exact               Find comments and literals as a compiler does\n"
    "  /if0                 With /exact, count #if 0 groups as comments\n"
    "  /explain             Show the kind of every line of every file\n"
    "  /rev:<rev>           Count the tree of commit <rev>, not the files "
    "on disk\n"
    "  /diff:<a>[..<b>]     Lines <b> (or the work tree) adds and removes, "
    "by kind\n"
    "  /history[:<range>]   Count each commit of <range> (HEAD); svg format too\n";

namespace {

// A whole non-negative decimal number, leading zeros and all. Returns 0,
// or why it is refused: not a number at all, or too large for an int (a
// depth or a level past every real tree, yet one that fits is taken).
enum class CountError { kNone, kNotANumber, kTooLarge };

// Leaves *count as it was when the text is refused, so a caller's default survives an error. "007"
// gives 7; "-1" and "+1" are not numbers, as a sign is not a digit.
CountError ReadCount(std::string_view text, int* count) {
  if (text.empty()) return CountError::kNotANumber;
  long long value = 0;
  bool tooLarge = false;
  for (char c : text) {
    if (c < '0' || c > '9') return CountError::kNotANumber;
    // Once the value has passed INT_MAX it stops growing, so no length of input can overflow the
    // long long. The loop still goes on to the last character: "99999999999x" is reported as not a
    // number, not as too large.
    if (!tooLarge) value = value * 10 + (c - '0');
    if (value > INT_MAX) tooLarge = true;
  }
  if (tooLarge) return CountError::kTooLarge;
  *count = static_cast<int>(value);
  return CountError::kNone;
}

// The message for a count that ReadCount refused.
std::string CountErrorText(std::string_view value, CountError error) {
  // The wording speaks of levels, which fits both callers, the depth of --by-directory and
  // --max-depth. A count of something else would need a text of its own.
  return error == CountError::kTooLarge
             ? "'" + std::string(value) + "' is too large (at most " +
                   std::to_string(INT_MAX) + " levels)"
             : "'" + std::string(value) + "' is not a number of levels";
}

// Reads a pattern file, or standard input for "-", as a stream of lines
// into `exclude`. Returns 0 or the error.
int ReadPatternFile(ExcludePattern* exclude) {
  const std::string& name = exclude->source;
  // Binary mode hands the bytes over as they are in the file, with no translation of line ends on
  // Windows.
  std::FILE* file = name == "-" ? stdin : platform::OpenStream(name, "rb");
  // 0 means success to the caller, so a failed open that left errno at 0 must still return
  // something else.
  if (file == nullptr) return errno != 0 ? errno : ENOENT;
  // The feed is given the address of exclude->patterns, so *exclude has to stay where it is until
  // EndPatternFeed. Reader::Take moves it into the settings only after this function has returned.
  selection::PatternFeed feed =
      selection::StartPatternFeed(&exclude->patterns, name);
  char buffer[64 * 1024];
  int error = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    // The feed can refuse more text, which ends the reading early. That is no error here: the
    // function still returns 0, and feed.tooLarge is passed on in exclude->tooLarge.
    if (!selection::FeedPatterns(&feed, std::string_view(buffer, got))) break;
    // fread gives less than asked only at the end of the file or on an error, and ferror tells the
    // two apart. A file of exactly 64 KiB takes one more round, which reads 0 bytes and ends here.
    if (got < sizeof buffer) {
      if (std::ferror(file)) error = errno != 0 ? errno : EIO;
      break;
    }
  }
  selection::EndPatternFeed(&feed);
  exclude->tooLarge = feed.tooLarge;
  // Standard input was not opened here, so it is not closed here either.
  if (file != stdin) std::fclose(file);
  return error;
}

// A comma-separated list of extensions: no empty entry, no full stop, no
// path separator.
bool ReadExtensions(std::string_view text, std::vector<std::string>* out,
                    std::string* why) {
  if (text.empty()) {
    *why = "an empty list of extensions";
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view entry =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                           : comma - start);
    // Catches a comma at either end as well as two in a row. For "cc," the second round starts at
    // 3, the size of the text, where substr is still allowed and gives an empty entry.
    if (entry.empty()) {
      *why = "an empty extension in the list";
      return false;
    }
    if (entry.find_first_of("./\\") != std::string_view::npos) {
      *why = "'" + std::string(entry) +
             "' is not an extension (no full stop, no separator)";
      return false;
    }
    // Entries are added to what is already there, so a repeated option extends the list. They go
    // in one at a time: "cc,,inl" has added "cc" by the time it is refused.
    out->push_back(platform::AsciiLowered(entry));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// The state of one pass over the arguments. It owns neither the settings nor the error string;
// both belong to the caller of ReadArguments and must outlive it.
struct Reader {
  RunSettings* settings;
  std::string* error;
  // The options as typed, for the messages about what goes with what.
  std::string formatShown = "--format";
  std::string historyShown = "--history";

  // Returns false in every case, so that a caller can report and give up in one statement.
  bool Fail(std::string_view option, const std::string& why) {
    *error = "tallim: " + std::string(option) + ": " + why;
    return false;
  }

  // Takes the value of one long option. `shown` is the option as typed,
  // without its value, for messages.
  bool Take(const LongOption& option, std::string_view shown, bool hasValue,
            std::string_view value) {
    RunSettings& s = *settings;
    // Refuses "--exact=1" rather than dropping the value in silence.
    if (option.value == OptionValue::kNone && hasValue) {
      return Fail(shown, "takes no value");
    }
    // "--output=" comes here with hasValue set and an empty value. Options whose value is optional
    // pass this test and must deal with an empty value in their own case.
    if (option.value == OptionValue::kRequired && value.empty()) {
      return Fail(shown, hasValue ? "the value is empty" : "a value is needed");
    }
    std::string why;
    int count = 0;
    switch (option.id) {
      case LongOptionId::kFormat:
        // Whether the svg format is allowed depends on --history, which may still follow, so
        // ReadArguments decides that after the last argument.
        if (!ReportFormatFromName(value, &s.format)) {
          return Fail(shown, "unknown format '" + std::string(value) +
                                 "' (text, table, json, jsonl or csv)");
        }
        formatShown.assign(shown);
        return true;
      case LongOptionId::kOutput:
        s.outputFile.assign(value);
        return true;
      case LongOptionId::kByDirectory:
        s.byDirectory = true;
        // Set anew each time, so that a later plain --by-directory undoes the depth of an earlier
        // one. -1 means that no depth was given, which no typed number can produce.
        s.byDirectoryDepth = -1;
        if (hasValue) {
          const CountError countError = ReadCount(value, &s.byDirectoryDepth);
          if (countError != CountError::kNone) {
            return Fail(shown, CountErrorText(value, countError));
          }
        }
        return true;
      case LongOptionId::kByLanguage:
        s.byLanguage = true;
        return true;
      case LongOptionId::kVersion:
        s.version = true;
        return true;
      case LongOptionId::kExclude:
        // --exclude and --exclude-from add to the same list, which therefore keeps the order of
        // the command line.
        s.excludes.emplace_back();
        s.excludes.back().text.assign(value);
        s.excludes.back().source = "--exclude";
        return true;
      case LongOptionId::kExcludeFrom: {
        ExcludePattern file;
        file.source.assign(value);
        file.isFile = true;
        const int readError = ReadPatternFile(&file);
        if (readError != 0) {
          return Fail(shown, file.source + ": " + std::strerror(readError));
        }
        s.excludes.push_back(std::move(file));
        return true;
      }
      case LongOptionId::kGitignore:
        s.gitignore = true;
        return true;
      case LongOptionId::kFilesFrom:
      case LongOptionId::kFiles0From: {
        // Both forms of the option fill the same fields, so a second list of either form would
        // replace the first.
        if (s.filesFromGiven) return Fail(shown, "only one list of files");
        s.filesFromGiven = true;
        s.filesFromNul = option.id == LongOptionId::kFiles0From;
        // The number of paths named before the list, which records its place among them: "a
        // --files-from=l b" gives 1.
        s.filesFromAt = s.paths.size();
        s.filesFrom.assign(value);
        // Cleared so that the message below cannot show an error left by some earlier call.
        errno = 0;
        // Only opened here. On success the stream stays open in the settings, to be read later.
        s.fileList = s.filesFrom == "-" ? stdin
                                        : platform::OpenStream(s.filesFrom, "rb");
        if (s.fileList == nullptr) {
          return Fail(shown, s.filesFrom + ": " +
                                 std::strerror(errno != 0 ? errno : ENOENT));
        }
        return true;
      }
      case LongOptionId::kAsListed:
        s.asListed = true;
        return true;
      case LongOptionId::kMaxDepth: {
        // Read into a local, so that s.maxDepth changes only when the number is good.
        const CountError countError = ReadCount(value, &count);
        if (countError != CountError::kNone) {
          return Fail(shown, CountErrorText(value, countError));
        }
        s.maxDepth = count;
        return true;
      }
      case LongOptionId::kExt:
        if (!ReadExtensions(value, &s.extensions, &why)) return Fail(shown, why);
        return true;
      case LongOptionId::kHeaderExt:
        if (!ReadExtensions(value, &s.headerExtensions, &why)) {
          return Fail(shown, why);
        }
        return true;
      case LongOptionId::kSkipGenerated:
        s.skipGenerated = true;
        return true;
      case LongOptionId::kGeneratedMarker:
        // A marker given alone also turns the skipping on; --skip-generated need not be typed with
        // it.
        s.skipGenerated = true;
        s.generatedMarkers.emplace_back(value);
        return true;
      case LongOptionId::kNoFollow:
        s.noFollow = true;
        return true;
      case LongOptionId::kExact:
        s.exact = true;
        return true;
      case LongOptionId::kIf0:
        s.if0 = true;
        return true;
      case LongOptionId::kExplain:
        s.explain = true;
        return true;
      case LongOptionId::kRev:
        // Git would take it for an option, whatever comes before it.
        if (git::LooksLikeOption(std::string(value))) {
          return Fail(shown, "'" + std::string(value) +
                                 "' starts with '-', which no revision does");
        }
        s.revGiven = true;
        s.rev.assign(value);
        return true;
      case LongOptionId::kDiff: {
        std::string from;
        std::string to;
        bool mergeBase = false;
        // Parsed only to refuse a malformed range early. The parts are dropped, and the settings
        // keep the text as typed.
        if (!git::ReadDiffRange(std::string(value), &from, &to, &mergeBase,
                                &why)) {
          return Fail(shown, why);
        }
        s.diffGiven = true;
        s.diff.assign(value);
        return true;
      }
      case LongOptionId::kAllExtensions:
        s.allExtensions = true;
        return true;
      case LongOptionId::kHistory:
        // The value is optional, so the general test above lets "--history=" through. It is
        // refused here, while a plain --history becomes "HEAD" below.
        if (hasValue && value.empty()) return Fail(shown, "the value is empty");
        // Git would take it for an option, whatever comes before it.
        if (git::LooksLikeOption(std::string(value))) {
          return Fail(shown, "'" + std::string(value) +
                                 "' starts with '-', which no range does");
        }
        s.history = true;
        s.historyRange = value.empty() ? "HEAD" : std::string(value);
        historyShown.assign(shown);
        return true;
    }
    return true;
  }
};

// Looks at every path named: each must be there and open, as a directory
// to walk or a regular file to count, before anything is written.
bool CheckPaths(RunSettings* settings, std::string* error) {
  platform::System& system = platform::DiskSystem();
  for (NamedPath& named : settings->paths) {
    platform::EntryType type = platform::EntryType::kMissing;
    // One status serves the whole round: if this call fails, the branches below are skipped and
    // the failure is reported at the end, just as a failed open is.
    platform::Error status = system.PathType(named.path, &type);
    if (!status.failed() && type == platform::EntryType::kDirectory) {
      named.isDirectory = true;
      platform::Directory* dir = nullptr;
      platform::DirectoryId id;
      status = system.OpenDirectory(nullptr, named.path, named.path, &dir, &id,
                                    nullptr);
      // The open was only a test that the path can be read, so the handle is given back at once.
      if (!status.failed()) system.CloseDirectory(dir);
    } else if (!status.failed() && type == platform::EntryType::kRegular) {
      platform::FileHandle file = 0;
      std::uint64_t size = 0;
      status = system.OpenFileIn(nullptr, named.path, named.path, &file, &size,
                                 nullptr, nullptr, nullptr);
      if (!status.failed()) system.CloseFile(file);
    } else if (!status.failed()) {
      *error = "tallim: " + named.path + ": Not a regular file or directory";
      return false;
    }
    if (status.failed()) {
      // An empty argument (an unset variable, as a rule) is shown as such.
      *error = "tallim: " + (named.path.empty() ? "''" : named.path) + ": " +
               (status.kind == platform::ErrorKind::kNotRegularFile
                    ? std::string("Not a regular file or directory")
                    : platform::ErrorText(status));
      return false;
    }
  }
  return true;
}

}  // namespace

// On false, *error holds the message and *settings may be partly filled. On true, look at help and
// version first: with either set, the paths and the combinations of options have not been checked.
bool ReadArguments(int argc, const char* const* argv, RunSettings* settings,
                   std::string* error) {
  Reader reader{settings, error};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string_view word;
    if (!ReadOptionWord(argument, &word)) {
      // Stored as not a directory for now; CheckPaths corrects that once all arguments have been
      // read.
      settings->paths.push_back({std::string(argument), false});
      continue;
    }
    if (const OptionWord* option = MatchOption(word)) {
      // A bit of 0 marks the help, which has no flag to set in options.
      if (option->bit == 0) {
        // The help ends the reading: what follows it is not looked at.
        settings->help = true;
        return true;
      }
      settings->messages.push_back(option->message);
      settings->options |= option->bit;
      continue;
    }
    std::string_view name;
    std::string_view value;
    const bool hasValue = SplitOptionValue(word, &name, &value);
    const LongOption* option = MatchLongOption(name);
    if (option == nullptr) {
      // A slip of the keyboard must not pass for a count of something else.
      *error = "tallim: unknown option '" + std::string(argument) + "'";
      // The suggestion is shown behind the prefix the user typed: if the name suggested for
      // "/fromat" is "format", the message offers "/format".
      if (const char* near = SuggestOption(name)) {
        *error += " (did you mean " +
                  std::string(argument.substr(0, argument.size() - word.size())) +
                  near + "?)";
      }
      return false;
    }
    // The argument up to the end of the name. For "--format=json" the word is "format=json", so 13
    // - 11 + 6 keeps 8 characters, "--format".
    const std::string_view shown =
        argument.substr(0, argument.size() - word.size() + name.size());
    // Only a required value may stand in the next argument, and it is taken whatever it looks
    // like: "--output --exact" names a file "--exact". An optional value has to be attached, so in
    // "--history main" the word "main" is a path.
    if (option->value == OptionValue::kRequired && !hasValue) {
      if (i + 1 >= argc) return reader.Fail(shown, "a value is needed");
      value = argv[++i];
      // Tested here because Take would see an empty value without hasValue and say that a value is
      // needed, though one was given.
      if (value.empty()) return reader.Fail(shown, "the value is empty");
    }
    if (!reader.Take(*option, shown, hasValue || !value.empty(), value)) {
      return false;
    }
    // Later arguments are not looked at, and a path that does not exist is no error.
    if (settings->version) return true;
  }
  // Comes after the loop, so a mistyped option is reported before a missing path, and before the
  // tests below that read isDirectory.
  if (!CheckPaths(settings, error)) return false;
  // From here on, options are checked against each other. All of them are known by now, so their
  // order does not matter: "--if0 --exact" is as good as "--exact --if0".
  if (settings->if0 && !settings->exact) {
    *error = "tallim: --if0: only with --exact";
    return false;
  }
  if (settings->asListed && !settings->filesFromGiven) {
    *error = "tallim: --as-listed: only with --files-from or --files0-from";
    return false;
  }
  if (settings->revGiven && settings->filesFromGiven) {
    *error = "tallim: --rev: not with a list of files";
    return false;
  }
  if (settings->revGiven &&
      (settings->paths.size() > 1 ||
       (settings->paths.size() == 1 && !settings->paths[0].isDirectory))) {
    *error = "tallim: --rev: one start directory at most, and no file";
    return false;
  }
  if (settings->diffGiven) {
    // The first match is the one named: --diff with both --rev and --explain complains of --rev
    // only.
    const char* other = settings->revGiven          ? "--rev"
                        : settings->filesFromGiven  ? "a list of files"
                        : settings->gitignore       ? "--gitignore"
                        : settings->explain         ? "--explain"
                        : settings->paths.size() > 1 ? "a second path"
                                                     : nullptr;
    if (other == nullptr && settings->paths.size() == 1 &&
        !settings->paths[0].isDirectory) {
      other = "a file";
    }
    if (other != nullptr) {
      *error = std::string("tallim: --diff: not with ") + other;
      return false;
    }
  }
  if (settings->revGiven && settings->gitignore) {
    *error = "tallim: --rev: not with --gitignore (a revision holds only "
             "what is tracked)";
    return false;
  }
  if (settings->explain && settings->format != ReportFormat::kText) {
    *error = "tallim: --explain: only with the text report";
    return false;
  }
  // Uses the option as typed, so the message says "/format" to someone who wrote it that way.
  if (settings->format == ReportFormat::kSvg && !settings->history) {
    return reader.Fail(reader.formatShown, "svg only with --history");
  }
  if (settings->history) {
    // A history is of commits' trees, below one start directory: these name
    // no tree, another one, or no report of one, and a tree holds only what
    // is tracked.
    const bool paths =
        settings->paths.size() > 1 ||
        (settings->paths.size() == 1 && !settings->paths[0].isDirectory);
    // Some pairs never get this far: --diff together with --rev has already been refused above, in
    // the name of --diff.
    const char* other = settings->explain          ? "--explain"
                        : settings->filesFromGiven ? "a list of files"
                        : settings->byDirectory    ? "--by-directory"
                        : settings->revGiven       ? "--rev"
                        : settings->diffGiven      ? "--diff"
                        : settings->gitignore      ? "--gitignore"
                        : paths ? "more than one start directory, or a file"
                                : nullptr;
    if (other != nullptr) {
      return reader.Fail(reader.historyShown,
                         std::string("not with ") + other);
    }
  }
  return true;
}
