/*
 * Turns the options of a run into the settings its other parts take: what to walk and count, what
 * to exclude, what the report says. The functions share no state and only read the RunSettings.
 * WalkSettingsOf starts from SourceSettings, so a counting option set there reaches both.
 */
#include "cli/settings.h"

#include "cli/version.h"
#include "walk/languages.h"

WalkSettings SourceSettings(const RunSettings& settings) {
  WalkSettings walk;
  walk.options = settings.options;
  walk.maxDepth = settings.maxDepth;
  walk.extensions = settings.extensions;
  walk.headerExtensions = settings.headerExtensions;
  if (settings.allExtensions) {
    // The table's rows go after the extensions given, with no check for duplicates.
    for (const OtherExtension& row : kOtherExtensions) {
      (row.header ? walk.headerExtensions : walk.extensions)
          .push_back(row.extension);
    }
  }
  walk.count.exact = settings.exact;
  walk.count.if0 = settings.if0;
  walk.count.skipGenerated = settings.skipGenerated;
  // A pointer into `settings`, not a copy: the RunSettings must outlive the returned WalkSettings.
  walk.count.generatedMarkers = &settings.generatedMarkers;
  return walk;
}

WalkSettings WalkSettingsOf(const RunSettings& settings) {
  WalkSettings walk = SourceSettings(settings);
  walk.followLinks = !settings.noFollow;
  walk.gitignore = settings.gitignore;
  return walk;
}

selection::PatternList CommandLinePatterns(const RunSettings& settings) {
  selection::PatternList patterns;
  for (const ExcludePattern& exclude : settings.excludes) {
    if (exclude.isFile) {
      // A file's patterns are added at its place among the other excludes, which keeps the order
      // given, and each keeps its line in that file. One typed as an option has no such line and
      // gets 0.
      for (const selection::Pattern& pattern : exclude.patterns.patterns) {
        selection::AddPattern(&patterns, pattern.text, exclude.source,
                              pattern.line);
      }
    } else {
      selection::AddPattern(&patterns, exclude.text, exclude.source, 0);
    }
  }
  selection::IndexPatterns(&patterns);
  return patterns;
}

ReportOptions ReportOptionsOf(const RunSettings& settings,
                              const std::string& startDirectory,
                              bool fromRevision) {
  ReportOptions report;
  report.format = settings.format;
  report.explain = settings.explain;
  report.startDirectory = startDirectory;
  // The same version text as the banner's and --version's.
  report.version = VersionNumberText();
  report.subdirectories = (settings.options & OPT_SUBDIR) != 0;
  report.headers = (settings.options & OPT_NOHEADER) == 0;
  report.verbose = (settings.options & OPT_VERBOSE) != 0;
  report.byDirectory = settings.byDirectory;
  report.byDirectoryDepth = settings.byDirectoryDepth;
  report.byLanguage = settings.byLanguage;
  // Nothing in a revision is followed: a link there is a blob.
  report.followLinks = !settings.noFollow && !fromRevision;
  report.maxDepth = settings.maxDepth;
  // Only the extensions given: those SourceSettings adds from the table are told by
  // `allExtensions` alone.
  report.extensions = settings.extensions;
  report.headerExtensions = settings.headerExtensions;
  report.allExtensions = settings.allExtensions;
  // An exclude file is reported by its name, not its patterns. The order between files and single
  // patterns is lost in the two lists.
  for (const ExcludePattern& exclude : settings.excludes) {
    (exclude.isFile ? report.excludeFiles : report.excludes)
        .push_back(exclude.isFile ? exclude.source : exclude.text);
  }
  report.gitignore = settings.gitignore;
  report.skipGenerated = settings.skipGenerated;
  report.exact = settings.exact;
  report.if0 = settings.if0;
  report.filesFromGiven = settings.filesFromGiven;
  report.filesFrom = settings.filesFrom;
  for (const NamedPath& named : settings.paths) {
    report.paths.push_back(named.path);
  }
  return report;
}
