// Small helpers the reporters share for building their pieces of text.
#ifndef TALLIM_REPORT_PIECES_H_
#define TALLIM_REPORT_PIECES_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "count/language.h"

// Appends `number` in decimal, as printf's %lld would.
inline void AppendNumber(std::int64_t number, std::string* text) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text->append(digits, static_cast<std::size_t>(end - digits));
}

// For the rows of numbers every record has: labels and numbers put into a
// small buffer on the stack, then appended at once. Appending each of them
// to the string, with a length check apiece, was most of the cost of a
// JSON record. Twenty bytes hold any 64-bit number.
inline constexpr std::size_t kNumberBytes = 20;

template <std::size_t N>
char* PutText(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

inline char* PutNumber(char* at, std::int64_t number) {
  return std::to_chars(at, at + kNumberBytes, number).ptr;
}

// The language's place in the table, for per-language totals.
inline std::size_t LanguageIndex(Language language) {
  return static_cast<std::size_t>(language);
}

// The languages in the table's order.
inline Language LanguageAt(std::size_t index) {
  return static_cast<Language>(index);
}

#endif  // TALLIM_REPORT_PIECES_H_
