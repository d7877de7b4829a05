#include "walk/file_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "count/exact_lexer.h"
#include "count/explain.h"
#include "platform/platform.h"
#include "select/generated_files.h"
#include "walk/text_pieces.h"

namespace {

// Reads the stream block by block and hands every piece to `onPiece`.
// With `skipped`, the first bytes are looked at for a generated file's
// marker first; a stream that has one is closed unread, `skipped` naming
// the marker. A stream that starts with a UTF-16 or UTF-32 byte order mark
// is handed over as UTF-8.
template <typename OnPiece>
bool ReadPieces(const ByteStream& stream, std::uint64_t size,
                std::string* error, std::string* skipped,
                const std::vector<std::string>* markers, OnPiece&& onPiece) {
  error->clear();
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
  // the read failed (the stream is closed then, and `error` says why).
  auto read = [&](char* into, std::size_t want) -> std::ptrdiff_t {
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
    if (want == 0) return 0;
    const std::ptrdiff_t got = stream.read(stream.context, into, want, error);
    if (got < 0) {
      stream.close(stream.context);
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
      got = read(block, std::min(room, kReadBlockSize));
      if (got < 0) return false;
      if (first) {
        first = false;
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
        if (fresh < 0) return false;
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
    if (skipped != nullptr) {
      if (const char* marker = selection::GeneratedMarker(
              std::string_view(block, static_cast<std::size_t>(got)),
              markers)) {
        stream.close(stream.context);
        *skipped = std::string("generated (") + marker + ")";
        return false;
      }
      skipped = nullptr;
    }
    more = TakeBlock(pieces, static_cast<std::size_t>(got), onPiece);
  }
  stream.close(stream.context);
  return true;
}

// Adds one line of `kind` to `counts`.
void CountLineKind(LineKind kind, LineCounts& counts) {
  ++counts.lines;
  switch (kind) {
    case LineKind::kCode:
      ++counts.codeLines;
      break;
    case LineKind::kComment:
      ++counts.commentLines;
      break;
    case LineKind::kEmptyComment:
      ++counts.emptyCommentLines;
      break;
    case LineKind::kEmpty:
      ++counts.emptyLines;
      break;
  }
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

bool CountOpenFile(platform::FileHandle file, std::uint64_t size,
                   const CountMode& mode, const std::string& path,
                   const std::string& name, LineCounts& counts,
                   std::string* error, std::string* skipped) {
  const ByteStream stream{ReadOpenFile, CloseOpenFile, &file};
  return CountStream(stream, size, mode, path, name, counts, error, skipped);
}

bool CountStream(const ByteStream& file, std::uint64_t size,
                 const CountMode& mode, const std::string& path,
                 const std::string& name, LineCounts& counts,
                 std::string* error, std::string* skipped) {
  skipped->clear();
  std::string* peek = mode.skipGenerated ? skipped : nullptr;
  if (!mode.exact && mode.explain == nullptr && mode.lineKind == nullptr) {
    PieceCounter counter;
    const bool read = ReadPieces(
        file, size, error, peek, mode.generatedMarkers,
        [&](const char* text, std::size_t length, bool endsLine) {
          CountLinePiece(counter, text, length, endsLine, counts);
        });
    FinishPieceCounter(counter, counts);
    return read;
  }

  // The text of the line so far, when it comes in more than one piece.
  std::string lineText;
  bool inLine = false;
  std::string explainLine;
  auto explain = [&](LineKind kind, const char* text, std::size_t length) {
    if (mode.lineKind != nullptr) mode.lineKind(mode.lineKindContext, kind);
    if (mode.explain == nullptr) return;
    explainLine.clear();
    AppendExplainLine(explainLine, path, counts.lines, kind,
                      std::string_view(text, length));
    mode.explain(mode.explainContext, explainLine);
  };
  auto keepText = [&](const char* text, std::size_t length) {
    if (mode.explain == nullptr) return;
    if (!inLine) lineText.clear();
    const std::size_t room = kExplainTextBytes - lineText.size();
    lineText.append(text, std::min(length, room));
  };

  if (mode.exact) {
    ExactLexer lexer;
    StartExactLexer(lexer, LexLanguageForName(name), mode.if0);
    // The lexer takes every piece; the line is of the first kind in
    // LineKind's order that any of its pieces has: code over comment text,
    // comment text over an empty comment.
    LineCounts pieceCounts;
    LineKind lineKind = LineKind::kEmpty;
    auto endLine = [&] {
      CountLineKind(lineKind, counts);
      explain(lineKind, lineText.data(), lineText.size());
      inLine = false;
    };
    const bool read = ReadPieces(
        file, size, error, peek, mode.generatedMarkers,
        [&](const char* text, std::size_t length, bool endsLine) {
          const LineKind kind =
              LexBufferedPiece(lexer, text, length, endsLine, pieceCounts);
          if (endsLine && !inLine) {
            CountLineKind(kind, counts);
            explain(kind, text, length);
            return;
          }
          keepText(text, length);
          lineKind = inLine ? std::min(lineKind, kind) : kind;
          inLine = true;
          if (endsLine) endLine();
        });
    if (inLine) endLine();
    return read;
  }

  PieceCounter counter;
  auto endLine = [&] {
    const LineCounts before = counts;
    FinishPieceCounter(counter, counts);
    explain(KindFromCounts(before, counts), lineText.data(), lineText.size());
    inLine = false;
  };
  const bool read = ReadPieces(
      file, size, error, peek, mode.generatedMarkers,
      [&](const char* text, std::size_t length, bool endsLine) {
        const LineCounts before = counts;
        if (endsLine && !counter.inLine) {
          CountLinePiece(counter, text, length, endsLine, counts);
          explain(KindFromCounts(before, counts), text, length);
          return;
        }
        keepText(text, length);
        inLine = true;
        CountLinePiece(counter, text, length, false, counts);
        if (endsLine) endLine();
      });
  if (counter.inLine) endLine();
  return read;
}
