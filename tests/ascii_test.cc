/*
 * Checks that the platform's case functions fold only the 26 ASCII letters: a table of string
 * pairs drives the comparisons, and a loop over byte values drives the single-byte conversions.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// The neighbours of the letters are where a fold written by hand goes
// wrong: `c | 0x20` takes '@' to '`' and '[' to '{', and a locale's fold
// can take a byte past 0x7F to another.
struct CaseFold {
  const char* name;
  std::string_view a;
  std::string_view b;
  bool equal;
  // Holds in one direction only: "Subdir" starts with "sub", but "sub" does not start with
  // "SUBDIR".
  bool aStartsWithB;
};

// 0xC4 and 0xE4 differ by 0x20, just as 'A' and 'a' do, so a fold that ignores that bit everywhere
// would match them.
const CaseFold kCaseFolds[] = {
    {"same bytes", "gitignore", "gitignore", true, true},
    {"capitals", "GitIgnore", "gITiGNORE", true, true},
    {"empty", "", "", true, true},
    {"at sign is no backquote", "@", "`", false, false},
    {"brackets are no braces", "[\\]^", "{|}~", false, false},
    {"first and last letters", "AZaz", "azAZ", true, true},
    {"high bytes kept", "\xC4x", "\xE4X", false, false},
    {"high byte equal to itself", "\xC4X", "\xC4x", true, true},
    {"digits and signs", "files0-from", "FILES0-FROM", true, true},
    {"prefix", "Subdir", "sub", false, true},
    {"prefix longer than text", "sub", "SUBDIR", false, false},
    {"empty prefix", "verbose", "", false, true},
};

TEST(AsciiTest, FoldsTheLettersAlone) {
  for (const CaseFold& c : kCaseFolds) {
    EXPECT_EQ(platform::EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.name;
    // Swapped arguments must give the same answer; the prefix test has no such symmetry.
    EXPECT_EQ(platform::EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.name;
    EXPECT_EQ(platform::StartsWithIgnoringAsciiCase(c.a, c.b), c.aStartsWithB)
        << c.name;
  }
}

TEST(AsciiTest, LowersAndRaisesEveryByte) {
  // An int counter, since an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<unsigned char>(byte);
    const bool capital = byte >= 'A' && byte <= 'Z';
    const bool small = byte >= 'a' && byte <= 'z';
    EXPECT_EQ(platform::AsciiLower(c), capital ? byte + 32 : byte) << byte;
    EXPECT_EQ(platform::AsciiUpper(c), small ? byte - 32 : byte) << byte;
  }
  EXPECT_EQ(platform::AsciiLowered("Ext=CPP,H\xC4"), "ext=cpp,h\xC4");
}

}  // namespace
