// Git as the reader of a repository: its plumbing commands started
// directly, their output taken as given. Nothing here knows git's object
// format; everything it knows of a repository, git told it.
#ifndef TALLIM_GIT_GIT_PROCESS_H_
#define TALLIM_GIT_GIT_PROCESS_H_

#include <string>
#include <string_view>
#include <vector>

namespace git {

// Runs `git -C <directory> <arguments...>` and takes its whole standard
// output into `output`. True when git ended with status 0; else `error`
// says why in one line: git's own reason (its first line on standard
// error, without "fatal: "), or why git could not be started or what ended
// it.
bool RunGit(const std::string& directory,
            const std::vector<std::string>& arguments, std::string* output,
            std::string* error);

// RunGit, with the output handed to `onLine` a line at a time (without its
// line feed) as it comes rather than held whole; `onLine` returns false to
// stop early, which fails the run with `error` as it set it.
bool RunGitLines(const std::string& directory,
                 const std::vector<std::string>& arguments,
                 bool (*onLine)(void* context, std::string_view line,
                                std::string* error),
                 void* context, std::string* error);

// The argument vector that runs git with `arguments` in `directory`.
std::vector<std::string> GitCommand(const std::string& directory,
                                    const std::vector<std::string>& arguments);

// Git's first line on standard error, without its "fatal: " or "error: ",
// or, when it wrote none, `how` it ended ("killed by signal 9").
std::string GitReason(const std::string& errorText, const std::string& how);

}  // namespace git

#endif  // TALLIM_GIT_GIT_PROCESS_H_
