// One run's figures agree in every output: the medians the terminal's summary gives,
// those of summary.txt's and frames.csv's columns (nearest rank, as the report takes
// them) and the report's own percentiles, for each timed figure; and the draw calls'
// maximum likewise.
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>

#include "figures.h"
#include "player_support.h"

namespace player_test {
namespace {

// The columns of a table whose header row starts with `first`, split at `separator`.
std::map<std::string, std::vector<std::string>> Columns(const std::string& text, const std::string& first,
                                                        char separator) {
  std::map<std::string, std::vector<std::string>> columns;
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  bool header = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!header) {
      if (line.rfind(first, 0) != 0) continue;
      header = true;
    }
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream parts(line);
    while (std::getline(parts, cell, separator))
      if (separator != ' ' || !cell.empty()) cells.push_back(cell);
    if (names.empty()) {
      names = cells;
      continue;
    }
    for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) columns[names[i]].push_back(cells[i]);
  }
  return columns;
}

// The nearest-rank median (or the maximum) of a column's numbers, to three decimals.
std::string Summed(const std::vector<std::string>& cells, bool maximum, const char* format) {
  std::vector<double> values;
  for (const std::string& cell : cells)
    if (!cell.empty() && cell != "-") values.push_back(std::strtod(cell.c_str(), nullptr));
  player::Percentiles p = player::TakePercentiles(values);
  char text[32];
  std::snprintf(text, sizeof text, format, maximum ? p.max : p.median);
  return text;
}

// The report data's percentiles of `key`: {"max":..,"median":..,"p95":..}.
double ReportFigure(const std::string& page, const std::string& key, const std::string& which) {
  std::size_t at = page.find("\"percentiles\":");
  at = at == std::string::npos ? at : page.find("\"" + key + "\":{", at);
  at = at == std::string::npos ? at : page.find("\"" + which + "\":", at);
  return at == std::string::npos ? -1 : std::strtod(page.c_str() + at + which.size() + 3, nullptr);
}

TEST(Figures, OneRunsMediansAgreeInEveryOutput) {
  const std::string out = Scratch() + "\\figures";
  Outcome run = RunPlayer("--effect examples\\effects\\sparks.efk --frames 40 --every 0 --force --out {s}\\figures");
  ASSERT_EQ(run.code, 0u) << run.output;

  // "per frame: up to 3 effect draw calls; median 0.123 ms in updates, 0.456 ms in
  // displays, 0.789 ms until the device had finished the frame (...)"
  std::smatch said;
  ASSERT_TRUE(std::regex_search(run.output, said,
                                std::regex("up to (\\d+) effect draw calls; median ([0-9.]+) ms in updates, "
                                           "([0-9.]+) ms in displays, ([0-9.]+) ms until the device")))
      << run.output;
  const std::map<std::string, std::string> terminal = {
      {"draws", said[1]}, {"update", said[2]}, {"display", said[3]}, {"done", said[4]}};

  const auto text = Columns(ReadText(out + "\\summary.txt"), "frame gen", ' ');
  const auto csv = Columns(ReadText(out + "\\frames.csv"), "frame,", ',');
  const std::string page = ReadText(out + "\\report.html");
  for (const player::Figure& figure : player::Figures()) {
    SCOPED_TRACE(figure.key);
    const bool maximum = figure.summary == player::Figure::Summary::kMaximum;
    const char* format = maximum ? "%.0f" : "%.3f";
    ASSERT_TRUE(text.count(figure.textColumn)) << "summary.txt has no column " << figure.textColumn;
    ASSERT_TRUE(csv.count(figure.csvColumn)) << "frames.csv has no column " << figure.csvColumn;
    EXPECT_EQ(text.at(figure.textColumn).size(), 40u);
    const std::string fromText = Summed(text.at(figure.textColumn), maximum, format);
    EXPECT_EQ(Summed(csv.at(figure.csvColumn), maximum, format), fromText) << "frames.csv";
    char fromReport[32];
    std::snprintf(fromReport, sizeof fromReport, format, ReportFigure(page, figure.key, maximum ? "max" : "median"));
    EXPECT_EQ(fromReport, fromText) << "report.html's data";
    EXPECT_EQ(terminal.at(figure.key), fromText) << "the terminal's summary";
  }
}

}  // namespace
}  // namespace player_test
