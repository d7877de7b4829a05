/*
 * Finds the git repository around a walk's start directory and turns the ignore lists and config
 * that apply there into the rules the walk begins with. MakeWalkStartRules drives this:
 * FindRepository settles the work tree and git directory, ReadOuterLists gathers the pattern files
 * in precedence order, and ReadGitSettings merges the config files through ReadConfigFile and
 * ScanGitConfig. The repository has to be settled first, because the later steps build their paths
 * from it. Results are not cached, so each call reads its files anew.
 */
#include "select/git_repository.h"

#include <cstdlib>
#include <string_view>

#include "platform/platform.h"
#include "platform/system.h"
#include "select/glob_match.h"

namespace selection {

namespace {

// Nothing readable is there: no such file, or no regular file.
bool IsNoFile(const platform::Error& error) {
  return error.kind == platform::ErrorKind::kNoSuchFile ||
         error.kind == platform::ErrorKind::kNotRegularFile;
}

// Reads the regular file at `path` whole.
bool ReadFile(const std::string& path, const FileAccess& access,
              std::string* bytes) {
  // Every failure gives the same false. HoldsRepository and ReadOuterLists must tell a missing
  // file from an unreadable one, so they call ReadWholeFile themselves and ask IsNoFile.
  return !platform::ReadWholeFile(*access.system, path, bytes).failed();
}

bool IsDirectoryAt(const std::string& path, const FileAccess& access) {
  platform::EntryType type = platform::EntryType::kMissing;
  return !access.system->PathType(path, &type).failed() &&
         type == platform::EntryType::kDirectory;
}

// Whether the byte at `i` separates parts: a `\` may instead end a
// two-byte character, which only reading from the front can tell.
bool SeparatorAt(const std::string& path, std::size_t i,
                 const FileAccess& access) {
  if (path[i] == '/') return true;
  if (!access.backslashSeparates || path[i] != '\\') return false;
  if (access.leadBytes == nullptr) return true;
  // Steps over whole characters from the front. With a lead byte at 0 and `\` at 1, `at` jumps
  // from 0 to 2 and misses 1, so that `\` is the second half of a character and no separator.
  std::size_t at = 0;
  while (at < i) {
    at += (*access.leadBytes)[static_cast<unsigned char>(path[at])] ? 2 : 1;
  }
  return at == i;
}

std::string Join(const std::string& directory, const std::string& name,
                 const FileAccess& access) {
  // An empty directory adds no separator, which would turn a relative name into one at the root. A
  // directory that already ends in a separator, such as `/`, gets no second one: `/` and `.git`
  // give `/.git`.
  if (directory.empty()) return name;
  if (SeparatorAt(directory, directory.size() - 1, access)) {
    return directory + name;
  }
  return directory + (access.backslashSeparates ? "\\" : "/") + name;
}

bool IsAbsolute(const std::string& path, const FileAccess& access) {
  if (!path.empty() && SeparatorAt(path, 0, access)) return true;
  // The drive colon alone is enough, so neither `C:\x` nor `C:x` is joined below another
  // directory.
  return access.backslashSeparates && path.size() >= 2 && path[1] == ':';
}

// The directory above `path`, or false at the root.
bool Parent(const std::string& path, const FileAccess& access,
            std::string* parent, std::string* name) {
  // Trailing separators are dropped first, then the last part is cut off: `/a/b/` gives name `b`
  // and parent `/a`. The `end > 1` bound leaves a lone `/` in place.
  std::size_t end = path.size();
  while (end > 1 && SeparatorAt(path, end - 1, access)) --end;
  std::size_t cut = end;
  while (cut > 0 && !SeparatorAt(path, cut - 1, access)) --cut;
  // No separator before the last part (`a`, or `C:` left from `C:\`) or no part after it (`/`)
  // means there is nothing above. The loops that climb with Parent end on this false.
  if (cut == 0 || cut == end) return false;
  *name = path.substr(cut, end - cut);
  // Removes the separators between parent and name, but not the root's own: `/a` has parent `/`,
  // not an empty string.
  std::size_t keep = cut;
  // "C:\" keeps its separator: "C:" alone is the drive's current directory.
  const std::size_t root =
      access.backslashSeparates && path.size() >= 3 && path[1] == ':' ? 3 : 1;
  while (keep > root && SeparatorAt(path, keep - 1, access)) --keep;
  *parent = path.substr(0, keep);
  return true;
}

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

std::string ExpandHome(const std::string& path,
                       const GitEnvironment& environment) {
  if (path == "~") return environment.home;
  // Only the user's own home is expanded. A path such as `~name/x` comes back unchanged, and is
  // then treated as relative.
  if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
    return environment.home + path.substr(1);
  }
  return path;
}

// `set` tells a variable that is set but empty from one that is not set. The difference counts: an
// empty GIT_CONFIG_GLOBAL still replaces the user's config files, and so turns them off.
std::string GetEnv(const char* name, bool* set = nullptr) {
  std::string value;
  const bool found = platform::EnvironmentValue(name, &value);
  if (set != nullptr) *set = found;
  return value;
}

bool IsKeyByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Git's boolean values; a key with no `=` at all is true.
bool ConfigBool(const std::string& item, bool hasValue) {
  if (!hasValue) return true;
  std::string lower;
  for (const char c : item) lower.push_back(AsciiLower(c));
  if (lower == "true" || lower == "yes" || lower == "on") return true;
  if (lower == "false" || lower == "no" || lower == "off" || lower.empty()) {
    return false;
  }
  // Base 0 takes decimal, `0x` hexadecimal and leading-zero octal, so `2` and `0x10` are true.
  // Text that starts with no number gives 0 and counts as false.
  return std::strtol(lower.c_str(), nullptr, 0) != 0;
}

void ReadConfigFile(const std::string& path, const GitEnvironment& environment,
                    const FileAccess& access, int depth,
                    GitSettings* settings, const std::string& gitDir) {
  // Git stops include chains at ten files deep.
  if (depth > 10) return;
  std::string text;
  if (!ReadFile(path, access, &text)) return;
  std::string directory, name;
  if (!Parent(path, access, &directory, &name)) directory.clear();
  // Runs while the including file is still being scanned, so the included settings take effect at
  // the place of the include line and later lines can override them. Relative paths start from the
  // including file's directory, not the current one.
  auto follow = [&](const std::string& included) {
    std::string target = ExpandHome(included, environment);
    if (!IsAbsolute(target, access)) target = Join(directory, target, access);
    ReadConfigFile(target, environment, access, depth + 1, settings, gitDir);
  };
  ScanGitConfig(text, settings, follow,
                [&](const std::string& condition, const std::string& included) {
                  // Without a repository there is no git directory to test the condition against,
                  // so conditional includes are left out.
                  if (!gitDir.empty() &&
                      IncludeIfHolds(condition, gitDir, directory, environment)) {
                    follow(included);
                  }
                });
}

// Where `info/` and `config` are for the git directory `gitDir`: the
// directory its `commondir` names, for a `git worktree` checkout.
std::string CommonDirectory(const std::string& gitDir,
                            const FileAccess& access) {
  // A linked checkout usually has a relative `commondir`: `../..` in `/r/.git/worktrees/x` gives
  // `/r/.git/worktrees/x/../..`, which names `/r/.git`. The dots are left for the system to
  // follow.
  std::string common;
  if (!ReadFile(Join(gitDir, "commondir", access), access, &common)) {
    return gitDir;
  }
  common = TrimLineEnd(common);
  return IsAbsolute(common, access) ? common : Join(gitDir, common, access);
}

// `path` taken from `base` when relative, then as the system resolves it,
// so that it compares with the start directory's absolute path.
std::string ResolveDirectory(const std::string& path, const std::string& base,
                             const FileAccess& access) {
  std::string joined =
      IsAbsolute(path, access) ? path : Join(base, path, access);
  std::string absolute;
  // When the system cannot resolve the path, the joined form is used as it stands, and PathFromTop
  // then matches only if the text happens to be equal.
  if (access.system->AbsolutePath(joined, &absolute)) {
    return absolute;
  }
  return joined;
}

// The path of `directory` from `top`, `/` between parts, when `directory`
// is `top` or below it.
bool PathFromTop(const std::string& directory, const std::string& top,
                 const FileAccess& access, std::string* below) {
  // Climbs from `directory` until the text equals `top`, putting each name in front: from `/w/a/b`
  // with top `/w`, `below` becomes `b`, then `a/b`. The comparison is by exact bytes, so both
  // paths must be written the same way. Reaching the root first means `directory` lies outside
  // `top`.
  below->clear();
  std::string at = directory;
  for (;;) {
    if (at == top) return true;
    std::string parent, name;
    if (!Parent(at, access, &parent, &name)) return false;
    *below = below->empty() ? name : name + "/" + *below;
    at = parent;
  }
}

}  // namespace

