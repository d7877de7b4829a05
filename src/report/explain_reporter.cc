// --explain: the lines are the report. Each line's explanation is written
// as the count gives it, in order; the walk's other events print nothing,
// and errors go to standard error as in every report.
#include <memory>
#include <string>
#include <string_view>

#include "count/explain.h"
#include "report/reporters.h"

namespace {

class ExplainReporter : public Reporter, public ExplainLines {
 public:
  explicit ExplainReporter(Output* out) : out_(out) {}

  void Line(std::string_view line) override {
    if (!out_->maskControls) {
      WritePiece(*out_, line);
      return;
    }
    // A tab is harmless on a terminal; other control bytes of the text are
    // shown as '?', as in names. The line feed that ends it stays.
    shown_.assign(line);
    for (std::size_t i = 0; i + 1 < shown_.size(); ++i) {
      const auto byte = static_cast<unsigned char>(shown_[i]);
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) shown_[i] = '?';
    }
    WritePiece(*out_, shown_);
  }

  ExplainLines* ExplainSink() override { return this; }

  void DirectoryEntered(const DirectoryEvent&) override {}
  void FileCounted(const FileEvent&, const LineCounts&) override {}
  void FileSkipped(const FileEvent&, std::string_view) override {}
  void DirectoryFilesEnded(const DirectoryEvent&) override {}
  void DirectorySubtreeEnded(const DirectoryEvent&) override {}
  void Error(std::string_view path, std::string_view reason) override {
    WriteErrorLine(*out_, path, reason);
  }
  void RunEnded() override {}
  void Pause(bool waiting) override { FlushForTerminal(*out_, waiting); }
  bool Failed() const override { return OutputFailed(*out_); }

 private:
  Output* out_;
  std::string shown_;  // reused, so that a line costs no allocation
};

}  // namespace

std::unique_ptr<Reporter> MakeExplainReporter(Output* out) {
  return std::make_unique<ExplainReporter>(out);
}
