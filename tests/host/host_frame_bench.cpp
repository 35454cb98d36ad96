// Reports what a frame of the simulated host costs: with no objects (a clear and a
// present), with a read-back, and with probe objects; medians of one run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "mmfs2_host.h"
#include "runtime_host.h"

namespace {
// Times frames in milliseconds with the performance counter and prints medians, which a few slow
// frames hardly move. One host serves the whole run and gains objects from phase to phase, so the
// order of the phases decides what each figure means.
double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  // Ticks become milliseconds: 25,000 ticks at 10,000,000 per second give 2.5.
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

template <class Fn>
double MedianMs(int runs, Fn frame) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    double start = Now();
    frame();
    times.push_back(Now() - start);
  }
  std::sort(times.begin(), times.end());
  // With 300 runs this is index 150, the upper of the two middle values. At least one run is
  // needed, as an empty list has no element to return.
  return times[times.size() / 2];
}
}  // namespace

int main() {
  std::string error;
  auto extension = simhost::ExtensionModule::Load(L"probe_extension.mfx", &error);
  if (!extension) {
    std::fprintf(stderr, "host_frame_bench: %s\n", error.c_str());
    return 1;
  }
  simhost::RuntimeOptions options;  // 640 x 480
  auto host = simhost::Runtime::Create(*extension, options, &error);
  if (!host) {
    std::fprintf(stderr, "host_frame_bench: %s\n", error.c_str());
    return 1;
  }
  const int runs = 300;
  // The two are measured alternately, so that the machine's noise falls on both.
  std::vector<double> alone, frames;
  for (int i = 0; i < runs; ++i) {
    double start = Now();
    // Goes to the surface layer directly, without the host loop, as the baseline for the empty
    // frame.
    Mmfs2Host_ClearWindow(1, 0xFF000000u);
    Mmfs2Host_PresentWindow(1);
    double middle = Now();
    host->RunFrame();
    // One clock reading ends the first span and starts the second, and both results are stored
    // after the frame, so growing the lists falls in neither.
    frames.push_back(Now() - middle);
    alone.push_back(middle - start);
  }
  std::sort(alone.begin(), alone.end());
  std::sort(frames.begin(), frames.end());
  double clearPresent = alone[alone.size() / 2], empty = frames[frames.size() / 2];
  double withCapture = MedianMs(runs, [&] {
    host->RunFrame();
    host->CaptureWindow();
  });
  host->CreateObject();
  // An untimed frame, because the probe builds its surface in its first update and that cost would
  // not recur.
  host->RunFrame();
  double oneObject = MedianMs(runs, [&] { host->RunFrame(); });
  // Three more join the one already there, which makes four.
  for (int i = 0; i < 3; ++i) host->CreateObject();
  host->RunFrame();
  double fourObjects = MedianMs(runs, [&] { host->RunFrame(); });
  std::printf("640x480 window, medians of %d frames\n", runs);
  std::printf("  clear + present alone      %.3f ms\n", clearPresent);
  std::printf("  empty frame                %.3f ms (%.2f x clear + present)\n", empty, empty / clearPresent);
  std::printf("  empty frame + read-back    %.3f ms\n", withCapture);
  std::printf("  1 object (clear + blit)    %.3f ms\n", oneObject);
  std::printf("  4 objects                  %.3f ms\n", fourObjects);
  return 0;
}
