#include "walk/languages.h"

#include "platform/ascii.h"

// .ino (Arduino sketches) and .inc (included by assemblers, Pascal and PHP
// as much as by C) are counted when asked for, but a tree holding them is
// not taken to hold C sources; .hp and .cp are rare enough to say so.
const OtherExtension kOtherExtensions[kOtherExtensionCount] = {
    {"cc", Language::kCpp, false, true},
    {"cp", Language::kCpp, false, true},
    {"c++", Language::kCpp, false, true},
    {"cppm", Language::kCpp, false, true},
    {"ccm", Language::kCpp, false, true},
    {"cxxm", Language::kCpp, false, true},
    {"c++m", Language::kCpp, false, true},
    {"ixx", Language::kCpp, false, true},
    {"ino", Language::kCpp, false, false},
    {"hh", Language::kCppHeader, true, true},
    {"h++", Language::kCppHeader, true, true},
    {"hp", Language::kCppHeader, true, true},
    {"inl", Language::kCppHeader, true, true},
    {"ipp", Language::kCppHeader, true, true},
    {"tpp", Language::kCppHeader, true, true},
    {"tcc", Language::kCppHeader, true, true},
    {"txx", Language::kCppHeader, true, true},
    {"inc", Language::kCHeader, true, false},
};

const OtherExtension* FindOtherExtension(const char* extension) {
  for (const OtherExtension& row : kOtherExtensions) {
    if (platform::EqualsIgnoringAsciiCase(row.extension, extension)) {
      return &row;
    }
  }
  return nullptr;
}

Language AddedLanguage(const char* extension) {
  const OtherExtension* row = FindOtherExtension(extension);
  return row != nullptr ? row->language : Language::kOtherC;
}
