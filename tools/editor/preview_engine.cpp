#include "preview_engine.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "catalog.h"
#include "event_hub.h"
#include "figures.h"
#include "output.h"
#include "safe_write.h"
#include "runner.h"
#include "source_format.h"
#include "scene.h"
#include "text_util.h"

namespace editor {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A number's default in the source format (what the runtime does without it).
double Default(const char* object, const char* field) {
  return json::parse(effect_compiler::format::Get(object)[field].defaultJson).get<double>();
}

// Frames from a node's first birth until the last of its instances (and theirs) is gone.
double Span(const json& node, bool* endless, int depth) {
  if (!node.is_object() || depth > 64) return 0;
  static const double kCount = Default("spawn", "count"), kInterval = Default("spawn", "interval"),
                      kDelay = Default("spawn", "delay"), kLife = Default("node", "life");
  double count = kCount, interval = kInterval, delay = kDelay, life = kLife;
  if (auto spawn = node.find("spawn"); spawn != node.end() && spawn->is_object()) {
    if (auto c = spawn->find("count"); c != spawn->end()) {
      if (c->is_string()) *endless = true;
      if (c->is_number()) count = c->get<double>();
      if (count < 0) *endless = true;
    }
    if (auto i = spawn->find("interval"); i != spawn->end() && i->is_number()) interval = i->get<double>();
    if (auto d = spawn->find("delay"); d != spawn->end() && d->is_number()) delay = d->get<double>();
  }
  if (auto l = node.find("life"); l != node.end()) {
    if (l->is_number()) life = l->get<double>();
    if (l->is_array() && l->size() == 2 && (*l)[1].is_number()) life = (*l)[1].get<double>();
  }
  double inner = life;
  if (auto children = node.find("children"); children != node.end() && children->is_array())
    for (const json& child : *children) inner = std::max(inner, Span(child, endless, depth + 1));
  return delay + std::max(0.0, count - 1) * interval + inner;
}

}  // namespace

