// The effect editor's program: one effect (or a new one) in one folder, served to
// the user's browser on the loopback address. The HTTP contract is in
// docs/editor-server.md; what each request may do is checked in editor.cpp.
#pragma once

#include <functional>
#include <string>

namespace simhost {
class ExtensionModule;
}
namespace player {
struct Catalog;
}

namespace editor {

namespace exit_code {
constexpr int kOk = 0;
constexpr int kInternal = 1;
constexpr int kUsage = 2;
constexpr int kSourceUnreadable = 3;  // the effect source (or folder) named cannot be read
constexpr int kExtensionMissing = 7;  // Lumenfall.mfx or mmfs2.dll missing or unusable
constexpr int kFolderNotWritable = 8;
constexpr int kPortUnavailable = 12;  // the port cannot be opened on the loopback address
constexpr int kNoBrowser = 13;        // the browser could not be started, and no page was opened
}  // namespace exit_code

struct EditorSetup {
  std::string folder;  // full path of the effect's folder
  std::string source;  // the source's name relative to it ("fire.json"); "" for a new effect
  int port = 0;        // 0: a free one
  bool browser = true;
  int frameRate = 60;
};

using Say = std::function<void(const std::string&)>;

// Serves until the page quits, its last stream client has been gone for a few
// seconds, or Ctrl+C; returns the exit code. `out` gets the address line first.
int RunEditor(const EditorSetup& setup, const simhost::ExtensionModule& module, const player::Catalog& catalog,
              const Say& out, const Say& complain);

// 32 lowercase hex digits from the system's cryptographic random source; "" when
// it fails.
std::string NewToken();

// The source a new effect starts from.
extern const char kTemplateSource[];

}  // namespace editor
