/*
 * Turns a finished run into two files: a comma-separated table with one row a frame, and an HTML
 * page that carries the rows as JSON in its script. Both writers walk the stats in order, pair the
 * counts with the scene's objects by position and look up a row's events by its frame number. The
 * figures' columns, cells and JSON come from the Figures() list, so a figure added there reaches
 * both files. Report only points at the scene and the stats: both must be set and must outlive the
 * call.
 */
#include "report.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "files.h"
#include "install.h"
#include "report_page.h"  // kReportPage: report.html.in, made into a string by the build
#include "text_util.h"

namespace player {

using tools::DisplayPath;

namespace {

using nlohmann::json;

// A text is quoted only when it holds a comma, a quote or a line end; inside, a quote is doubled,
// so a"b becomes "a""b".
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? between : "") + parts[i];
  return text;
}

json PercentilesJson(const Percentiles& p) { return {{"median", p.median}, {"p95", p.p95}, {"max", p.max}}; }

}  // namespace

bool WriteFramesCsv(const std::string& path, const Report& report, std::string* error) {
  const Scene& scene = *report.scene;
  std::string text = "frame,generation";
  for (const SceneObject& object : scene.objects)
    text += "," + CsvCell(object.name + ".live") + "," + CsvCell(object.name + ".rest");
  for (const Figure& figure : Figures()) text += std::string(",") + figure.csvColumn;
  text += ",events\n";
  for (const FrameStats& row : *report.stats) {
    text += std::to_string(row.frame) + "," + std::to_string(row.generation);
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
      // The count lists may be shorter than the object list. A missing entry reads as -1, like an
      // unknown count, and leaves its cell empty: the columns stay aligned and 0 keeps its meaning
      // of none.
      int live = o < row.liveInstances.size() ? row.liveInstances[o] : -1;
      int rest = o < row.restInstances.size() ? row.restInstances[o] : -1;
      text += "," + (live < 0 ? std::string() : std::to_string(live));
      text += "," + (rest < 0 ? std::string() : std::to_string(rest));
    }
    for (const Figure& figure : Figures()) text += "," + FigureCell(figure, row, "");
    // Events are found by the row's frame number, not its position; a row past the end of the list
    // has none.
    const std::vector<std::string>* events =
        row.frame < static_cast<int>(report.events.size()) ? &report.events[row.frame] : nullptr;
    text += "," + (events ? CsvCell(Join(*events, "; ")) : std::string()) + "\n";
  }
  return WriteWholeFile(path, text, error);
}

bool WriteReportPage(const std::string& folder, const Report& report, std::string* error, std::string* warning) {
  const Scene& scene = *report.scene;
  const std::vector<FrameStats>& stats = *report.stats;
  json data;
  std::string name = scene.file;
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  data["scene"] = name;
  data["width"] = scene.width;
  data["height"] = scene.height;
  data["frameRate"] = scene.frameRate;
  data["vertexProcessing"] = report.vertexProcessing;
  data["every"] = report.every;
  data["preview"] = report.preview;
  data["previewMissing"] = report.previewMissing;
  json objects = json::array();
  for (const SceneObject& object : scene.objects)
    objects.push_back({{"name", object.name}, {"max", object.maxSprites}});
  data["objects"] = objects;
  json frames = json::array();
  int generations = 0;
  for (const FrameStats& row : stats) {
    json live = json::array(), rest = json::array();
    for (std::size_t o = 0; o < scene.objects.size(); ++o) {
      int l = o < row.liveInstances.size() ? row.liveInstances[o] : -1;
      int r = o < row.restInstances.size() ? row.restInstances[o] : -1;
      // An unknown count becomes null, which the page can tell from a real 0.
      live.push_back(l < 0 ? json() : json(l));
      rest.push_back(r < 0 ? json() : json(r));
    }
    json events = row.frame < static_cast<int>(report.events.size()) ? json(report.events[row.frame]) : json::array();
    json frame = {
        {"frame", row.frame}, {"generation", row.generation}, {"live", live}, {"rest", rest}, {"events", events}};
    for (const Figure& figure : Figures()) frame[figure.key] = FigureJson(figure, row);
    frames.push_back(frame);
    // Generations count from 0, so rows of generations 0, 1 and 2 give 3, and a run without rows
    // gives 0.
    generations = std::max(generations, row.generation + 1);
  }
  data["figures"] = FiguresDescription();
  data["frames"] = frames;
  data["generations"] = generations;
  data["warnings"] = report.warnings;
  json percentiles = json::object();
  for (const Figure& figure : Figures())
    percentiles[figure.key] = PercentilesJson(TakePercentiles(ValuesOf(figure, stats)));
  data["percentiles"] = percentiles;

  // Inside a <script> element, "</" would end it: JSON may write it "<\/".
  std::string text = data.dump(-1, ' ', true, json::error_handler_t::replace);
  // The replacement is three characters long, so a step of 3 resumes just after it; JSON reads
  // "<\/" back as "</".
  for (std::size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
  std::string page = kReportPage;
  const std::string slot = "@REPORT_DATA@";
  std::size_t at = page.find(slot);
  if (at != std::string::npos) page.replace(at, slot.size(), text);

  // Cleared first, so that the caller can test it for empty. A script that cannot be read costs
  // only the plots; a failed write of its copy ends the call before the page is written.
  warning->clear();
  std::string chart;
  if (report.chartScript.empty()) {
    // a page without plots, as asked
  } else if (!ReadWholeFile(report.chartScript, &chart)) {
    *warning = "report.html shows no plots: Chart.js (chart.min.js) is not at " + DisplayPath(report.chartScript) +
               ", beside the player; " + RestoreAdvice();
  } else if (!WriteWholeFile(folder + "\\chart.min.js", chart, error)) {
    return false;
  }
  return WriteWholeFile(folder + "\\report.html", page, error);
}

}  // namespace player
