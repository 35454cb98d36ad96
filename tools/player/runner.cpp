/*
 * Plays a scene on the simulated host frame by frame and turns the run into pictures, figures and
 * reports. RunScene prepares the output folder, enters the scene's folder, steps one ScenePlay to
 * its end, then writes the closing files from what it gathered. Meanwhile the effect runtime
 * reports through two exported functions into global lists, which the play drains into its
 * diagnosis after host calls. Those lists and the host's failure handler belong to the whole
 * process, so plays must follow one another, not overlap. Failures travel as a false result, with
 * the exit code and text kept in the play.
 */
#include "runner.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "catalog.h"
#include "diagnosis.h"
#include "exit_codes.h"
#include "files.h"
#include "preview.h"
#include "report.h"
#include "scene_host.h"
#include "text_util.h"

namespace {
// What the effect runtime inside the extension says it did, one line per call
// (it looks this export up in the main executable; a real host has none).
// The player hands them to its diagnosis after every call.
std::vector<std::string> g_journal;
}  // namespace

// Records waiting for the next Drain, in order of arrival.
std::vector<player::JournalEntry> g_records;

// C linkage keeps the name free of C++ mangling, which a lookup by name needs. The line must be a
// zero-terminated text; once the list is full, further lines are dropped.
extern "C" __declspec(dllexport) void LumenfallEffectJournal(const char* line) {
  if (g_journal.size() < 65536) g_journal.emplace_back(line);  // bounded, though drained after every call
}

// The same journal as typed records, which the diagnosis reacts to.
extern "C" __declspec(dllexport) void LumenfallEffectRecord(const Effekseer::JournalRecord* record) {
  // A null record is ignored, and so is one that comes when 65536 are already waiting.
  if (record && g_records.size() < 65536) g_records.push_back(player::EntryOf(*record));
}

namespace player {

using tools::Widen;

namespace {

// After a failed write of the output, which leaves nothing partial behind.
const char kOutputHint[] = "; the files written before it are whole: make room there or name another folder with --out";

}  // namespace

// The state of one play. Two cursors move through it: next_ is the frame to play, nextEvent_ the
// first event not yet run. An event names its object by index, and ids_ turns that index into the
// host's id.
class ScenePlay::Impl {
 public:
  // The scene and the warnings are held by reference and must outlive the play; warnings are
  // appended to the caller's list as they arise. When the catalog has no getRestInstancesCount,
  // restCode_ stays -1 and Step reports the counts as unknown.
  Impl(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
       std::vector<std::string>& warnings)
      : scene_(scene), warnings_(warnings), host_(module), diagnosis_(scene, catalog, warnings) {
    for (const CatalogEntry& entry : catalog.expressions)
      if (entry.name == "getRestInstancesCount") restCode_ = entry.code;
    // A misuse the host sees (a fetch past the parameters given, ...) does not stop the scene.
    simhost::SetFailureHandler([this](const std::string& message) { warnings_.push_back("host: " + message); });
  }
  // The handler captured this object. It is taken away before the members are destroyed, or a
  // later misuse would call into a dead play.
  ~Impl() { simhost::SetFailureHandler(nullptr); }

  bool Start() {
    std::string error;
    // The lists outlive a play, so leftovers of an earlier one are dropped before the diagnosis
    // could take them for this one's.
    g_journal.clear();
    g_records.clear();
    diagnosis_.OtherCall();
    bool started = host_.Start(scene_.width, scene_.height, scene_.background, Layers(), &error);
    // Drained before the result is tested, so that the diagnosis also hears what the runtime said
    // about a start that failed.
    Drain();
    if (!started) return Fail(exit_code::kHostFailed, error);
    CreateObjects();
    started_ = true;
    return true;
  }