FileAccess DiskAccess() {
  FileAccess access;
  access.system = &platform::DiskSystem();
  // Where options may begin with "/", paths are Windows paths.
  access.backslashSeparates = platform::SlashStartsEveryOption();
  access.leadBytes = platform::CodePageLeadBytes();
  return access;
}

GitEnvironment EnvironmentOfProcess() {
  GitEnvironment environment;
  environment.home = GetEnv("HOME");
  environment.xdgConfigHome = GetEnv("XDG_CONFIG_HOME");
  environment.configGlobal =
      GetEnv("GIT_CONFIG_GLOBAL", &environment.hasConfigGlobal);
  environment.configSystem =
      GetEnv("GIT_CONFIG_SYSTEM", &environment.hasConfigSystem);
  GetEnv("GIT_CONFIG_NOSYSTEM", &environment.noSystem);
  environment.gitDir = GetEnv("GIT_DIR", &environment.hasGitDir);
  environment.workTree = GetEnv("GIT_WORK_TREE", &environment.hasWorkTree);
  platform::AbsolutePath(".", &environment.currentDirectory);
  return environment;
}

namespace {

// Git's isspace: space, tab, line feed, carriage return.
bool IsGitSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Whether the HEAD at `path` is one git takes: "ref:" and a name under
// refs/, or an object id (40 hex digits, or 64), whatever follows it.
bool IsValidHead(const std::string& path, const FileAccess& access) {
  std::string text;
  if (!ReadFile(path, access, &text)) return false;
  if (text.size() > 255) text.resize(255);  // git reads no more
  if (text.size() < 4) return false;
  if (text.compare(0, 4, "ref:") == 0) {
    // Blanks after the colon are optional: `ref:refs/heads/x` and `ref: refs/heads/x` both pass. A
    // ref outside refs/ falls through to the hex test and fails there, because `r` is no hex
    // digit.
    std::size_t at = 4;
    while (at < text.size() && IsGitSpace(text[at])) ++at;
    if (text.compare(at, 5, "refs/") == 0) return true;
  }
  std::size_t hex = 0;
  while (hex < text.size() && IsHex(text[hex])) ++hex;
  // One bound covers both lengths of object id, as 64 digits also pass it. An id cut short, say to
  // 39 digits, is refused.
  return hex >= 40;
}

// What a `.git` file says: the git directory its "gitdir: " line names
// (relative to the file's directory where it is relative), or "" when it
// says none.
std::string GitFileTarget(const std::string& directory, std::string text,
                          const FileAccess& access) {
  // The prefix must match exactly, its one space included. Only line ends are trimmed from the
  // end, unlike in TrimLineEnd, so a directory name that ends in a blank is kept.
  if (text.compare(0, 8, "gitdir: ") != 0) return std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  std::string target = text.substr(8);
  if (target.empty()) return target;
  return IsAbsolute(target, access) ? target : Join(directory, target, access);
}

}  // namespace