int EffectLife(const std::string& sourceText) {
  json document = json::parse(sourceText, nullptr, false, true);
  if (!document.is_object() || !document.contains("nodes") || !document["nodes"].is_array()) return kEndlessLife;
  bool endless = false;
  double span = 0;
  for (const json& node : document["nodes"]) span = std::max(span, Span(node, &endless, 0));
  if (endless || !std::isfinite(span)) return kEndlessLife;
  return static_cast<int>(std::clamp(std::ceil(span) + 1, double(kMinLife), double(kMaxLife)));
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// One page's preview. The fields up to `play` are shared with the callers, under
// the engine's mutex; the rest are the preview thread's own.
struct PreviewEngine::View {
  View(const std::string& p, const std::string& f, EventHub& h, std::function<void(const std::string&)> say)
      : page(p), folder(f), hub(h), complain(std::move(say)) {}
  ~View() { RemoveMirror(); }

  const std::string page;
  const std::string folder;
  EventHub& hub;
  std::function<void(const std::string&)> complain;

  bool haveNew = false;
  int newId = 0, newLife = 0;
  std::vector<std::uint8_t> newBytes;
  std::vector<File> newFiles;
  bool playing = true;
  double speed = 1.0;
  int seekTo = -1;  // a seek, restart (0) or step asked for
  int steps = 0;
  bool refresh = false;  // the state changed (play, pause, speed): the frame again, saying so
  bool closing = false;
  bool moved = false;  // the path or the play point asked for changed
  Path askedPath = Path::Still;
  double askedSpeed = 4;
  int askedX = player::kPreviewWidth / 2, askedY = player::kPreviewHeight / 2;

  Path path = Path::Still;
  double moveSpeed = 4;
  int placeX = player::kPreviewWidth / 2, placeY = player::kPreviewHeight / 2;
  player::Event setLocation;  // a resolved SetLocation of the preview's effect, for a drag's steps
  std::string mirror;         // the editor's own folder the preview plays from; "" until made
  player::Scene scene;        // the play refers to it
  std::unique_ptr<player::ScenePlay> play;
  std::vector<std::string> warnings;
  std::size_t warningsSaid = 0;
  std::set<std::string> warned;
  int id = 0, life = 0;
  std::vector<std::uint8_t> bytes;
  std::map<std::string, std::string> mirrored;  // the copies in the mirror, by relative path
  player::FrameStats last;
  Clock::time_point due = Clock::now();
  double credit = 0;

  static constexpr const char* kEffectName = "preview.efk";

  bool Pending() const { return haveNew || seekTo >= 0 || steps > 0 || refresh || closing || moved; }

  // The scene the preview plays, as a scene file would write it: the effect loaded and
  // played at the play point, and its path a move event (the scene reader's own
  // expansion into one SetLocation a frame). Still, the move is one SetLocation at the
  // point, kept as the one a drag's steps copy.
  bool PreviewScene(const player::Catalog& catalog, player::Scene* out) {
    const json point = {placeX, placeY};
    json move = {{"frame", 0}, {"object", "effect"}, {"move", "$preview"}, {"speed", moveSpeed}};
    if (path == Path::Line)
      move["line"] = {{placeX - kLineReach, placeY}, {placeX + kLineReach, placeY}};
    else if (path == Path::Circle)
      move["circle"] = {{"center", point}, {"radius", kCircleRadius}};
    else
      move.update({{"line", {point, point}}, {"speed", 1}, {"frames", 1}});
    json text = {{"frame", {{"width", player::kPreviewWidth}, {"height", player::kPreviewHeight}}},
                 {"frames", life},
                 {"objects", {{{"name", "effect"}}}},
                 {"events",
                  {{{"frame", 0}, {"object", "effect"}, {"action", "LoadEffectPool"}, {"params", {0, kEffectName}}},
                   {{"frame", 0}, {"object", "effect"}, {"action", "PlayEffect"}, {"params", {0, placeX, placeY}}},
                   {{"frame", 0}, {"object", "effect"}, {"expression", "getLastPlayHandle"}, {"store", "$preview"}},
                   move}}};
    player::ReadResult read = player::ReadSceneText(text.dump(), "preview");
    std::vector<player::SceneError> refusals;
    if (read.status == player::ReadStatus::Ok) refusals = player::ResolveScene(read.scene, catalog);
    if (read.status != player::ReadStatus::Ok || !refusals.empty()) {
      Warn("the preview cannot be played: " +
           (read.status != player::ReadStatus::Ok ? read.error.Text() : refusals.front().Text()));
      return false;
    }
    read.scene.file = mirror + "\\" + kEffectName;
    read.scene.folder = mirror;
    std::vector<player::Event>& timeline = read.scene.events;
    for (const player::Event& event : timeline)
      if (event.name == "SetLocation") setLocation = event;
    // Still, the effect is where it was played: the move is only the drag's model.
    if (path == Path::Still)
      timeline.erase(std::remove_if(timeline.begin(), timeline.end(),
                                    [](const player::Event& event) { return event.name == "SetLocation"; }),
                     timeline.end());
    *out = std::move(read.scene);
    return true;
  }

  // A drag of the play point while the effect stands still: carried there from the
  // next frame, as a game's SetLocation does (a paused preview plays it there anew).
  bool Carry(const simhost::ExtensionModule& module, const player::Catalog& catalog, bool playing) {
    if (!play || path != Path::Still || !playing) return Load(play ? last.frame : 0, module, catalog);
    player::Event step = setLocation;
    step.frame = play->next();
    step.params[1].integer = placeX;
    step.params[2].integer = placeY;
    scene.events.push_back(step);  // the latest frame of all: the events stay in frame order
    return true;
  }

  // The runtime's and the player's words name the files they were given: the
  // maker knows the effect's folder, not the mirror.
  std::string InMakersWords(std::string message) const {
    if (mirror.empty()) return message;
    for (const std::string& name : {mirror + "\\" + kEffectName, tools::DisplayPath(mirror + "\\" + kEffectName)})
      for (std::size_t at; !name.empty() && (at = message.find(name)) != std::string::npos;)
        message.replace(at, name.size(), "the effect");
    for (const std::string& name : {mirror, tools::DisplayPath(mirror)})
      for (std::size_t at; !name.empty() && (at = message.find(name)) != std::string::npos;)
        message.replace(at, name.size(), tools::DisplayPath(folder));
    return message;
  }

  void Warn(const std::string& raw) {
    std::string message = InMakersWords(raw);
    if (!warned.insert(message).second) return;
    hub.Publish("warning", json{{"message", message}}.dump(-1, ' ', false, json::error_handler_t::replace), page);
    complain("warning: " + message);
  }

  // The extension reads the scene's effect relative to the current folder, which
  // is this view's mirror while it plays.
  bool EnterMirror(std::string* why) {
    if (!mirror.empty()) {
      SetCurrentDirectoryW(tools::Widen(mirror).c_str());
      return true;
    }
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) {
      *why = "the system names no temporary folder";
      return false;
    }
    std::wstring base = std::wstring(temp, n);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring path =
          base + L"\\lumenfall-editor-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
      if (CreateDirectoryW(path.c_str(), nullptr) && SetCurrentDirectoryW(path.c_str())) {
        mirror = tools::Narrow(path);
        return true;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *why = "cannot make a folder in " + tools::DisplayPath(tools::Narrow(base)) + ": " +
           player::SystemMessage(GetLastError());
    return false;
  }

  void RemoveMirror() {
    if (play) play->Finish();
    play.reset();
    if (mirror.empty()) return;
    SetCurrentDirectoryW(tools::Widen(folder).c_str());  // a current folder is not removed
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(tools::Widen(mirror)), ignored);
    mirror.clear();
    mirrored.clear();
  }

  // The effect's textures and models into the mirror, each where the effect looks for it.
  bool Mirror(const std::vector<File>& files, std::string* why) {
    for (const File& file : files) {
      auto had = mirrored.find(file.path);
      if (had != mirrored.end() && had->second == file.bytes) continue;
      std::string relative = file.path;
      std::replace(relative.begin(), relative.end(), '/', '\\');
      std::string path = mirror + "\\" + relative;
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::path(tools::Widen(path)).parent_path(), error);
      if (!player::WriteWholeFile(path, file.bytes, why)) return false;
      mirrored[file.path] = file.bytes;
    }
    return true;
  }

  void SayWarnings() {
    for (; warningsSaid < warnings.size(); ++warningsSaid) Warn(warnings[warningsSaid]);
  }

  // Starts the effect anew and plays it up to `target` (frame numbers from 0),
  // drawing only that frame. The window and device stay from one effect to the next.
  bool Load(int target, const simhost::ExtensionModule& module, const player::Catalog& catalog) {
    warnings.clear();
    warningsSaid = 0;
    std::string error;
    if (!EnterMirror(&error)) {
      Warn("the preview cannot be played: " + error);
      return false;
    }
    if (!player::WriteWholeFile(mirror + "\\" + kEffectName, std::string(bytes.begin(), bytes.end()), &error)) {
      Warn("the preview cannot be played: " + error);
      return false;
    }
    player::Scene made;
    if (!PreviewScene(catalog, &made)) return false;
    bool ok;
    if (play) {
      // The same frame and object: the play refers to the scene, whose timeline is new.
      scene.frames = made.frames;
      scene.events = std::move(made.events);
      ok = play->Restart();
    } else {
      scene = std::move(made);
      play = std::make_unique<player::ScenePlay>(scene, module, catalog, warnings);
      ok = play->Start();
    }
    ok = ok && play->Step(&last, target == 0);  // the effect is loaded on frame 0
    while (ok && last.frame < target && !play->done()) ok = play->Step(&last, last.frame + 1 >= target);
    if (!ok) {
      Warn("the preview stopped: " + play->error());
      play.reset();
      return false;
    }
    SayWarnings();
    return true;
  }

  bool Advance(int frames, const simhost::ExtensionModule& module, const player::Catalog& catalog) {
    std::string error;
    if (!EnterMirror(&error)) return false;
    for (int i = 0; i < frames; ++i) {
      if (!play) return false;
      if (play->done()) {
        if (!Load(0, module, catalog)) return false;
        continue;
      }
      if (!play->Step(&last, i + 1 == frames)) {  // only the frame sent is drawn
        Warn("the preview stopped: " + play->error());
        play.reset();
        return false;
      }
    }
    SayWarnings();
    return true;
  }

  void Emit(bool isPlaying, double atSpeed) {
    if (!play) return;
    simhost::Capture picture = play->Picture();
    std::string png;
    // The least effort: a frame goes over the loopback address and lives a sixtieth of a second.
    if (!player::EncodePng(picture, &png, 1)) {
      Warn("the preview's frame could not be read back");
      return;
    }
    int instances = last.liveInstances.empty() ? 0 : std::max(0, last.liveInstances[0]);
    json frame = {{"id", id},
                  {"frame", last.frame},
                  {"life", life},
                  {"png", Base64(png)},
                  {"width", picture.width},
                  {"height", picture.height},
                  {"instances", instances},
                  {"figures", player::LiveFigures(last)},
                  {"playing", isPlaying},
                  {"speed", atSpeed}};
    hub.Publish("frame", frame.dump(), page);
  }
};

