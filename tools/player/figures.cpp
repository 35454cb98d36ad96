/*
 * Keeps one table of per-frame figures, which the summary, the title and the JSON lists loop over,
 * so a new row reaches them all. A value below 0 means not measured, and each output treats it in
 * its own way: left out of the percentiles, replaced by a given text in a cell, 0 in the title,
 * null in JSON. An empty unit marks a count, which is written whole; other values keep three
 * decimals.
 */
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace player {

// Taken by value because the sort reorders it; the caller's list stays in frame order.
Percentiles TakePercentiles(std::vector<double> values) {
  Percentiles p;
  if (values.empty()) return p;
  std::sort(values.begin(), values.end());
  auto rank = [&values](double q) {
    // The rank counts from 1: of 10 values the median is rank 5, index 4, and the 95th percentile
    // is ceil(9.5) = 10, index 9.
    std::size_t at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    // Rank 0 is caught before the subtraction, which would wrap round in an unsigned type.
    return values[std::min(values.size() - 1, at == 0 ? 0 : at - 1)];
  };
  p.median = rank(0.5);
  p.p95 = rank(0.95);
  p.max = values.back();
  return p;
}

const std::vector<Figure>& Figures() {
  using S = Figure::Summary;
  // Rows are filled by position, so their entries must follow the order of Figure's members. The
  // lambdas capture nothing, which lets them convert to the plain function pointer. Built on the
  // first call and kept, so the returned reference stays good.
  static const std::vector<Figure> figures = {
      {"draws", "draw_calls", "draws", "", "draws", "effect draw calls", "draw calls", "Effect draw calls",
       "draw calls", S::kMaximum, true, false, [](const FrameStats& r) { return static_cast<double>(r.drawCalls); }},
      {"update", "update_ms", "update_ms", "ms", "update", "in updates", "update", "Time per frame",
       "update (HandleRunObject)", S::kMedian, true, false, [](const FrameStats& r) { return r.updateMs; }},
      {"display", "display_ms", "display_ms", "ms", "display", "in displays", "display", "Time per frame",
       "display (DisplayRunObject)", S::kMedian, true, false, [](const FrameStats& r) { return r.displayMs; }},
      {"done", "frame_done_ms", "done_ms", "ms", "done", "until the device had finished the frame", "frame done",
       "Time per frame", "until the device finished the frame", S::kMedian, false, true,
       [](const FrameStats& r) { return r.finishedMs; }},
  };
  return figures;
}

std::vector<double> ValuesOf(const Figure& figure, const std::vector<FrameStats>& rows) {
  std::vector<double> values;
  for (const FrameStats& row : rows)
    if (double v = figure.value(row); v >= 0) values.push_back(v);
  return values;
}

namespace {

std::string Number(const Figure& figure, double value) {
  char text[32];
  if (figure.unit[0] == '\0')
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::string FigureCell(const Figure& figure, const FrameStats& row, const std::string& missing) {
  double value = figure.value(row);
  // Tested before formatting, or an unmeasured count of -1 would be printed as a number.
  return value < 0 ? missing : Number(figure, value);
}

std::string FiguresSummary(const std::vector<FrameStats>& rows) {
  // Gathered apart so that the maxima come first wherever their rows stand in the table.
  std::string maxima, medians;
  for (const Figure& figure : Figures()) {
    // A figure measured in no frame has no values, so it is summed up as 0.
    Percentiles p = TakePercentiles(ValuesOf(figure, rows));
    if (figure.summary == Figure::Summary::kMaximum) {
      maxima += (maxima.empty() ? "up to " : ", up to ") + Number(figure, p.max) + " " + figure.summaryWords;
    } else {
      // Only the first median carries the word: "median 0.120 ms in updates, 0.300 ms in
      // displays".
      medians += (medians.empty() ? "median " : ", ") + Number(figure, p.median) + " " + figure.unit + " " +
                 figure.summaryWords;
    }
  }
  return maxima + (maxima.empty() || medians.empty() ? "" : "; ") + medians;
}

std::string FiguresTitle(const FrameStats& row) {
  std::string counts, times;
  for (const Figure& figure : Figures()) {
    if (!figure.inTitle) continue;
    // An unmeasured value is shown as 0 here, as the title has no placeholder for it.
    double value = std::max(0.0, figure.value(row));
    if (figure.unit[0] == '\0')
      counts += (counts.empty() ? "" : " - ") + Number(figure, value) + " " + figure.name;
    else
      times += (times.empty() ? "" : ", ") + std::string(figure.name) + " " + Number(figure, value) + " " + figure.unit;
  }
  return counts + (counts.empty() || times.empty() ? "" : " - ") + times;
}

nlohmann::json FigureJson(const Figure& figure, const FrameStats& row) {
  const double value = figure.value(row);
  if (value < 0) return nullptr;
  if (figure.unit[0] == '\0') return static_cast<int>(value);
  // 0.12345 becomes 123.45, rounds to 123 and is given as 0.123.
  return std::round(value * 1000) / 1000;
}

nlohmann::json FiguresDescription() {
  // Made an array explicitly, since a default json value is null and would stay so without rows.
  nlohmann::json list = nlohmann::json::array();
  for (const Figure& figure : Figures())
    list.push_back({{"key", figure.key},
                    {"label", figure.label},
                    {"unit", figure.unit},
                    {"name", figure.name},
                    {"summary", figure.summary == Figure::Summary::kMaximum ? "max" : "median"},
                    {"plot", figure.plot},
                    {"legend", figure.legend},
                    {"dashed", figure.dashed}});
  return list;
}

nlohmann::json LiveFigures(const FrameStats& row) {
  nlohmann::json list = nlohmann::json::array();
  for (const Figure& figure : Figures())
    if (figure.inTitle)
      list.push_back(
          {{"key", figure.key}, {"label", figure.label}, {"unit", figure.unit}, {"value", FigureJson(figure, row)}});
  return list;
}

}  // namespace player
