// Fuzzes the text-mode read and the classifier together. For any bytes:
//  - the pieces equal those of a plain whole-file model of the line read
//    (cut at 0x1A, byte order mark dropped, cr lf to lf, then at most 2047
//    bytes a piece, a line's text ended by its first nul);
//  - the reader's line counter, which puts long lines back together, counts
//    what ClassifyLine counts over the model's whole lines;
//  - they are the same, and so are the counts, whether the bytes arrive in
//    one block or in blocks of sizes taken from the input, and also when the
//    reader's buffer is reused for a second file;
//  - every line adds 1 to `lines` and to exactly one kind, so `lines` stays
//    the sum of the four kinds;
//  - the fast classifier and the rule-by-rule one agree on every line, in
//    every counter and in the block-comment flag, and so does CountPiece,
//    which looks at the piece where it lies in the reader's buffer;
//  - the reader with many whole lines taken at a time (CountWholeLines)
//    counts what ClassifyLine counts over the model's whole lines, in one
//    block and in blocks.
// Each trimmed line is classified from a heap copy of exactly its size, so
// that AddressSanitizer sees any read past a line's end.
//
// Input: the first byte chooses how the rest, the file, is cut into blocks
// (see BlockPlan).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "count/classify_rules.h"
#include "count/line_counts.h"
#include "walk/file_reader.h"
#include "walk/text_pieces.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "reader fuzzer: %s\n", what);
  std::abort();
}

struct Piece {
  std::string text;
  bool endsLine;
  bool operator==(const Piece& other) const {
    return text == other.text && endsLine == other.endsLine;
  }
};

// The file's text: cut at 0x1A, without a byte order mark, cr lf to lf.
std::string ModelText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    text.push_back(bytes[i]);
  }
  return text;
}

// What a Windows text-mode read of the whole file at once would give, but
// that a nul ends the text of its line, not only of its piece.
std::vector<Piece> ModelPieces(std::string_view bytes) {
  const std::string text = ModelText(bytes);
  std::vector<Piece> pieces;
  bool cut = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t take = 0;
    while (take < kMaxPieceBytes && at + take < text.size()) {
      ++take;
      if (text[at + take - 1] == '\n') break;
    }
    Piece piece{text.substr(at, take), false};
    at += take;
    if (piece.text.back() == '\n') {
      piece.text.pop_back();
      piece.endsLine = true;
    }
    if (cut) piece.text.clear();
    const std::size_t nul = piece.text.find('\0');
    if (nul != std::string::npos) {
      piece.text.resize(nul);
      cut = true;
    }
    if (piece.endsLine) cut = false;
    pieces.push_back(piece);
  }
  return pieces;
}

struct Classified {
  std::vector<Piece> pieces;
  LineCounts fast;
  LineCounts rules;
  LineCounts inBuffer;  // by CountPiece
  int fastFlag = 0;
  int rulesFlag = 0;
  int inBufferFlag = 0;
  PieceCounter lineCounter;
  LineCounts lines;  // by CountLinePiece, a line at a time
};

// ClassifyLine over each whole line of the model, cut at its first nul.
LineCounts ModelLines(std::string_view bytes) {
  const std::string text = ModelText(bytes);
  LineCounts counts;
  int flag = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    line.resize(std::min(line.size(), line.find('\0')));
    ClassifyLine(TrimPiece(line.data(), line.size()), flag, counts);
    at = end + 1;
  }
  return counts;
}

bool SameCounts(const LineCounts& a, const LineCounts& b) {
  return a.lines == b.lines && a.codeLines == b.codeLines &&
         a.commentLines == b.commentLines && a.emptyLines == b.emptyLines &&
         a.emptyCommentLines == b.emptyCommentLines && a.files == b.files;
}

