// --check's look at the effect files a scene loads: each LoadEffectPool's file is
// opened as the extension opens it (relative to the scene's folder) and read with
// the effect runtime's own reader, and every texture and model it names is looked
// for where the runtime looks (relative to the effect file's folder).
#pragma once

#include <string>
#include <vector>

#include "scene.h"

namespace player {

struct Catalog;

struct EffectProblem {
  const Event* event = nullptr;  // the LoadEffectPool event that names the file
  std::string file;              // the effect file as the scene names it
  std::string message;           // what is wrong, to follow the file's name: "does not exist; ..."
};

// Every problem of every effect file the scene's LoadEffectPool events name, in
// run order, each file once. The scene's events must be resolved (ResolveScene)
// and its folder a full path.
std::vector<EffectProblem> CheckEffectFiles(const Scene& scene, const Catalog& catalog);

// What --check says first of an effect file ("does not exist; ...", "is an effect
// source (JSON), ...: compile it first, ...", "is a PNG picture, ..."); "" for one
// that loads. The file as the scene names it, read from the current folder.
std::string EffectFileProblem(const std::string& file);

// The compiled effects the scene loads that are older than their source beside
// them (NAME.json beside NAME.efk or NAME.efkefc) and other than what that source
// compiles to now: a play of the scene, or a check, warns of each.
std::vector<EffectProblem> OlderThanTheirSources(const Scene& scene, const Catalog& catalog);

// A problem as a scene's message: "scene.json:12: events[1].params[1]: event 1:
// the effect file \"fx.efk\" does not exist; ...".
SceneError EffectProblemText(const Scene& scene, const EffectProblem& problem);

}  // namespace player
