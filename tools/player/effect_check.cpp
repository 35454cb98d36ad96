/*
 * Reads the effect files that a scene's LoadEffectPool events name and says in a user's words what
 * is wrong with them. CheckEffectFiles takes each file through CheckEffect, which stops at the
 * first fault of the file itself and goes on to its textures and models only once the effect can
 * be read. EffectFileProblem does the same for a single file, and OlderThanTheirSources recompiles
 * newer sources to find effects that no longer match them. Relative paths are opened against the
 * current folder, so the functions that take a scene enter its folder first.
 */
#include "effect_check.h"

#include "install.h"
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "catalog.h"
#include "compile.h"
#include "effect_format.h"
#include "effect_text.h"
#include "files.h"
#include "install.h"
#include "source_check.h"
#include "text_util.h"

namespace player {

using tools::DisplayPath;
using tools::Narrow;

namespace {

// wchar_t has 16 bits on Windows, so the UTF-16 units can be copied one by one and surrogate pairs
// stay whole.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The folder that holds `path` (relative to the current folder), as the user's system writes it.
std::string FolderShown(const std::u16string& path) {
  wchar_t full[MAX_PATH * 4];
  wchar_t* name = nullptr;
  DWORD n = GetFullPathNameW(Wide(path).c_str(), MAX_PATH * 4, full, &name);
  // When the buffer is too small, GetFullPathNameW returns the size it needs, hence the upper
  // test. name stays null for a path that ends in a separator, as there is no last part to point
  // at.
  if (n == 0 || n >= MAX_PATH * 4 || !name) return DisplayPath(".");
  // name points into full at the last part, so for "C:\game\a.efk" this keeps "C:\game\".
  return DisplayPath(Narrow(std::wstring(full, name - full)));
}

enum class Read { Ok, Missing, Folder, Failed };

// Appends to *bytes, so pass an empty string. *why is set only when the result is Failed.
Read ReadWhole(const std::u16string& path, std::string* bytes, std::string* why) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Read::Missing;
  // Tested before opening, because a folder would otherwise come out as a failed open with a less
  // helpful reason.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Read::Folder;
  FILE* file = _wfopen(Wide(path).c_str(), L"rb");
  if (!file) {
    *why = std::strerror(errno);
    return Read::Failed;
  }
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  // fread gives 0 both at the end and on an error; only ferror tells them apart, and it has to be
  // asked before the file is closed.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *why = "a read error";
    return Read::Failed;
  }
  return Read::Ok;
}

// An effect's JSON source rather than a compiled effect: a text that starts with "{".
bool IsEffectSource(const std::string& bytes) {
  // Skips a UTF-8 byte order mark and then white space. A file of nothing but white space is no
  // source.
  std::size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  at = bytes.find_first_not_of(" \t\r\n", at);
  return at != std::string::npos && bytes[at] == '{';
}

// Looks for the dot in the last part only, so a dot in a folder's name is left alone, and a name
// that starts with its only dot is kept whole. For "fx/boom.efk" the name has 8 characters with
// the dot at 4, so 4 of the 11 are cut, leaving "fx/boom".
std::string WithoutExtension(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? path : path.substr(0, path.size() - (name.size() - dot));
}

// A texture or model path of a node, resolved as the effect runtime resolves it:
// against the effect file's folder unless it is absolute.
std::u16string ResourcePath(const std::u16string& effectFolder, const std::string& relative) {
  // The two are joined with nothing between them, so effectFolder must end in a separator.
  std::u16string path = Effekseer::internal::Utf8ToUtf16(relative);
  if (Effekseer::internal::IsAbsolutePath(path) || effectFolder.empty()) return path;
  return effectFolder + path;
}

