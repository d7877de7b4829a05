/*
 * Builds the chain of exclude rules for a walk and asks it about one path at a time. The start
 * object holds the command line's patterns and the lists from above the start directory; a
 * directory that brings patterns of its own adds a link pointing to its parent, and otherwise
 * shares the parent's object. A decision goes through these from highest to lowest precedence and
 * stops at the first list with a match, negated or not. Lists are compiled under one case setting
 * and indexed before they are put into the shared, constant objects.
 */
#include "select/ignore_rules.h"

#include "platform/ascii.h"

namespace selection {

namespace {

// The path from `level`'s base, or false when `relativePath` is not below
// it. Paths from a base above the start directory are joined in `scratch`,
// which keeps its room from call to call.
bool PathFromBase(const RuleLevel& level, std::string_view relativePath,
                  std::string& scratch, std::string_view* fromBase) {
  // With "lib/core" here, "a.c" becomes "lib/core/a.c". This branch comes first, so `base` counts
  // only when `startFromBase` is empty.
  if (!level.startFromBase.empty()) {
    scratch.assign(level.startFromBase);
    scratch.push_back('/');
    scratch.append(relativePath);
    *fromBase = scratch;
    return true;
  }
  const std::string_view base = level.base;
  if (base.empty()) {
    *fromBase = relativePath;
    return true;
  }
  // The size test comes first so that the index after it stays in range. With base "src",
  // "src/a.c" gives "a.c", while "src" itself, "src/" and "srcs/a.c" are turned away; the slash
  // test is what keeps "srcs" apart.
  if (relativePath.size() <= base.size() + 1 ||
      relativePath[base.size()] != '/' ||
      relativePath.compare(0, base.size(), base) != 0) {
    return false;
  }
  *fromBase = relativePath.substr(base.size() + 1);
  return true;
}

bool DecideBy(const RuleLevel& level, std::string_view relativePath,
              bool isDirectory, Decision* decision) {
  // One buffer per thread, since threads may ask the same rules at once. `path` may point into it
  // and holds only until this thread's next call, so nothing in the decision may refer to it.
  thread_local std::string scratch;
  std::string_view path;
  if (!PathFromBase(level, relativePath, scratch, &path)) return false;
  const int k = LastMatchingPattern(level.patterns, path, isDirectory);
  if (k < 0) return false;
  const Pattern& pattern = level.patterns.patterns[static_cast<std::size_t>(k)];
  // A `!` pattern decides too: it returns true with `excluded` false, which keeps lists of lower
  // precedence from being asked.
  decision->excluded = !pattern.negative;
  decision->pattern = &pattern;
  decision->source = level.patterns.sources[pattern.source];
  return true;
}

}  // namespace

std::shared_ptr<const DirectoryRules> MakeStartRules(
    PatternList commandLine, bool gitignore,
    const std::vector<OuterList>& outer, bool ignoreCase) {
  auto start = std::make_shared<StartRules>();
  if (commandLine.ignoreCase != ignoreCase) {
    // The patterns were compiled before the repository's setting was known.
    PatternList again;
    again.ignoreCase = ignoreCase;
    for (const Pattern& pattern : commandLine.patterns) {
      AddPattern(&again, pattern.text, commandLine.sources[pattern.source],
                 pattern.line);
    }
    commandLine = std::move(again);
  }
  if (!commandLine.indexed) IndexPatterns(&commandLine);
  start->commandLine = std::move(commandLine);
  start->gitignore = gitignore;
  start->ignoreCase = ignoreCase;
  for (const OuterList& list : outer) {
    RuleLevel level;
    // Patterns streamed under the same case setting are copied and the copy indexed; under another
    // setting they are compiled again from their written text, keeping their line numbers for
    // messages.
    if (list.read && list.patterns.ignoreCase == ignoreCase) {
      level.patterns = list.patterns;
      IndexPatterns(&level.patterns);
    } else if (list.read) {
      level.patterns.ignoreCase = ignoreCase;
      for (const Pattern& pattern : list.patterns.patterns) {
        AddPattern(&level.patterns, pattern.text, list.sourceName,
                   pattern.line);
      }
      IndexPatterns(&level.patterns);
    } else {
      level.patterns = ParsePatterns(list.text, list.sourceName, ignoreCase);
    }
    if (level.patterns.patterns.empty()) continue;
    level.startFromBase = list.startFromBase;
    start->outer.push_back(std::move(level));
  }
  auto rules = std::make_shared<DirectoryRules>();
  // `parent` stays null and `level` empty, which ends the chain that Decide follows.
  rules->start = std::move(start);
  return rules;
}

std::shared_ptr<const DirectoryRules> MakeChildRules(
    const std::shared_ptr<const DirectoryRules>& parent,
    std::string_view dirRelative, std::string_view gitignoreText,
    std::string_view sourceName) {
  PatternList patterns;
  // Has to be set before the first pattern is added, as patterns are compiled for one case
  // setting.
  patterns.ignoreCase = parent->start->ignoreCase;
  AddPatternText(&patterns, gitignoreText, sourceName);
  return MakeChildRulesOf(parent, dirRelative, std::move(patterns));
}

std::shared_ptr<const DirectoryRules> MakeChildRulesOf(
    const std::shared_ptr<const DirectoryRules>& parent,
    std::string_view dirRelative, PatternList patterns) {
  if (patterns.patterns.empty()) return parent;
  IndexPatterns(&patterns);
  auto rules = std::make_shared<DirectoryRules>();
  rules->start = parent->start;
  // Holding the parent keeps the whole chain alive for Decide, which follows it by plain pointers.
  rules->parent = parent;
  rules->level.patterns = std::move(patterns);
  rules->level.base = std::string(dirRelative);
  return rules;
}

bool IsStartExcluded(const DirectoryRules& start) {
  // The parts of the start directory's path from the top: the longest
  // startFromBase, that of a list whose base is the top.
  std::vector<std::string_view> parts;
  for (const RuleLevel& level : start.start->outer) {
    std::vector<std::string_view> these;
    std::string_view rest = level.startFromBase;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      these.push_back(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view()
                                             : rest.substr(slash + 1);
    }
    if (these.size() > parts.size()) parts = these;
  }
  std::string path;
  for (std::size_t i = 1; i <= parts.size(); ++i) {
    // Directory i (parts 0..i-1) is asked of each list whose base lies above
    // it: a list j parts below the top sees the parts from j on.
    for (const RuleLevel& level : start.start->outer) {
      std::size_t below = 0;
      for (const char c : level.startFromBase) below += c == '/';
      // With parts a, b, c, a list whose `startFromBase` is "b/c" has one slash, so j = 3 - 2 = 1.
      // It is not asked about "a" (i = 1), then sees "b" (i = 2) and "b/c" (i = 3).
      const std::size_t j = parts.size() - (below + 1);
      if (j >= i) continue;
      path.clear();
      for (std::size_t k = j; k < i; ++k) {
        if (k > j) path.push_back('/');
        path.append(parts[k]);
      }
      const int match = LastMatchingPattern(level.patterns, path, true);
      if (match < 0) continue;
      if (!level.patterns.patterns[static_cast<std::size_t>(match)].negative) {
        return true;
      }
      // Re-included by the highest list that matches, so lower lists have no say on this
      // directory. The outer loop still goes on to the next one down, which may be excluded
      // itself.
      break;
    }
  }
  return false;
}

Decision Decide(const DirectoryRules& rules, std::string_view relativePath,
                bool isDirectory) {
  Decision decision;
  // The start directory itself is never excluded here; IsStartExcluded answers for it.
  if (relativePath.empty()) return decision;
  const StartRules& start = *rules.start;
  if (start.gitignore) {
    // Only the last part is compared: "sub/.git" is left out, but "sub/.git/config" is not caught
    // by this test and relies on the walk not entering the directory.
    const std::size_t slash = relativePath.rfind('/');
    const std::string_view name = slash == std::string_view::npos
                                      ? relativePath
                                      : relativePath.substr(slash + 1);
    const bool dotGit = start.ignoreCase
                            ? platform::EqualsIgnoringAsciiCase(name, ".git")
                            : name == ".git";
    if (dotGit) {
      // Comes before the command line, so no `!` pattern can bring `.git` back. `pattern` stays
      // null although the entry is excluded, so callers cannot take null to mean included.
      decision.excluded = true;
      return decision;
    }
  }
  const int k =
      LastMatchingPattern(start.commandLine, relativePath, isDirectory);
  if (k >= 0) {
    const Pattern& pattern =
        start.commandLine.patterns[static_cast<std::size_t>(k)];
    decision.excluded = !pattern.negative;
    decision.pattern = &pattern;
    decision.source = start.commandLine.sources[pattern.source];
    return decision;
  }
  // From the deepest directory outwards, so a nearer `.gitignore` overrides those above it.
  for (const DirectoryRules* at = &rules; at != nullptr;
       at = at->parent.get()) {
    if (!at->level.patterns.patterns.empty() &&
        DecideBy(at->level, relativePath, isDirectory, &decision)) {
      return decision;
    }
  }
  for (const RuleLevel& level : start.outer) {
    if (DecideBy(level, relativePath, isDirectory, &decision)) return decision;
  }
  return decision;
}

}  // namespace selection
