/*
 * Serves lookups over one built-in table, kStartingFiles, in which top-level .json entries count
 * as effect sources and the rest as files they use. StartingEffects gives names without the
 * extension, which StartingSource takes back.
 */
#include "starting.h"

#include <nlohmann/json.hpp>

#include "starting_files.h"

namespace editor {

namespace {

const PageFile* Find(const std::string& name) {
  for (const PageFile& file : kStartingFiles)
    if (file.name && name == file.name) return &file;
  return nullptr;
}

// The explicit size keeps zero bytes, which textures may contain.
std::string Bytes(const PageFile& file) { return std::string(reinterpret_cast<const char*>(file.data), file.size); }

bool IsSource(const std::string& name) {
  return name.size() > 5 && name.find('/') == std::string::npos && name.compare(name.size() - 5, 5, ".json") == 0;
}

}  // namespace

std::vector<StartingEffect> StartingEffects() {
  std::vector<StartingEffect> effects;
  for (const PageFile& file : kStartingFiles) {
    if (!file.name || !IsSource(file.name)) continue;
    std::string name(file.name);
    // Parsing doesn't throw and accepts comments; a malformed source is still listed, with an
    // empty comment.
    nlohmann::json source = nlohmann::json::parse(Bytes(file), nullptr, false, true);
    std::string comment;
    if (source.is_object() && source.contains("comment") && source["comment"].is_string())
      comment = source["comment"].get<std::string>();
    effects.push_back({name.substr(0, name.size() - 5), comment});
  }
  return effects;
}

bool StartingSource(const std::string& name, std::string* text) {
  // Refusing separators and dots keeps the lookup to top-level names: "rain" finds "rain.json",
  // "textures/rain" nothing.
  const PageFile* file = name.find_first_of("/\\.") == std::string::npos ? Find(name + ".json") : nullptr;
  if (!file) return false;
  *text = Bytes(*file);
  // The schema's path is the release folder's; a copy elsewhere would name nothing.
  std::size_t at = text->find("\"$schema\"");
  if (at != std::string::npos) {
    std::size_t from = text->rfind('\n', at), to = text->find('\n', at);
    // Erases from the preceding newline up to the following one, which stays to separate the
    // neighbouring lines.
    if (from != std::string::npos && to != std::string::npos) text->erase(from, to - from);
  }
  return true;
}

bool StartingFile(const std::string& path, std::string* bytes) {
  // Sources are refused here, so they are only handed out through StartingSource.
  const PageFile* file = IsSource(path) ? nullptr : Find(path);
  if (!file) return false;
  *bytes = Bytes(*file);
  return true;
}

}  // namespace editor