bool IsLineSpace(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// One piece as the file reader hands it over: trimmed, then classified by
// both classifiers, which must agree.
void TakePiece(const char* text, std::size_t length, bool endsLine,
               Classified* out) {
  const std::string_view piece(text, length);
  Check(length <= (endsLine ? kMaxPieceBytes - 1 : kMaxPieceBytes),
        "piece longer than the line buffer holds");
  Check(piece.find('\0') == std::string_view::npos, "nul inside a piece");
  Check(piece.find('\n') == std::string_view::npos, "line feed in a piece");
  out->pieces.push_back(Piece{std::string(piece), endsLine});

  const std::string_view trimmed = TrimPiece(text, length);
  Check(trimmed.data() >= text &&
            trimmed.data() + trimmed.size() <= text + length,
        "trimmed line outside its piece");
  Check(trimmed.empty() ||
            (!IsLineSpace(trimmed.front()) && !IsLineSpace(trimmed.back())),
        "whitespace left at an end of a trimmed line");

  const std::unique_ptr<char[]> copy(new char[trimmed.size()]);
  trimmed.copy(copy.get(), trimmed.size());
  const std::string_view line(copy.get(), trimmed.size());

  const LineCounts before = out->fast;
  ClassifyLine(line, out->fastFlag, out->fast);
  ClassifyLineByRules(line, out->rulesFlag, out->rules);
  Check(out->fast.lines == before.lines + 1, "a line not counted once");
  Check(out->fast.codeLines + out->fast.commentLines + out->fast.emptyLines +
                out->fast.emptyCommentLines ==
            out->fast.lines,
        "lines is not the sum of the four kinds");
  Check(out->fastFlag == 0 || out->fastFlag == 1, "flag neither 0 nor 1");
  Check(out->fastFlag == out->rulesFlag,
        "classifiers disagree on the block-comment flag");
  Check(SameCounts(out->fast, out->rules), "classifiers disagree on a line");

  CountLinePiece(out->lineCounter, text, length, endsLine, out->lines);
  CountPiece(text, length, out->inBufferFlag, out->inBuffer);
  Check(out->inBufferFlag == out->fastFlag &&
            SameCounts(out->inBuffer, out->fast),
        "CountPiece disagrees with trimming and ClassifyLine");
}

// How the file is cut into blocks, from the input's first byte:
//  bits 0-2: the block size the reader's buffer is made for;
//  bits 3-4: the kind of block sizes: 1 byte each, 1 to 16 bytes, around
//            one piece (2040 to 2056), or anything that fits;
//  bits 5-7 and the file's bytes: the seed of the sizes.
struct BlockPlan {
  std::size_t bufferBlock;
  int kind;
  std::uint64_t seed;
};

BlockPlan PlanFrom(std::uint8_t control, std::string_view file) {
  static constexpr std::size_t kBufferBlocks[] = {1,    2,    3,    16,
                                                  2046, 2047, 2048, 256 * 1024};
  std::uint64_t seed = 1469598103934665603ULL ^ control;
  for (char c : file) {
    seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return BlockPlan{kBufferBlocks[control & 7], (control >> 3) & 3, seed};
}

std::size_t NextBlockSize(BlockPlan& plan, std::size_t room) {
  plan.seed ^= plan.seed << 13;
  plan.seed ^= plan.seed >> 7;
  plan.seed ^= plan.seed << 17;
  std::size_t size = 1;
  switch (plan.kind) {
    case 0:
      size = 1;
      break;
    case 1:
      size = 1 + plan.seed % 16;
      break;
    case 2:
      size = 2040 + plan.seed % 17;
      break;
    case 4:  // not from the input: as much as fits
      size = room;
      break;
    default:
      size = 1 + plan.seed % room;
      break;
  }
  return std::min(size, room);
}

void ReadInBlocks(TextPieces& pieces, std::string_view file, BlockPlan plan,
                  Classified* out) {
  StartTextPieces(pieces, plan.bufferBlock);
  auto onPiece = [out](const char* text, std::size_t length, bool endsLine) {
    TakePiece(text, length, endsLine, out);
  };
  std::size_t at = 0;
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    // A reader that found no room would read nothing and take it for the
    // end of the file.
    Check(room > 0, "no room for the next block");
    const std::size_t count =
        std::min(NextBlockSize(plan, room), file.size() - at);
    file.copy(block, count, at);
    at += count;
    more = TakeBlock(pieces, count, onPiece);
  }
}

void ReadInOneBlock(std::string_view file, Classified* out) {
  TextPieces pieces;
  StartTextPieces(pieces, file.size() + 1);
  auto onPiece = [out](const char* text, std::size_t length, bool endsLine) {
    TakePiece(text, length, endsLine, out);
  };
  std::size_t room = 0;
  char* block = NextBlock(pieces, &room);
  Check(room >= file.size(), "one block does not fit");
  file.copy(block, file.size());
  if (TakeBlock(pieces, file.size(), onPiece)) {
    Check(!TakeBlock(pieces, 0, onPiece), "text goes on after the end");
  }
}

// The reader's counts as CountStream has them for the default classifier:
// many whole lines at a time where it can, the rest piece by piece, in the
// blocks `plan` cuts.
LineCounts CountWithWholeLines(TextPieces& pieces, std::string_view file,
                               BlockPlan plan, PlainLinesScan scan) {
  StartTextPieces(pieces, plan.bufferBlock);
  PieceCounter counter;
  counter.scan = scan;
  LineCounts counts;
  auto onPiece = [&](const char* text, std::size_t length, bool endsLine) {
    CountLinePiece(counter, text, length, endsLine, counts);
  };
  auto onLines = [&](const char* text, std::size_t size) {
    Check(std::string_view(text, size).find('\0') == std::string_view::npos,
          "a nul among whole lines");
    return CountWholeLines(counter, text, size, counts);
  };
  std::size_t at = 0;
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    const std::size_t count =
        std::min(NextBlockSize(plan, room), file.size() - at);
    file.copy(block, count, at);
    at += count;
    more = TakeBlock(pieces, count, onPiece, onLines);
  }
  FinishPieceCounter(counter, counts);
  return counts;
}

