#include "live.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "catalog.h"
#include "compile.h"
#include "exit_codes.h"
#include "figures.h"
#include "files.h"
#include "extension_module.h"
#include "live_window.h"
#include "output.h"
#include "runner.h"
#include "scene.h"
#include "text_util.h"

namespace player {

using tools::DisplayPath;
using tools::Printable;
using tools::Widen;

namespace {

constexpr DWORD kPollMs = 50;  // how often the files are looked at

// What a file on disk is now: a change of any part is a change of the file.
struct Stamp {
  bool exists = false;
  FILETIME written = {};
  ULONGLONG size = 0;
  bool operator==(const Stamp& other) const {
    return exists == other.exists && size == other.size && written.dwLowDateTime == other.written.dwLowDateTime &&
           written.dwHighDateTime == other.written.dwHighDateTime;
  }
  bool operator!=(const Stamp& other) const { return !(*this == other); }
};

// A file that is missing or cannot be queried gives the default stamp, so its deletion and its
// return both compare as changes. A folder counts as not existing.
Stamp StampOf(const std::string& path) {
  Stamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return stamp;
  stamp.exists = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  stamp.written = data.ftLastWriteTime;
  stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return stamp;
}

// Equal times are not newer: a source stamped exactly like its compiled effect is not compiled at
// the start.
bool Newer(const Stamp& a, const Stamp& b) { return CompareFileTime(&a.written, &b.written) > 0; }

std::string NameOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot before the last slash belongs to a folder: "v1.2/fire" stays whole, and "v1.2/fire.efk"
// becomes "v1.2/fire".
std::string WithoutExtension(const std::string& path) {
  std::size_t dot = path.rfind('.'), slash = path.find_last_of("/\\");
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

// Only `text` is lowered, so `end` has to be given in lowercase: "FIRE.EFK" ends with ".efk".
bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  return true;
}

// A compiled effect the scene loads and the source it is compiled from ("" when none is known).
struct EffectFiles {
  std::string compiled;  // full path
  std::string source;    // full path, or ""
};

class Live {
 public:
  Live(const LiveSetup& setup, const simhost::ExtensionModule& module, const Catalog& catalog, const Message& say,
       const Message& complain)
      : setup_(setup), module_(module), catalog_(catalog), say_(say), complain_(complain) {
    // Full paths: the current directory is the scene's folder while it plays.
    if (!setup_.scene.empty()) setup_.scene = FullPath(setup_.scene);
    if (!setup_.effect.empty()) setup_.effect = FullPath(setup_.effect);
    for (std::string& folder : setup_.sources) folder = FullPath(folder);
    for (const CatalogEntry& entry : catalog.actions)
      if (entry.name == "LoadEffectPool") loadCode_ = entry.code;
  }

