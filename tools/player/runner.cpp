#include "runner.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "catalog.h"
#include "diagnosis.h"
#include "exit_codes.h"
#include "scene_host.h"
#include "text_util.h"

namespace {
// What the effect runtime inside the extension says it did, one line per call
// (it looks this export up in the main executable; a real host has none).
// The player hands them to its diagnosis after every call.
std::vector<std::string> g_journal;
}  // namespace

extern "C" __declspec(dllexport) void LumenfallEffectJournal(const char* line) {
  if (g_journal.size() < 65536) g_journal.emplace_back(line);  // bounded, though drained after every call
}

namespace player {
namespace {

// After a failed write of the output, which leaves nothing partial behind.
const char kOutputHint[] = "; the files written before it are whole: make room there or name another folder with --out";

class Run {
 public:
  Run(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog, const RunOptions& options,
      RunResult& result)
      : scene_(scene), options_(options), result_(result), host_(module), diagnosis_(scene, catalog, result.warnings) {
    for (const CatalogEntry& entry : catalog.expressions)
      if (entry.name == "getRestInstancesCount") restCode_ = entry.code;
  }

  bool Play(const Progress& progress) {
    std::string error;
    g_journal.clear();
    diagnosis_.OtherCall();
    bool started = host_.Start(scene_.width, scene_.height, scene_.background, Layers(), &error);
    Drain();
    if (!started) return Fail(exit_code::kHostFailed, error);
    CreateObjects();

    std::vector<int> sheet = SheetFrames(scene_.frames, options_.sheetCount);
    std::set<int> sheetSet(sheet.begin(), sheet.end());
    std::size_t nextEvent = 0;
    for (int frame = 0; frame < scene_.frames; ++frame) {
      FrameStats stats;
      stats.frame = frame;
      diagnosis_.OtherCall();
      for (int id : ids_)
        if (host_.Alive(id)) stats.updateMs += host_.HandleObject(id);
      Drain();
      while (nextEvent < scene_.events.size() && scene_.events[nextEvent].frame == frame)
        if (!RunEvent(scene_.events[nextEvent++])) return false;
      host_.ClearWindow();
      host_.TakeEffectDrawCalls();
      for (int id : ids_)
        if (host_.Alive(id)) stats.displayMs += host_.DisplayObject(id);
      Drain();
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
    diagnosis_.OtherCall();
    DestroyObjects();
    Drain();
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
    for (std::size_t o = 0; o < scene_.objects.size(); ++o) {
      const SceneObject& object = scene_.objects[o];
      diagnosis_.ObjectCreating(static_cast<int>(o));
      ids_.push_back(host_.CreateObject(object.layer, object.maxSprites, object.InkEffectWord(), object.inkParameter));
      Drain();
    }
    diagnosis_.OtherCall();
  }
  // The effect runtime's lines of the calls just made, to the diagnosis.
  void Drain() {
    for (const std::string& line : g_journal) diagnosis_.Take(line);
    g_journal.clear();
  }
  void DestroyObjects() {
    for (int id : ids_) host_.DestroyObject(id);
  }

  bool RunEvent(const Event& event) {
    if (event.kind == Event::Kind::Action) {
      RunAction(event);
      return true;
    }
    diagnosis_.OtherCall();
    switch (event.kind) {
      case Event::Kind::Action: break;
      case Event::Kind::Expression: {
        std::int32_t value = host_.RunExpression(ids_[event.object], event.code);
        variables_[event.variable] = value;
        Drain();
        diagnosis_.ExpressionDone(event, value);
        break;
      }
      case Event::Kind::Scroll: host_.SetScroll(event.x, event.y); break;
      case Event::Kind::LayerCoefficient:
        host_.SetLayerCoefficient(event.layer, event.coefficientX, event.coefficientY);
        break;
      case Event::Kind::FrameSize: host_.SetFrameSize(event.x, event.y); break;
      case Event::Kind::Destroy: {
        host_.DestroyObject(ids_[event.object]);
        Drain();
        if (std::none_of(ids_.begin(), ids_.end(), [this](int id) { return host_.Alive(id); })) diagnosis_.EngineGone();
        break;
      }
      case Event::Kind::DeviceLoss: host_.LoseDevice(); break;
      case Event::Kind::NextGeneration: {
        // The next frame starts unscrolled, with the scene's layers; the frame's size stays.
        ++generation_;
        std::string error;
        bool next = host_.NextFrame(Layers(), &error);
        Drain();
        diagnosis_.EngineGone();
        if (!next) return Fail(exit_code::kHostFailed, error);
        diagnosis_.GenerationStarted(event, generation_);
        CreateObjects();
        break;
      }
    }
    Drain();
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
    diagnosis_.ActionRunning(event);
    int fetched = host_.RunAction(ids_[event.object], event.code, words);
    Drain();
    if (fetched < static_cast<int>(words.size()))  // a fetch too many the host reports itself
      result_.warnings.push_back(EventWhere(scene_, event.where) + ": " + event.name + " fetched " +
                                 std::to_string(fetched) + " parameters, its info entry declares " +
                                 std::to_string(words.size()));
    diagnosis_.ActionDone(event, words.empty() ? -1 : words[0].integer);
  }

  const Scene& scene_;
  const RunOptions& options_;
  RunResult& result_;
  SceneHost host_;
  std::vector<int> ids_;
  std::map<std::string, std::int32_t> variables_;
  std::vector<SheetFrame> sheetFrames_;
  Diagnosis diagnosis_;
  int generation_ = 0;
  int restCode_ = -1;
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
