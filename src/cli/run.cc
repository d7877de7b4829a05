#include "cli/run.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "cli/options.h"
#include "count/line_counts.h"
#include "platform/platform.h"
#include "walk/source_walk.h"

void GetVersionText(std::string* out) {
  out->clear();
  int numbers[4];
  if (!platform::GetVersionNumbers(numbers)) return;
  char text[80];
  std::snprintf(text, sizeof text, "Version %d.%02d (build %d.%d)", numbers[0],
                numbers[1], numbers[2], numbers[3]);
  out->assign(text);
}

void PrintSyntax() {
  std::fputs(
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
      "  /v[erbose]   Displays a summary for each file\n",
      stdout);
}

int RunTallim(int argc, const char* const* argv) {
  // On a terminal the row of full stops has to grow as files are counted;
  // elsewhere full buffering keeps the write count down.
  if (platform::StdoutIsTerminal()) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  }

  std::string startDirectory;
  platform::GetCurrentDir(&startDirectory);

  std::string version;
  GetVersionText(&version);
  std::printf(
      "Tallimer - %s\n"
      "Counts the code and comment lines in C/C++/C# source files.\n"
      "Free software under the MIT License.\n"
      "\n",
      version.c_str());

  int options = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string_view word;
    if (ReadOptionWord(argument, &word)) {
      const OptionWord* option = MatchOption(word);
      if (option == nullptr) continue;
      if (option->bit == 0) {
        PrintSyntax();
        std::fflush(stdout);
        return 0;
      }
      std::fputs(option->message, stdout);
      options |= option->bit;
    } else if (platform::IsDirectory(argv[i])) {
      startDirectory.assign(argument.data(), argument.size());
    }
  }
  std::fputs("\n\n", stdout);

  LineCounts totals;
  ProcessPath(startDirectory, options, totals);
  PrintSummary("Global Summary", totals);
  std::printf("%" PRId64 " file(s) processed.\n\nDone.\n", totals.files);
  std::fflush(stdout);
  return 0;
}
