// The starting effects a new effect can be made from ("New from..." on the page):
// the sources of examples/starting/ and the textures the build makes for them,
// held in the program as its page is.
#pragma once

#include <string>
#include <vector>

namespace editor {

struct StartingEffect {
  std::string name;     // "rain": its source is rain.json
  std::string comment;  // the source's own "comment", what it shows
};

std::vector<StartingEffect> StartingEffects();

// The source of a starting effect, as a maker's copy begins: without the "$schema"
// line, whose path is the release folder's. False when there is none of that name.
bool StartingSource(const std::string& name, std::string* text);

// A file a starting effect names ("textures/spark.png"); false when none is held.
bool StartingFile(const std::string& path, std::string* bytes);

}  // namespace editor