  // Without a started host, also after Finish, this is a plain Start. Otherwise the host goes to a
  // next frame with the scene's own layers, and both cursors, the generation and the variables go
  // back to their beginnings. If the host fails, those keep their values.
  bool Restart() {
    if (!started_) return Start();
    std::string error;
    diagnosis_.OtherCall();
    bool next = host_.NextFrame(Layers(), &error);
    Drain();
    diagnosis_.EngineGone();
    if (!next) return Fail(exit_code::kHostFailed, error);
    next_ = 0;
    nextEvent_ = 0;
    generation_ = 0;
    variables_.clear();
    CreateObjects();
    return true;
  }

  // The order is the host's: updates, events, displays, then the counts. next_ moves on at once,
  // so a failed step has used up its frame; the caller's stats are written only on success.
  bool Step(FrameStats* out, bool show) {
    int frame = next_++;
    FrameStats stats;
    stats.frame = frame;
    diagnosis_.OtherCall();
    // A destroyed object keeps its place in ids_, so indexes stay valid; the Alive test skips it
    // here and at the displays.
    for (int id : ids_)
      if (host_.Alive(id)) stats.updateMs += host_.HandleObject(id);
    Drain();
    // One cursor is enough because the events are sorted by frame. With events at frames 0, 0 and
    // 3, frame 0 runs two and the cursor then waits at the third.
    while (nextEvent_ < scene_.events.size() && scene_.events[nextEvent_].frame == frame)
      if (!RunEvent(scene_.events[nextEvent_++])) return false;
    if (show) {
      host_.ClearWindow();
      // Taken and thrown away, so that the figure taken after the displays holds only the calls
      // made in between.
      host_.TakeEffectDrawCalls();
      const std::int64_t displays = SceneHost::Now();
      for (int id : ids_)
        if (host_.Alive(id)) stats.displayMs += host_.DisplayObject(id);
      // The displays' CPU time above, and here the time until the device has drawn
      // what they asked for: the device works on after the calls return.
      stats.finishedMs = host_.DeviceFinishedMs(displays);
      Drain();
      stats.drawCalls = host_.TakeEffectDrawCalls();
      host_.PresentWindow();
    }
    stats.generation = generation_;
    for (std::size_t o = 0; o < ids_.size(); ++o) {
      bool alive = host_.Alive(ids_[o]);
      // The extension itself is asked how many instances are left. With maxSprites 1000 and a rest
      // of 940, 60 are live. A dead object or a missing expression gives -1 for both counts; a
      // rest of 0 without a manager would otherwise read as 1000 live.
      int rest = alive && restCode_ >= 0 ? host_.RunExpression(ids_[o], restCode_) : -1;
      stats.restInstances.push_back(rest);
      // Without a manager the expression answers 0 and nothing is alive.
      const int live = rest < 0                                     ? -1
                       : diagnosis_.HasManager(static_cast<int>(o)) ? scene_.objects[o].maxSprites - rest
                                                                    : 0;
      stats.liveInstances.push_back(live);
    }
    *out = std::move(stats);
    return true;
  }

  simhost::Capture Picture() const { return host_.CaptureWindow(); }
  std::string VertexProcessing() const { return started_ ? host_.VertexProcessing() : std::string(); }

  // The flag is cleared first, so a second call does nothing. The last Drain matters: what the
  // teardown reveals can still become a warning.
  void Finish() {
    if (!started_) return;
    started_ = false;
    diagnosis_.OtherCall();
    DestroyObjects();
    Drain();
  }

  int next() const { return next_; }
  const Scene& scene() const { return scene_; }
  int exitCode() const { return exitCode_; }
  const std::string& error() const { return error_; }

  // Keeps the reason and returns false, so that a caller can fail and leave in one statement.
  bool Fail(int code, const std::string& error) {
    exitCode_ = code;
    error_ = error;
    return false;
  }

 private:
  // Built from the scene at each use, so a coefficient changed by an event does not carry over
  // into the next generation or a restart.
  std::vector<std::pair<float, float>> Layers() const {
    std::vector<std::pair<float, float>> layers;
    for (const Layer& layer : scene_.layers) layers.emplace_back(layer.coefficientX, layer.coefficientY);
    return layers;
  }