struct PreviewEngine::Impl {
  Impl(const simhost::ExtensionModule& m, const player::Catalog& c, const std::string& f, int rate, EventHub& h,
       std::function<void(const std::string&)> say)
      : module(m), catalog(c), folder(f), frameRate(rate), hub(h), complain(std::move(say)) {}

  const simhost::ExtensionModule& module;
  const player::Catalog& catalog;
  std::string folder;
  int frameRate;
  EventHub& hub;
  std::function<void(const std::string&)> complain;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, std::unique_ptr<View>> views;  // by page; made and changed under the mutex, ended by the thread

  // Under the mutex; null when there are as many views as there may be.
  View* ViewOf(const std::string& page) {
    if (!views.count(page) && views.size() >= kMaxViews) return nullptr;
    std::unique_ptr<View>& view = views[page];
    if (!view) view = std::make_unique<View>(page, folder, hub, complain);
    view->closing = false;
    return view.get();
  }
};

PreviewEngine::PreviewEngine(const simhost::ExtensionModule& module, const player::Catalog& catalog,
                             const std::string& folder, int frameRate, EventHub& hub,
                             std::function<void(const std::string&)> complain)
    : impl_(std::make_unique<Impl>(module, catalog, folder, frameRate, hub, std::move(complain))) {
  thread_ = std::thread([this] { Run(); });
}

