// The program's version as the banner and the reports show it, from the
// numbers the platform reads out of the program itself.
#ifndef TALLIM_CLI_VERSION_H_
#define TALLIM_CLI_VERSION_H_

#include <string>

// The version as every report shows it: "<major>.<minor> (build
// <build>.<revision>)", the minor number in two digits; "" when the numbers
// cannot be found.
std::string VersionNumberText();

// Fills `out` with "Version <major>.<minor> (build <build>.<revision>)", or
// with the empty text when the version numbers cannot be found.
void GetVersionText(std::string* out);

#endif  // TALLIM_CLI_VERSION_H_
