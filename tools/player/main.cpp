// lumenfall-player: plays a scene through the simulated host and the built
// Lumenfall.mfx and writes what was drawn. See docs/player.md.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "effect_check.h"
#include "exit_codes.h"
#include "extension_module.h"
#include "figures.h"
#include "files.h"
#include "install.h"
#include "live.h"
#include "lumenfall_version.h"
#include "runner.h"
#include "scene.h"
#include "suggest.h"
#include "text_util.h"

namespace player {

using tools::DidYouMean;
using tools::DisplayPath;
using tools::Printable;
using tools::Widen;

namespace {

const char kDescription[] =
    "Plays a scene through the simulated host and Lumenfall.mfx; with no scene, plays\n"
    "the bundled showcase; with --effect, plays one compiled effect in a 640x480 frame.\n"
    "Writes PNG frames, contact-sheet.png, summary.txt, the animation (preview.png), frames.csv and\n"
    "report.html.";

// Shown by CLI11 below the options in the help text. The numbers are written out by hand, so a
// code that Main starts to return, or one that changes, has to be edited in here as well.
const char kExitCodes[] =
    "Exit codes: 0 played (or checked), 1 internal failure, 2 usage, 3 scene unreadable,\n"
    "4 scene malformed, 6 scene refused by the extension's tables, 7 extension missing,\n"
    "8 output folder not writable or holding other files, 9 host could not start,\n"
    "10 an effect file the scene loads (or --effect names) is missing or unusable.";

// The command line as ParseOptions leaves it. CLI11 writes straight into the strings and flags,
// while the three counts are set only after ParseCount has accepted their text, so the values
// given here are the defaults that hold when an option is absent.
struct Options {
  std::string scene;
  std::string effect;
  std::string out;
  std::string mfx;
  int every = 1;
  int sheet = 12;
  // Read only for an effect preview; a scene file brings its own frame count, and ParseOptions
  // refuses --frames without --effect.
  int frames = kPreviewFrames;
  std::vector<std::string> sources;
  bool check = false;
  bool quiet = false;
  bool live = false;
  bool force = false;
};

// Writes the text as it stands, so callers end their lines themselves. The flush after each call
// keeps this output in order with what Complain writes to the other stream.
void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
// Unlike Say, adds the program's name in front and the line end behind, so callers pass bare text.
// It does not look at --quiet: errors and warnings come out in any case. PlayLive gets it as its
// complain callback.
void Complain(const std::string& text) {
  std::fputs(("lumenfall-player: " + Printable(text) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

int Usage(const std::string& problem) {
  Complain(problem);
  Complain("lumenfall-player --help lists the options");
  return exit_code::kUsage;
}

// Reads the whole text as a decimal number from low to high and touches *out only on success, so a
// refused value leaves the default in place. "12x" stops at the x and is refused; "" would read as
// 0, hence the test for empty text. A number too big for long is clamped by strtol: "9999999999"
// becomes 2147483647 on Windows, which the range test then refuses as long as high is below that.
bool ParseCount(const std::string& text, int low, int high, int* out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

// The file name without folder and last extension: "C:\fx\spark.v2.efk" gives "spark.v2". Both
// kinds of slash end a folder. A name whose only dot comes first, such as ".scene", is kept whole
// rather than cut down to nothing.
std::string Stem(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The contact sheet's frames are kept at full size until the run ends: more of
// them than twelve of the largest frame the reader takes (what was measured to
// play through) and a run may run out of memory in the middle. "" when the sheet fits.
std::string SheetTooLarge(const Scene& scene, int sheet) {
  // Events can change the frame's size during the play, so the sheet is judged by the largest area
  // the scene ever reaches, not by the size it starts with. The areas are compared as long long,
  // because the product of two ints could overflow.
  int width = scene.width, height = scene.height;
  for (const Event& event : scene.events)
    if (event.kind == Event::Kind::FrameSize &&
        static_cast<long long>(event.x) * event.y > static_cast<long long>(width) * height) {
      width = event.x;
      height = event.y;
    }
  // The budget is twelve frames of kMaxFrameArea. Frames of a quarter of that area therefore allow
  // 48, and the division rounds down. At least 1 is allowed, as --sheet takes nothing lower and
  // the message must name a value that can be given.
  long long fits = std::max(1LL, 12 * kMaxFrameArea / (static_cast<long long>(width) * height));
  // A scene shorter than the sheet keeps only the frames it has: --sheet 100 on a scene of 5
  // frames holds 5.
  int held = std::min(sheet, scene.frames);
  if (held <= fits) return "";
  return "--sheet " + std::to_string(sheet) + " keeps " + std::to_string(held) + " frames of " + std::to_string(width) +
         " x " + std::to_string(height) +
         " at full size until the run ends, more than the player's memory holds: "
         "give --sheet " +
         std::to_string(fits) + " or fewer for this scene";
}

// Two lines of figures from the per-frame table.
std::string ShortSummary(const Scene& scene, const RunResult& result) {
  // This one blank and the one put before the first name make the two-blank indent of the second
  // line.
  std::string text = " ";
  for (std::size_t o = 0; o < scene.objects.size(); ++o) {
    // The peak is taken for each object on its own, so the figures of two objects may come from
    // different frames and do not add up to a total for the scene. A row can hold fewer entries
    // than the scene has objects; the size test skips the object in such a row.
    int peak = 0;
    for (const FrameStats& row : result.stats)
      if (o < row.liveInstances.size()) peak = std::max(peak, row.liveInstances[o]);
    text += (o ? ", " : " ") + scene.objects[o].name + " up to " + std::to_string(peak);
  }
  text += " live effect instances\n";
  return text + "  per frame: " + FiguresSummary(result.stats) + " (" +
         (result.vertexProcessing.empty() ? "unknown" : result.vertexProcessing) + " vertex processing)\n";
}

// Parses the command line; -1 when it asked for help or the version (printed),
// else 0 or the usage exit code (the problem said).
int ParseOptions(const std::vector<std::string>& args, Options* options) {
  CLI::App app(kDescription, "lumenfall-player");
  app.footer(kExitCodes);
  app.allow_extras();  // unknown options are said below, with a hint
  // Under wine, /home/me/scene.json is a path: CLI11's /option form (on by default
  // for Windows) would take it for an option.
  app.allow_windows_style_options(false);
  // Read as text rather than as numbers, so that ParseCount decides what is valid and the messages
  // below can name the range and quote what was typed. Empty means the option was not given.
  std::string every, sheet, frames;
  app.add_option("scene", options->scene, "the scene to play (default: the bundled showcase)")->type_name("SCENE.json");
  app.add_option("--effect", options->effect,
                 "play one compiled effect (.efk, .efkefc) at the middle of a 640x480 frame; no scene")
      ->type_name("EFFECT");
  app.add_option("--frames", frames, "frames an --effect preview plays (default 120)")->type_name("N");
  app.add_option("--out", options->out,
                 "output folder (default: player-out/<scene or effect name> in the current folder)")
      ->type_name("DIR");
  app.add_flag("--force", options->force,
               "write into an --out folder that holds other files (the player's names there are replaced)");
  app.add_option("--every", every, "write every Nth frame as PNG (default 1; 0 writes no frames)")->type_name("N");
  app.add_option("--sheet", sheet, "thumbnails on the contact sheet (default 12)")->type_name("N");
  app.add_option("--mfx", options->mfx,
                 "the extension to play with (default: Lumenfall.mfx beside the player, else the\n"
                 "Data\\Runtime\\Unicode\\Lumenfall.mfx of the Fusion folder the player is in)")
      ->type_name("PATH");
  app.add_flag("--check", options->check,
               "check the scene against the extension's tables and its effect files; play nothing");
  app.add_flag("--live", options->live,
               "play in a window in real time, looping; recompile and restart when a file it uses changes");
  app.add_option("--sources", options->sources,
                 "with --live: a folder of the sources of compiled effects that have none beside them")
      ->type_name("DIR");
  app.add_flag("-q,--quiet", options->quiet, "print only errors and warnings");
  app.set_version_flag("--version", std::string("lumenfall-player ") + LUMENFALL_VERSION, "print the version");

  // /? (and -?) asks for help on Windows; no file can be named so.
  std::vector<std::string> reversed;  // CLI11 takes them last first
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
    reversed.push_back(*arg == "/?" || *arg == "-?" ? "--help" : *arg);
  // CLI11 reports help and version by exceptions too, and all of those caught here derive from
  // ParseError. The general handler must stay last, or a request for help would end as a usage
  // error.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    Say(app.help());
    return -1;
  } catch (const CLI::CallForVersion&) {
    Say(std::string("lumenfall-player ") + LUMENFALL_VERSION + "\n");
    return -1;
  } catch (const CLI::ArgumentMismatch& e) {
    // "--out: 1 required DIR missing" said as the other messages say it.
    std::string what = e.what();
    // In "--out: 1 required DIR missing" the colon is at 5 and " missing" at 21. The text ": 1
    // required " is 13 characters long, so the type name starts at 18 and is 21 - 5 - 13 = 3 long,
    // which gives "--out needs a value (DIR)". A message of another shape is passed on unchanged.
    std::size_t colon = what.find(": 1 required ");
    std::size_t missing = what.rfind(" missing");
    if (colon == std::string::npos || missing == std::string::npos || missing < colon) return Usage(what);
    return Usage(what.substr(0, colon) + " needs a value (" + what.substr(colon + 13, missing - colon - 13) + ")");
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }
  // What allow_extras let through: unknown options, and any positional after the scene. The first
  // of them ends the parse, since both ways through the loop return.
  for (const std::string& extra : app.remaining()) {
    // A lone "-" has no option name, so it is taken for a second scene.
    if (extra.size() > 1 && extra[0] == '-') {
      std::vector<std::string> names;
      // CLI11 keeps long names without their dashes; they are put back so that the names compare
      // with, and are shown as, what is typed.
      for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      std::string hint = DidYouMean(extra, names);
      if (hint.empty() && extra[1] != '-') {
        // "-o" or "-out", as other programs take them: the options that begin so.
        std::vector<std::string> begun;
        // Compares the typed letters after the single dash with the same number of letters after
        // the option's two. "-out" compares three and finds --out; "-s" compares one and finds
        // both --sheet and --sources, so the hint says "one of".
        for (const std::string& name : names)
          if (name.compare(2, extra.size() - 1, extra, 1) == 0) begun.push_back(name);
        if (!begun.empty())
          hint = ", did you mean " + std::string(begun.size() == 1 ? "" : "one of ") + tools::QuotedList(begun) +
                 "? (the player's options are written in full, after two dashes)";
      }
      return Usage("unknown option " + extra + hint);
    }
    return Usage("one scene at a time (" + options->scene + " and " + extra + ")");
  }
  if (!every.empty() && !ParseCount(every, 0, 1000000, &options->every))
    return Usage("--every takes a whole number from 0 up, not \"" + every + "\"");
  if (!sheet.empty() && !ParseCount(sheet, 1, 100, &options->sheet))
    return Usage("--sheet takes a whole number from 1 to 100, not \"" + sheet + "\"");
  if (!frames.empty() && !ParseCount(frames, 1, kMaxFrames, &options->frames))
    return Usage("--frames takes a whole number from 1 to " + std::to_string(kMaxFrames) + ", not \"" + frames + "\"");
  if (!frames.empty() && options->effect.empty())
    return Usage("--frames is for an --effect preview; a scene says its own number of frames");
  if (options->live) {
    if (options->check) return Usage("--live plays and --check plays nothing: give one of them");
    // Asks whether the option was given at all, because a value equal to the default, such as
    // --every 1, could not be told from an absent one.
    for (const char* name : {"--out", "--every", "--sheet", "--force"})
      if (app.count(name))
        return Usage(std::string("--live writes no files: ") + name + " is for a run that writes its frames");
  } else if (!options->sources.empty()) {
    return Usage("--sources names where --live finds the effect sources to watch: give it with --live");
  }
  if (!options->effect.empty() && !options->scene.empty())
    return Usage("--effect plays one effect without a scene: give either " + options->scene + " or --effect " +
                 options->effect);
  return 0;
}

// Runs in stages, each returning its own exit code on failure: options, scene, surface library,
// extension, catalog. A live play branches off there; otherwise the scene is resolved against the
// catalog, its effect files are looked at, and --check ends before anything is played. The module
// is held here until the return, and both PlayLive and RunScene work on it by reference.
int Main(const std::vector<std::string>& args) {
  Options options;
  // The -1 for help or version already printed becomes a successful exit; usage errors pass
  // through as they are.
  if (int status = ParseOptions(args, &options)) return status < 0 ? exit_code::kOk : status;

  // Both flags are settled before options.scene is filled in below. After that it is never the
  // empty string that tells a showcase or a preview from a named scene.
  bool preview = !options.effect.empty();
  bool showcase = !preview && options.scene.empty();
  if (showcase) options.scene = ShippedShowcase();
  // From here on options.scene is the name for messages and for the output folder, also in a
  // preview, where no scene file exists.
  if (preview) options.scene = options.effect;
  // An effect's preview is a scene made here, played the way a scene file is.
  ReadResult read;
  if (preview)
    read.scene = EffectPreview(options.effect, options.frames);
  else
    read = ReadSceneFile(options.scene);
  if (read.status == ReadStatus::Unreadable) {
    if (showcase) read.error.file = DisplayPath(read.error.file);
    Complain(read.error.Text());
    if (showcase) Complain("the bundled showcase belongs there: " + RestoreAdvice());
    return exit_code::kSceneUnreadable;
  }
  if (read.status == ReadStatus::Malformed) {
    Complain(read.error.Text());
    return exit_code::kSceneMalformed;
  }
  Scene& scene = read.scene;
  scene.folder = FullPath(scene.folder);
  // Only a run that writes a contact sheet keeps full-size frames, so a check or a live play skips
  // the test.
  std::string sheetProblem = options.check || options.live ? std::string() : SheetTooLarge(scene, options.sheet);
  if (!sheetProblem.empty()) return Usage(sheetProblem);

  // mmfs2.dll is delay-loaded: without it, both the host's first surface call and the
  // extension's load would fail; say so before either is tried.
  if (HMODULE surfaces = LoadLibraryW(L"mmfs2.dll")) {
    // The load was only a probe, so its reference is given back; delay loading brings the library
    // in again at its first real use.
    FreeLibrary(surfaces);
  } else {
    Complain("mmfs2.dll, the simulated host's surface library, is missing: it belongs beside the player (" +
             DisplayPath(PlayerFolder()) + "); " + RestoreAdvice());
    return exit_code::kExtensionMissing;
  }

  std::string mfx = options.mfx.empty() ? ShippedExtension() : FullPath(options.mfx);
  if (!FileExists(mfx)) {
    Complain(
        "the extension " + DisplayPath(mfx) + " does not exist; " +
        (options.mfx.empty() ? RestoreAdvice() + "; or name one with --mfx" : std::string("name another with --mfx")));
    return exit_code::kExtensionMissing;
  }
  std::string error;
  std::unique_ptr<simhost::ExtensionModule> module = simhost::ExtensionModule::Load(Widen(mfx), &error);
  if (!module) {
    // The loader's message may hold the full path; it is exchanged for the form the other messages
    // show.
    std::size_t at = error.find(mfx);
    if (at != std::string::npos) error.replace(at, mfx.size(), DisplayPath(mfx));
    Complain(error);
    return exit_code::kExtensionMissing;
  }
  Catalog catalog;
  if (!ReadCatalog(*module, &catalog, &error)) {
    Complain(DisplayPath(mfx) + ": " + error);
    return exit_code::kExtensionMissing;
  }
  // A live play reads the scene again whenever it changes, and says what it finds.
  if (options.live) {
    LiveSetup live;
    // Left empty for a preview, because options.scene holds the effect's path by now and LiveSetup
    // expects only one of the two.
    live.scene = preview ? std::string() : options.scene;
    live.effect = options.effect;
    live.frames = options.frames;
    live.sources = options.sources;
    // Say adds no line end, so it is added here. --quiet silences only these messages; errors go
    // to Complain directly.
    Message quiet = [&options](const std::string& text) {
      if (!options.quiet) Say(text + "\n");
    };
    return PlayLive(live, *module, catalog, quiet, Complain);
  }
  std::vector<SceneError> warnings;
  // All refusals are printed before the run gives up, so a scene can be mended in one go. The
  // warnings gathered so far are not printed in that case.
  std::vector<SceneError> refusals = ResolveScene(scene, catalog, &warnings);
  for (const SceneError& refusal : refusals) Complain(refusal.Text());
  if (!refusals.empty()) {
    Complain("the scene was not played: " + std::to_string(refusals.size()) +
             (refusals.size() == 1 ? " event does" : " events do") + " not match the extension's tables");
    return exit_code::kSceneRefused;
  }
  for (const EffectProblem& stale : OlderThanTheirSources(scene, catalog)) {
    SceneError warning = EffectProblemText(scene, stale);
    if (preview) warning = SceneError{stale.file, {}, 0, "the effect file " + stale.message};
    warnings.push_back(warning);
  }
  for (const SceneError& warning : warnings) Complain("warning: " + warning.Text());

  // A play goes on past an effect that does not load (the extension leaves its slot
  // empty, and the run warns); a check, and a preview of that one effect, do not.
  if (options.check || preview) {
    std::vector<EffectProblem> problems = CheckEffectFiles(scene, catalog);
    for (const EffectProblem& problem : problems)
      Complain(preview ? "the effect file \"" + problem.file + "\" " + problem.message
                       : EffectProblemText(scene, problem).Text());
    if (!problems.empty()) {
      // A preview loads a single effect, so a count of problems would add nothing.
      if (!preview)
        Complain("the check found " + std::to_string(problems.size()) +
                 (problems.size() == 1 ? " problem" : " problems") + " in the effect files the scene loads");
      return exit_code::kEffectProblem;
    }
  }
  if (options.check) {
    std::string warned = warnings.empty()       ? std::string()
                         : warnings.size() == 1 ? " (1 warning above)"
                                                : " (" + std::to_string(warnings.size()) + " warnings above)";
    if (!options.quiet)
      Say(DisplayPath(options.scene) +
          (preview ? ": the effect loads" : ": the scene matches the extension's tables and its effect files load") +
          warned + "\n");
    return exit_code::kOk;
  }

  RunOptions run;
  // Without --out, "C:\fx\rain.json" goes to player-out/rain, which FullPath then makes absolute.
  run.outFolder = FullPath(options.out.empty() ? "player-out/" + Stem(options.scene) : options.out);
  run.force = options.force;
  run.every = options.every;
  run.sheetCount = options.sheet;
  run.chartScript = ShippedChartScript();
  run.previewEncoder = PlayerFolder() + "\\preview_encoder";
  for (const SceneError& warning : warnings) run.sceneWarnings.push_back(warning.Text());

  // A progress line only on a terminal, and only once the run has taken a moment.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // A console is a character device; with the error stream sent to a file or a pipe the test
  // fails, and no carriage returns end up in a log.
  bool terminal = !options.quiet && GetFileType(err) == FILE_TYPE_CHAR;
  DWORD started = GetTickCount();
  DWORD lastShown = 0;
  std::size_t shownWidth = 0;
  Progress progress = [&](int done, int total) {
    if (!terminal) return;
    DWORD now = GetTickCount();
    // Nothing is shown in the first 700 ms, then at most one line every 250 ms. The last frame
    // gets past this test whatever the time, because it has to wipe the line. The differences are
    // unsigned, so they stay right when the tick count wraps round to 0.
    if (done < total && (now - started < 700 || now - lastShown < 250)) return;
    // A run too short to have shown a line has nothing to wipe.
    if (done == total && shownWidth == 0) return;
    lastShown = now;
    if (done == total) {  // wipe the line with blanks: wine's console does not take escape codes
      std::fprintf(stderr, "\r%s\r", std::string(shownWidth, ' ').c_str());
    } else {
      std::string line = "playing " + Stem(options.scene) + ": frame " + std::to_string(done) + "/" +
                         std::to_string(total) + " (" + std::to_string(done * 100 / total) + "%)";
      // Keeps the widest line written so far, so that the final blanks cover all of it.
      shownWidth = std::max(shownWidth, line.size());
      std::fprintf(stderr, "\r%s", line.c_str());
    }
    std::fflush(stderr);
  };

  RunResult result = RunScene(scene, *module, catalog, run, progress);
  // Printed before the exit code is looked at, so the warnings of a failed run are seen too, and
  // under --quiet as well.
  for (const std::string& warning : result.warnings) Complain("warning: " + warning);
  if (result.exitCode != exit_code::kOk) {
    Complain(result.error);
    return result.exitCode;
  }
  if (!options.quiet) {
    Say("played " + DisplayPath(options.scene) + ": " + std::to_string(scene.frames) + " frames, " +
        std::to_string(result.framesWritten) + " PNG frames in " + DisplayPath(run.outFolder) + "\n");
    Say(ShortSummary(scene, result));
    Say("summary: " + DisplayPath(result.summaryPath) + "\n");
    Say("contact sheet: " + DisplayPath(result.sheetPath) + "\n");
    // The path is empty when the run has no animation to name; the line is then left out.
    if (!result.previewPath.empty()) Say("animation: " + DisplayPath(result.previewPath) + "\n");
    Say("per-frame figures: " + DisplayPath(result.csvPath) + "\n");
    Say("report: " + DisplayPath(result.reportPath) + "\n");
  }
  return exit_code::kOk;
}

}  // namespace
}  // namespace player

// Turns the wide arguments into the narrow strings used everywhere else, leaving out the program's
// own name, and hands them to Main. A standard exception that escapes Main is reported here and
// ends the process with the internal failure code instead of a crash.
int wmain(int argc, wchar_t** argv) {
  // Line ends as written (LF): in text mode the C runtime would make them CRLF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tools::Narrow(argv[i]));
  try {
    return player::Main(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenfall-player: internal failure: %s\n", tools::Printable(e.what()).c_str());
    return player::exit_code::kInternal;
  }
}
