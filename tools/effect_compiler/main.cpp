// effect_compiler: the command line around Compile (compile.h): reads the source,
// checks the texture and model paths where the compiled effect will look for them,
// writes the output. docs/effect-format.md describes options, messages and exit codes.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "compile.h"
#include "file_access.h"
#include "lumenfall_version.h"
#include "source_check.h"
#include "suggest.h"

namespace {

namespace fs = std::filesystem;
using namespace effect_compiler;

namespace exit_code {
constexpr int kWritten = 0;           // warnings included
constexpr int kSourceRefused = 1;     // not UTF-8, not JSON, a field wrong
constexpr int kUsage = 2;             // bad command line
constexpr int kSourceUnreadable = 3;  // missing, a folder, a read error
constexpr int kOutputFailed = 4;      // the output is the source or a folder, or cannot be written
constexpr int kPathsMissing = 6;      // with --strict-paths, a texture or model not found (5 is wine's crash)
constexpr int kInternal = 7;          // the compiler's own fault
constexpr int kOutputNotOurs = 8;     // the output is there and is not a compiled effect (no --force)
}  // namespace exit_code

const std::vector<std::string> kOptions = {"--container", "--bare",    "--strict-paths", "--force",
                                           "--schema",    "--version", "--help"};

const char kUsageLine[] = "usage: effect_compiler [--container | --bare] [--strict-paths] [--force] SOURCE OUTPUT";
const char kSchemaLine[] = "       effect_compiler --schema > effect.schema.json";

const char kFooter[] =
    "An OUTPUT ending in .efkefc is written in the container form, one ending in .efk\n"
    "as the bare body: --container or --bare asking for the other form is refused, the\n"
    "source's \"container\" field changes nothing. Other names: the options or the\n"
    "field decide.\n"
    "\n"
    "Texture and model paths are read, when the effect plays, relative to the folder of\n"
    "the compiled file. Each one is looked for there (in OUTPUT's folder): one that is\n"
    "missing gives a warning, or with --strict-paths a refusal and no output. One that\n"
    "is there is decoded as the effect runtime will: a file it cannot use is refused.\n"
    "\n"
    "An existing OUTPUT is replaced only when it is a compiled effect (or empty):\n"
    "another file there (a source, a picture, a DLL) is left as it is, unless --force.\n"
    "A read-only OUTPUT is never replaced.\n"
    "\n"
    "Exit codes: 0 written (warnings included), 1 source refused (not UTF-8 or JSON, a\n"
    "field wrong, a texture or model it cannot use), 2 usage, 3 source unreadable,\n"
    "4 output not written (it is the source, a folder, read-only, a link out of its\n"
    "folder, or cannot be written), 6 a path not found with --strict-paths,\n"
    "7 internal failure, 8 OUTPUT is a file that is not a compiled effect (--force\n"
    "replaces it).";

void Complain(const std::string& text) {
  std::fputs(("effect_compiler: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

bool IsAbsoluteForRuntime(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// Looks for each texture and model where the runtime will: relative to the folder
// of the compiled file. Says what is missing; returns how many are.
// A texture or model that is there but that the runtime cannot use: said as a
// refusal at its field. Returns how many there are.
int CheckContents(const Result& result, const fs::path& output) {
  std::error_code ec;
  fs::path outputFolder = fs::absolute(output, ec).parent_path();
  int bad = 0;
  for (const Resource& resource : result.resources) {
    std::string relative = resource.path;
#ifndef _WIN32
    for (char& c : relative)
      if (c == '\\') c = '/';
#endif
    fs::path looked =
        IsAbsoluteForRuntime(resource.path) ? files::FromUtf8(relative) : outputFolder / files::FromUtf8(relative);
    if (!files::IsRegularFile(looked)) continue;
    bool model = resource.kind == Resource::Kind::Model;
    std::string bytes, why;
    std::string problem;
    if (!files::ReadSource(looked, bytes, why)) {
      problem = "it cannot be read (" + why.substr(why.find(": ") + 2) + ")";
    } else {
      problem = FileProblem(model, bytes);
    }
    if (problem.empty()) continue;
    ++bad;
    Diagnostic at = resource.where;
    at.message = std::string("the ") + (model ? "model" : "texture") + " \"" + resource.path + "\" at " +
                 files::Shown(looked) + " cannot be used: " + problem + "; the effect would not load";
    Complain(at.Text());
  }
  return bad;
}

int CheckPaths(const Result& result, const fs::path& source, const fs::path& output, bool strict) {
  std::error_code ec;
  fs::path outputFolder = fs::absolute(output, ec).parent_path();
  fs::path sourceFolder = fs::absolute(source, ec).parent_path();
  bool sameFolder = files::SameFile(outputFolder, sourceFolder);
  int missing = 0;
  for (const Resource& resource : result.resources) {
    std::string relative = resource.path;
#ifndef _WIN32
    // The runtime runs on Windows, where '\' separates folders too.
    for (char& c : relative)
      if (c == '\\') c = '/';
#endif
    bool absolute = IsAbsoluteForRuntime(resource.path);
    fs::path looked = absolute ? files::FromUtf8(relative) : outputFolder / files::FromUtf8(relative);
    if (files::IsRegularFile(looked)) continue;
    ++missing;
    std::string kind = resource.kind == Resource::Kind::Texture ? "texture" : "model";
    std::string message = "the " + kind + " \"" + resource.path + "\" is not at " + files::Shown(looked);
    bool folder = files::IsFolder(looked);
    if (folder) {
      message = "the " + kind + " \"" + resource.path + "\" names the folder " + files::Shown(looked) + ", not " +
                (resource.kind == Resource::Kind::Texture ? "a PNG picture" : "an OBJ model") +
                ": name the file in it (\"" + resource.path + "/" +
                (resource.kind == Resource::Kind::Texture ? "spark.png" : "gem.obj") + "\")";
    } else if (!absolute) {
      message += ", where the effect will look for it (relative to the compiled effect's folder)";
      fs::path beside = sourceFolder / files::FromUtf8(relative);
      if (!sameFolder && files::IsRegularFile(beside))
        message += "; it is at " + files::Shown(beside) +
                   ", relative to the source: copy it beside the output, or write the output beside the source";
    }
    if (!strict)
      message +=
          folder ? "; the effect will not load until it names a file" : "; the effect will not load until it is there";
    if (resource.uses > 1) message += " (" + std::to_string(resource.uses) + " nodes use this path)";
    Diagnostic at = resource.where;
    at.message = message;
    Complain(at.Text(/*warning=*/!strict));
  }
  return missing;
}

// ", did you mean "--container"?" for the first option the command line does not
// have (CLI11 names it, but suggests nothing).
std::string OptionHint(const std::vector<std::string>& args) {
  const std::vector<std::string>& known = kOptions;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || std::find(known.begin(), known.end(), arg) != known.end() || arg == "-h")
      continue;
    // The start of one option ("--strict") is that option.
    std::vector<std::string> starting;
    for (const std::string& option : known)
      if (arg.size() >= 3 && option.compare(0, arg.size(), arg) == 0) starting.push_back(option);
    if (starting.size() == 1) return ", did you mean \"" + starting[0] + "\"?";
    return tools::DidYouMean(arg, known);
  }
  return "";
}

// CLI11's help without its per-option notes ("REQUIRED", "Excludes: ..."): the
// usage line and the texts say them.
class HelpFormat : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option*) const override { return ""; }
};

// The form an output's name asks for: Container for .efkefc, Bare for .efk (any
// case), FromSource for other names.
Form FormOfName(const std::string& output) {
  auto endsWith = [&](const std::string& tail) {
    if (output.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(output[output.size() - tail.size() + i])) != tail[i]) return false;
    return true;
  };
  if (endsWith(".efkefc")) return Form::Container;
  if (endsWith(".efk")) return Form::Bare;
  return Form::FromSource;
}