  // The ids are pushed in the scene's order, which the event indexes depend on. Draining after
  // each creation hands over that object's records before the next object is announced; the
  // closing OtherCall ends the last announcement.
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
    // The text lines serve only as a sign that the runtime spoke; what it said is taken from the
    // typed records.
    if (!g_journal.empty()) diagnosis_.Saw();
    for (const JournalEntry& record : g_records) diagnosis_.Take(record);
    g_journal.clear();
    g_records.clear();
  }
  void DestroyObjects() {
    for (int id : ids_) host_.DestroyObject(id);
  }

  // An action announces itself to the diagnosis with its event, the other kinds as an unspecific
  // call. The result is false only when the host cannot begin the next generation.
  bool RunEvent(const Event& event) {
    if (event.kind == Event::Kind::Action) {
      RunAction(event);
      return true;
    }
    diagnosis_.OtherCall();
    switch (event.kind) {
      case Event::Kind::Action: break;
      case Event::Kind::Expression: {
        // The value is stored even when it signals a failure; judging it is left to the diagnosis,
        // which gets the call's records first and the value after them.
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
        // With two objects, destroying one leaves the engine in place; it counts as gone only when
        // no object is alive.
        if (std::none_of(ids_.begin(), ids_.end(), [this](int id) { return host_.Alive(id); })) diagnosis_.EngineGone();
        break;
      }
      case Event::Kind::DeviceLoss:
        // Announced before the device is lost, so that the records made by the loss reach the
        // diagnosis after it knows the cause.
        diagnosis_.DeviceLost(event);
        host_.LoseDevice();
        break;
      case Event::Kind::NextGeneration: {
        // The next frame starts unscrolled, with the scene's layers; the frame's size stays.
        ++generation_;
        std::string error;
        bool next = host_.NextFrame(Layers(), &error);
        Drain();
        // The old generation's records are drained before its engine is declared gone, and the new
        // generation is announced before its objects are created. Another order would credit
        // records to the wrong generation.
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

  // Translates the event's parameters into the host's, in the order written. The action is
  // announced before the call and its outcome judged after the Drain, when the records it caused
  // have been handed over.
  void RunAction(const Event& event) {
    std::vector<simhost::Param> words;
    for (const Param& param : event.params) {
      switch (param.kind) {
        case Param::Kind::Integer:
          // A scene may write any signed or unsigned 32-bit value. The cast through unsigned keeps
          // the bits, so 4294967295 arrives as -1.
          words.push_back(simhost::Param::Int(static_cast<std::int32_t>(static_cast<std::uint32_t>(param.integer))));
          break;
        case Param::Kind::Float: words.push_back(simhost::Param::Float(param.real)); break;
        // CheckTimeline has made sure that an earlier event stored the variable. Values last
        // across generations; Restart clears them.
        case Param::Kind::Variable: words.push_back(simhost::Param::Int(variables_[param.text])); break;
        case Param::Kind::Text: words.push_back(simhost::Param::Text(Widen(param.text))); break;
      }
    }
    diagnosis_.ActionRunning(event);
    int fetched = host_.RunAction(ids_[event.object], event.code, words);
    Drain();
    if (fetched < static_cast<int>(words.size()))  // a fetch too many the host reports itself
      warnings_.push_back(EventWhere(scene_, event.where) + ": " + event.name + " fetched " + std::to_string(fetched) +
                          " parameters, its info entry declares " + std::to_string(words.size()));
    diagnosis_.ActionDone(event, words.empty() ? -1 : words[0].integer);
  }

  const Scene& scene_;
  std::vector<std::string>& warnings_;
  SceneHost host_;
  // The host's ids, in the order of the scene's objects.
  std::vector<int> ids_;
  std::map<std::string, std::int32_t> variables_;
  Diagnosis diagnosis_;
  std::size_t nextEvent_ = 0;
  int next_ = 0;
  int generation_ = 0;
  int restCode_ = -1;
  int exitCode_ = 0;
  std::string error_;
  bool started_ = false;
};

ScenePlay::ScenePlay(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
                     std::vector<std::string>& warnings)
    : impl_(new Impl(scene, module, catalog, warnings)) {}
ScenePlay::~ScenePlay() = default;
bool ScenePlay::Start() { return impl_->Start(); }
bool ScenePlay::Step(FrameStats* stats, bool show) { return impl_->Step(stats, show); }
bool ScenePlay::Restart() { return impl_->Restart(); }
simhost::Capture ScenePlay::Picture() const { return impl_->Picture(); }
std::string ScenePlay::VertexProcessing() const { return impl_->VertexProcessing(); }
void ScenePlay::Finish() { impl_->Finish(); }
int ScenePlay::next() const { return impl_->next(); }
// Frames count from 0, so a scene of 60 frames is done once next() is 60.
bool ScenePlay::done() const { return impl_->next() >= impl_->scene().frames; }
int ScenePlay::exitCode() const { return impl_->exitCode(); }
const std::string& ScenePlay::error() const { return impl_->error(); }

// Returns a list for each frame of the scene, empty where nothing happens, so a frame number can
// be used as the index. Within a frame the scene's order is kept; an event outside the scene's
// frames is left out.
std::vector<std::vector<std::string>> FrameEvents(const Scene& scene) {
  std::vector<std::vector<std::string>> frames(static_cast<std::size_t>(scene.frames));
  auto object = [&scene](int index) {
    // An index that names no object gives "?" instead of reading past the list.
    return index >= 0 && index < static_cast<int>(scene.objects.size()) ? scene.objects[index].name : std::string("?");
  };
  auto number = [](float value) {
    char text[32];
    // "%g" drops needless zeros: 0.5 stays "0.5", where std::to_string would write "0.500000".
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text);
  };
  for (const Event& event : scene.events) {
    std::string text;
    switch (event.kind) {
      case Event::Kind::Action: text = event.name + " on " + object(event.object); break;
      case Event::Kind::Expression:
        text = event.name + " of " + object(event.object) + " into " + event.variable;
        break;
      case Event::Kind::Scroll:
        text = "scroll to (" + std::to_string(event.x) + ", " + std::to_string(event.y) + ")";
        break;
      case Event::Kind::LayerCoefficient:
        text = "layer " + std::to_string(event.layer) + " coefficient (" + number(event.coefficientX) + ", " +
               number(event.coefficientY) + ")";
        break;
      case Event::Kind::FrameSize:
        text = "frame size " + std::to_string(event.x) + " x " + std::to_string(event.y);
        break;
      case Event::Kind::Destroy: text = "destroy " + object(event.object); break;
      case Event::Kind::NextGeneration: text = "next generation"; break;
      case Event::Kind::DeviceLoss: text = "device lost"; break;
    }
    if (event.frame >= 0 && event.frame < scene.frames) frames[static_cast<std::size_t>(event.frame)].push_back(text);
  }
  return frames;
}

// A '#' is written at the first digit of a run and the run's other digits are skipped: "event 12:
// 3 of 40" becomes "event #: # of #". Digits within names are folded too, so warnings about spark1
// and spark2 are of one kind.
std::string WarningKind(const std::string& text) {
  std::string kind;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit)
      kind += text[i];
    else if (i == 0 || !(text[i - 1] >= '0' && text[i - 1] <= '9'))
      kind += '#';
  }
  return kind;
}

