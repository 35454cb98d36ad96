#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace player {

Percentiles TakePercentiles(std::vector<double> values) {
  Percentiles p;
  if (values.empty()) return p;
  std::sort(values.begin(), values.end());
  auto rank = [&values](double q) {
    std::size_t at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, at == 0 ? 0 : at - 1)];
  };
  p.median = rank(0.5);
  p.p95 = rank(0.95);
  p.max = values.back();
  return p;
}

const std::vector<Figure>& Figures() {
  using S = Figure::Summary;
  static const std::vector<Figure> figures = {
      {"draws", "draw_calls", "draws", "", "draws", "effect draw calls", S::kMaximum, true,
       [](const FrameStats& r) { return static_cast<double>(r.drawCalls); }},
      {"update", "update_ms", "update_ms", "ms", "update", "in updates", S::kMedian, true,
       [](const FrameStats& r) { return r.updateMs; }},
      {"display", "display_ms", "display_ms", "ms", "display", "in displays", S::kMedian, true,
       [](const FrameStats& r) { return r.displayMs; }},
      {"done", "frame_done_ms", "done_ms", "ms", "done", "until the device had finished the frame", S::kMedian, false,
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
  return value < 0 ? missing : Number(figure, value);
}

std::string FiguresSummary(const std::vector<FrameStats>& rows) {
  std::string maxima, medians;
  for (const Figure& figure : Figures()) {
    Percentiles p = TakePercentiles(ValuesOf(figure, rows));
    if (figure.summary == Figure::Summary::kMaximum) {
      maxima += (maxima.empty() ? "up to " : ", up to ") + Number(figure, p.max) + " " + figure.summaryWords;
    } else {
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
    double value = std::max(0.0, figure.value(row));
    if (figure.unit[0] == '\0')
      counts += (counts.empty() ? "" : " - ") + Number(figure, value) + " " + figure.name;
    else
      times += (times.empty() ? "" : ", ") + std::string(figure.name) + " " + Number(figure, value) + " " + figure.unit;
  }
  return counts + (counts.empty() || times.empty() ? "" : " - ") + times;
}

}  // namespace player
