#include "walk/file_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "count/line_counter.h"
#include "platform/platform.h"
#include "select/generated_files.h"
#include "walk/text_pieces.h"

namespace {

// Reads the stream block by block and hands every piece to `onPiece`.
// With `lookForMarkers`, the first bytes are looked at for a generated
// file's marker first (the fixed ones and `markers`); a stream that has one
// is closed unread and skipped. A stream that starts with a UTF-16 or UTF-32
// byte order mark is handed over as UTF-8.
template <typename OnPiece, typename OnLines>
ReadOutcome ReadPieces(const ByteStream& stream, std::uint64_t size,
                       bool lookForMarkers,
                       const std::vector<std::string>* markers,
                       OnPiece&& onPiece, OnLines&& onLines) {
  ReadOutcome outcome;
  // One buffer per thread, reused for every file it reads.
  thread_local TextPieces pieces;
  StartTextPieces(pieces, kReadBlockSize);
  // A UTF-16 or UTF-32 file's bytes not yet turned into UTF-8.
  thread_local std::vector<char> wide;
  std::size_t wideHeld = 0;
  bool wideEnded = false;
  TextEncoding encoding = TextEncoding::kBytes;
  bool first = true;

  // The file is read up to the size it had when it was opened, so that one
  // that keeps growing while it is read still comes to an end. A size of 0
  // may be a file whose size the system does not know, so that one is read
  // to its end.
  std::uint64_t left = size != 0 ? size : UINT64_MAX;
  // Reads up to `want` bytes into `into`: how many, 0 at the end, -1 when
  // the read failed (the stream is closed then, and the outcome says why).
  auto read = [&](char* into, std::size_t want) -> std::ptrdiff_t {
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
    if (want == 0) return 0;
    const std::ptrdiff_t got =
        stream.read(stream.context, into, want, &outcome.reason);
    if (got < 0) {
      stream.close(stream.context);
      outcome.kind = ReadOutcome::kFailed;
      return -1;
    }
    left -= static_cast<std::uint64_t>(got);
    return got;
  };
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    std::ptrdiff_t got = 0;
    if (encoding == TextEncoding::kBytes) {
      const std::size_t want = std::min(room, kReadBlockSize);
      got = read(block, want);
      if (got < 0) return outcome;
      if (first) {
        first = false;
        // The first block is judged (its byte order mark, the markers), so
        // it holds what a file's first read gives, however few bytes a
        // stream hands over a read: a pipe's may stop anywhere.
        while (got > 0 && static_cast<std::size_t>(got) < want) {
          const std::ptrdiff_t fresh =
              read(block + got, want - static_cast<std::size_t>(got));
          if (fresh < 0) return outcome;
          if (fresh == 0) break;
          got += fresh;
        }
        std::size_t mark = 0;
        encoding = EncodingOfMark(block, static_cast<std::size_t>(got), &mark);
        if (encoding != TextEncoding::kBytes) {
          if (wide.size() != kReadBlockSize) wide.assign(kReadBlockSize, '\0');
          wideHeld = static_cast<std::size_t>(got) - mark;
          std::memcpy(wide.data(), block + mark, wideHeld);
          wideEnded = got == 0;
        }
      }
    }
    if (encoding != TextEncoding::kBytes) {
      if (!wideEnded && wideHeld < kReadBlockSize / 2) {
        const std::ptrdiff_t fresh =
            read(wide.data() + wideHeld, wide.size() - wideHeld);
        if (fresh < 0) return outcome;
        wideEnded = fresh == 0;
        wideHeld += static_cast<std::size_t>(fresh);
      }
      // As much as the room holds once it is UTF-8; half of it always fits.
      std::size_t take = wideHeld;
      if (Utf8Room(encoding, take) > room) take = room / 2 / 4 * 4;
      std::size_t used = 0;
      got = static_cast<std::ptrdiff_t>(
          TranscodeToUtf8(encoding, wide.data(), take, block, &used,
                          wideEnded && take == wideHeld));
      std::memmove(wide.data(), wide.data() + used, wideHeld - used);
      wideHeld -= used;
      // Nothing to hand over yet: an empty block would end the text.
      if (got == 0 && !(wideEnded && wideHeld == 0)) continue;
    }
    if (lookForMarkers) {
      if (const char* marker = selection::GeneratedMarker(
              std::string_view(block, static_cast<std::size_t>(got)),
              markers)) {
        stream.close(stream.context);
        outcome.kind = ReadOutcome::kSkipped;
        outcome.reason = std::string("generated (") + marker + ")";
        return outcome;
      }
      lookForMarkers = false;
    }
    more = TakeBlock(pieces, static_cast<std::size_t>(got), onPiece, onLines);
  }
  stream.close(stream.context);
  return outcome;
}

std::ptrdiff_t ReadOpenFile(void* context, char* buffer, std::size_t size,
                            std::string* error) {
  int status = 0;
  const std::ptrdiff_t got = platform::ReadFile(
      *static_cast<platform::FileHandle*>(context), buffer, size, &status);
  if (got < 0) *error = platform::ErrorText(status);
  return got;
}

void CloseOpenFile(void* context) {
  platform::CloseFile(*static_cast<platform::FileHandle*>(context));
}

}  // namespace

ReadOutcome CountOpenFile(platform::FileHandle file, std::uint64_t size,
                          const SourceFile& source, const CountMode& mode,
                          LineCounts& counts) {
  const ByteStream stream{ReadOpenFile, CloseOpenFile, &file};
  return CountStream(stream, size, source, mode, counts);
}

ReadOutcome CountStream(const ByteStream& stream, std::uint64_t size,
                        const SourceFile& source, const CountMode& mode,
                        LineCounts& counts) {
  LineCounter counter;
  StartLineCounter(counter, mode, source.language, source.path);
  return WithLineCounter(counter, [&](auto& lines) {
    ReadOutcome outcome =
        ReadPieces(stream, size, mode.skipGenerated, mode.generatedMarkers,
                   [&](const char* text, std::size_t length, bool endsLine) {
                     CountLinePiece(lines, text, length, endsLine, counts);
                   },
                   [&](const char* text, std::size_t size) {
                     return CountWholeLines(lines, text, size, counts);
                   });
    FinishLines(lines, counts);
    return outcome;
  });
}
