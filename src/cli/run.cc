#include "cli/run.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "cli/arguments.h"
#include "cli/history_command.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "cli/version.h"
#include "count/line_counts.h"
#include "git/diff.h"
#include "git/revision.h"
#include "platform/platform.h"
#include "report/change_report.h"
#include "report/output.h"
#include "report/reporter.h"
#include "report/reporters.h"
#include "select/git_repository.h"
#include "select/ignore_patterns.h"
#include "select/ignore_rules.h"
#include "walk/source_walk.h"

namespace {

constexpr char kSyntax[] =
      "Syntax:\n"
      "\n"
      "  tallim [<path>] [/help] [/noheader] [/subdir] [/verbose]\n"
      "\n"
      "Where:\n"
      "\n"
      "  <path>       Optional path to process [Default: current directory]\n"
      "  /h[elp]      Displays this help screen\n"
      "  /n[oheader]  Do not process header files\n"
      "  /s[ubdir]    Process files in sub-directories\n"
      "  /v[erbose]   Displays a summary for each file\n";

}  // namespace

void PrintSyntax() { std::fputs(kSyntax, stdout); }

namespace {

// A list of files as it is read: one name a line (a carriage return before
// the line feed dropped), or each ended by a NUL byte. Empty names are
// none. Read a block at a time, each read taking what has come so far, so
// that a name is taken as soon as it has come, however slowly a pipe
// brings the rest; a byte at a time through the stream took a third of the
// walking thread's time over a million names, while the workers waited
// for it.
constexpr std::size_t kListBlock = 64 * 1024;

struct ListReader {
  std::FILE* stream = nullptr;
  bool nul = false;
  int error = 0;  // the read that cut the list short
  std::unique_ptr<char[]> block;
  std::size_t next = 0;  // the first byte of `block` not taken
  std::size_t filled = 0;
  bool ended = false;  // a read gave nothing: nothing is read after it
};

bool ReadListedName(void* context, std::string* name) {
  auto& reader = *static_cast<ListReader*>(context);
  const char end = reader.nul ? '\0' : '\n';
  for (;;) {
    name->clear();
    bool ended = false;  // by `end`, not by the list's end
    while (!ended) {
      if (reader.next == reader.filled) {
        if (reader.ended) break;
        if (reader.block == nullptr) {
          reader.block = std::make_unique<char[]>(kListBlock);
        }
        int error = 0;
        const std::ptrdiff_t got = platform::ReadStream(
            reader.stream, reader.block.get(), kListBlock, &error);
        if (got < 0) {
          reader.error = error != 0 ? error : EIO;
          return false;
        }
        if (got == 0) {
          reader.ended = true;
          break;
        }
        reader.next = 0;
        reader.filled = static_cast<std::size_t>(got);
      }
      const char* from = reader.block.get() + reader.next;
      const std::size_t left = reader.filled - reader.next;
      const void* found = std::memchr(from, end, left);
      const std::size_t taken =
          found == nullptr ? left
                           : static_cast<std::size_t>(
                                 static_cast<const char*>(found) - from);
      name->append(from, taken);
      ended = found != nullptr;
      reader.next += ended ? taken + 1 : taken;
    }
    if (!reader.nul && !name->empty() && name->back() == '\r') name->pop_back();
    if (!name->empty()) {
      // Names are opened as UTF-8, as git writes them.
      std::string utf8;
      if (platform::LineToUtf8(*name, &utf8)) name->swap(utf8);
      return true;
    }
    if (!ended) return false;
  }
}

// What was passed over, in the reports' terms.
PassedOverNote MakePassedOverNote(const PassedOver& passedOver,
                                  const BelowStart& below) {
  PassedOverNote note;
  note.sourcesInSubdirectories = below.sources;
  if (below.sources) note.subdirectoryOption = "/s";
  if (below.otherRow >= 0) {
    const OtherExtension& row =
        kOtherExtensions[static_cast<std::size_t>(below.otherRow)];
    note.subdirectoryExtension = row.extension;
    note.subdirectoryOption = std::string("/s ") +
                              (row.header ? "--header-ext=" : "--ext=") +
                              row.extension;
  }
  std::string sources;
  std::string headers;
  for (std::size_t row = 0; row < kOtherExtensionCount; ++row) {
    const std::int64_t files = passedOver.files[row];
    if (files == 0) continue;
    const OtherExtension& extension = kOtherExtensions[row];
    note.extensions.push_back({extension.extension, files});
    note.files += files;
    std::string& list = extension.header ? headers : sources;
    list += list.empty() ? "" : ",";
    list += extension.extension;
  }
  if (!sources.empty()) note.option = "--ext=" + sources;
  if (!headers.empty()) {
    note.option += (note.option.empty() ? "--header-ext=" : " --header-ext=") +
                   headers;
  }
  return note;
}

// One short line for each thing passed over, on standard error.
void WritePassedOverLines(const PassedOverNote& note) {
  std::string lines;
  if (note.files != 0) {
    lines = "tallim: " + std::to_string(note.files) +
            (note.files == 1 ? " file" : " files") +
            " with other C/C++ extensions not counted (";
    for (const PassedOverNote::Extension& extension : note.extensions) {
      if (&extension != &note.extensions.front()) lines += ", ";
      lines += "." + extension.extension + " " +
               std::to_string(extension.files);
    }
    lines += "); " + note.option + " counts them\n";
  }
  if (note.sourcesInSubdirectories) {
    lines += "tallim: subdirectories hold sources too; /s counts them\n";
  } else if (!note.subdirectoryExtension.empty()) {
    lines += "tallim: subdirectories hold ." + note.subdirectoryExtension +
             " files; " + note.subdirectoryOption + " counts them\n";
  }
  if (lines.empty()) return;
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  std::fflush(stderr);
}

// The end of a run that has opened its report: the report finished and
// `exitCode`, or, when a write failed, the one line that says so and exit
// code 1. Every run stops here rather than inside the write that failed,
// so that the walk's workers are stopped and joined first.
int EndReport(Output& out, int exitCode) {
  if (FinishOutput(out)) return exitCode;
  WriteOutputFailure(out);
  return 1;
}

enum class SourceKind { kCurrentDirectory, kDirectory, kFile, kList };

// One thing to count: `shown` as the reports print it, `open` what opens it.
struct Source {
  SourceKind kind;
  std::string shown;
  std::string open;
};

// What is left out of the directory of `source`: the command line's
// patterns, in the order given, and with --gitignore the lists git would
// read above it. Sets `excluded` when the directory is itself left out.
std::shared_ptr<const selection::DirectoryRules> StartRules(
    const RunSettings& settings, const Source& source, Reporter& reporter,
    bool* excluded) {
  selection::PatternList patterns = CommandLinePatterns(settings);
  // The repository and the lists above the start are found from its
  // absolute path.
  std::string absolute = source.shown;
  platform::AbsolutePath(source.open, &absolute);
  std::vector<selection::ListError> errors;
  for (const ExcludePattern& exclude : settings.excludes) {
    if (exclude.tooLarge) {
      errors.push_back({exclude.source, selection::kTooManyPatterns});
    }
  }
  auto rules = selection::MakeWalkStartRules(
      absolute, std::move(patterns), settings.gitignore,
      selection::EnvironmentOfProcess(), selection::DiskAccess(), &errors,
      excluded);
  for (const selection::ListError& error : errors) {
    reporter.Error(error.path, error.reason);
  }
  return rules;
}

// Whether the file named at `path` is a source under `walk`; if not, `why`
// says so and what would count it.
bool IsNamedSource(const std::string& path, const WalkSettings& walk,
                   std::string* why) {
  const std::string name(platform::BaseName(path));
  Language language;
  if (IsSourceFileWith(name.c_str(), walk, &language)) return true;
  WalkSettings withHeaders = walk;
  withHeaders.options &= ~OPT_NOHEADER;
  if (IsSourceFileWith(name.c_str(), withHeaders, &language)) {
    *why = "A header, and /noheader leaves headers out";
    return false;
  }
  const char* dot = platform::FindExtension(name.c_str());
  if (*dot == '\0' || dot[1] == '\0') {
    *why = "Not a source file: it has no extension";
    return false;
  }
  *why = std::string("Not a source file by its extension (--ext=") + (dot + 1) +
         " counts it)";
  return false;
}

// Where a run of a repository (--rev, --diff, --history) starts: the one
// directory named, or the current directory, as shown and as opened. 0, or
// why the current directory could not be found.
int RepositoryStart(const RunSettings& settings, std::string* shown,
                    std::string* open) {
  if (settings.paths.empty()) return platform::GetStartDirectory(shown, open);
  *shown = *open = settings.paths.front().path;
  return 0;
}

}  // namespace