bool IsGitDirectory(const std::string& path, const FileAccess& access) {
  if (!IsValidHead(Join(path, "HEAD", access), access)) return false;
  // `objects` and `refs` are looked for in the shared directory, because a linked checkout's own
  // git directory has a HEAD but leaves those two to the repository it belongs to.
  std::string common = path;
  std::string text;
  if (ReadFile(Join(path, "commondir", access), access, &text)) {
    text = TrimLineEnd(text);
    common = IsAbsolute(text, access) ? text : Join(path, text, access);
  }
  return IsDirectoryAt(Join(common, "objects", access), access) &&
         IsDirectoryAt(Join(common, "refs", access), access);
}

bool HoldsRepository(const std::string& directory, const FileAccess& access) {
  const std::string dotGit = Join(directory, ".git", access);
  // A `.git` directory is decided here for good; only when it is something else is it read as a
  // file that may point elsewhere.
  if (IsDirectoryAt(dotGit, access)) return IsGitDirectory(dotGit, access);
  std::string text;
  const platform::Error error =
      platform::ReadWholeFile(*access.system, dotGit, &text);
  // Must come before the general failure test, which answers true: a directory with no `.git` at
  // all would otherwise pass for a repository.
  if (IsNoFile(error)) return false;
  if (error.failed()) return true;
  const std::string target = GitFileTarget(directory, text, access);
  return !target.empty() && IsGitDirectory(target, access);
}

