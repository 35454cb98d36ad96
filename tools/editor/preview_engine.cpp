#include "preview_engine.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

struct PreviewEngine::Impl {
  Impl(const simhost::ExtensionModule& m, const player::Catalog& c, const std::string& f, int rate, EventHub& h,
       std::function<void(const std::string&)> say)
      : module(m), catalog(c), folder(f), frameRate(rate), hub(h), complain(std::move(say)) {
    // Named as a temporary of the one write, so that one an ended editor left is removed.
    tempName = std::string(tools::kPartialPrefix) + "preview-" + std::to_string(GetCurrentProcessId()) + ".efk";
  }

  const simhost::ExtensionModule& module;
  const player::Catalog& catalog;
  std::string folder, tempName;
  int frameRate;
  EventHub& hub;
  std::function<void(const std::string&)> complain;

  // Shared with the callers, under the mutex.
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool haveNew = false;
  int newId = 0, newLife = 0;
  std::vector<std::uint8_t> newBytes;
  bool playing = true;
  double speed = 1.0;
  int seekTo = -1;  // a seek, restart (0) or step asked for
  int steps = 0;
  bool refresh = false;  // the state changed (play, pause, speed): the frame again, saying so

  // The preview thread's own.
  player::Scene scene;  // the play refers to it
  std::unique_ptr<player::ScenePlay> play;
  std::vector<std::string> warnings;
  std::size_t warningsSaid = 0;
  std::set<std::string> warned;
  int id = 0, life = 0;
  std::vector<std::uint8_t> bytes;
  player::FrameStats last;
  bool failed = false;

  void Warn(const std::string& message) {
    if (!warned.insert(message).second) return;
    hub.Publish("warning", json{{"message", message}}.dump());
    complain("warning: " + message);
  }

  void SayWarnings() {
    for (; warningsSaid < warnings.size(); ++warningsSaid) Warn(warnings[warningsSaid]);
  }

  // Starts the effect anew and plays it up to `target` (frame numbers from 0),
  // drawing only that frame. The window and device stay from one effect to the next.
  bool Load(int target) {
    warnings.clear();
    warningsSaid = 0;
    std::string path = folder + "\\" + tempName, error;
    if (!player::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()), &error)) {
      Warn("the preview cannot be played: " + error);
      return false;
    }
    SetFileAttributesW(tools::Widen(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
    bool ok;
    if (play) {
      scene.frames = life;  // the same scene otherwise: the play refers to it
      ok = play->Restart();
    } else {
      scene = player::EffectPreview(path, life);
      scene.folder = folder;
      std::vector<player::SceneError> refusals = player::ResolveScene(scene, catalog);
      if (!refusals.empty()) {
        tools::RemoveFile(path, &error);
        Warn("the preview cannot be played: " + refusals.front().Text());
        return false;
      }
      play = std::make_unique<player::ScenePlay>(scene, module, catalog, warnings);
      ok = play->Start();
    }
    ok = ok && play->Step(&last, target == 0);  // the effect is loaded on frame 0
    tools::RemoveFile(path, &error);
    while (ok && last.frame < target && !play->done()) ok = play->Step(&last, last.frame + 1 >= target);
    if (!ok) {
      Warn("the preview stopped: " + play->error());
      play.reset();
      return false;
    }
    SayWarnings();
    return true;
  }

  bool Advance(int frames) {
    for (int i = 0; i < frames; ++i) {
      if (!play) return false;
      if (play->done()) {
        if (!Load(0)) return false;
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
    hub.Publish("frame", frame.dump());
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

void PreviewEngine::Show(int id, std::vector<std::uint8_t> bytes, int life) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->haveNew = true;
    impl_->newId = id;
    impl_->newBytes = std::move(bytes);
    impl_->newLife = std::clamp(life, kMinLife, kMaxLife);
  }
  impl_->wake.notify_all();
}

void PreviewEngine::Playback(Action action, int frame, double speed) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    switch (action) {
      case Action::Play:
        impl_->playing = true;
        impl_->refresh = true;
        break;
      case Action::Pause:
        impl_->playing = false;
        impl_->refresh = true;
        break;
      case Action::Restart: impl_->seekTo = 0; break;
      case Action::Step:
        impl_->playing = false;
        ++impl_->steps;
        break;
      case Action::Seek: impl_->seekTo = std::max(0, frame); break;
      case Action::Speed: break;
    }
    if (speed > 0) {
      impl_->speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
      impl_->refresh = true;
    }
  }
  impl_->wake.notify_all();
}

void PreviewEngine::Run() {
  Impl& m = *impl_;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m.frameRate));
  Clock::time_point due = Clock::now();
  double credit = 0;
  for (;;) {
    bool haveNew = false, isPlaying, changedState = false;
    int seek = -1, steps = 0;
    double speed;
    std::vector<std::uint8_t> bytes;
    int newId = 0, newLife = 0;
    {
      std::unique_lock<std::mutex> lock(m.mutex);
      auto ready = [&] { return m.stopping || m.haveNew || m.seekTo >= 0 || m.steps > 0 || m.refresh; };
      if (m.playing && m.play)
        m.wake.wait_until(lock, due, ready);
      else
        m.wake.wait_for(lock, std::chrono::milliseconds(250), ready);
      if (m.stopping) break;
      haveNew = m.haveNew;
      if (haveNew) {
        bytes = std::move(m.newBytes);
        newId = m.newId;
        newLife = m.newLife;
        m.haveNew = false;
      }
      seek = m.seekTo;
      steps = m.steps;
      m.seekTo = -1;
      m.steps = 0;
      changedState = m.refresh;
      m.refresh = false;
      isPlaying = m.playing;
      speed = m.speed;
    }
    int position = m.play ? m.last.frame : 0;
    if (haveNew) {
      // A new effect plays on from where the old one was, within its own life.
      m.bytes = std::move(bytes);
      m.id = newId;
      m.life = newLife;
      m.warned.clear();
      int target = seek >= 0 ? seek : position + steps;
      m.Load(std::min(target, m.life - 1));
      changedState = true;
    } else if (seek >= 0 && !m.bytes.empty()) {
      m.Load(std::min(seek, m.life - 1));
      changedState = true;
    } else if (steps > 0 && m.play) {
      m.Advance(steps);
      changedState = true;
    }
    Clock::time_point now = Clock::now();
    if (changedState) {
      m.Emit(isPlaying, speed);
      due = now + period;
      credit = 0;
      continue;
    }
    if (isPlaying && m.play && now >= due) {
      credit += speed;
      int frames = static_cast<int>(credit);
      credit -= frames;
      if (frames > 0 && m.Advance(frames)) m.Emit(isPlaying, speed);
      due += period;
      if (now - due > period) due = now + period;  // fell behind: keep the pace from here
    }
  }
  if (m.play) m.play->Finish();
  m.play.reset();
}

}  // namespace editor