PreviewEngine::~PreviewEngine() { Stop(); }

void PreviewEngine::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool PreviewEngine::Show(const std::string& page, int id, std::vector<std::uint8_t> bytes, int life,
                         std::vector<File> files) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    View* view = impl_->ViewOf(page);
    if (!view) return false;
    view->haveNew = true;
    view->newId = id;
    view->newBytes = std::move(bytes);
    view->newFiles = std::move(files);
    view->newLife = std::clamp(life, kMinLife, kMaxLife);
  }
  impl_->wake.notify_all();
  return true;
}

void PreviewEngine::Playback(const std::string& page, Action action, int frame, double speed) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    View* found = impl_->ViewOf(page);
    if (!found) return;
    View& view = *found;
    switch (action) {
      case Action::Play:
        view.playing = true;
        view.refresh = true;
        break;
      case Action::Pause:
        view.playing = false;
        view.refresh = true;
        break;
      case Action::Restart: view.seekTo = 0; break;
      case Action::Step:
        view.playing = false;
        ++view.steps;
        break;
      case Action::Seek: view.seekTo = std::max(0, frame); break;
      case Action::Speed: break;
    }
    if (speed > 0) {
      view.speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
      view.refresh = true;
    }
  }
  impl_->wake.notify_all();
}

void PreviewEngine::Move(const std::string& page, Path path, double speed) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    View* view = impl_->ViewOf(page);
    if (!view) return;
    view->askedPath = path;
    view->askedSpeed = std::clamp(speed, 0.05, kMaxMoveSpeed);
    view->moved = true;
  }
  impl_->wake.notify_all();
}

void PreviewEngine::Place(const std::string& page, int x, int y) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    View* view = impl_->ViewOf(page);
    if (!view) return;
    view->askedX = std::clamp(x, 0, player::kPreviewWidth);
    view->askedY = std::clamp(y, 0, player::kPreviewHeight);
    view->moved = true;
  }
  impl_->wake.notify_all();
}

void PreviewEngine::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->folder = folder;
}

void PreviewEngine::Close(const std::string& page) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto found = impl_->views.find(page);
    if (found == impl_->views.end()) return;
    found->second->closing = true;
  }
  impl_->wake.notify_all();
}

