/*
 * Gives each language its fixed report name through a switch; a value outside the enumerators gets
 * "other C family" as well.
 */
#include "count/language.h"

const char* LanguageName(Language language) {
  switch (language) {
    case Language::kC:
      return "C";
    case Language::kCpp:
      return "C++";
    case Language::kCSharp:
      return "C#";
    case Language::kCHeader:
      return "C/C++ header";
    case Language::kCppHeader:
      return "C++ header";
    case Language::kOtherC:
      return "other C family";
  }
  return "other C family";
}
