// Fuzz target: the scene player's reader on arbitrary text, through the very
// function its command line ends in (player::ReadSceneText, scene.h: ReadSceneFile
// reads the file's bytes and hands them to it). What it is documented to return
// counts as handled: an Ok scene within the limits scene.h and docs/scenes.md give,
// or a Malformed one with a message that names the file. Anything else is a
// finding: an exception escaping it, an Unreadable result (only a file can be
// unreadable), a refusal without a message, a message that does not print, an Ok
// scene that breaks a limit or the timeline's rules.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "scene.h"
#include "text_util.h"

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

namespace {

using namespace player;

constexpr char kName[] = "fuzz/scene.json";

bool FrameFits(long long width, long long height) {
  return width >= 1 && width <= kMaxFrameSide && height >= 1 && height <= kMaxFrameSide &&
         width * height <= kMaxFrameArea;
}

// A line a message or an event names is one of the text's lines (0: none).
void CheckLine(int line, int lines) { FUZZ_CHECK(line >= 0 && line <= lines); }

// What SceneError::Text promises: printable ASCII, or whole UTF-8 sequences.
void CheckPrintable(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) continue;  // sequences are checked by Printable itself; bytes only here
    FUZZ_CHECK(byte >= 0x20 && byte < 0x7F);
  }
  FUZZ_CHECK(tools::Printable(text) == text);
}

void CheckScene(const Scene& scene, int lines) {
  FUZZ_CHECK(scene.file == kName);
  FUZZ_CHECK(scene.folder == "fuzz");
  FUZZ_CHECK(FrameFits(scene.width, scene.height));
  FUZZ_CHECK(scene.background <= 0xFFFFFFu);
  FUZZ_CHECK(scene.frames >= 1 && scene.frames <= kMaxFrames);
  FUZZ_CHECK(scene.frameRate >= 1 && scene.frameRate <= kMaxFrameRate);
  FUZZ_CHECK(!scene.layers.empty());
  std::set<std::string> layerNames;
  for (const Layer& layer : scene.layers) {
    FUZZ_CHECK(std::isfinite(layer.coefficientX) && std::isfinite(layer.coefficientY));
    if (!layer.name.empty()) FUZZ_CHECK(layerNames.insert(layer.name).second);
  }
  const auto layerCount = static_cast<int>(scene.layers.size());
  FUZZ_CHECK(!scene.objects.empty());
  std::set<std::string> objectNames;
  for (const SceneObject& object : scene.objects) {
    FUZZ_CHECK(!object.name.empty());
    FUZZ_CHECK(objectNames.insert(object.name).second);
    FUZZ_CHECK(object.layer >= 0 && object.layer < layerCount);
    FUZZ_CHECK(object.maxSprites >= 1 && object.maxSprites <= kMaxSprites);
  }
  const auto objectCount = static_cast<int>(scene.objects.size());

  std::set<int> indices;
  std::set<std::string> stored;
  std::set<int> destroyed;
  int lastFrame = 0;
  for (const Event& event : scene.events) {
    FUZZ_CHECK(event.frame >= 0 && event.frame < scene.frames);
    FUZZ_CHECK(event.frame >= lastFrame);  // run order: by frame
    lastFrame = event.frame;
    FUZZ_CHECK(event.index >= 0 && indices.insert(event.index).second);
    FUZZ_CHECK(event.code == -1);  // resolved later, against the extension's tables
    CheckLine(event.where.line, lines);
    FUZZ_CHECK(!event.where.field.empty());
    if (event.kind == Event::Kind::NextGeneration) destroyed.clear();
    const bool onObject = event.kind == Event::Kind::Action || event.kind == Event::Kind::Expression ||
                          event.kind == Event::Kind::Destroy;
    if (onObject) {
      FUZZ_CHECK(event.object >= 0 && event.object < objectCount);
      FUZZ_CHECK(!destroyed.count(event.object));
    } else {
      FUZZ_CHECK(event.object == -1);
    }
    switch (event.kind) {
      case Event::Kind::Action:
        CheckLine(event.nameWhere.line, lines);
        CheckLine(event.paramsWhere.line, lines);
        for (const Param& param : event.params) {
          CheckLine(param.where.line, lines);
          switch (param.kind) {
            case Param::Kind::Integer:
              FUZZ_CHECK(param.integer >= INT32_MIN && param.integer <= static_cast<std::int64_t>(UINT32_MAX));
              break;
            case Param::Kind::Float: FUZZ_CHECK(std::isfinite(param.real)); break;
            case Param::Kind::Variable:
              FUZZ_CHECK(param.text.size() > 1 && param.text[0] == '$');
              FUZZ_CHECK(stored.count(param.text));
              break;
            case Param::Kind::Text: FUZZ_CHECK(param.text.size() <= 1 || param.text[0] != '$'); break;
          }
        }
        break;
      case Event::Kind::Expression:
        FUZZ_CHECK(event.params.empty());
        FUZZ_CHECK(event.variable.size() > 1 && event.variable[0] == '$');
        stored.insert(event.variable);
        break;
      case Event::Kind::Scroll:
        FUZZ_CHECK(event.x >= -1000000 && event.x <= 1000000 && event.y >= -1000000 && event.y <= 1000000);
        break;
      case Event::Kind::LayerCoefficient:
        FUZZ_CHECK(event.layer >= 0 && event.layer < layerCount);
        FUZZ_CHECK(std::isfinite(event.coefficientX) && std::isfinite(event.coefficientY));
        break;
      case Event::Kind::FrameSize: FUZZ_CHECK(FrameFits(event.x, event.y)); break;
      case Event::Kind::Destroy: destroyed.insert(event.object); break;
      case Event::Kind::NextGeneration:
      case Event::Kind::DeviceLoss: break;
      default: FUZZ_CHECK(!"an event of no known kind");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  const ReadResult read = ReadSceneText(text, kName);
  FUZZ_CHECK(read.status == ReadStatus::Ok || read.status == ReadStatus::Malformed);
  if (read.status == ReadStatus::Malformed) {
    FUZZ_CHECK(read.error.file == kName);
    FUZZ_CHECK(!read.error.message.empty());
    CheckLine(read.error.where.line, lines);
    FUZZ_CHECK(read.error.column >= 0);
    const std::string message = read.error.Text();
    FUZZ_CHECK(message.compare(0, sizeof kName, std::string(kName) + ":") == 0);
    CheckPrintable(message);
    return 0;
  }
  CheckScene(read.scene, lines);
  return 0;
}