Repository FindRepository(const std::string& startDirectory,
                          const FileAccess& access) {
  Repository repository;
  std::string directory = startDirectory;
  std::string below;  // the start directory's path from `directory`
  for (;;) {
    const std::string dotGit = Join(directory, ".git", access);
    // Stays empty unless this level's `.git` proves valid, and so also serves as the sign that the
    // search is over.
    std::string gitDir;
    std::string text;
    // Git passes over a `.git` that is no git directory and looks further
    // up.
    if (IsDirectoryAt(dotGit, access)) {
      if (IsGitDirectory(dotGit, access)) gitDir = dotGit;
    } else if (ReadFile(dotGit, access, &text)) {
      const std::string target = GitFileTarget(directory, text, access);
      if (!target.empty() && IsGitDirectory(target, access)) gitDir = target;
    }
    if (!gitDir.empty()) {
      repository.found = true;
      repository.top = directory;
      repository.gitDir = gitDir;
      repository.commonDir = CommonDirectory(gitDir, access);
      repository.startFromTop = below;
      return repository;
    }
    std::string parent, name;
    if (!Parent(directory, access, &parent, &name)) return repository;
    // Kept in step with `directory`, so that when a repository turns up this is already the path
    // from its top. Starting in `/w/a/b`, it is `b` at `/w/a` and `a/b` at `/w`.
    below = below.empty() ? name : name + "/" + below;
    directory = parent;
  }
}

Repository FindRepository(const std::string& startDirectory,
                          const GitEnvironment& environment,
                          const FileAccess& access) {
  Repository repository;
  if (environment.hasGitDir) {
    // Git stops with an error where $GIT_DIR names no git directory.
    const std::string gitDir = ResolveDirectory(
        environment.gitDir, environment.currentDirectory, access);
    // A bad $GIT_DIR ends the search with nothing found; there is no falling back to walking up
    // from the start directory.
    if (!IsGitDirectory(gitDir, access)) return repository;
    repository.gitDir = gitDir;
    repository.commonDir = CommonDirectory(gitDir, access);
  } else {
    repository = FindRepository(startDirectory, access);
    if (!repository.found) return repository;
  }
  // core.worktree is read from the repository's own config alone, as git
  // reads it while it sets the repository up.
  std::string text;
  std::string configured;
  bool hasConfigured = false;
  if (ReadFile(Join(repository.commonDir, "config", access), access, &text)) {
    GitSettings settings;
    // Includes are handed to a function that does nothing, and `includeIf` is left out, so a
    // core.worktree set in an included file has no effect here.
    ScanGitConfig(text, &settings, [](const std::string&) {});
    configured = settings.workTree;
    hasConfigured = settings.hasWorkTree;
  }
  if (environment.hasWorkTree) {
    repository.top = ResolveDirectory(environment.workTree,
                                      environment.currentDirectory, access);
  } else if (hasConfigured) {
    // Relative to the git directory, not to the work tree: `..` in `/w/.git` is joined as
    // `/w/.git/..` before the system resolves it.
    repository.top = ResolveDirectory(configured, repository.gitDir, access);
  } else if (environment.hasGitDir) {
    repository.top = environment.currentDirectory;
  } else {
    // No override applies, so the top and the path from it are those the upward search has already
    // set.
    return repository;
  }
  // A changed top makes the earlier answer stale, so `found` is decided again. It can turn false
  // while gitDir and commonDir stay filled, which is why callers go by `found` and not by the
  // paths.
  repository.found =
      PathFromTop(startDirectory, repository.top, access,
                  &repository.startFromTop);
  return repository;
}

