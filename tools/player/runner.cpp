#include "runner.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "catalog.h"
#include "exit_codes.h"
#include "scene_host.h"
#include "text_util.h"

namespace {
// What the effect runtime inside the extension says it did, one line per call
// (it looks this export up in the main executable; a real host has none).
std::vector<std::string> g_journal;
bool g_journalSeen = false;
}  // namespace

extern "C" __declspec(dllexport) void LumenfallEffectJournal(const char* line) {
  g_journalSeen = true;
  if (g_journal.size() < 4096) g_journal.emplace_back(line);
}

namespace player {
namespace {

// After a failed write of the output, which leaves nothing partial behind.
const char kOutputHint[] = "; the files written before it are whole: make room there or name another folder with --out";

std::string Where(const Scene& scene, const Location& where) {
  std::string text = scene.file;
  if (where.line > 0) text += ":" + std::to_string(where.line);
  return text + ": " + where.field;
}

// Whether the last action loaded an effect into pool slot `slot`, by the journal;
// if not, why.
bool LoadOutcome(std::int32_t slot, std::string* reason) {
  for (const std::string& line : g_journal) {
    if (line.rfind("Effect::Create failed", 0) == 0) {
      std::size_t at = line.find("reason=");
      *reason = at == std::string::npos ? line : line.substr(at + 7);
      return false;
    }
    if (line.rfind("Effect::Create @", 0) == 0) return true;
  }
  *reason = static_cast<std::uint32_t>(slot) > 254 ? "the pool id " + std::to_string(slot) + " is outside 0 to 254"
                                                   : "the extension read no effect";
  return false;
}

class Run {
 public:
  Run(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
      const RunOptions& options, RunResult& result)
      : scene_(scene), options_(options), result_(result), host_(module) {
    for (const CatalogEntry& entry : catalog.expressions)
      if (entry.name == "getRestInstancesCount") restCode_ = entry.code;
    for (const CatalogEntry& entry : catalog.actions)
      if (entry.name == "LoadEffectPool") loadCode_ = entry.code;
  }

  bool Play(const Progress& progress) {
    std::string error;
    if (!host_.Start(scene_.width, scene_.height, scene_.background, Layers(), &error))
      return Fail(exit_code::kHostFailed, error);
    CreateObjects();

    std::vector<int> sheet = SheetFrames(scene_.frames, options_.sheetCount);
    std::set<int> sheetSet(sheet.begin(), sheet.end());
    std::size_t nextEvent = 0;
    for (int frame = 0; frame < scene_.frames; ++frame) {
      FrameStats stats;
      stats.frame = frame;
      for (int id : ids_)
        if (host_.Alive(id)) stats.updateMs += host_.HandleObject(id);
      while (nextEvent < scene_.events.size() && scene_.events[nextEvent].frame == frame)
        if (!RunEvent(scene_.events[nextEvent++])) return false;
      host_.ClearWindow();
      host_.TakeEffectDrawCalls();
      for (int id : ids_)
        if (host_.Alive(id)) stats.displayMs += host_.DisplayObject(id);
      stats.drawCalls = host_.TakeEffectDrawCalls();
      host_.PresentWindow();
      stats.generation = generation_;
      for (std::size_t o = 0; o < ids_.size(); ++o) {
        bool alive = host_.Alive(ids_[o]);
        int rest = alive && restCode_ >= 0 ? host_.RunExpression(ids_[o], restCode_) : -1;
        stats.restInstances.push_back(rest);
        stats.liveInstances.push_back(rest >= 0 ? scene_.objects[o].maxSprites - rest : -1);
      }
      bool written = options_.every > 0 && frame % options_.every == 0;
      if (written || sheetSet.count(frame)) {
        simhost::Capture picture = host_.CaptureWindow();
        if (picture.empty()) return Fail(exit_code::kHostFailed, "the window could not be read back");
        std::string path = FramePath(options_.outFolder, frame);
        if (written && !WritePng(path, picture, &error))
          return Fail(exit_code::kOutputNotWritable, error + kOutputHint);
        result_.framesWritten += written ? 1 : 0;
        if (sheetSet.count(frame)) sheetFrames_.push_back({frame, std::move(picture)});
      }
      result_.stats.push_back(std::move(stats));
      if (progress) progress(frame + 1, scene_.frames);
    }
    DestroyObjects();
    return true;
  }

  bool Fail(int code, const std::string& error) {
    result_.exitCode = code;
    result_.error = error;
    return false;
  }

  std::vector<SheetFrame>& sheetFrames() { return sheetFrames_; }

 private:
  std::vector<std::pair<float, float>> Layers() const {
    std::vector<std::pair<float, float>> layers;
    for (const Layer& layer : scene_.layers) layers.emplace_back(layer.coefficientX, layer.coefficientY);
    return layers;
  }

  void CreateObjects() {
    ids_.clear();
    for (const SceneObject& object : scene_.objects)
      ids_.push_back(host_.CreateObject(object.layer, object.maxSprites, object.InkEffectWord(), object.inkParameter));
  }
  void DestroyObjects() {
    for (int id : ids_) host_.DestroyObject(id);
  }

