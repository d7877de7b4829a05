// Throughput of the reader and the classifier together, on one core: the
// bytes of each file go through the same blocks, pieces, trimming and
// classifier as in CountOpenFile, with a memcpy in place of the read, and
// then through the exact lexer as `--exact` has them.
//
// The kernel part is every 16th .c/.h file of the Linux tree that
// bench/kernel.sh unpacks (or the tree named by TALLIM_BENCH_TREE); without
// it, the mix is the generated files only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "count/exact_lexer.h"
#include "count/line_counts.h"
#include "kernel_tree.h"
#include "walk/file_reader.h"
#include "walk/text_pieces.h"

namespace {

namespace fs = std::filesystem;

using Corpus = std::vector<std::string>;  // one string per file

Corpus LoadKernelFiles() {
  Corpus files;
  std::error_code error;
  const fs::path root = KernelTree();
  if (!fs::is_directory(root, error)) return files;
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    if (it->is_regular_file(error) &&
        (path.extension() == ".c" || path.extension() == ".h")) {
      paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  for (std::size_t i = 0; i < paths.size(); i += 16) {
    std::ifstream in(paths[i], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.push_back(text.str());
  }
  return files;
}

// Lines of code from a few bytes to several times the piece limit.
Corpus MakeLongLines() {
  std::mt19937 random(1);
  Corpus files;
  for (int f = 0; f < 64; ++f) {
    std::string text;
    while (text.size() < 64 * 1024) {
      const std::size_t length = 200 + random() % 6000;
      std::string line = "static const char table[] = {";
      while (line.size() < length) line += "0x1f, 0x2e, \"x/y\", 'a', ";
      text += line + "};\n";
      if (random() % 4 == 0)
        text += "/* " + std::string(length / 2, 'c') + " */\n";
    }
    files.push_back(text);
  }
  return files;
}

// Ordinary C with carriage return and line feed endings.
Corpus MakeCrLf(const Corpus& base) {
  Corpus files;
  for (const std::string& file : base) {
    std::string text;
    for (char c : file) {
      if (c == '\n') text += '\r';
      text += c;
    }
    files.push_back(text);
  }
  return files;
}

// `count` files, each `text` repeated until it holds at least `bytes`.
Corpus Repeated(int count, std::size_t bytes, const char* text) {
  std::string file;
  while (file.size() < bytes) file += text;
  return Corpus(static_cast<std::size_t>(count), file);
}

// Mostly comments: documentation blocks, rules of stars, line comments.
Corpus MakeCommentHeavy() {
  return Repeated(
      64, 64 * 1024,
      "/*****************************************************************\n"
      " * frob_device() - bring a device up to the frobbed state\n"
      " * @dev: the device, \"locked\" by the caller\n"
      " *\n"
      " * Return: 0 on success, or a negative error number when the\n"
      " * device refuses; see frob_reset() for the way back.\n"
      " *****************************************************************/"
      "\n"
      "int frob_device(struct device *dev);  // the one entry point\n"
      "\n"
      "// ---------------------------------------------------------------\n"
      "//\n"
      "// Tables below are generated: do not edit by hand.\n"
      "\t/* 0x00 */ 1, /* 0x01 */ 2, /* 0x02 */ 4,\n");
}

// Plain generated C, for a mix without the kernel tree.
Corpus MakePlainCode() {
  return Repeated(
      256, 32 * 1024,
      "#include <linux/kernel.h>\n"
      "\n"
      "static int frob(struct device *dev, unsigned long flags)\n"
      "{\n"
      "\tint err = 0;\n"
      "\n"
      "\tif (!dev || (flags & FROB_MASK) != flags)\n"
      "\t\treturn -EINVAL;\t/* nothing to frob */\n"
      "\tpr_info(\"frob: %s flags %lx\\n\", dev_name(dev), flags);\n"
      "\terr = frob_start(dev);\n"
      "\treturn err;\n"
      "}\n");
}

struct Corpora {
  Corpus kernel;
  Corpus longLines;
  Corpus crLf;
  Corpus comments;
  Corpus mix;
};

const Corpora& GetCorpora() {
  static const Corpora corpora = [] {
    Corpora c;
    c.kernel = LoadKernelFiles();
    const Corpus& code = c.kernel.empty() ? MakePlainCode() : c.kernel;
    if (c.kernel.empty()) c.kernel = code;
    c.longLines = MakeLongLines();
    c.crLf = MakeCrLf(Corpus(code.begin(), code.begin() + code.size() / 8));
    c.comments = MakeCommentHeavy();
    for (const Corpus* part : {&c.kernel, &c.longLines, &c.crLf, &c.comments}) {
      c.mix.insert(c.mix.end(), part->begin(), part->end());
    }
    return c;
  }();
  return corpora;
}

// What CountOpenFile does with a file's bytes, the read aside.
void CountBytes(TextPieces& pieces, const std::string& file,
                LineCounts& counts) {
  StartTextPieces(pieces, kReadBlockSize);
  PieceCounter counter;
  auto classify = [&](const char* text, std::size_t length, bool endsLine) {
    CountLinePiece(counter, text, length, endsLine, counts);
  };
  std::size_t at = 0;
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    const std::size_t got = std::min({room, kReadBlockSize, file.size() - at});
    std::memcpy(block, file.data() + at, got);
    at += got;
    more = TakeBlock(pieces, got, classify,
                     [&](const char* text, std::size_t size) {
                       return CountWholeLines(counter, text, size, counts);
                     });
  }
  FinishPieceCounter(counter, counts);
}

// The same with the exact lexer in place of the classifier, as `--exact`
// reads a file.
void LexBytes(TextPieces& pieces, const std::string& file,
              LineCounts& counts) {
  StartTextPieces(pieces, kReadBlockSize);
  ExactLexer lexer;
  StartExactLexer(lexer, LexLanguage::kC, false);
  auto lex = [&](const char* text, std::size_t length, bool endsLine) {
    LexBufferedPiece(lexer, text, length, endsLine, counts);
  };
  std::size_t at = 0;
  bool more = true;
  while (more) {
    std::size_t room = 0;
    char* block = NextBlock(pieces, &room);
    const std::size_t got = std::min({room, kReadBlockSize, file.size() - at});
    std::memcpy(block, file.data() + at, got);
    at += got;
    more = TakeBlock(pieces, got, lex);
  }
}

// Every file of one corpus through `count` (the default classifier or the
// exact lexer) with the reader's blocks and pieces.
using CountFile = void (*)(TextPieces&, const std::string&, LineCounts&);

void ReadCorpus(benchmark::State& state, CountFile count,
                const Corpus Corpora::*part) {
  const Corpus& files = GetCorpora().*part;
  std::int64_t bytes = 0;
  for (const std::string& file : files)
    bytes += static_cast<std::int64_t>(file.size());
  TextPieces pieces;
  LineCounts counts;
  for (auto _ : state) {
    for (const std::string& file : files) count(pieces, file, counts);
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["MiB"] = static_cast<double>(bytes) / (1024 * 1024);
}

void ReadAndClassify(benchmark::State& state, const Corpus Corpora::*part) {
  ReadCorpus(state, CountBytes, part);
}

void ReadAndLex(benchmark::State& state, const Corpus Corpora::*part) {
  ReadCorpus(state, LexBytes, part);
}

#define TALLIM_CORPORA(name)                                            \
  BENCHMARK_CAPTURE(name, mix, &Corpora::mix)                           \
      ->Unit(benchmark::kMillisecond);                                  \
  BENCHMARK_CAPTURE(name, kernel, &Corpora::kernel)                     \
      ->Unit(benchmark::kMillisecond);                                  \
  BENCHMARK_CAPTURE(name, long_lines, &Corpora::longLines)              \
      ->Unit(benchmark::kMillisecond);                                  \
  BENCHMARK_CAPTURE(name, crlf, &Corpora::crLf)                         \
      ->Unit(benchmark::kMillisecond);                                  \
  BENCHMARK_CAPTURE(name, comments, &Corpora::comments)                 \
      ->Unit(benchmark::kMillisecond)

TALLIM_CORPORA(ReadAndClassify);
TALLIM_CORPORA(ReadAndLex);

}  // namespace

BENCHMARK_MAIN();
