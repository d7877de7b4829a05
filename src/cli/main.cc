#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) try {
  // Where the system's arguments are UTF-16 (Windows), the ones main is
  // given hold the ANSI code page's near or '?' for what it lacks.
  const std::vector<std::string> arguments =
      platform::ProgramArguments(argc, argv);
  std::vector<const char*> words;
  words.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  words.push_back(nullptr);
  const int code = RunTallim(static_cast<int>(arguments.size()), words.data());
  platform::EndProgram(code);
  return code;
} catch (const std::bad_alloc&) {
  // The walking thread itself cannot go on: one line, never an abort. The
  // report is cut short, and the exit status says so.
  std::fputs("tallim: out of memory\n", stderr);
  std::_Exit(1);
}
