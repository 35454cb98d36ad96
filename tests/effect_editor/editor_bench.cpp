// The time from a change the page posts to the first frame of the event stream that
// shows it: lumenfall-editor.exe started on a one-node effect, its colour changed
// again and again through api/preview, each time until the frame with that
// request's id arrives. Prints the figures and the goal line for ./dev bench.
#include <algorithm>
#include <cstdio>

#include "editor_support.h"

using namespace editor_test;

int main() {
  const int kChanges = 40;
  // Run from the build folder (./dev bench): the editor is in bin\.
  std::string folder = FullPath("editor-bench");
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string source = folder + "\\bench.json";
  WriteText(source, Square("[255, 0, 0]"));
  Editor editor("\"" + source + "\"", "editor-bench", "bin\\lumenfall-editor.exe", ".");
  if (!editor.Ready()) {
    std::fprintf(stderr, "editor_bench: the editor did not start: %s\n", editor.errors().c_str());
    return 1;
  }
  Stream stream(editor);
  if (stream.WaitFor("frame").is_null()) {
    std::fprintf(stderr, "editor_bench: no first frame: %s\n", editor.errors().c_str());
    return 1;
  }
  std::vector<double> times;
  for (int i = 0; i < kChanges; ++i) {
    std::string colour = "[" + std::to_string(i % 2 ? 255 : 0) + ", " + std::to_string(i * 6 % 256) + ", 0]";
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::size_t from = stream.size();
    QueryPerformanceCounter(&start);
    auto answer = editor.Post("api/preview", {{"text", Square(colour.c_str())}});
    if (!answer || answer->status != 200) {
      std::fprintf(stderr, "editor_bench: api/preview failed\n");
      return 1;
    }
    int id = json::parse(answer->body)["id"];
    json frame = stream.WaitFor(
        "frame", [id](const json& f) { return f["id"] == id; }, &from);
    QueryPerformanceCounter(&end);
    if (frame.is_null()) {
      std::fprintf(stderr, "editor_bench: no frame for change %d\n", i);
      return 1;
    }
    times.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    Sleep(30);  // as a person's edits come: not back to back
  }
  editor.Post("api/quit", json::object());
  stream.Close();
  editor.Exit(30000);
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted[sorted.size() / 2], p90 = sorted[sorted.size() * 9 / 10];
  std::printf(
      "editor: change posted to the first frame showing it, %d changes: median %.1f ms, p90 %.1f ms, "
      "min %.1f ms, max %.1f ms\n",
      kChanges, median, p90, sorted.front(), sorted.back());
  std::printf("goal editor_api_change_to_frame_ms %.1f ms target <= 100\n", median);
  return 0;
}