  int Run() {
    // The scene first: its frame's size is the window's.
    Load();
    // With no earlier scene to fall back on, the code that Problem kept becomes the exit code.
    if (!haveScene_) return firstFailure_;
    std::string error;
    window_ = simhost::LiveWindow::Open(scene_.width, scene_.height, L"lumenfall-player", &error);
    if (!window_) {
      complain_("cannot open the live window: " + error +
                "; --live shows the scene in a window on the desktop: on Windows it needs a desktop session, "
                "under wine an X display (DISPLAY set to one that answers): run it from a desktop session, or "
                "under xvfb-run to try it with nothing to see; without --live the player writes the frames instead");
      return exit_code::kNoWindow;
    }
    if (!Restart()) return play_ ? play_->exitCode() : exit_code::kHostFailed;
    say_("playing " + DisplayPath(setup_.effect.empty() ? setup_.scene : setup_.effect) + " live, watching " +
         std::to_string(stamps_.size()) + (stamps_.size() == 1 ? " file" : " files") +
         " (space: pause, right arrow: next frame, R: restart, Escape: quit)");
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // `due` is when the next frame is to play and `polled` when the files were last looked at,
    // both in seconds of the performance counter.
    double due = Seconds(now, frequency);
    double polled = due;
    for (;;) {
      bool step = false;
      for (simhost::LiveWindow::Key key : window_->Pump()) {
        switch (key) {
          case simhost::LiveWindow::Key::Pause:
            paused_ = !paused_;
            Title(lastStats_);
            break;
          // The key counts only while paused; otherwise frames come at their own pace.
          case simhost::LiveWindow::Key::Step: step = paused_; break;
          case simhost::LiveWindow::Key::Restart:
            if (!Restart()) return Stop(play_->exitCode());
            break;
          case simhost::LiveWindow::Key::Quit: return Stop(exit_code::kOk);
        }
      }
      QueryPerformanceCounter(&now);
      double time = Seconds(now, frequency);
      if (time - polled >= kPollMs / 1000.0) {
        polled = time;
        if (Changed() && Reload()) {
          if (!Restart()) return Stop(play_->exitCode());
          // Compiling and loading take time; without a fresh reading it would count as lateness of
          // the next frame.
          QueryPerformanceCounter(&now);
          due = Seconds(now, frequency);
        }
      }
      if ((!paused_ && time >= due) || step) {
        if (!Frame()) return Stop(play_->exitCode());
        double period = 1.0 / scene_.frameRate;
        // Counting from the planned time absorbs small delays. At 50 frames a second, a frame due
        // at 1.000 and played at 1.005 puts the next at 1.020. Played at 1.050, it is more than a
        // period past 1.020, so the next is due at 1.070.
        due += period;
        if (time - due > period) due = time + period;  // fell behind: keep the pace from here
        // After a single step nothing is scheduled ahead, so the play goes on at once when the
        // pause ends.
        if (paused_) due = time;
      }
      // Until the next frame or the next look at the files, in steps short enough for the keys.
      QueryPerformanceCounter(&now);
      double next = polled + kPollMs / 1000.0;
      if (!paused_) next = std::min(next, due);
      double wait = next - Seconds(now, frequency);
      // Sleeps at most 10 ms, so keys are answered even when the next frame is far off. A wait of
      // 1 ms or less is not slept; the loop just turns again.
      if (wait > 0.001) Sleep(static_cast<DWORD>(std::min(wait, 0.010) * 1000));
    }
  }

 private:
  static double Seconds(LARGE_INTEGER at, LARGE_INTEGER frequency) {
    return static_cast<double>(at.QuadPart) / static_cast<double>(frequency.QuadPart);
  }

  int Stop(int code) {
    if (play_) play_->Finish();
    play_.reset();
    inScene_.reset();
    return code;
  }

  // Reads the scene (or makes the effect's), resolves it and finds its effect files
  // and their sources; a scene that cannot be read keeps the last one that could.
  void Load() {
    inScene_.reset();
    Scene scene;
    std::vector<EffectFiles> effects;
    if (!setup_.effect.empty()) {
      EffectFiles files;
      const std::string& effect = setup_.effect;
      if (EndsWith(effect, ".json")) {
        files.source = effect;
        files.compiled = CompiledOf(effect);
      } else {
        files.compiled = effect;
        files.source = SourceOf(effect);
      }
      effects.push_back(files);
      scene = EffectPreview(files.compiled, setup_.frames);
      scene.file = NameOf(setup_.effect);
    } else {
      ReadResult read = ReadSceneFile(setup_.scene);
      if (read.status != ReadStatus::Ok) {
        Problem(read.error.Text(),
                read.status == ReadStatus::Unreadable ? exit_code::kSceneUnreadable : exit_code::kSceneMalformed);
        return;
      }
      scene = read.scene;
    }
    scene.folder = FullPath(scene.folder);
    std::vector<SceneError> warnings;
    std::vector<SceneError> refusals = ResolveScene(scene, catalog_, &warnings);
    if (!refusals.empty()) {
      for (std::size_t i = 0; i + 1 < refusals.size(); ++i) complain_(refusals[i].Text());
      Problem(refusals.back().Text(), exit_code::kSceneRefused);
      return;
    }
    for (const SceneError& warning : warnings) complain_("warning: " + warning.Text());
    if (setup_.effect.empty()) effects = EffectsOf(scene);
    scene_ = scene;
    effects_ = effects;
    haveScene_ = true;
    ClearProblem();
    // At the start, a source newer than its compiled effect (or one never compiled)
    // is compiled; later, the changes say what to compile.
    for (const EffectFiles& files : effects_)
      if (!files.source.empty() && !loaded_) {
        Stamp source = StampOf(files.source), compiled = StampOf(files.compiled);
        if (source.exists && (!compiled.exists || Newer(source, compiled))) Compile(files);
      }
    loaded_ = true;
    Watch();
  }