  bool RunEvent(const Event& event) {
    switch (event.kind) {
      case Event::Kind::Action: RunAction(event); break;
      case Event::Kind::Expression:
        variables_[event.variable] = host_.RunExpression(ids_[event.object], event.code);
        break;
      case Event::Kind::Scroll: host_.SetScroll(event.x, event.y); break;
      case Event::Kind::LayerCoefficient:
        host_.SetLayerCoefficient(event.layer, event.coefficientX, event.coefficientY);
        break;
      case Event::Kind::FrameSize: host_.SetFrameSize(event.x, event.y); break;
      case Event::Kind::Destroy: host_.DestroyObject(ids_[event.object]); break;
      case Event::Kind::DeviceLoss: host_.LoseDevice(); break;
      case Event::Kind::NextGeneration: {
        // The next frame starts unscrolled, with the scene's layers; the frame's size stays.
        ++generation_;
        std::string error;
        if (!host_.NextFrame(Layers(), &error)) return Fail(exit_code::kHostFailed, error);
        CreateObjects();
        break;
      }
    }
    return true;
  }

  void RunAction(const Event& event) {
    std::vector<simhost::Param> words;
    for (const Param& param : event.params) {
      switch (param.kind) {
        case Param::Kind::Integer:
          words.push_back(simhost::Param::Int(static_cast<std::int32_t>(static_cast<std::uint32_t>(param.integer))));
          break;
        case Param::Kind::Float: words.push_back(simhost::Param::Float(param.real)); break;
        case Param::Kind::Variable: words.push_back(simhost::Param::Int(variables_[param.text])); break;
        case Param::Kind::Text: words.push_back(simhost::Param::Text(Widen(param.text))); break;
      }
    }
    g_journal.clear();
    int fetched = host_.RunAction(ids_[event.object], event.code, words);
    std::int32_t slot = words.empty() ? -1 : words[0].integer;
    if (fetched < static_cast<int>(words.size()))  // a fetch too many the host reports itself
      result_.warnings.push_back(Where(scene_, event.where) + ": " + event.name + " fetched " +
                                 std::to_string(fetched) + " parameters, its info entry declares " +
                                 std::to_string(words.size()));
    std::string reason;
    if (event.code == loadCode_ && g_journalSeen && !LoadOutcome(slot, &reason)) {
      std::string file = event.params.size() > 1 ? event.params[1].text : "?";
      bool relative = !(file.size() > 1 && file[1] == ':') && !(!file.empty() && (file[0] == '\\' || file[0] == '/'));
      result_.warnings.push_back(Where(scene_, event.where) + ": " + event.name + " loaded nothing into slot " +
                                 std::to_string(slot) + " from \"" + file + "\" (" + reason + ")" +
                                 (relative ? "; relative paths are read from the scene's folder " + DisplayPath(scene_.folder)
                                           : std::string()));
    }
    g_journal.clear();
  }

  const Scene& scene_;
  const RunOptions& options_;
  RunResult& result_;
  SceneHost host_;
  std::vector<int> ids_;
  std::map<std::string, std::int32_t> variables_;
  std::vector<SheetFrame> sheetFrames_;
  int generation_ = 0;
  int restCode_ = -1;
  int loadCode_ = -1;
};

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  return std::wstring(buffer, n);
}

}  // namespace

RunResult RunScene(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
                   const RunOptions& options, const Progress& progress) {
  RunResult result;
  std::string error;
  if (!PrepareOutputFolder(options.outFolder, &error)) {
    result.exitCode = exit_code::kOutputNotWritable;
    result.error = error;
    return result;
  }
  std::wstring started = CurrentDirectory();
  // Relative effect paths resolve against the current directory, as the extension opens them.
  if (!SetCurrentDirectoryW(Widen(scene.folder).c_str())) {
    result.exitCode = exit_code::kSceneUnreadable;
    result.error = "cannot enter the scene's folder " + scene.folder;
    return result;
  }
  // A misuse the host sees (a fetch past the parameters given, ...) does not stop the scene.
  simhost::SetFailureHandler([&result](const std::string& message) { result.warnings.push_back("host: " + message); });
  std::vector<SheetFrame> sheet;
  {
    Run run(scene, module, catalog, options, result);
    bool played = run.Play(progress);
    sheet = std::move(run.sheetFrames());
    if (!played) {
      simhost::SetFailureHandler(nullptr);
      SetCurrentDirectoryW(started.c_str());
      return result;
    }
  }
  simhost::SetFailureHandler(nullptr);
  SetCurrentDirectoryW(started.c_str());

  std::vector<std::string> names;
  for (const SceneObject& object : scene.objects) names.push_back(object.name);
  result.summaryPath = options.outFolder + "\\summary.txt";
  result.sheetPath = options.outFolder + "\\contact-sheet.png";
  if (!WriteSummary(result.summaryPath, names, result.stats, &error)) {
    result.exitCode = exit_code::kOutputNotWritable;
    result.error = error + kOutputHint;
  } else if (!WritePng(result.sheetPath, ContactSheet(sheet, options.sheetColumns, options.sheetThumbWidth), &error)) {
    result.exitCode = exit_code::kOutputNotWritable;
    result.error = error + kOutputHint;
  }
  return result;
}

}  // namespace player
