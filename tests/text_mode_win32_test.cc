// The portable reader against the real thing: every fixture is read once
// through the C run time's text mode (fopen "rt", fgets into 2048 bytes) and
// once through the binary read and TextPieces, and the two must hand over
// the same pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_dir.h"
#include "walk/text_pieces.h"

namespace {

// A piece as the classifier gets it: the text up to its first NUL, then
// "\n" when the line feed that ended it is not cut off by that NUL. This is
// what strlen makes of an fgets buffer.
using Pieces = std::vector<std::string>;

Pieces ReadTextMode(const std::string& path) {
  Pieces out;
  std::FILE* file = std::fopen(path.c_str(), "rt");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  // The reader ends a line's text at its first NUL, also for the pieces of
  // a long line that come after the one holding it: they arrive empty. The
  // run time knows nothing of lines longer than its buffer, so its pieces
  // get the same treatment here. Filling the buffer before each read shows
  // where the run time's terminator is, and so what was read past a NUL.
  char line[kLineBufferSize];
  bool lineCut = false;
  for (;;) {
    std::memset(line, 'Z', sizeof line);
    if (std::fgets(line, sizeof line, file) == nullptr) break;
    std::size_t read = sizeof line - 1;
    while (line[read] != '\0') --read;
    const bool endsLine = read > 0 && line[read - 1] == '\n';
    const std::size_t text = std::strlen(line);
    if (lineCut) {
      out.emplace_back(endsLine && line[0] != '\0' ? "\n" : "");
    } else {
      out.emplace_back(line, text);
      lineCut = text < read;
    }
    if (endsLine) lineCut = false;
  }
  EXPECT_EQ(std::ferror(file), 0) << path;
  std::fclose(file);
  return out;
}

Pieces ReadPortably(const std::string& path, std::size_t blockSize,
                    std::size_t readSize) {
  Pieces out;
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  if (platform::OpenRegularFile(path.c_str(), &file, &size) != 0) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  auto collect = [&out](const char* text, std::size_t length, bool endsLine) {
    out.emplace_back(text, length);
    // Cut at a NUL, the byte after the text is that NUL; otherwise, for a
    // piece that ends its line, the line feed or the carriage return before
    // it.
    if (endsLine && text[length] != '\0') out.back().push_back('\n');
  };
  TextPieces pieces;
  StartTextPieces(pieces, blockSize);
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    int error = 0;
    const std::ptrdiff_t got =
        platform::ReadFile(file, block, std::min(room, readSize), &error);
    if (got < 0) {
      ADD_FAILURE() << "read error " << error << " in " << path;
      break;
    }
    more = TakeBlock(pieces, static_cast<std::size_t>(got), collect);
  }
  platform::CloseFile(file);
  return out;
}

std::string Repeat(std::size_t count, char c = 'a') {
  return std::string(count, c);
}

// Lines of 99 bytes and a line feed up to `offset`, the byte `at` there and
// `after` right behind it: puts a carriage return or a 0x1A where the run
// time's buffer ends.
std::string ByteAt(std::size_t offset, char at, const std::string& after) {
  std::string bytes;
  while (bytes.size() + 100 <= offset) bytes += Repeat(99, 'x') + "\n";
  bytes += Repeat(offset - bytes.size(), 'y');
  bytes.push_back(at);
  return bytes + after + "tail\n";
}

// Short and long runs, line ends of every kind, NULs, no 0x1A.
std::string Mixed(unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < 40000) {
    const unsigned pick = random() % 100;
    if (pick < 55) {
      bytes += Repeat(1 + random() % 60, 'a');
    } else if (pick < 65) {
      bytes += "\r\n";
    } else if (pick < 75) {
      bytes += "\n";
    } else if (pick < 83) {
      bytes += "\r";
    } else if (pick < 88) {
      bytes.push_back('\0');
    } else if (pick < 92) {
      bytes += "\r\r\n";
    } else if (pick < 95) {
      bytes += Repeat(1500 + random() % 3000, 'b');
    } else {
      bytes += " \t";
    }
  }
  return bytes;
}

