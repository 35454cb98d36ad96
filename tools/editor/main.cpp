// lumenfall-editor: edits one effect source in the browser, with a preview drawn
// by Lumenfall.mfx itself. See docs/editor.md.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "editor.h"
#include "extension_module.h"
#include "install.h"
#include "lumenfall_version.h"
#include "text_util.h"

namespace editor {
namespace {

using tools::DisplayPath;
using tools::Narrow;
using tools::Widen;

const char kDescription[] =
    "Edits a Lumenfall effect source in your browser, with a preview drawn by Lumenfall.mfx.\n"
    "Give an effect source (.json; a name that does not exist yet starts a new effect saved\n"
    "there), a folder (a new effect in it) or nothing (a new effect in the current folder).\n"
    "The first line printed is the page's address; Ctrl+C or closing the page ends it.";

// Shown below the options in --help. The numbers are a promise to scripts, so this text and the
// exit_code constants have to change together.
const char kExitCodes[] =
    "Exit codes: 0 ended normally, 1 internal failure, 2 usage, 3 the source or folder cannot be\n"
    "read, 7 Lumenfall.mfx or mmfs2.dll missing, 8 the folder cannot be written, 12 the port\n"
    "cannot be opened, 13 the browser could not be started and no page was opened.";

// Flushed at once because stdout is buffered when it goes to a pipe, and a program waiting there
// for the page's address would otherwise not see it.
void Out(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}
void Complain(const std::string& text) {
  std::fputs(("lumenfall-editor: " + tools::Printable(text) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Falls back to the path as given when the system cannot make it full, so the caller's own check
// of the path reports the trouble.
std::string FullPath(const std::string& path) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(Widen(path).c_str(), MAX_PATH * 4, buffer, nullptr);
  return n == 0 || n >= MAX_PATH * 4 ? path : Narrow(std::wstring(buffer, n));
}

std::string ExeFolder() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  std::wstring path(buffer, n);
  std::size_t slash = path.find_last_of(L"\\/");
  return Narrow(slash == std::wstring::npos ? L"." : path.substr(0, slash));
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

// `end` must be in lower case, since only the text's letters are lowered: "A.JSON" ends with
// ".json", but nothing ends with ".JSON".
bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  return true;
}

// Goes from the cheapest check to the dearest: arguments, then the effect's path, then the
// libraries, and only then the editor itself. Each failure prints its reason and returns its own
// exit code, so nothing is served until all of them pass.
int Main(const std::vector<std::string>& args) {
  CLI::App app(kDescription, "lumenfall-editor");
  app.footer(kExitCodes);
  // Otherwise CLI11 on Windows also reads an argument that starts with a slash as an option, and a
  // path such as "/fx/a.json" is one.
  app.allow_windows_style_options(false);
  std::string target, mfx;
  int port = 0;
  bool noBrowser = false;
  app.add_option("effect", target, "the effect source to edit, or a folder for a new effect")
      ->type_name("EFFECT.json|FOLDER");
  app.add_option("--port", port, "the port to serve the page on (default: a free one)")
      ->type_name("N")
      ->check(CLI::Range(1, 65535));
  app.add_flag("--no-browser", noBrowser, "open no browser; open the printed address yourself");
  app.add_option("--mfx", mfx, "the extension that draws the preview (default: Lumenfall.mfx beside the editor)")
      ->type_name("PATH");
  app.set_version_flag("--version", std::string("lumenfall-editor ") + LUMENFALL_VERSION, "print the version");
  // CLI11 takes the arguments of a vector from its back, so they are handed over in reverse order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // Help and version arrive as exceptions derived from ParseError, so their handlers must stand
  // before the general one, or --help would end as a usage error.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return exit_code::kOk;
  } catch (const CLI::CallForVersion&) {
    Out(std::string("lumenfall-editor ") + LUMENFALL_VERSION);
    return exit_code::kOk;
  } catch (const CLI::ParseError& e) {
    Complain(e.what());
    Complain("lumenfall-editor --help lists the options");
    return exit_code::kUsage;
  }

  EditorSetup setup;
  setup.port = port;
  setup.browser = !noBrowser;
  // No argument means the current folder, which then takes the same way as a folder that was
  // named.
  std::string full = FullPath(target.empty() ? "." : target);
  DWORD attributes = Attributes(full);
  // Asked before the extension is looked at, so an existing folder called "x.json" is opened as a
  // folder.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    setup.folder = full;
  } else if (!EndsWith(full, ".json")) {
    Complain(target + ": the editor opens an effect's JSON source (.json) or a folder" +
             (EndsWith(full, ".efk") || EndsWith(full, ".efkefc")
                  ? std::string("; a compiled effect is made from its source: open the source")
                  : std::string()));
    return exit_code::kUsage;
  } else {
    // "C:\fx\a.json" becomes the folder "C:\fx" and the source "a.json". The source need not
    // exist, as it may be a new effect, but its folder must, and that is checked next.
    std::size_t slash = full.find_last_of("\\/");
    setup.folder = full.substr(0, slash);
    setup.source = full.substr(slash + 1);
    DWORD folder = Attributes(setup.folder);
    if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY)) {
      Complain(DisplayPath(setup.folder) + ": no such folder for " + target);
      return exit_code::kSourceUnreadable;
    }
  }

  // Loaded only to learn whether it can be, and let go again at once, so that a missing library
  // gets a message of its own before the extension is tried.
  if (HMODULE surfaces = LoadLibraryW(L"mmfs2.dll")) {
    FreeLibrary(surfaces);
  } else {
    Complain(
        "mmfs2.dll, the simulated host's surface library that draws the preview, is missing: it belongs beside "
        "the editor (" +
        DisplayPath(ExeFolder()) + ")");
    return exit_code::kExtensionMissing;
  }
  // Where the player finds it: the build's folder, or the release's place in Fusion's folder.
  std::string extension = mfx.empty() ? player::ShippedExtension() : FullPath(mfx);
  // Filled by whichever step fails: the file is not there, it does not load, or its catalog cannot
  // be read. The one message below then serves all three.
  std::string error;
  std::unique_ptr<simhost::ExtensionModule> module;
  if (Attributes(extension) != INVALID_FILE_ATTRIBUTES)
    module = simhost::ExtensionModule::Load(Widen(extension), &error);
  else
    error = "it does not exist";
  player::Catalog catalog;
  // Dropping the module here sends a failed catalog down the same path as a failed load.
  if (module && !player::ReadCatalog(*module, &catalog, &error)) module.reset();
  if (!module) {
    Complain("the extension " + DisplayPath(extension) + " that draws the preview cannot be used: " + error + "; " +
             player::RestoreAdvice() + ", or name it with --mfx");
    return exit_code::kExtensionMissing;
  }
  // Relative paths from the effect's folder (the preview plays from a folder of its own).
  SetCurrentDirectoryW(Widen(setup.folder).c_str());
  // The folder and the --mfx path were made full before the current directory changed, so they
  // still hold. The module and the catalog live in this function and outlast the call.
  return RunEditor(setup, *module, catalog, Out, Complain);
}

}  // namespace
}  // namespace editor

int wmain(int argc, wchar_t** argv) {
  // Binary mode keeps "\n" from being written as "\r\n", so a program reading the output gets the
  // lines exactly as they were made.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's name. Taking wide arguments and narrowing them here
  // keeps names outside the system's code page whole.
  for (int i = 1; i < argc; ++i) args.push_back(tools::Narrow(argv[i]));
  // The last stop for a std::exception from anywhere in Main, which would otherwise end the
  // process without a message or the documented code.
  try {
    return editor::Main(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumenfall-editor: internal failure: %s\n", tools::Printable(e.what()).c_str());
    return editor::exit_code::kInternal;
  }
}