bool IncludeIfHolds(const std::string& condition, const std::string& gitDir,
                    const std::string& configDirectory,
                    const GitEnvironment& environment) {
  std::string pattern;
  bool ignoreCase = false;
  if (condition.compare(0, 7, "gitdir:") == 0) {
    pattern = condition.substr(7);
  } else if (condition.compare(0, 9, "gitdir/i:") == 0) {
    pattern = condition.substr(9);
    ignoreCase = true;
  } else {
    return false;
  }
  if (pattern.compare(0, 2, "~/") == 0) {
    pattern = environment.home + pattern.substr(1);
  } else if (pattern.compare(0, 2, "./") == 0) {
    pattern = configDirectory + pattern.substr(1);
  } else if (pattern.empty() || pattern[0] != '/') {
    pattern = "**/" + pattern;
  }
  if (!pattern.empty() && pattern.back() == '/') pattern += "**";
  return MatchGlob(CompileGlob(pattern, true, ignoreCase), gitDir);
}

void ScanGitConfig(
    const std::string& text, GitSettings* settings,
    const std::function<void(const std::string&)>& include,
    const std::function<void(const std::string&, const std::string&)>&
        includeIf) {
  enum class Section { kOther, kCore, kInclude, kIncludeIf };
  Section section = Section::kOther;
  std::string condition;  // of the [includeIf] being read
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Each pass takes one comment, one section header or one `key = value` entry. A header does not
  // use up its line, so `[core] ignorecase = true` works on a single line.
  while (i < n) {
    while (i < n && (IsBlank(text[i]) || text[i] == '\n' || text[i] == '\r')) {
      ++i;
    }
    if (i >= n) break;
    if (text[i] == '#' || text[i] == ';') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (text[i] == '[') {
      std::string name;
      std::string quotedName;
      bool subsection = false;
      ++i;
      while (i < n && text[i] != ']' && text[i] != '\n') {
        // The section name stops growing at the first quote, blank or dot. `[core "x"]` and
        // `[core.x]` are therefore subsections, and their keys are not taken for those of
        // `[core]`.
        if (text[i] == '"' || IsBlank(text[i]) || text[i] == '.') {
          subsection = true;
        }
        if (text[i] == '"') {
          // The quoted name, escapes and all: an [includeIf]'s condition.
          quotedName.clear();
          for (++i; i < n && text[i] != '"' && text[i] != '\n'; ++i) {
            // An escape stands for the byte after it, so `\"` puts a quote into the condition
            // without ending it.
            if (text[i] == '\\' && i + 1 < n) ++i;
            quotedName.push_back(text[i]);
          }
        } else if (!subsection) {
          name.push_back(AsciiLower(text[i]));
        }
        // Steps over the closing quote or the byte just handled. A line feed is left in place, so
        // a header that lacks its `]` ends with its line.
        if (i < n && text[i] != '\n') ++i;
      }
      if (i < n && text[i] == ']') ++i;
      // includeIf counts only with a subsection, the other known sections only without one.
      section = name == "includeif" && subsection ? Section::kIncludeIf
                : subsection                       ? Section::kOther
                : name == "core"                   ? Section::kCore
                : name == "include"                ? Section::kInclude
                                                   : Section::kOther;
      condition = quotedName;
      continue;
    }
    // Keys are lowercased, so `excludesFile` in a file matches `excludesfile` below. On a line
    // that starts with some other byte the key stays empty, and the skip to the line's end still
    // moves the scan forward.
    std::string key;
    while (i < n && IsKeyByte(text[i])) key.push_back(AsciiLower(text[i++]));
    while (i < n && IsBlank(text[i])) ++i;
    std::string item;
    bool hasValue = false;
    if (i < n && text[i] == '=') {
      hasValue = true;
      ++i;
      while (i < n && IsBlank(text[i])) ++i;
      bool quoted = false;
      // Holding blanks back drops those before a comment or the line's end but keeps those between
      // words: `a b  # note` gives `a b`. An unquoted tab inside a value comes out as a space;
      // quoted blanks are kept as written.
      std::size_t blanks = 0;  // unquoted blanks held until a byte follows
      while (i < n) {
        const char c = text[i];
        // A line feed ends the value only outside quotes; an open quote carries it over to the
        // next line.
        if (c == '\n' && !quoted) break;
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n' && !quoted) {
          ++i;
          continue;
        }
        if (!quoted && (c == '#' || c == ';')) {
          while (i < n && text[i] != '\n') ++i;
          break;
        }
        ++i;
        if (!quoted && IsBlank(c)) {
          ++blanks;
          continue;
        }
        item.append(blanks, ' ');
        blanks = 0;
        if (c == '"') {
          // Quotes switch the mode and are not stored, so they may open in the middle of a value:
          // `a" b "c` gives `a b c`.
          quoted = !quoted;
        } else if (c == '\\' && i < n) {
          const char e = text[i++];
          // A backslash at the end of a line joins the next line to the value, and neither the
          // backslash nor the line end is stored.
          if (e == '\n') continue;
          if (e == '\r' && i < n && text[i] == '\n') {
            ++i;
            continue;
          }
          // An escape other than `n`, `t` or `b` gives the byte itself, which is how `\\` and `\"`
          // yield a backslash and a quote.
          item.push_back(e == 'n'   ? '\n'
                         : e == 't' ? '\t'
                         : e == 'b' ? '\b'
                                    : e);
        } else {
          item.push_back(c);
        }
      }
    }
    while (i < n && text[i] != '\n') ++i;
    // Handled before the test for a value, because a bare `ignorecase` with no `=` means true. The
    // string settings below need a value.
    if (section == Section::kCore && key == "ignorecase") {
      settings->ignoreCase = ConfigBool(item, hasValue);
    }
    if (!hasValue) continue;
    if (section == Section::kCore && key == "excludesfile") {
      // An empty value is stored as well, and the flag set, so that ReadGitSettings does not put
      // the default in its place.
      settings->excludesFile = item;
      settings->hasExcludesFile = true;
    } else if (section == Section::kCore && key == "worktree") {
      settings->workTree = item;
      settings->hasWorkTree = true;
    } else if (section == Section::kInclude && key == "path" && !item.empty()) {
      include(item);
    } else if (section == Section::kIncludeIf && key == "path" &&
               !item.empty() && includeIf != nullptr) {
      includeIf(condition, item);
    }
  }
}