// Sorting and removing duplicates come first, because the search for runs compares neighbours. At
// least one frame is expected.
std::string InFrames(std::vector<int> frames) {
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  std::string text;
  int pieces = 0;
  for (std::size_t i = 0; i < frames.size();) {
    std::size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    // Tested before a ninth piece is added, so eight pieces alone get no "...". A run counts as
    // one piece, whatever its length.
    if (pieces == 8) return "in frames " + text + ", ...";
    // Frames 4 and 5 become "4, 5", frames 4, 5 and 6 become "4 to 6".
    text += (pieces++ ? ", " : "") + std::to_string(frames[i]) +
            (j == i ? std::string() : (j == i + 1 ? ", " : " to ") + std::to_string(frames[j]));
    i = j + 1;
  }
  // A lone frame is written without comma or space; finding either character means that there are
  // several.
  return (text.find_first_of(", ") == std::string::npos ? "in frame " : "in frames ") + text;
}

// Two passes: the first gathers the positions of each kind, so that the second knows at the third
// warning whether more will follow.
std::vector<std::string> GroupWarnings(const std::vector<std::string>& warnings, const std::vector<int>& frames) {
  std::map<std::string, std::vector<std::size_t>> kinds;
  std::vector<std::string> kindOf;
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    kindOf.push_back(WarningKind(warnings[i]));
    kinds[kindOf.back()].push_back(i);
  }
  std::vector<std::string> grouped;
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    const std::vector<std::size_t>& alike = kinds[kindOf[i]];
    std::size_t n = seen[kindOf[i]]++;
    if (n >= kAlikeShown) continue;
    grouped.push_back(warnings[i]);
    // Of five alike, three are shown and the line then says "and 2 more"; exactly three get no
    // such line.
    if (n + 1 == kAlikeShown && alike.size() > kAlikeShown) {
      // A warning without a known frame still counts in the number but is missing from the frames
      // named.
      std::vector<int> rest;
      for (std::size_t k = kAlikeShown; k < alike.size(); ++k)
        if (alike[k] < frames.size()) rest.push_back(frames[alike[k]]);
      std::size_t more = alike.size() - kAlikeShown;
      std::string line = "and " + std::to_string(more) + " more like the one above";
      if (!rest.empty()) line += ", " + InFrames(rest);
      grouped.push_back(line);
    }
  }
  return grouped;
}