  void Problem(const std::string& text, int code) {
    complain_(text);
    if (!haveScene_) firstFailure_ = code;
    problem_ = text;
    if (haveScene_) {
      const std::string then = "the last scene that could be read plays on; save a fixed scene to try again";
      complain_(then);
      problem_ += "\n" + then;
    }
    Watch();
    ShowStatus();
  }
  void ClearProblem() {
    problem_.clear();
    ShowStatus();
  }

  // Where a source given to --live --effect is compiled to: beside it, as the
  // compiler's form for it names it (an .efk, or the .efkefc already there).
  static std::string CompiledOf(const std::string& source) {
    std::string stem = WithoutExtension(source);
    if (StampOf(stem + ".efkefc").exists && !StampOf(stem + ".efk").exists) return stem + ".efkefc";
    return stem + ".efk";
  }

  std::string SourceOf(const std::string& compiled) const {
    std::string beside = WithoutExtension(compiled) + ".json";
    if (StampOf(beside).exists) return beside;
    std::string name = WithoutExtension(NameOf(compiled)) + ".json";
    for (const std::string& folder : setup_.sources) {
      std::string there = FullPath(folder + "\\" + name);
      if (StampOf(there).exists) return there;
    }
    return "";
  }

  std::vector<EffectFiles> EffectsOf(const Scene& scene) const {
    std::vector<EffectFiles> effects;
    std::set<std::string> seen;
    for (const Event& event : scene.events) {
      if (event.kind != Event::Kind::Action || event.code != loadCode_ || event.params.size() < 2) continue;
      const Param& file = event.params[1];
      if (file.kind != Param::Kind::Text) continue;
      std::string path = FullPath(IsAbsolute(file.text) ? file.text : scene.folder + "\\" + file.text);
      if (!seen.insert(path).second) continue;
      effects.push_back({path, SourceOf(path)});
    }
    return effects;
  }

  // The files whose change restarts the play, as they are now.
  void Watch() {
    stamps_.clear();
    seen_.clear();
    if (setup_.effect.empty()) stamps_[setup_.scene] = StampOf(setup_.scene);
    for (const EffectFiles& files : effects_) {
      stamps_[files.compiled] = StampOf(files.compiled);
      if (!files.source.empty()) stamps_[files.source] = StampOf(files.source);
      auto awaited = awaited_.find(files.source);
      if (awaited != awaited_.end())
        for (const std::string& path : awaited->second) stamps_[path] = StampOf(path);
    }
    seen_ = stamps_;
  }

  // True when a file changed and has stayed as it is for one look (an editor may
  // write a file in more than one go).
  bool Changed() {
    bool settled = false;
    // Does not stop at the first settled file, because seen_ has to be renewed for all of them. A
    // save first noticed at one look counts at the next if the file has not changed again in
    // between.
    for (auto& [path, stamp] : stamps_) {
      Stamp now = StampOf(path);
      if (now != stamp && now == seen_[path]) settled = true;
      seen_[path] = now;
    }
    return settled;
  }

  // Compiles the sources that changed and reads the scene again; false when only
  // sources changed and each was refused, so that the play goes on as it was.
  bool Reload() {
    std::set<std::string> changed;
    for (const auto& [path, stamp] : stamps_)
      if (StampOf(path) != stamp) changed.insert(path);
    // A source changed, or a file its last compile lacked came: compile it again.
    auto lacked = [this](const EffectFiles& files, const std::string& path) {
      auto awaited = awaited_.find(files.source);
      return awaited != awaited_.end() &&
             std::find(awaited->second.begin(), awaited->second.end(), path) != awaited->second.end();
    };
    bool compiled = false, other = false;
    for (const auto& path : changed)
      other = other || std::none_of(effects_.begin(), effects_.end(), [&](const EffectFiles& files) {
                return files.source == path || lacked(files, path);
              });
    for (const EffectFiles& files : effects_) {
      bool again = !files.source.empty() && changed.count(files.source);
      for (const auto& path : changed) again = again || lacked(files, path);
      if (again) compiled = Compile(files) || compiled;
    }
    if (!compiled && !other) {
      Watch();
      ShowStatus();
      return false;
    }
    Load();
    return true;
  }

