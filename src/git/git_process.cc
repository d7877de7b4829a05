/*
 * Runs git as a child process and hands back what it writes, either gathered whole into one string
 * or passed on line by line as it arrives. Both ways build the command with the same helper, read
 * in 64 KiB pieces until a read gives nothing more, and then finish the process, which yields its
 * error text and how it ended. A failure comes back as false with a one-line reason, taken from
 * git's own error text where there is some.
 */
#include "git/git_process.h"

#include "platform/platform.h"

namespace git {

std::vector<std::string> GitCommand(const std::string& directory,
                                    const std::vector<std::string>& arguments) {
  // No pager, no replaced objects and no lazy fetch: what is counted is the
  // repository as it is, and git never waits on a terminal.
  std::vector<std::string> command = {"git", "--no-pager",
                                      "--no-replace-objects", "-C", directory};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Picks the first line that isn't empty, without its carriage return: "\nfatal: bad object\n"
// gives "bad object". With no such line, `how` stands in.
std::string GitReason(const std::string& errorText, const std::string& how) {
  std::size_t start = 0;
  while (start < errorText.size()) {
    std::size_t end = errorText.find('\n', start);
    if (end == std::string::npos) end = errorText.size();
    std::string line = errorText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    for (const char* prefix : {"fatal: ", "error: "}) {
      const std::string text(prefix);
      if (line.compare(0, text.size(), text) == 0) line.erase(0, text.size());
    }
    return line;
  }
  return how;
}

namespace {

// Starts git with `arguments` in `directory`; on failure says why in `error`.
bool StartGit(const std::string& directory,
              const std::vector<std::string>& arguments,
              platform::Process** process, std::string* error) {
  const int status =
      platform::StartProcess(GitCommand(directory, arguments), false, process);
  if (status == 0) return true;
  *error = platform::IsNoSuchFile(status)
               ? "git is not on the PATH"
               : "git cannot be started: " + platform::ErrorText(status);
  return false;
}

}  // namespace

bool RunGit(const std::string& directory,
            const std::vector<std::string>& arguments, std::string* output,
            std::string* error) {
  output->clear();
  platform::Process* process = nullptr;
  if (!StartGit(directory, arguments, &process, error)) return false;
  char buffer[64 * 1024];
  int readError = 0;
  for (;;) {
    const std::ptrdiff_t got =
        platform::ReadFromProcess(process, buffer, sizeof buffer, &readError);
    if (got <= 0) break;
    output->append(buffer, static_cast<std::size_t>(got));
  }
  std::string errorText;
  std::string how;
  // Reached after a failed read too, so a started process is finished on both outcomes. Git's own
  // failure is reported ahead of a read error.
  if (!platform::FinishProcess(process, &errorText, &how)) {
    *error = errorText.empty() ? "git " + how : GitReason(errorText, how);
    return false;
  }
  if (readError != 0) {
    *error = "git's output cannot be read: " + platform::ErrorText(readError);
    return false;
  }
  return true;
}

bool RunGitLines(const std::string& directory,
                 const std::vector<std::string>& arguments,
                 bool (*onLine)(void* context, std::string_view line,
                                std::string* error),
                 void* context, std::string* error) {
  platform::Process* process = nullptr;
  if (!StartGit(directory, arguments, &process, error)) return false;
  char buffer[64 * 1024];
  std::string partial;  // a line begun in one read and ended in a later one
  int readError = 0;
  bool stopped = false;
  for (;;) {
    const std::ptrdiff_t got =
        platform::ReadFromProcess(process, buffer, sizeof buffer, &readError);
    if (got <= 0) break;
    std::string_view text(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; !stopped && (end = text.find('\n')) != std::string_view::npos;) {
      // A line that lies whole in the buffer is passed as a view into it, which the next read
      // overwrites: `onLine` must copy what it keeps.
      if (partial.empty()) {
        stopped = !onLine(context, text.substr(0, end), error);
      } else {
        partial.append(text.substr(0, end));
        stopped = !onLine(context, partial, error);
        partial.clear();
      }
      text.remove_prefix(end + 1);
    }
    if (stopped) break;
    // Reads of "ab" and "c\nd" leave "ab" here, then pass "abc" and leave "d".
    partial.append(text);
  }
  // The last line may lack a line feed.
  if (!stopped && !partial.empty()) stopped = !onLine(context, partial, error);
  std::string errorText;
  std::string how;
  const bool ended = platform::FinishProcess(process, &errorText, &how);
  // Comes before the check of `ended`, so that the reason `onLine` gave isn't replaced by one
  // about git, whose output was left partly unread.
  if (stopped) return false;
  if (!ended) {
    *error = errorText.empty() ? "git " + how : GitReason(errorText, how);
    return false;
  }
  if (readError != 0) {
    *error = "git's output cannot be read: " + platform::ErrorText(readError);
    return false;
  }
  return true;
}

}  // namespace git