int RunTallim(int argc, const char* const* argv) {
  // Every argument is read before anything is written, so that a bad value
  // is the only thing the run prints.
  RunSettings settings;
  std::string error;
  if (!ReadArguments(argc, argv, &settings, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }

  // A revision's tree is listed before anything is written: a revision git
  // does not know is the only thing the run prints. Its start is the one
  // directory named, or the current directory.
  std::vector<TreeItem> revisionTree;
  const bool fromRevision =
      settings.revGiven && !settings.help && !settings.version;
  std::string revisionStart;
  std::string revisionOpen;
  if (fromRevision) {
    const int startError =
        RepositoryStart(settings, &revisionStart, &revisionOpen);
    if (startError != 0) {
      std::fprintf(stderr, "tallim: --rev: %s\n",
                   platform::ErrorText(startError).c_str());
      return 2;
    }
    if (!git::ListRevisionTree(revisionOpen, settings.rev, &revisionTree,
                               &error)) {
      std::fprintf(stderr, "tallim: --rev: %s\n", error.c_str());
      return 2;
    }
  }

  // The same for --diff: everything git is asked, and every file counted,
  // before the report begins.
  ChangeReport changes;
  const bool fromDiff = settings.diffGiven && !settings.help && !settings.version;
  if (fromDiff) {
    std::string shown;
    std::string open;
    const int startError = RepositoryStart(settings, &shown, &open);
    if (startError != 0) {
      std::fprintf(stderr, "tallim: --diff: %s\n",
                   platform::ErrorText(startError).c_str());
      return 2;
    }
    const WalkSettings names = SourceSettings(settings);
    bool fatal = false;
    if (!git::DiffRevisions(open, shown, settings.diff, names, &changes, &error,
                            &fatal)) {
      std::fprintf(stderr, "tallim: --diff: %s\n", error.c_str());
      if (fatal) return 2;
      // A git process that failed part way: no report, since a short one
      // would pass for a whole one.
      return 1;
    }
  }

  // A history's repository and range are found before anything is written
  // too, from the same start.
  const bool fromHistory =
      settings.history && !settings.help && !settings.version;
  std::string historyOpen;
  HistoryPlace historyPlace;
  if (fromHistory) {
    std::string shown;
    const int startError = RepositoryStart(settings, &shown, &historyOpen);
    if (startError != 0) {
      std::fprintf(stderr, "tallim: --history: %s\n",
                   platform::ErrorText(startError).c_str());
      return 2;
    }
    if (!PrepareHistory(settings, historyOpen, &historyPlace, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }

  std::string version;
  GetVersionText(&version);
  const std::string banner =
      "Tallimer - " + version +
      "\n"
      "Counts the code and comment lines in C/C++/C# source files.\n"
      "Free software under the MIT License.\n"
      "\n";

  Output out;
  const bool stderrIsTerminal = platform::StderrIsTerminal();
  if (settings.outputFile.empty() || settings.help || settings.version) {
    OpenStandardOutput(platform::StdoutIsTerminal(), stderrIsTerminal, &out);
  } else {
    OpenOutputFile(settings.outputFile, stderrIsTerminal, &out);
  }
  // A report file that cannot be made is the run's only line.
  if (OutputFailed(out)) return EndReport(out, 1);
  if (settings.version) {
    WritePiece(out, "Tallimer - " + version + "\n");
    return EndReport(out, 0);
  }
  const bool text =
      (settings.format == ReportFormat::kText && !settings.explain) ||
      settings.help;
  if (text) {
    WritePiece(out, banner);
    for (const char* message : settings.messages) WritePiece(out, message);
  }
  if (settings.help) {
    // Help goes to standard output, always: the eleven lines in one write,
    // then the options beyond them (a failed write still ends in
    // FinishOutput, which looks at the stream's error flag).
    PrintSyntax();
    WritePiece(out, kMoreSyntax);
    return EndReport(out, 0);
  }
  if (text) WritePiece(out, "\n\n");

  // The reports' start: the first path named, or the current directory when
  // none is, or when a list's relative names are read from there.
  std::string startDirectory;
  std::string openDirectory;
  int startError = 0;
  if (settings.paths.empty() || settings.filesFromGiven) {
    startError = platform::GetStartDirectory(&startDirectory, &openDirectory);
  } else {
    startDirectory = settings.paths.front().path;
  }

  const ReportOptions report = ReportOptionsOf(
      settings, startError == 0 ? startDirectory : std::string("."),
      fromRevision);
  if (fromDiff) {
    WriteChangeReport(changes, report, &out);
    return EndReport(out, 0);
  }
  if (fromHistory) {
    const int status = CountHistory(settings, report, historyOpen, historyPlace, &out);
    return EndReport(out, status);
  }
  std::unique_ptr<Reporter> reporter = MakeReporter(report, &out);

  WalkSettings walk = WalkSettingsOf(settings);
  PassedOver passedOver;
  walk.passedOver = &passedOver;
  if (!settings.outputFile.empty()) {
    out.system->IdentityOfWritten(out.file, &walk.reportFile);
    if (!out.target.empty()) {
      out.system->IdentityOfPath(out.target, &walk.oldReport);
    }
  }
  // With --explain, the count gives the reporter every line as it goes.
  walk.count.explain = reporter->ExplainSink();
  walk.walked = NewWalkedDirectories();

  // Every path named, in the order given, the list at its place among
  // them; none named, the current directory.
  std::vector<Source> sources;
  for (const NamedPath& named : settings.paths) {
    sources.push_back({named.isDirectory ? SourceKind::kDirectory
                                         : SourceKind::kFile,
                       named.path, named.path});
  }
  if (settings.filesFromGiven) {
    sources.insert(sources.begin() +
                       static_cast<std::ptrdiff_t>(settings.filesFromAt),
                   {SourceKind::kList, std::string(), std::string()});
  } else if (sources.empty()) {
    sources.push_back({SourceKind::kCurrentDirectory, startDirectory,
                       openDirectory});
  }

  int exitCode = 0;
  if (fromRevision) {
    sources.clear();
    // A link is a blob in a revision: its target is not counted, and the
    // run says how many there were, once.
    std::int64_t links = 0;
    for (const TreeItem& item : revisionTree) {
      if (item.kind == TreeItemKind::kLink) ++links;
    }
    if (links != 0 && !OutputFailed(out)) {
      std::fprintf(stderr, "tallim: --rev: %lld link(s) not followed\n",
                   static_cast<long long>(links));
    }
    bool excluded = false;
    walk.rules = nullptr;
    if (!settings.excludes.empty()) {
      walk.rules = StartRules(settings,
                              {SourceKind::kDirectory, revisionStart, revisionOpen},
                              *reporter, &excluded);
    }
    git::BlobReaders* readers =
        git::StartBlobReaders(revisionOpen, platform::UsableCpuCount() + 1);
    const BlobSource blobs = git::BlobSourceOf(readers);
    if (ProcessTree(revisionStart, revisionTree, blobs, walk, *reporter) != 0) {
      exitCode = 1;
    }
    std::string failure;
    if (!git::StopBlobReaders(readers, &failure)) {
      // After a failed write, the write error is the one line more.
      if (!OutputFailed(out)) {
        std::fprintf(stderr, "tallim: --rev: %s\n", failure.c_str());
      }
      exitCode = 1;
    }
  }
  BelowStart below = passedOver.below;
  for (const Source& source : sources) {
    // A report that can no longer be written is not worth counting for.
    if (OutputFailed(out)) break;
    switch (source.kind) {
      case SourceKind::kList: {
        // A named file that is a source and could not be counted fails the
        // run, as wc fails it; /subdir does not apply (the reports name the
        // current directory, from which the list's relative names are
        // read).
        ListReader reader;
        reader.stream = settings.fileList;
        reader.nul = settings.filesFromNul;
        WalkSettings list = walk;
        list.rules = nullptr;
        list.asListed = settings.asListed;
        errno = 0;
        if (ProcessFileList(ReadListedName, &reader, list, *reporter) != 0) {
          exitCode = 1;
        }
        if (reader.error != 0) {
          reporter->Error(settings.filesFrom, std::strerror(reader.error));
          exitCode = 1;
        }
        break;
      }
      case SourceKind::kFile: {
        // A file named is counted as a list of one; one that is no source
        // is said to be left out, since the user meant it counted.
        std::string why;
        if (!IsNamedSource(source.shown, walk, &why)) {
          reporter->Error(source.shown, why);
          exitCode = 1;
          break;
        }
        WalkSettings list = walk;
        list.rules = nullptr;
        // A link named on the command line is followed, as a directory
        // named there is; --no-follow is for what a walk or a list meets.
        list.followLinks = true;
        if (ProcessFileList({source.shown}, list, *reporter) != 0) {
          exitCode = 1;
        }
        break;
      }
      case SourceKind::kCurrentDirectory:
        if (startError != 0) {
          // Never a directory the user did not name: without a current
          // directory nothing is walked.
          reporter->Error(".", platform::ErrorText(startError));
          break;
        }
        [[fallthrough]];
      case SourceKind::kDirectory: {
        bool excluded = false;
        walk.rules = nullptr;
        if (!settings.excludes.empty() || settings.gitignore) {
          walk.rules = StartRules(settings, source, *reporter, &excluded);
        }
        // A start directory itself ignored: git lists nothing in it.
        if (!excluded) {
          ProcessPath(source.shown, source.open, walk, *reporter);
          // 256 listings: a few milliseconds where no source is found.
          if ((walk.options & OPT_SUBDIR) == 0 && !below.sources) {
            const BelowStart here =
                LookBelowStart(source.shown, source.open, walk, 256);
            if (here.sources || below.otherRow < 0) below = here;
          }
        }
        break;
      }
    }
  }
  const PassedOverNote note = MakePassedOverNote(passedOver, below);
  reporter->PassedOver(note);
  reporter->RunEnded();
  if (!FinishOutput(out)) {
    WriteOutputFailure(out);
    return 1;
  }
  // After the report, where a reader of the terminal sees them last.
  WritePassedOverLines(note);
  return exitCode;
}