  // Compiles a source into its compiled effect; a refusal keeps the compiled file
  // as it was, says why and shows it on the window's strip.
  bool Compile(const EffectFiles& files) {
    std::string text, name = NameOf(files.source);
    if (!ReadWholeFile(files.source, &text))
      return Refused(name + ": cannot read the effect source " + DisplayPath(files.source));
    effect_compiler::Options options;
    if (EndsWith(files.compiled, ".efkefc")) options.form = effect_compiler::Form::Container;
    if (EndsWith(files.compiled, ".efk")) options.form = effect_compiler::Form::Bare;
    effect_compiler::Result result = effect_compiler::Compile(text, name, options);
    if (!result.ok) return Refused(result.error.Text());
    for (const effect_compiler::Diagnostic& warning : result.warnings) complain_(warning.Text(true));
    // The effect runtime refuses an effect whose texture or model does not load, so
    // a source naming a missing one is not compiled into the effect: the last good
    // effect, its textures with it, plays on until the file is there or the path fixed.
    std::string folder = files.compiled.substr(0, files.compiled.find_last_of("\\/"));
    std::vector<std::string> missing;
    std::string lacking;
    for (const effect_compiler::Resource& resource : result.resources) {
      std::string looked = FullPath(IsAbsolute(resource.path) ? resource.path : folder + "\\" + resource.path);
      if (StampOf(looked).exists) continue;
      if (missing.empty())
        lacking = resource.where.Text() + "the " +
                  (resource.kind == effect_compiler::Resource::Kind::Texture ? "texture" : "model") + " \"" +
                  resource.path + "\" is not at " + DisplayPath(looked) +
                  ", where the effect looks for it (relative to the compiled effect's folder)";
      missing.push_back(looked);
    }
    awaited_[files.source] = missing;
    if (!missing.empty()) {
      if (missing.size() > 1) lacking += " (and " + std::to_string(missing.size() - 1) + " more files it names)";
      return Refused(lacking,
                     "the effect runtime would load nothing of it, so the last good compiled effect plays on "
                     "with its textures; save the file there, or a source with the path fixed");
    }
    std::string error;
    if (!WriteWholeFile(files.compiled, std::string(result.bytes.begin(), result.bytes.end()), &error))
      return Refused(error);
    compileProblem_.clear();
    say_("compiled " + DisplayPath(files.source) + " into " + DisplayPath(files.compiled));
    ShowStatus();
    return true;
  }

  bool Refused(const std::string& text,
               const std::string& then = "the last good compiled effect plays on; save a fixed source to try again") {
    complain_(text);
    complain_(then);
    compileProblem_ = text + "\n" + then;
    ShowStatus();
    return false;
  }

  void ShowStatus() {
    if (!window_) return;
    const std::string& problem = !problem_.empty()          ? problem_
                                 : !compileProblem_.empty() ? compileProblem_
                                                            : playWarning_;
    if (!problem.empty()) {
      // Each line printable on its own: the strip starts a line at each "\n".
      std::wstring shown;
      for (std::size_t from = 0; from <= problem.size();) {
        std::size_t end = std::min(problem.find('\n', from), problem.size());
        shown += (from ? L"\n" : L"") + Widen(Printable(problem.substr(from, end - from)));
        from = end + 1;
      }
      window_->SetStatus(shown, true);
    } else
      window_->SetStatus(L"space: pause   \u2192: next frame (paused)   R: restart   Esc: quit   (watching " +
                             std::to_wstring(stamps_.size()) + (stamps_.size() == 1 ? L" file)" : L" files)"),
                         false);
  }

  bool Restart() {
    if (play_) play_->Finish();
    play_.reset();
    warnings_.clear();
    warningsSaid_ = 0;
    playWarning_.clear();
    alike_.clear();
    inScene_.reset();
    inScene_.emplace(scene_.folder);
    play_ = std::make_unique<ScenePlay>(scene_, module_, catalog_, warnings_);
    if (!play_->Start()) {
      complain_(play_->error());
      return false;
    }
    loopWarned_ = false;
    ShowStatus();
    return Frame();
  }

