// The per-frame figures of a run as a user looks at them: frames.csv (one row a
// frame) and report.html, a page with the animated preview, a scrubber over the
// frames, plots of the figures with the events marked, the warnings, the summary
// and the times' percentiles. The plots are drawn by Chart.js (Debian's
// libjs-chart.js), copied beside the page so that it opens with no network.
#pragma once

#include <string>
#include <vector>

#include "figures.h"
#include "output.h"
#include "scene.h"

namespace player {

struct Report {
  const Scene* scene = nullptr;
  const std::vector<FrameStats>* stats = nullptr;
  std::vector<std::vector<std::string>> events;  // per frame, in words
  std::vector<std::string> warnings;
  int every = 1;                 // which frames have their PNG (0: none)
  std::string preview;           // the animation's file name in the folder; "" when there is none
  std::string previewMissing;    // why there is none
  std::string chartScript;       // Chart.js to copy beside the page; "" or missing: a page without plots
  std::string vertexProcessing;  // the device's kind, for the summary
};

bool WriteFramesCsv(const std::string& path, const Report& report, std::string* error);

// Writes report.html (and chart.min.js) into the folder. `warning` says what the
// page lacks when Chart.js could not be copied (the page is still written).
bool WriteReportPage(const std::string& folder, const Report& report, std::string* error, std::string* warning);

}  // namespace player
