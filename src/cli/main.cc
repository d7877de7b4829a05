#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // Where the system's arguments are UTF-16 (Windows), the ones main is
  // given hold the ANSI code page's near or '?' for what it lacks.
  const std::vector<std::string> arguments =
      platform::ProgramArguments(argc, argv);
  std::vector<const char*> words;
  words.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  words.push_back(nullptr);
  return RunTallim(static_cast<int>(arguments.size()), words.data());
}