  // Plays the next frame (from the start again after the last) and shows it.
  bool Frame() {
    if (play_->done()) {
      play_->Finish();
      SayWarnings(scene_.frames - 1);
      if (!loopWarned_) SayAlike();
      loopWarned_ = true;  // the same warnings come with every loop: said once
      play_.reset();
      play_ = std::make_unique<ScenePlay>(scene_, module_, catalog_, warnings_);
      if (!play_->Start()) {
        complain_(play_->error());
        return false;
      }
    }
    FrameStats stats;
    if (!play_->Step(&stats)) {
      complain_(play_->error());
      return false;
    }
    SayWarnings(stats.frame);
    window_->Show(play_->Picture());
    lastStats_ = stats;
    Title(stats);
    return true;
  }

  // A play's warnings are said on its first time round, those of one kind (one cause
  // met again and again) only the first few times (SayAlike says how many more); the
  // first of them (an effect that loaded nothing, say) shows on the strip until the
  // next start.
  void SayWarnings(int frame) {
    for (; warningsSaid_ < warnings_.size(); ++warningsSaid_) {
      if (loopWarned_) continue;
      Alike& alike = alike_[WarningKind(warnings_[warningsSaid_])];
      if (alike.first.empty()) alike.first = warnings_[warningsSaid_];
      if (++alike.count > kAlikeShown) {
        alike.frames.push_back(frame);
        continue;
      }
      complain_("warning: " + warnings_[warningsSaid_]);
      if (playWarning_.empty()) {
        playWarning_ = "warning: " + warnings_[warningsSaid_];
        ShowStatus();
      }
    }
    if (loopWarned_) {
      warnings_.clear();
      warningsSaid_ = 0;
    }
  }

  // At the end of the first time round: how many warnings of each kind went unsaid.
  void SayAlike() {
    for (const auto& [kind, alike] : alike_)
      if (alike.count > kAlikeShown)
        complain_("warning: and " + std::to_string(alike.count - kAlikeShown) + " more like \"" + alike.first + "\", " +
                  InFrames(alike.frames));
  }

  void Title(const FrameStats& stats) {
    std::string text = NameOf(scene_.file) + " - frame " + std::to_string(stats.frame) + "/" +
                       std::to_string(scene_.frames) + " - live instances:";
    for (std::size_t o = 0; o < scene_.objects.size() && o < stats.liveInstances.size(); ++o)
      text += (o ? ", " : " ") + scene_.objects[o].name + " " +
              (stats.liveInstances[o] < 0 ? std::string("-") : std::to_string(stats.liveInstances[o]));
    text += " - " + FiguresTitle(stats);
    if (paused_) text += " - paused";
    window_->SetTitle(Widen(Printable(text)));
  }

  LiveSetup setup_;
  const simhost::ExtensionModule& module_;
  const Catalog& catalog_;
  Message say_, complain_;
  int loadCode_ = -1;
  std::optional<InFolder> inScene_;  // the scene's folder while it plays
  Scene scene_;
  bool haveScene_ = false;
  bool loaded_ = false;
  int firstFailure_ = exit_code::kOk;
  std::vector<EffectFiles> effects_;
  std::map<std::string, Stamp> stamps_, seen_;
  std::unique_ptr<simhost::LiveWindow> window_;
  std::unique_ptr<ScenePlay> play_;
  std::vector<std::string> warnings_;
  std::size_t warningsSaid_ = 0;
  struct Alike {
    std::string first;  // the first of the kind
    std::size_t count = 0;
    std::vector<int> frames;  // of those not said
  };
  std::map<std::string, Alike> alike_;  // by WarningKind
  bool loopWarned_ = false;
  bool paused_ = false;
  FrameStats lastStats_;
  std::string problem_, compileProblem_, playWarning_;
  std::map<std::string, std::vector<std::string>> awaited_;  // source: the files its last compile lacked
};

}  // namespace

int PlayLive(const LiveSetup& setup, const simhost::ExtensionModule& module, const Catalog& catalog, const Message& say,
             const Message& complain) {
  Live live(setup, module, catalog, say, complain);
  return live.Run();
}

}  // namespace player
