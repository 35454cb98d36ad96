// The per-frame figures of a run, described once for every place that shows them:
// frames.csv, summary.txt, the report's data, the terminal's summary and the live
// window's title; and the one way a run's values are summed up (nearest rank).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "output.h"

namespace player {

// Median, 95th percentile and maximum (nearest rank) of the values; 0s when empty.
struct Percentiles {
  double median = 0, p95 = 0, max = 0;
};
Percentiles TakePercentiles(std::vector<double> values);

struct Figure {
  enum class Summary { kMaximum, kMedian };  // what the terminal's summary gives of a run
  const char* key;                           // the report's data and percentiles: "update"
  const char* csvColumn;                     // frames.csv: "update_ms"
  const char* textColumn;                    // summary.txt: "update_ms"
  const char* unit;                          // "ms", or "" for a count
  const char* name;                          // the window title's word: "update" ("draws" after a count)
  const char* summaryWords;                  // the terminal's: "in updates"
  const char* label;                         // the pages' tables: "update", "draw calls"
  const char* plot;                          // the report's plot it is drawn in: "Time per frame"
  const char* legend;                        // its line there: "update (HandleRunObject)"
  Summary summary;
  bool inTitle;                        // shown live: the live window's title, the editor's preview
  bool dashed;                         // its line dashed in the plot
  double (*value)(const FrameStats&);  // below 0: not measured in that frame
};

// draws, update, display, done: in the order every output gives them.
const std::vector<Figure>& Figures();

// The frames' values of the figure, those not measured left out.
std::vector<double> ValuesOf(const Figure& figure, const std::vector<FrameStats>& rows);

// A frame's value as the tables write it: a count whole, milliseconds to three
// decimals; `missing` when not measured.
std::string FigureCell(const Figure& figure, const FrameStats& row, const std::string& missing);

// The terminal's line of figures: "up to 12 effect draw calls; median 0.120 ms in
// updates, ..." over the whole run.
std::string FiguresSummary(const std::vector<FrameStats>& rows);

// The live window's: "12 draws - update 0.120 ms, display 0.300 ms" for one frame.
std::string FiguresTitle(const FrameStats& row);

// A frame's value as JSON: a count whole, milliseconds rounded to three decimals,
// null when not measured.
nlohmann::json FigureJson(const Figure& figure, const FrameStats& row);

// The figures for a page that shows them, in order: key, label, unit, the summary
// ("max" or "median"), and where the report plots them.
nlohmann::json FiguresDescription();

// One frame's live figures (inTitle) for the editor's preview: key, label, unit, value.
nlohmann::json LiveFigures(const FrameStats& row);

}  // namespace player
