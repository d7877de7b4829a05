#include "walk/file_reader.h"

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "walk/source_walk.h"
#include "walk/text_pieces.h"

bool CountFileLinesQuietly(const std::string& path, LineCounts& counts,
                           std::string* error) {
  error->clear();
  platform::FileHandle file = 0;
  std::uint64_t size = 0;
  int status = platform::OpenRegularFile(path.c_str(), &file, &size);
  if (status != 0) {
    // A file that cannot be opened is passed over in silence; a path the
    // system refuses as too long is worth a word, since nothing else says
    // why a file in plain sight was left out.
    if (platform::IsPathTooLong(status)) *error = platform::ErrorText(status);
    return false;
  }

  // One buffer per thread, reused for every file it reads.
  thread_local TextPieces pieces;
  StartTextPieces(pieces, kReadBlockSize);

  int inBlockComment = 0;
  auto classify = [&](const char* text, std::size_t length, bool) {
    CountPiece(text, length, inBlockComment, counts);
  };

  // The file is read up to the size it had when it was opened, so that one
  // that keeps growing while it is read still comes to an end. A size of 0
  // may be a file whose size the system does not know, so that one is read
  // to its end.
  std::uint64_t left = size != 0 ? size : UINT64_MAX;
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(room, kReadBlockSize), left));
    std::ptrdiff_t got = 0;
    if (want != 0) {
      got = platform::ReadFile(file, block, want, &status);
      if (got < 0) {
        platform::CloseFile(file);
        *error = platform::ErrorText(status);
        return false;
      }
    }
    left -= static_cast<std::uint64_t>(got);
    more = TakeBlock(pieces, static_cast<std::size_t>(got), classify);
  }
  platform::CloseFile(file);
  return true;
}

bool CountFileLines(const std::string& path, LineCounts& counts) {
  std::string error;
  const bool counted = CountFileLinesQuietly(path, counts, &error);
  if (!error.empty()) ReportPathError(path, error);
  return counted;
}
