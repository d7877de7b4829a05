/*
 * Formats the platform's four version numbers, so that 1, 2, 3, 4 read "1.02 (build 3.4)"; without
 * them both functions give the empty text.
 */
#include "cli/version.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"

std::string VersionNumberText() {
  int numbers[4];
  if (!platform::GetVersionNumbers(numbers)) return std::string();
  char text[80];
  std::snprintf(text, sizeof text, "%d.%02d (build %d.%d)", numbers[0],
                numbers[1], numbers[2], numbers[3]);
  return text;
}

void GetVersionText(std::string* out) {
  const std::string number = VersionNumberText();
  *out = number.empty() ? number : "Version " + number;
}