GitSettings ReadGitSettings(const Repository& repository,
                            const GitEnvironment& environment,
                            const FileAccess& access) {
  // Ordered from the weakest to the strongest: all are scanned into one GitSettings, so a key in a
  // later file overwrites the same key from an earlier one.
  std::vector<std::string> files;
  if (!environment.noSystem) {
    files.push_back(environment.hasConfigSystem ? environment.configSystem
                                                : "/etc/gitconfig");
  }
  // The user's git directory under $XDG_CONFIG_HOME, else under `.config` in the home; empty when
  // neither variable has a value. It also places the default `ignore` file below, even when
  // $GIT_CONFIG_GLOBAL replaces the config files.
  const std::string xdg =
      !environment.xdgConfigHome.empty()
          ? Join(environment.xdgConfigHome, "git", access)
      : environment.home.empty()
          ? std::string()
          : Join(Join(environment.home, ".config", access), "git", access);
  if (environment.hasConfigGlobal) {
    files.push_back(environment.configGlobal);
  } else {
    if (!xdg.empty()) files.push_back(Join(xdg, "config", access));
    if (!environment.home.empty()) {
      files.push_back(Join(environment.home, ".gitconfig", access));
    }
  }
  if (repository.found) {
    files.push_back(Join(repository.commonDir, "config", access));
  }
  GitSettings settings;
  for (const std::string& file : files) {
    // An empty name comes from $GIT_CONFIG_SYSTEM or $GIT_CONFIG_GLOBAL set to nothing, and means
    // that no file is read in that place.
    if (!file.empty()) {
      ReadConfigFile(file, environment, access, 0, &settings,
                     repository.found ? repository.gitDir : std::string());
    }
  }
  std::string& value = settings.excludesFile;
  if (!settings.hasExcludesFile) {
    value = xdg.empty() ? std::string() : Join(xdg, "ignore", access);
    return settings;
  }
  value = ExpandHome(value, environment);
  // An empty value must not be joined: it would become the top directory itself instead of meaning
  // no file.
  if (!value.empty() && !IsAbsolute(value, access) && repository.found) {
    value = Join(repository.top, value, access);
  }
  return settings;
}