int Run(std::vector<std::string> args) {
  // The schema of the sources, for editors: alone on the command line.
  if (std::find(args.begin(), args.end(), "--schema") != args.end()) {
    if (args.size() != 1) {
      Complain("--schema takes no other arguments: it writes the JSON Schema of effect sources to standard output");
      std::fputs((std::string(kUsageLine) + "\n" + kSchemaLine + "\nRun with --help for more information.\n").c_str(),
                 stderr);
      return exit_code::kUsage;
    }
    std::fputs(SourceSchema().c_str(), stdout);
    std::fflush(stdout);
    if (std::ferror(stdout)) {
      Complain("cannot write the schema to standard output");
      return exit_code::kOutputFailed;
    }
    return exit_code::kWritten;
  }
  // "/?" and "-?", as Windows programs take them, are the help.
  for (std::string& arg : args)
    if (arg == "/?" || arg == "-?") arg = "--help";
  CLI::App app{
      "Compiles a JSON effect source into Lumenfall's binary effect file (see \"Writing effects\" in Lumenfall's "
      "help).",
      "effect_compiler"};
  // "/x" is a path (wine hands Unix paths over as they are), never an option.
  app.allow_windows_style_options(false);
  app.formatter(std::make_shared<HelpFormat>());
  app.get_formatter()->column_width(18);
  app.footer(kFooter);
  std::string source, output;
  bool container = false, bare = false, strictPaths = false, force = false;
  CLI::Option* containerFlag =
      app.add_flag("--container", container, "Write the container form (\"EFKE\", for .efkefc files).");
  CLI::Option* bareFlag = app.add_flag("--bare", bare,
                                       "Write the bare form (\"SKFE\", for .efk files). Without either, the\n"
                                       "source's \"container\" field decides (bare by default).");
  containerFlag->excludes(bareFlag);
  app.add_flag("--strict-paths", strictPaths,
               "Refuse, and write nothing, when a texture or model is not where the\n"
               "compiled effect will look for it (OUTPUT's folder).");
  app.add_flag("--force", force,
               "Replace OUTPUT even when it is not a compiled effect (another file of\n"
               "that name, which is then lost).");
  bool schemaFlag = false;
  app.add_flag("--schema", schemaFlag,
               "Write the JSON Schema of effect sources (for editors) to standard output,\n"
               "and nothing else: effect_compiler --schema > effect.schema.json");
  app.set_version_flag("--version", std::string("effect_compiler ") + LUMENFALL_VERSION, "Print the version.");
  app.set_help_flag("-h,--help", "Print this help (also /? and -?).");
  app.add_option("SOURCE", source, "The effect's JSON source.")->required();
  app.add_option("OUTPUT", output, "The effect file to write (.efk or .efkefc).")->required();
  // "/strict-paths", as Windows programs write options, when no such file is there:
  // the option, not a source.
  for (const std::string& arg : args) {
    std::string name = arg.size() > 1 && arg[0] == '/' ? "--" + arg.substr(1) : "";
    if (!name.empty() && std::find(kOptions.begin(), kOptions.end(), name) != kOptions.end() &&
        !files::IsRegularFile(files::FromUtf8(arg))) {
      Complain(arg + ": the compiler's options start with two dashes: write " + name);
      std::fputs((std::string(kUsageLine) + "\nRun with --help for more information.\n").c_str(), stderr);
      return exit_code::kUsage;
    }
  }
  const std::vector<std::string> given = args;
  try {
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return exit_code::kWritten;
  } catch (const CLI::CallForVersion& version) {
    std::fputs((std::string(version.what()) + "\n").c_str(), stdout);
    return exit_code::kWritten;
  } catch (const CLI::ParseError& error) {
    bool extras = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
    Complain(error.what() + (extras ? OptionHint(given) : std::string()));
    std::fputs((std::string(kUsageLine) + "\nRun with --help for more information.\n").c_str(), stderr);
    return exit_code::kUsage;
  }

  if (source.empty() || output.empty()) {
    Complain(std::string(source.empty() ? "SOURCE" : "OUTPUT") + " is an empty name; name a file");
    std::fputs((std::string(kUsageLine) + "\n").c_str(), stderr);
    return exit_code::kUsage;
  }
  fs::path sourcePath = files::FromUtf8(source);
  fs::path outputPath = files::FromUtf8(output);
  std::string text, why;
  if (!files::ReadSource(sourcePath, text, why)) {
    Complain(source + ": " + why);
    return exit_code::kSourceUnreadable;
  }
  if (files::SameFile(sourcePath, outputPath)) {
    Complain(output + ": this is the source itself (" + source +
             "); name another file for the compiled effect, e.g. one ending in .efk");
    return exit_code::kOutputFailed;
  }
  if (files::IsFolder(outputPath)) {
    Complain(output + ": this is a folder; name the effect file to write in it");
    return exit_code::kOutputFailed;
  }

  Options options;
  if (container) options.form = Form::Container;
  if (bare) options.form = Form::Bare;
  const Form named = FormOfName(output);
  if (named != Form::FromSource && options.form != Form::FromSource && options.form != named) {
    Complain(output + ": " + (container ? "--container" : "--bare") + " asks for the " +
             (container ? "container form, but an .efk file holds the bare body; name the output .efkefc"
                        : "bare body, but an .efkefc file holds the container form; name the output .efk") +
             ", or leave the option out");
    std::fputs((std::string(kUsageLine) + "\n").c_str(), stderr);
    return exit_code::kUsage;
  }
  if (options.form == Form::FromSource) {
    options.form = named;
    options.formFromName = named != Form::FromSource;
  }
  Result result = Compile(text, source, options);
  if (!result.ok) {
    Complain(result.error.Text());
    if (!result.selfCheck) return exit_code::kSourceRefused;
    Complain("this is a fault of the effect compiler, not of the source; please report it with the source");
    return exit_code::kInternal;
  }
  if (CheckContents(result, outputPath) > 0) return exit_code::kSourceRefused;
  for (const Diagnostic& warning : result.warnings) Complain(warning.Text(/*warning=*/true));
  int missing = CheckPaths(result, sourcePath, outputPath, strictPaths);
  if (strictPaths && missing > 0) {
    Complain(output + ": not written: " + std::to_string(missing) + (missing == 1 ? " path is" : " paths are") +
             " not where the effect will look (--strict-paths)");
    return exit_code::kPathsMissing;
  }
  switch (files::WriteOutput(outputPath, result.bytes, force, why)) {
    case files::OutputWrite::kWritten: break;
    case files::OutputWrite::kNotOurs: Complain(output + ": " + why); return exit_code::kOutputNotOurs;
    case files::OutputWrite::kFailed: Complain(output + ": " + why); return exit_code::kOutputFailed;
  }
  return exit_code::kWritten;
}

int Guarded(std::vector<std::string> args) {
  try {
    return Run(std::move(args));
  } catch (const std::exception& e) {
    Complain(std::string("internal failure: ") + e.what());
  } catch (...) {
    Complain("internal failure");
  }
  return exit_code::kInternal;
}

}  // namespace

#ifdef _WIN32
// The wide command line, so that any path arrives whole; messages go out as UTF-8.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  // Lines end in LF, as the Linux build writes them.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.resize(arg.size() - 1);  // the terminator
    args.push_back(arg);
  }
  return Guarded(std::move(args));
}
#else
int main(int argc, char** argv) { return Guarded(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