void PreviewEngine::Run() {
  Impl& m = *impl_;
  EventHub& hub = m.hub;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m.frameRate));
  for (;;) {
    // What each view was asked for since the last round, taken under the mutex.
    struct Asked {
      View* view;
      bool haveNew = false, isPlaying = false, changedState = false, moved = false, pathChanged = false;
      int seek = -1, steps = 0, newId = 0, newLife = 0;
      double speed = 1;
      std::vector<std::uint8_t> bytes;
      std::vector<File> files;
    };
    std::vector<Asked> round;
    {
      std::unique_lock<std::mutex> lock(m.mutex);
      auto ready = [&] {
        if (m.stopping) return true;
        for (const auto& [page, view] : m.views)
          if (view->Pending()) return true;
        return false;
      };
      Clock::time_point until = Clock::now() + std::chrono::milliseconds(250);
      for (const auto& [page, view] : m.views)
        if (view->playing && view->play) until = std::min(until, view->due);
      m.wake.wait_until(lock, until, ready);
      if (m.stopping) break;
      for (auto it = m.views.begin(); it != m.views.end();) {
        if (it->second->closing) {
          it = m.views.erase(it);  // its play and mirror end with it
          continue;
        }
        View& v = *it->second;
        Asked asked{&v};
        asked.haveNew = v.haveNew;
        if (v.haveNew) {
          asked.bytes = std::move(v.newBytes);
          asked.files = std::move(v.newFiles);
          asked.newId = v.newId;
          asked.newLife = v.newLife;
          v.haveNew = false;
        }
        asked.seek = v.seekTo;
        asked.steps = v.steps;
        v.seekTo = -1;
        v.steps = 0;
        asked.changedState = v.refresh;
        v.refresh = false;
        asked.isPlaying = v.playing;
        asked.speed = v.speed;
        asked.moved = v.moved;
        if (v.moved) {
          asked.pathChanged = v.path != v.askedPath || v.moveSpeed != v.askedSpeed;
          v.path = v.askedPath;
          v.moveSpeed = v.askedSpeed;
          v.placeX = v.askedX;
          v.placeY = v.askedY;
          v.moved = false;
        }
        round.push_back(std::move(asked));
        ++it;
      }
    }
    // Views are removed by this thread only: the pointers stay good for the round.
    for (Asked& a : round) {
      View& v = *a.view;
      int position = v.play ? v.last.frame : 0;
      if (a.haveNew) {
        // A new effect plays on from where the old one was, within its own life.
        v.warned.clear();
        std::string why;
        if (!v.EnterMirror(&why) || !v.Mirror(a.files, &why)) {
          v.Warn("the preview cannot be played: " + why);
        } else {
          v.bytes = std::move(a.bytes);
          v.id = a.newId;
          v.life = a.newLife;
          int target = a.seek >= 0 ? a.seek : position + a.steps;
          v.Load(std::min(target, v.life - 1), m.module, m.catalog);
        }
        a.changedState = true;
      } else if (a.moved && !v.bytes.empty()) {
        // A new path plays from its start; a new play point from where the effect is.
        if (a.pathChanged || v.path != Path::Still)
          v.Load(a.pathChanged ? 0 : std::min(position, v.life - 1), m.module, m.catalog);
        else
          v.Carry(m.module, m.catalog, a.isPlaying);
        a.changedState = !a.isPlaying || a.pathChanged || v.path != Path::Still;
      } else if (a.seek >= 0 && !v.bytes.empty()) {
        v.Load(std::min(a.seek, v.life - 1), m.module, m.catalog);
        a.changedState = true;
      } else if (a.steps > 0 && v.play) {
        v.Advance(a.steps, m.module, m.catalog);
        a.changedState = true;
      }
      Clock::time_point now = Clock::now();
      if (a.changedState) {
        v.Emit(a.isPlaying, a.speed);
        v.due = now + period;
        v.credit = 0;
        continue;
      }
      // A view that no stream of its page watches waits (a page that posted its first
      // change before its stream came, the view of clients that name no page).
      if (a.isPlaying && v.play && now >= v.due && !hub.Open(v.page)) {
        v.due = now + period;
        continue;
      }
      if (a.isPlaying && v.play && now >= v.due) {
        v.credit += a.speed;
        int frames = static_cast<int>(v.credit);
        v.credit -= frames;
        if (frames > 0 && v.Advance(frames, m.module, m.catalog)) v.Emit(a.isPlaying, a.speed);
        v.due += period;
        if (now - v.due > period) v.due = now + period;  // fell behind: keep the pace from here
      }
    }
  }
  std::lock_guard<std::mutex> lock(m.mutex);
  m.views.clear();
}

}  // namespace editor