std::string GlobalExcludesFile(const Repository& repository,
                               const GitEnvironment& environment,
                               const FileAccess& access) {
  return ReadGitSettings(repository, environment, access).excludesFile;
}

std::vector<OuterList> ReadOuterLists(const Repository& repository,
                                      const GitEnvironment& environment,
                                      const FileAccess& access,
                                      std::vector<ListError>* errors) {
  std::vector<OuterList> lists;
  auto read = [&](const std::string& path, const std::string& startFromBase) {
    OuterList list;
    // As a stream: a huge file costs its patterns, not its size.
    PatternFeed feed = StartPatternFeed(&list.patterns, path);
    const platform::Error error = platform::ReadWholeFile(
        *access.system, nullptr, path, path, [&feed](std::string_view piece) {
          return FeedPatterns(&feed, piece);
        });
    if (IsNoFile(error)) return;
    if (error.failed()) {
      errors->push_back({path, platform::ErrorText(error)});
      return;
    }
    EndPatternFeed(&feed);
    list.read = true;
    // A list with too many patterns is dropped whole and reported; the part already taken in is
    // not used.
    if (feed.tooLarge) {
      errors->push_back({path, kTooManyPatterns});
      return;
    }
    list.sourceName = path;
    list.startFromBase = startFromBase;
    lists.push_back(std::move(list));
  };
  if (repository.found && !repository.startFromTop.empty()) {
    // From the start directory's parent up to the top: the deeper first.
    const std::string& below = repository.startFromTop;
    // `cut` marks the end of the part not yet climbed. For `a/b/c` the passes read
    // `a/b/.gitignore` with base path `c`, `a/.gitignore` with `b/c`, and the top's `.gitignore`
    // with `a/b/c`, each base path leading from that file's directory to the start.
    std::size_t cut = below.size();
    while (true) {
      const std::size_t slash = below.rfind('/', cut - 1);
      const std::string directoryFromTop =
          slash == std::string::npos ? std::string() : below.substr(0, slash);
      const std::string startFromBase =
          slash == std::string::npos ? below : below.substr(slash + 1);
      const std::string directory =
          directoryFromTop.empty()
              ? repository.top
              : Join(repository.top, directoryFromTop, access);
      read(Join(directory, ".gitignore", access), startFromBase);
      if (slash == std::string::npos) break;
      cut = slash;
    }
  }
  const std::string startFromTop = repository.startFromTop;
  if (repository.found) {
    read(Join(Join(repository.commonDir, "info", access), "exclude", access),
         startFromTop);
  }
  const std::string global =
      GlobalExcludesFile(repository, environment, access);
  // Outside the repository test on purpose: the user's global excludes are read even when no
  // repository is found.
  if (!global.empty()) read(global, startFromTop);
  return lists;
}

std::shared_ptr<const DirectoryRules> MakeWalkStartRules(
    const std::string& startDirectory, PatternList commandLine, bool gitignore,
    const GitEnvironment& environment, const FileAccess& access,
    std::vector<ListError>* errors, bool* startExcluded) {
  // Without `gitignore` these defaults stand: no repository is looked for, no config is read, and
  // the command line's patterns match with case.
  std::vector<OuterList> outer;
  bool ignoreCase = false;
  if (gitignore) {
    const Repository repository =
        FindRepository(startDirectory, environment, access);
    outer = ReadOuterLists(repository, environment, access, errors);
    // ReadOuterLists returns only the lists, so the config files are read a second time here to
    // learn ignoreCase.
    ignoreCase = ReadGitSettings(repository, environment, access).ignoreCase;
  }
  auto rules =
      MakeStartRules(std::move(commandLine), gitignore, outer, ignoreCase);
  *startExcluded = IsStartExcluded(*rules);
  return rules;
}

}  // namespace selection