// Adds one problem per faulty resource, each a copy of base so that it keeps the event and the
// effect file. It does not stop at the first.
void CheckResources(const EffectProblem& base, const Effekseer::EffectData& effect,
                    std::vector<EffectProblem>& problems) {
  std::u16string folder = Effekseer::internal::FolderOf(Effekseer::internal::Utf8ToUtf16(base.file).c_str());
  std::set<std::string> seen;
  for (std::size_t n = 0; n < effect.nodes.size(); ++n) {
    const Effekseer::NodeData& node = effect.nodes[n];
    for (int model = 0; model < 2; ++model) {
      const std::string& relative = model ? node.modelPath : node.texturePath;
      // A path that several nodes use is read once and reported for the first of them.
      if (relative.empty() || !seen.insert(relative).second) continue;
      const char* what = model ? "model" : "texture";
      std::u16string path = ResourcePath(folder, relative);
      std::string bytes, why, fault;
      switch (ReadWhole(path, &bytes, &why)) {
        case Read::Missing: fault = "which is not in " + FolderShown(path); break;
        case Read::Folder: fault = "which is a folder in " + FolderShown(path); break;
        case Read::Failed: fault = "which cannot be read (" + why + ")"; break;
        case Read::Ok: {  // read as the effect runtime's loaders read it, as the compiler checks it
          const std::string problem = effect_compiler::FileProblem(model, bytes);
          if (!problem.empty()) fault = "but " + problem;
          break;
        }
      }
      if (fault.empty()) continue;
      EffectProblem problem = base;
      problem.message = std::string("needs the ") + what + " \"" + relative + "\" (node " + std::to_string(n) + "), " +
                        fault + "; textures and models are read from the effect file's folder";
      problems.push_back(problem);
    }
  }
}

// What a file that is no compiled effect is instead, by its first bytes: an effect's
// source, a scene, a picture; "" for anything else.
std::string NotAnEffect(const std::string& file, const std::string& bytes) {
  // A file shorter than the signature simply compares unequal.
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
    return "is a PNG picture, not a compiled effect: a picture is a texture that an effect names; load the effect "
           "file (.efk, .efkefc) that uses it";
  if (!IsEffectSource(bytes)) return "";
  // A plain text search, not a parse, so it works on broken JSON too. An effect source is told
  // from a scene by its "nodes".
  bool scene = (bytes.find("\"events\"") != std::string::npos || bytes.find("\"objects\"") != std::string::npos) &&
               bytes.find("\"nodes\"") == std::string::npos;
  if (scene)
    return "is a scene, not a compiled effect: play a scene as it is, without --effect (" + PlayCommand(file) +
           "); --effect and LoadEffectPool take an effect file (.efk, .efkefc)";
  return "is an effect source (JSON), not a compiled effect: compile it first, with " +
         CompileCommand(file, WithoutExtension(file) + ".efk") + ", and use the .efk it writes";
}

// The effect reader's refusal in a user's words.
std::string Refused(const std::string& refusal) {
  // Matches the reader's exact words; if they change there, this falls through to the general
  // message.
  if (refusal == "unknown magic")
    return "is not a compiled effect: it does not start as one does (\"SKFE\" or \"EFKE\"); load an .efk or "
           ".efkefc file that effect_compiler wrote";
  return "is refused by the effect reader: " + refusal;
}

// The LoadEffectPool events of the scene, each file once, in run order.
std::vector<const Event*> Loads(const Scene& scene, const Catalog& catalog) {
  // Returns pointers into scene.events, which must not change while they are in use. Only a file
  // given as literal text is listed, and files count as the same only when spelled alike, so the
  // first event to name one answers for it.
  int loadCode = -1;
  for (const CatalogEntry& entry : catalog.actions)
    if (entry.name == "LoadEffectPool") loadCode = entry.code;
  std::vector<const Event*> loads;
  std::set<std::string> seen;
  for (const Event& event : scene.events) {
    if (event.kind != Event::Kind::Action || event.code != loadCode || event.params.size() < 2) continue;
    const Param& file = event.params[1];
    if (file.kind == Param::Kind::Text && seen.insert(file.text).second) loads.push_back(&event);
  }
  return loads;
}

// Only text is lowered, so end must be given in lower case.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  return true;
}

// False for a folder as well as for a missing file, so the caller needs no other test before
// comparing times.
bool WrittenAt(const std::u16string& path, FILETIME* written) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  *written = data.ftLastWriteTime;
  return true;
}

// Each step runs only while no message has been set. NotAnEffect goes before the reader because it
// can say what the file is and what to do with it, where the reader could only refuse it.
void CheckEffect(const EffectProblem& base, std::vector<EffectProblem>& problems) {
  std::u16string path = Effekseer::internal::Utf8ToUtf16(base.file);
  std::string bytes, why;
  EffectProblem problem = base;
  switch (ReadWhole(path, &bytes, &why)) {
    case Read::Missing: problem.message = "does not exist; it was looked for in " + FolderShown(path); break;
    case Read::Folder: problem.message = "is a folder, not an effect file"; break;
    case Read::Failed: problem.message = "cannot be read (" + why + ")"; break;
    case Read::Ok: break;
  }
  if (problem.message.empty()) problem.message = NotAnEffect(base.file, bytes);
  Effekseer::EffectData effect;
  std::string refusal;
  if (problem.message.empty() && !Effekseer::ReadEffect(bytes.data(), bytes.size(), effect, refusal))
    problem.message = Refused(refusal);
  if (!problem.message.empty()) {
    problems.push_back(problem);
    return;
  }
  CheckResources(base, effect, problems);
}

}  // namespace