bool SameResult(const Classified& a, const Classified& b) {
  return a.pieces == b.pieces && SameCounts(a.fast, b.fast) &&
         a.fastFlag == b.fastFlag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1),
                              size - 1);

  Classified whole;
  ReadInOneBlock(file, &whole);
  Check(whole.pieces == ModelPieces(file),
        "pieces differ from the whole-file model of the line read");
  FinishPieceCounter(whole.lineCounter, whole.lines);
  Check(SameCounts(whole.lines, ModelLines(file)),
        "long lines put back together count otherwise than whole");

  const BlockPlan plan = PlanFrom(data[0], file);
  TextPieces pieces;
  Classified inBlocks;
  ReadInBlocks(pieces, file, plan, &inBlocks);
  Check(SameResult(whole, inBlocks),
        "blocks of other sizes give other pieces or counts");

  // The reader keeps its buffer from one file to the next: nothing of the
  // last file may leak into the next one.
  BlockPlan again = plan;
  again.seed = ~plan.seed | 1;
  Classified reused;
  ReadInBlocks(pieces, file, again, &reused);
  Check(SameResult(whole, reused), "a reused buffer gives other pieces");

  // Many whole lines at once count as the lines one at a time do.
  const LineCounts model = ModelLines(file);
  TextPieces wholeLines;
  BlockPlan oneBlock = plan;
  oneBlock.bufferBlock = file.size() + 1;
  oneBlock.kind = 4;
  for (PlainLinesScan scan : {PlainLinesScan::kSse2, PlainLinesScan::kAvx2}) {
    if (scan > FastestPlainLinesScan()) break;
    Check(SameCounts(CountWithWholeLines(wholeLines, file, oneBlock, scan),
                     model),
          "whole lines in one block count otherwise than one at a time");
    Check(SameCounts(CountWithWholeLines(pieces, file, plan, scan), model),
          "whole lines in blocks count otherwise than one at a time");
  }
  return 0;
}
