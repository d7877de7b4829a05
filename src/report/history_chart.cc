// --format=svg: the history as one chart, the lines of each kind over time.
// One self-contained SVG document (no script, no style sheet, no font or
// image from elsewhere), so that any browser or viewer shows it as it is
// and it can go into a page or a wiki as a file. The scales need the whole
// history, so the chart is written at the end; it keeps five numbers per
// commit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/history_reporters.h"
#include "report/pieces.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kLeft = 84;     // room for the numbers of the lines axis
constexpr int kRight = 24;
constexpr int kTop = 56;      // the title
constexpr int kBottom = 96;   // the dates and the legend
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr int kPlotHeight = kHeight - kTop - kBottom;
constexpr int kDateTicks = 6;

struct Series {
  const char* name;
  const char* colour;
};

// Colours told apart by most readers with a colour-vision deficiency.
constexpr Series kSeries[] = {
    {"Code", "#0072b2"},
    {"Comment", "#009e73"},
    {"Empty comment", "#cc79a7"},
    {"Empty", "#e69f00"},
};
constexpr std::size_t kSeriesCount = 4;

struct Point {
  std::int64_t time;
  std::int64_t lines[kSeriesCount];
};

// Text as XML character data: UTF-8, the five markup characters escaped,
// and the control bytes XML 1.0 does not allow as '?'.
void AppendXmlText(std::string_view text, std::string* out) {
  std::string utf8;
  platform::NameToUtf8(text, &utf8);
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') {
      *out += "&amp;";
    } else if (c == '<') {
      *out += "&lt;";
    } else if (c == '>') {
      *out += "&gt;";
    } else if (c == '"') {
      *out += "&quot;";
    } else if (c == '\'') {
      *out += "&apos;";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      *out += '?';
    } else {
      *out += c;
    }
  }
}

// A coordinate with one decimal: finer than any screen shows, and the
// same bytes on every system.
void AppendCoordinate(double value, std::string* out) {
  const auto tenths = static_cast<std::int64_t>(std::llround(value * 10));
  if (tenths < 0) *out += '-';
  const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
  AppendNumber(magnitude / 10, out);
  if (magnitude % 10 != 0) {
    *out += '.';
    AppendNumber(magnitude % 10, out);
  }
}

// The step between the lines axis's marks: 1, 2 or 5 times a power of ten,
// so that up to five steps reach `top`.
std::int64_t NiceStep(std::int64_t top) {
  std::int64_t power = 1;
  for (;;) {
    for (const std::int64_t factor : {1, 2, 5}) {
      const std::int64_t step = factor * power;
      if (step * 5 >= top) return step;
    }
    power *= 10;
  }
}

class HistoryChart : public HistoryReporter {
 public:
  HistoryChart(const HistoryInfo& info, Output* out) : info_(info), out_(out) {}

  void CommitCounted(const CommitCounts& commit) override {
    points_.push_back({commit.time,
                       {commit.totals.codeLines, commit.totals.commentLines,
                        commit.totals.emptyCommentLines,
                        commit.totals.emptyLines}});
  }

  bool Failed() const override { return OutputFailed(*out_); }