std::vector<EffectProblem> CheckEffectFiles(const Scene& scene, const Catalog& catalog) {
  std::vector<EffectProblem> problems;
  InFolder folder(scene.folder);
  for (const Event* event : Loads(scene, catalog)) {
    EffectProblem base;
    base.event = event;
    base.file = event->params[1].text;
    // Every load gets its own problem here, since an empty list would read as nothing wrong.
    if (!folder.entered()) {
      base.message = "cannot be looked for: the scene's folder " + DisplayPath(scene.folder) + " cannot be entered";
      problems.push_back(base);
      continue;
    }
    CheckEffect(base, problems);
  }
  return problems;
}

// Gives the first problem only, or "" when none is found. It does not enter a folder, so a
// relative file is sought in the folder that is current when it is called.
std::string EffectFileProblem(const std::string& file) {
  EffectProblem base;
  base.file = file;
  std::vector<EffectProblem> problems;
  CheckEffect(base, problems);
  return problems.empty() ? std::string() : problems.front().message;
}

std::vector<EffectProblem> OlderThanTheirSources(const Scene& scene, const Catalog& catalog) {
  std::vector<EffectProblem> stale;
  InFolder folder(scene.folder);
  // Gives up without a word: CheckEffectFiles already reports a folder that cannot be entered.
  if (!folder.entered()) return stale;
  for (const Event* event : Loads(scene, catalog)) {
    const std::string& file = event->params[1].text;
    const std::string source = WithoutExtension(file) + ".json";
    // An effect file itself named .json would be compared with itself.
    if (source == file) continue;
    FILETIME compiled, written;
    // The cheap test comes first: a source that is missing or no newer than the effect ends the
    // matter without compiling anything.
    if (!WrittenAt(Effekseer::internal::Utf8ToUtf16(file), &compiled) ||
        !WrittenAt(Effekseer::internal::Utf8ToUtf16(source), &written) || CompareFileTime(&written, &compiled) <= 0)
      continue;
    // Unpacking a zip, or copying, may leave a source a moment newer than the effect
    // compiled from it: what the source compiles to now tells.
    std::string bytes, text, why;
    // An effect that cannot be read, or a source under an effect's name, is left to
    // CheckEffectFiles, which words those cases.
    if (ReadWhole(Effekseer::internal::Utf8ToUtf16(file), &bytes, &why) != Read::Ok || IsEffectSource(bytes)) continue;
    if (ReadWhole(Effekseer::internal::Utf8ToUtf16(source), &text, &why) == Read::Ok) {
      effect_compiler::Options options;
      // The form has to follow the file's extension, or the same effect in the other form would
      // differ in its bytes and look out of date.
      options.form = EndsWithNoCase(file, ".efkefc") ? effect_compiler::Form::Container : effect_compiler::Form::Bare;
      effect_compiler::Result compiled = effect_compiler::Compile(text, source, options);
      // Only an identical result clears the file; a newer source that no longer compiles is
      // reported as well.
      if (compiled.ok && std::string(compiled.bytes.begin(), compiled.bytes.end()) == bytes) continue;
    }
    EffectProblem problem;
    problem.event = event;
    problem.file = file;
    problem.message = "is not what its source \"" + source +
                      "\" beside it compiles to now (the source was changed after it was compiled), so the play "
                      "shows the effect as it was last compiled: compile it again, with " +
                      CompileCommand(source, file);
    stale.push_back(problem);
  }
  return stale;
}

// Needs problem.event to be set, as the functions that take a scene do. The place shown is that of
// the file parameter, or of the event when it has fewer than two parameters.
SceneError EffectProblemText(const Scene& scene, const EffectProblem& problem) {
  SceneError error;
  error.file = scene.file;
  const Event& event = *problem.event;
  error.where = event.params.size() > 1 ? event.params[1].where : event.where;
  error.message =
      "event " + std::to_string(event.index) + ": the effect file \"" + problem.file + "\" " + problem.message;
  return error;
}

}  // namespace player