// Returns early on a failure, with the warnings and figures gathered up to then still in the
// result. A missing plot script or preview is only a warning; a failed write of an output file
// ends the run.
RunResult RunScene(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
                   const RunOptions& options, const Progress& progress) {
  RunResult result;
  std::string error;
  if (!PrepareOutputFolder(options.outFolder, options.force, &error)) {
    result.exitCode = exit_code::kOutputNotWritable;
    result.error = error;
    return result;
  }
  std::vector<int> warningFrames;  // the frame each warning came in
  bool grouped = false;
  // Runs once, whoever comes first: the normal end or a failure after it. A second pass would take
  // its own "and 2 more" lines for warnings, and the frames would no longer match by position.
  auto group = [&] {
    if (grouped) return;
    grouped = true;
    result.warnings = GroupWarnings(result.warnings, warningFrames);
  };
  auto failed = [&result, &group](int code, const std::string& why) {
    group();
    result.exitCode = code;
    result.error = why;
    return result;
  };
  // Relative effect paths resolve against the current directory, as the extension opens them.
  InFolder inScene(scene.folder);
  if (!inScene.entered()) return failed(exit_code::kSceneUnreadable, "cannot enter the scene's folder " + scene.folder);
  std::vector<SheetFrame> sheet;
  std::vector<int> sheetChosen = SheetFrames(scene.frames, options.sheetCount);
  std::set<int> sheetSet(sheetChosen.begin(), sheetChosen.end());
  PreviewRecorder preview(options.outFolder, scene.frameRate, scene.width, scene.height, options.previewEncoder);
  {
    // The block ends the play, and with it the host, before the scene's folder is left and the
    // reports are written.
    ScenePlay play(scene, module, catalog, result.warnings);
    bool ok = play.Start();
    // Asked for now, because the play answers "" again after Finish.
    result.vertexProcessing = play.VertexProcessing();
    while (ok && !play.done()) {
      FrameStats stats;
      const int next = play.next();
      ok = play.Step(&stats);
      // Keeps one frame for each warning without its source having to tell: the slots added since
      // the last step get this step's frame. Two warnings from Start and one from the first step
      // all get frame 0.
      warningFrames.resize(result.warnings.size(), next);
      if (!ok) break;
      int frame = stats.frame;
      // With every at 5, frames 0, 5 and 10 are written. Testing for 0 first keeps the remainder
      // from dividing by zero.
      bool written = options.every > 0 && frame % options.every == 0;
      bool previewed = !options.previewEncoder.empty() && preview.Wants(frame);
      // The window is read back only for a frame that some output wants, and once for all of them.
      if (written || sheetSet.count(frame) || previewed) {
        simhost::Capture picture = play.Picture();
        if (picture.empty()) return failed(exit_code::kHostFailed, "the window could not be read back");
        std::string path = FramePath(options.outFolder, frame);
        if (written && !WritePng(path, picture, &error))
          return failed(exit_code::kOutputNotWritable, error + kOutputHint);
        result.framesWritten += written ? 1 : 0;
        if (previewed) preview.Add(picture, written ? path : std::string());
        // The sheet comes last because it takes the picture over; the PNG and the preview have
        // used it by then.
        if (sheetSet.count(frame)) sheet.push_back({frame, std::move(picture)});
      }
      result.stats.push_back(std::move(stats));
      if (progress) progress(frame + 1, scene.frames);
    }
    if (!ok) return failed(play.exitCode(), play.error());
    play.Finish();
    // Warnings from Finish belong to no step and are put on the last frame.
    warningFrames.resize(result.warnings.size(), std::max(0, scene.frames - 1));
  }
  inScene.Leave();
  // Warnings added after this point, about the preview or the page, stay as they are written.
  group();

  std::vector<std::string> names;
  for (const SceneObject& object : scene.objects) names.push_back(object.name);
  result.summaryPath = options.outFolder + "\\summary.txt";
  result.sheetPath = options.outFolder + "\\contact-sheet.png";
  result.csvPath = options.outFolder + "\\frames.csv";
  result.reportPath = options.outFolder + "\\report.html";
  if (!WriteSummary(result.summaryPath, names, result.stats, result.vertexProcessing, &error) ||
      !WritePng(result.sheetPath, ContactSheet(sheet, options.sheetColumns, options.sheetThumbWidth), &error))
    return failed(exit_code::kOutputNotWritable, error + kOutputHint);

  std::string why = "the run was not asked for one";
  if (!options.previewEncoder.empty()) {
    result.previewPath = preview.Finish(&why, &error);
    // Two kinds of failure: a text in error ends the run, while an empty path alone becomes a
    // warning that gives the reason.
    if (!error.empty()) return failed(exit_code::kOutputNotWritable, error + kOutputHint);
    if (result.previewPath.empty()) result.warnings.push_back(preview.Name() + " not written: " + why);
  }

  Report report;
  report.scene = &scene;
  report.stats = &result.stats;
  report.events = FrameEvents(scene);
  report.warnings = options.sceneWarnings;
  report.warnings.insert(report.warnings.end(), result.warnings.begin(), result.warnings.end());
  report.every = options.every;
  // The page lies in the same folder as the preview, so the bare file name is enough.
  report.preview = result.previewPath.empty() ? std::string() : preview.Name();
  report.previewMissing = why;
  report.chartScript = options.chartScript;
  report.vertexProcessing = result.vertexProcessing;
  std::string pageWarning;
  if (!WriteFramesCsv(result.csvPath, report, &error) ||
      !WriteReportPage(options.outFolder, report, &error, &pageWarning))
    return failed(exit_code::kOutputNotWritable, error + kOutputHint);
  // Known only once the page is written, so it reaches the result but not the page's own list.
  if (!pageWarning.empty()) result.warnings.push_back(pageWarning);
  return result;
}

}  // namespace player
