// The pieces of JSON text that the tree report and the history report
// share: strings, names that may not be UTF-8, and the report's head.
#ifndef TALLIM_REPORT_JSON_TEXT_H_
#define TALLIM_REPORT_JSON_TEXT_H_

#include <string>
#include <string_view>

#include "report/reporters.h"

// Appends `utf8` as a JSON string, quotes, backslashes, control bytes and
// DEL escaped.
void AppendJsonString(std::string_view utf8, std::string* text);

// Appends "key":"name" with the name as UTF-8; with `keepBytes`, when that
// is not the name exactly, also "keyBytes":"<hex of the bytes>", so that a
// name that is no UTF-8 is not lost. `utf8` is scratch space.
void AppendJsonName(const char* key, std::string_view name, bool keepBytes,
                    std::string* text, std::string* utf8);

// Appends the head of a report, from its opening brace through the options
// object: `{"formatVersion":...,"options":{...}`, with `"type":"run"` first
// for JSON Lines. The caller closes it.
void AppendJsonHead(const ReportOptions& options, bool lines,
                    std::string* text);

#endif  // TALLIM_REPORT_JSON_TEXT_H_
