// The settings of each part of a run, built from the options read: which
// files are sources and how they are counted, what the command line leaves
// out, and what the report says of the run. Every kind of run builds its
// settings here, so that an option means the same to each.
#ifndef TALLIM_CLI_SETTINGS_H_
#define TALLIM_CLI_SETTINGS_H_

#include <string>

#include "cli/arguments.h"
#include "report/reporters.h"
#include "select/ignore_patterns.h"
#include "walk/source_walk.h"

// Which files are sources and how their lines are counted, as the options
// alone say: the option bits, the extensions added (those of
// --all-extensions too), the depth, the counting mode. What a history's
// trees and the sides of --diff are counted with.
WalkSettings SourceSettings(const RunSettings& settings);

// SourceSettings for the files on disk and a revision's tree: links
// followed unless --no-follow, and each directory's .gitignore read with
// --gitignore.
WalkSettings WalkSettingsOf(const RunSettings& settings);

// The command line's patterns (--exclude, --exclude-from), in the order
// given, indexed for matching.
selection::PatternList CommandLinePatterns(const RunSettings& settings);

// What the reports say of the run: the format, the start directory
// (`startDirectory`), the version, and the options that decide what is
// counted, as given. Nothing is followed in a revision (`fromRevision`).
ReportOptions ReportOptionsOf(const RunSettings& settings,
                              const std::string& startDirectory,
                              bool fromRevision);

#endif  // TALLIM_CLI_SETTINGS_H_
