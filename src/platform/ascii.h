// ASCII letter case, byte by byte: the one way the program folds case.
// Option words, format names, extensions and git's own case folding all
// compare the 26 letters alone; the locale never enters, so a name means the
// same on every machine and every byte past 0x7F is left as it is.
#ifndef TALLIM_PLATFORM_ASCII_H_
#define TALLIM_PLATFORM_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// An ASCII capital as its small letter; every other byte as it is.
constexpr unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
constexpr char AsciiLower(char c) {
  return static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
}

// An ASCII small letter as its capital; every other byte as it is.
constexpr unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
constexpr char AsciiUpper(char c) {
  return static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
}

// `text` with every ASCII capital made small.
inline std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// Whether `a` and `b` are the same bytes once ASCII case is folded.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a,
                                       std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Whether `text` begins with `prefix`, ASCII case folded.
constexpr bool StartsWithIgnoringAsciiCase(std::string_view text,
                                           std::string_view prefix) {
  return prefix.size() <= text.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace platform

#endif  // TALLIM_PLATFORM_ASCII_H_