  void RunEnded() override {
    std::string svg;
    svg.reserve(4096 + points_.size() * kSeriesCount * 16);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    AppendNumber(kWidth, &svg);
    svg += "\" height=\"";
    AppendNumber(kHeight, &svg);
    svg += "\" viewBox=\"0 0 ";
    AppendNumber(kWidth, &svg);
    svg += ' ';
    AppendNumber(kHeight, &svg);
    svg += "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    std::string title;
    AppendXmlText(info_.repository, &title);
    title += ": lines over time, ";
    AppendXmlText(info_.range, &title);
    svg += "<title>" + title + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"";
    AppendNumber(kWidth / 2, &svg);
    svg += "\" y=\"30\" text-anchor=\"middle\" font-size=\"17\">" + title +
           "</text>\n";

    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t highest = 0;
    if (!points_.empty()) {
      first = last = points_.front().time;
      for (const Point& point : points_) {
        first = std::min(first, point.time);
        last = std::max(last, point.time);
        for (const std::int64_t lines : point.lines) {
          highest = std::max(highest, lines);
        }
      }
    }
    // One moment (or none) is shown in the middle of a day either side.
    if (last == first) {
      first -= 86400;
      last += 86400;
    }
    const std::int64_t step = NiceStep(std::max<std::int64_t>(highest, 1));
    std::int64_t top = step;
    while (top < highest) top += step;

    const auto x = [&](std::int64_t time) {
      return kLeft + static_cast<double>(time - first) /
                         static_cast<double>(last - first) * kPlotWidth;
    };
    const auto y = [&](std::int64_t lines) {
      return kTop + kPlotHeight - static_cast<double>(lines) /
                                      static_cast<double>(top) * kPlotHeight;
    };

    // The lines axis: a grid line and a number at each step.
    for (std::int64_t mark = 0; mark <= top; mark += step) {
      svg += "<line x1=\"";
      AppendNumber(kLeft, &svg);
      svg += "\" x2=\"";
      AppendNumber(kLeft + kPlotWidth, &svg);
      svg += "\" y1=\"";
      AppendCoordinate(y(mark), &svg);
      svg += "\" y2=\"";
      AppendCoordinate(y(mark), &svg);
      svg += "\" stroke=\"";
      svg += mark == 0 ? "#606060" : "#e0e0e0";
      svg += "\"/>\n<text x=\"";
      AppendNumber(kLeft - 8, &svg);
      svg += "\" y=\"";
      AppendCoordinate(y(mark) + 4, &svg);
      svg += "\" text-anchor=\"end\">";
      AppendNumber(mark, &svg);
      svg += "</text>\n";
    }
    svg += "<text transform=\"translate(18 ";
    AppendNumber(kTop + kPlotHeight / 2, &svg);
    svg += ") rotate(-90)\" text-anchor=\"middle\">Lines</text>\n";

    // The date axis: evenly spaced dates between the first and the last.
    for (int i = 0; i <= kDateTicks; ++i) {
      const std::int64_t time = first + (last - first) * i / kDateTicks;
      svg += "<line x1=\"";
      AppendCoordinate(x(time), &svg);
      svg += "\" x2=\"";
      AppendCoordinate(x(time), &svg);
      svg += "\" y1=\"";
      AppendNumber(kTop + kPlotHeight, &svg);
      svg += "\" y2=\"";
      AppendNumber(kTop + kPlotHeight + 5, &svg);
      svg += "\" stroke=\"#606060\"/>\n<text x=\"";
      AppendCoordinate(x(time), &svg);
      svg += "\" y=\"";
      AppendNumber(kTop + kPlotHeight + 20, &svg);
      // The first and the last date stay inside the chart.
      svg += i == 0 ? "\" text-anchor=\"start\">"
                    : i == kDateTicks ? "\" text-anchor=\"end\">"
                                      : "\" text-anchor=\"middle\">";
      svg += UtcDateText(time).substr(0, 10);
      svg += "</text>\n";
    }

    // Each kind as one line; a single commit as dots, since a line of one
    // point is not drawn.
    for (std::size_t s = 0; s < kSeriesCount; ++s) {
      if (points_.size() == 1) {
        svg += "<circle cx=\"";
        AppendCoordinate(x(points_[0].time), &svg);
        svg += "\" cy=\"";
        AppendCoordinate(y(points_[0].lines[s]), &svg);
        svg += "\" r=\"4\" fill=\"";
        svg += kSeries[s].colour;
        svg += "\"/>\n";
        continue;
      }
      if (points_.empty()) continue;
      svg += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"";
      svg += kSeries[s].colour;
      svg += "\" points=\"";
      for (std::size_t i = 0; i < points_.size(); ++i) {
        if (i != 0) svg += ' ';
        AppendCoordinate(x(points_[i].time), &svg);
        svg += ',';
        AppendCoordinate(y(points_[i].lines[s]), &svg);
      }
      svg += "\"/>\n";
    }

    // The legend, one swatch and name per kind, in a row below the dates.
    svg += "<g id=\"legend\">\n";
    const int legendY = kHeight - 28;
    int legendX = kLeft;
    for (const Series& series : kSeries) {
      svg += "<rect x=\"";
      AppendNumber(legendX, &svg);
      svg += "\" y=\"";
      AppendNumber(legendY - 10, &svg);
      svg += "\" width=\"14\" height=\"12\" fill=\"";
      svg += series.colour;
      svg += "\"/>\n<text x=\"";
      AppendNumber(legendX + 20, &svg);
      svg += "\" y=\"";
      AppendNumber(legendY, &svg);
      svg += "\">";
      svg += series.name;
      svg += "</text>\n";
      legendX += 36 + 7 * static_cast<int>(std::string(series.name).size());
    }
    svg += "</g>\n";
    if (points_.empty()) {
      svg += "<text x=\"";
      AppendNumber(kLeft + kPlotWidth / 2, &svg);
      svg += "\" y=\"";
      AppendNumber(kTop + kPlotHeight / 2, &svg);
      svg += "\" text-anchor=\"middle\">No commits</text>\n";
    }
    svg += "</svg>\n";
    WritePiece(*out_, svg);
  }

 private:
  HistoryInfo info_;
  Output* out_;
  std::vector<Point> points_;
};

}  // namespace

std::unique_ptr<HistoryReporter> MakeHistoryChart(const ReportOptions&,
                                                  const HistoryInfo& info,
                                                  Output* out) {
  return std::make_unique<HistoryChart>(info, out);
}
