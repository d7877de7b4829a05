/*
 * Prepares one file's counter and passes its finished lines to the sinks the mode names.
 * StartLineCounter must run first, because the other two functions read the mode through the
 * pointer it stores.
 */
#include "count/line_counter.h"

void TellLine(LineWatcher& watcher, LineKind kind, std::int64_t number,
              std::string_view text) {
  const CountMode& mode = *watcher.mode;
  if (mode.lineKind != nullptr) mode.lineKind(mode.lineKindContext, kind);
  if (mode.explain == nullptr) return;
  watcher.explainLine.clear();
  AppendExplainLine(watcher.explainLine, watcher.path, number, kind, text);
  mode.explain->Line(watcher.explainLine);
}

void KeepLineText(LineWatcher& watcher, const char* text, std::size_t length) {
  if (watcher.mode->explain != nullptr) {
    if (!watcher.inLine) watcher.lineText.clear();
    // Never wraps, since the append below stops at the cap: with 1048570 bytes kept, a 10-byte
    // piece adds 6 and later ones nothing.
    const std::size_t room = kExplainTextBytes - watcher.lineText.size();
    watcher.lineText.append(text, std::min(length, room));
  }
  watcher.inLine = true;
}

void StartLineCounter(LineCounter& counter, const CountMode& mode,
                      Language language, std::string_view path) {
  counter.exact = mode.exact;
  counter.watched = mode.explain != nullptr || mode.lineKind != nullptr;
  if (counter.exact) {
    StartExactLexer(counter.lexer.lexer, LexLanguageOf(language), mode.if0);
    // The lexer's lineKind needs no reset, as a line's first piece overwrites it.
    counter.lexer.inLine = false;
  } else {
    counter.classifier = PieceCounter{};
  }
  counter.watcher.mode = &mode;
  counter.watcher.path = path;
  counter.watcher.inLine = false;
}