struct Fixture {
  const char* name;
  std::string bytes;
};

const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = {
      {"empty", ""},
      {"lf", "a\nb\n"},
      {"cr lf", "a\r\nb\r\n\r\n"},
      {"lone cr", "a\rb\r\rc\n"},
      {"cr at the end", "a\r"},
      {"cr cr lf", "a\r\r\nb\r\r\r\n"},
      {"no final line feed", "a\nbc"},
      {"0x1A", "ab\032cd\n"},
      {"0x1A first", "\032ab\n"},
      {"cr before 0x1A", std::string("a\r\x1A\n")},
      {"cr lf before 0x1A", std::string("a\r\n\x1A")},
      {"nul", std::string("a\0b\nc\n\0\n\0", 9)},
      {"2046 bytes", Repeat(2046) + "\n"},
      {"2046 bytes cr lf", Repeat(2046) + "\r\n"},
      {"2047 bytes", Repeat(2047) + "\n"},
      {"2047 bytes cr lf", Repeat(2047) + "\r\n"},
      {"2048 bytes", Repeat(2048) + "\n"},
      {"2046 bytes cr cr lf", Repeat(2046) + "\r\r\n"},
      {"2047 bytes then nul", Repeat(2047) + std::string("\0b\n", 3)},
      {"5000 bytes", Repeat(5000) + "\n"},
      {"4094 bytes without line feed", Repeat(4094)},
      {"cr lf across 512", ByteAt(511, '\r', "\n")},
      {"cr lf across 4096", ByteAt(4095, '\r', "\n")},
      {"lone cr at 4095", ByteAt(4095, '\r', "z\n")},
      {"cr cr at 4095", ByteAt(4095, '\r', "\r\n")},
      {"cr before 0x1A at 4095", ByteAt(4095, '\r', "\x1A")},
      {"0x1A at 4096", ByteAt(4096, '\x1A', "")},
      {"cr as the last byte at 4095", ByteAt(4095, '\r', "").substr(0, 4096)},
      {"mixed 1", Mixed(1)},
      {"mixed 2", Mixed(2)},
      {"mixed 3", Mixed(3)},
  };
  return fixtures;
}

class TextModeTest : public ScratchDirTest {};

TEST_F(TextModeTest, PortableReaderGivesTheRunTimesPieces) {
  int number = 0;
  for (const Fixture& f : Fixtures()) {
    const std::string path =
        Write("fixture" + std::to_string(++number) + ".c", f.bytes);
    const Pieces expected = ReadTextMode(path);
    // The block sizes of the walk and some that put block ends in awkward
    // places: inside a cr lf pair, a piece or a run of NULs.
    for (std::size_t block : {std::size_t{256 * 1024}, std::size_t{4096},
                              std::size_t{7}, std::size_t{1}}) {
      for (std::size_t read : {block, std::size_t{3}}) {
        EXPECT_EQ(ReadPortably(path, block, read), expected)
            << f.name << ", blocks of " << block << ", reads of " << read;
      }
    }
  }
}

TEST_F(TextModeTest, ByteOrderMarkIsTheOneKnownDifference) {
  // The run time hands a UTF-8 byte order mark over as text; the portable
  // reader drops it, so that it cannot make a first line count as code.
  const std::string path = Write("bom.c", "\xEF\xBB\xBF// x\r\ny\r\n");
  const Pieces textMode = ReadTextMode(path);
  const Pieces portable = ReadPortably(path, 4096, 4096);
  EXPECT_EQ(textMode, (Pieces{"\xEF\xBB\xBF// x\n", "y\n"}));
  EXPECT_EQ(portable, (Pieces{"// x\n", "y\n"}));
}

}  // namespace
