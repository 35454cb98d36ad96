/*
 * Runs a local web server through which a browser page edits one effect source, previews it and
 * saves it with its compiled form. Run opens the folder, loads the source, binds the port and
 * starts the preview; its loop then watches the disk while server threads carry requests through
 * Admit, Check and Route to the method for each call. The source's text, its copy on disk and a
 * revision number are shared by the loop and the requests under one mutex, and the revision tells
 * a save whether its page is up to date. Events reach the open pages through the hub.
 */
#include "editor.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "source_check.h"
#include "event_hub.h"
#include "folder.h"
#include "guarded_server.h"
#include "json_lines.h"
#include "page_files.h"
#include "preview_engine.h"
#include "starting.h"
#include "text_util.h"

namespace editor {

using json = nlohmann::json;
using tools::Printable;

// The text a new effect starts from: OpenSource takes it when no source is named or the named one
// does not exist yet. It is compiled for the preview like any other text, so if CheckSource
// refused it, a new effect would open without a preview.
const char kTemplateSource[] = R"({
  "comment": "A new effect: a burst of sparks rising and fading.",
  "nodes": [
    {
      "name": "sparks",
      "render": "sprite",
      "blend": "add",
      "spawn": {"count": 40},
      "life": [30, 50],
      "velocity": {"value": [0, 0.12, 0], "random": [0.25, 0.25, 0]},
      "acceleration": [0, -0.004, 0],
      "scale": {"birth": 0.6, "death": 0.1},
      "color": {"birth": [255, 220, 120, 255], "death": [255, 80, 20, 0]}
    }
  ]
}
)";

// 16 random bytes written as 32 hex digits, the high half of each byte first: 0x3F becomes "3f".
// An empty string means that the system gave no random bytes, and Run then ends instead of serving
// without a token.
std::string NewToken() {
  unsigned char bytes[16];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

namespace {

constexpr auto kAbandoned = std::chrono::seconds(5);  // no stream client for this long: the page is gone
// A request carries the source as a JSON string, in which each quote, backslash and line break
// takes two bytes, so the limit for a body lies above the 8 MB for the source itself.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
constexpr std::size_t kMaxSource = 8 * 1024 * 1024;
constexpr int kMaxPages = 8;                      // event streams at once: pages open on this effect
constexpr std::int64_t kMaxRevision = 1LL << 53;  // the largest whole number a page's JavaScript holds exactly

// Set by the console handler, which Windows runs on a thread of its own, and polled by Run's loop,
// hence atomic. It is a global because the handler is given no pointer to the editor.
std::atomic<bool> g_interrupted{false};

// On Ctrl+C, TRUE tells Windows that the event is handled, so the process is not ended at once and
// Run can stop its servers and join its threads.
BOOL WINAPI OnConsoleEvent(DWORD) {
  g_interrupted = true;
  return TRUE;
}

json MessageOf(const effect_compiler::SourceMessage& m) {
  return {{"severity", m.warning ? "warning" : "error"},
          {"line", m.line},
          {"column", m.column},
          {"pointer", m.pointer},
          {"message", m.text}};
}

json MessagesOf(const effect_compiler::SourceCheck& check) {
  json messages = json::array();
  for (const effect_compiler::SourceMessage& m : check.messages) messages.push_back(MessageOf(m));
  return messages;
}

// "fire.json:12: " for a message about a file the source names.
std::string Where(const std::string& name, int line) {
  // A line of 0 or less means that none is known, and it is left out: "fire.json: ".
  return name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Cuts at the last dot and keeps the folder in front, so the compiled effect lands beside its
// source: "sub/rain.json" gives "sub/rain", and "a.b.json" gives "a.b".
std::string StemOf(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Either slash parts folders: "sub/rain.json" and "sub\rain.json" both give "rain.json".
std::string NameOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// SHA-256 of the bytes, base64 as a Content-Security-Policy hash names it; "" if the
// system cannot work it out.
std::string Sha256Base64(const std::string& bytes) {
  unsigned char digest[32];
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Each step runs only if the one before it worked, so ok means that the digest is filled in. The
  // handles start as null so that the clean-up closes just those that were opened, the hash before
  // the algorithm it was made from.
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                          static_cast<ULONG>(bytes.size()), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok ? Base64(std::string(reinterpret_cast<const char*>(digest), sizeof digest)) : std::string();
}

// What the page may load and run: its own files, the import map inline in its
// index.html (by its hash), frames as blobs; nothing of another site, no frame of it.
std::string PagePolicy() {
  // A browser runs an inline script under this policy only if its hash is listed, and it hashes
  // exactly the text between the tags, white space included. The import map is therefore cut out
  // of the very bytes that Page serves.
  std::string scripts = "'self'";
  for (const PageFile& file : kPageFiles) {
    if (!file.name || std::string(file.name) != "index.html") continue;
    std::string html(reinterpret_cast<const char*>(file.data), file.size);
    const std::string open = "<script type=\"importmap\">", close = "</script>";
    std::size_t from = html.find(open);
    // Without the opening tag `to` becomes npos as well, so the one test below covers a missing
    // start and a missing end.
    std::size_t to = from == std::string::npos ? from : html.find(close, from);
    if (to == std::string::npos) continue;
    // The opening tag is 25 characters long: with from at 100 and to at 300, the hashed text
    // starts at 125 and is 175 long.
    std::string hash = Sha256Base64(html.substr(from + open.size(), to - from - open.size()));
    if (!hash.empty()) scripts += " 'sha256-" + hash + "'";
  }
  return "default-src 'none'; script-src " + scripts +
         "; style-src 'self'; img-src 'self' blob: data:; connect-src 'self'; base-uri 'none'; "
         "frame-ancestors 'none'";
}

// A request the editor will not serve.
struct Refusal {
  // The HTTP status. Refuse puts the message in the "error" field of the JSON reply and on the
  // terminal.
  int status;
  std::string message;
};

// The methods that Route calls share one rule: a Refusal returned means that no reply is set yet
// and Serve makes it, while nullopt means that the method has filled the response itself, failures
// with a richer body included. The module and the catalog are held by reference, so both must
// outlive the editor.
class Editor {
 public:
  Editor(const EditorSetup& setup, const simhost::ExtensionModule& module, const player::Catalog& catalog,
         const Say& out, const Say& complain)
      : setup_(setup), module_(module), catalog_(catalog), out_(out), complain_(complain) {}

  // Blocks until the page asks to end, Ctrl+C arrives or the hub reports the page gone. Every
  // failure that returns early does so before the server threads start, so none of those paths has
  // a thread to join.
  int Run() {
    std::string why;
    auto opened = std::make_shared<Folder>();
    if (!opened->Open(setup_.folder, &why)) {
      complain_(why);
      return exit_code::kSourceUnreadable;
    }
    folder_ = opened;
    // Tested before anything is served, so that a folder that cannot be written ends the editor
    // here and not at the first save, after work was done in the page.
    if (!Dir()->Writable(&why)) {
      complain_("the effect's folder " + tools::DisplayPath(Dir()->path()) + " cannot be written (" + why +
                "): the editor saves the effect there and plays its preview from there; copy the effect into a "
                "folder of yours and open it from there");
      return exit_code::kFolderNotWritable;
    }
    if (int status = OpenSource(); status != exit_code::kOk) return status;
    // Needed before the servers listen: Check builds the expected start of each address from the
    // token, and the server threads read it without a lock.
    token_ = NewToken();
    if (token_.empty()) {
      complain_("the system's random source gave no token for the editor's address");
      return exit_code::kInternal;
    }
    if (int status = Bind(); status != exit_code::kOk) return status;

    // Made before the server threads start, since the request handlers use preview_ without
    // testing it for null.
    preview_ = std::make_unique<PreviewEngine>(module_, catalog_, Dir()->path(), setup_.frameRate, hub_, complain_);
    // The first preview goes to the view named "", that of a client that names no page. No request
    // can run yet, so previewMutex_ is not needed here.
    if (!readOnly_) StartPreview(text_, SourceName(), "");

    // listen_after_bind returns only when its server is stopped, so each address gets a thread of
    // its own and this one stays free to watch the disk.
    std::thread v4([this] { v4_.listen_after_bind(); });
    std::thread v6;
    if (haveV6_) v6 = std::thread([this] { v6_.listen_after_bind(); });
    std::string address = "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/";
    out_(address);
    complain_("editing " + (source_.empty() ? std::string("a new effect") : source_) + " in " +
              tools::DisplayPath(Dir()->path()) + "; Ctrl+C ends the editor");
    // Without a browser the editor serves on: the address above is the way in.
    const bool noBrowser = setup_.browser && !OpenBrowser(address);

    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    auto lastLook = std::chrono::steady_clock::now(), lastList = lastLook;
    // The first call only notes which files are there, since listed_ is still false; the calls in
    // the loop publish what differs from that.
    WatchFiles();
    while (!quit_ && !g_interrupted) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (hub_.AbandonedFor(kAbandoned)) {
        complain_("the page was closed; the editor ends");
        break;
      }
      auto now = std::chrono::steady_clock::now();
      if (now - lastLook >= std::chrono::milliseconds(100)) {
        lastLook = now;
        WatchDisk();
      }
      if (now - lastList >= std::chrono::seconds(1)) {
        lastList = now;
        WatchFiles();
      }
    }
    if (g_interrupted) complain_("interrupted; the editor ends");
    // The order matters. The event streams wait in the hub for up to a second at a time and end
    // once it is closed, so closing it first lets the server threads finish and the joins return.
    // The preview is stopped after the joins, because handlers use it until then; even the end of
    // a stream may call preview_->Close.
    hub_.Close();
    v4_.stop();
    if (haveV6_) v6_.stop();
    v4.join();
    if (v6.joinable()) v6.join();
    preview_->Stop();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    // 13 says the browser did not start and no page was opened instead.
    return noBrowser && !hub_.everJoined() ? exit_code::kNoBrowser : exit_code::kOk;
  }

 private:
  // --- The source --------------------------------------------------------------

  int OpenSource() {
    // Three cases: no name gives the template and an empty source_; a name with no file yet gives
    // the template, to be saved under that name; a file that is there gives its bytes to both
    // disk_ and text_. disk_ without a value means that there is no file, which is what "exists"
    // in Session goes by.
    source_ = setup_.source;
    if (source_.empty()) {
      text_ = kTemplateSource;
      return exit_code::kOk;
    }
    std::string full, why;
    if (!Dir()->Resolve(source_, FileKind::Source, &full, &why)) {
      complain_(source_ + ": " + why);
      return exit_code::kUsage;
    }
    std::string bytes;
    if (Dir()->Exists(source_)) {
      if (!Dir()->Read(source_, FileKind::Source, &bytes, &why)) {
        complain_(tools::DisplayPath(full) + ": cannot read the effect source: " + why);
        return exit_code::kSourceUnreadable;
      }
      disk_ = bytes;
      text_ = bytes;
    } else {
      text_ = kTemplateSource;  // a new effect that will be saved under this name
    }
    // With no file on disk this returns at once and leaves readOnly_ false, so an effect not yet
    // saved can be edited.
    CheckParse();
    if (readOnly_)
      complain_(parseError_["message"].get<std::string>() +
                "; the editor shows it read-only: fix it in a text editor and it is read again");
    return exit_code::kOk;
  }

  // Read-only when the text on disk is not JSON the compiler can read.
  void CheckParse() {
    // Judges the text on disk, not the page's. Both results are reset first, so that a call after
    // the file was mended clears them. A source that is JSON but has a field refused stays
    // editable. Once the servers run, the caller holds mutex_.
    readOnly_ = false;
    parseError_ = nullptr;
    if (!disk_) return;
    effect_compiler::SourceCheck check = effect_compiler::CheckSource(*disk_, SourceName());
    if (check.ok || check.messages.empty()) return;
    const effect_compiler::SourceMessage& error = check.messages.front();
    // Not JSON at all (a syntax error, bytes that are no text), as against a field refused.
    if (check.unreadable) {
      readOnly_ = true;
      parseError_ = {{"line", error.line}, {"column", error.column}, {"message", error.text}};
    }
  }

  // Takes no lock itself: a request must hold mutex_ while calling it, as Preview and NewFrom do,
  // because a save may be giving source_ its first name.
  std::string SourceName() const { return source_.empty() ? "new effect" : NameOf(source_); }

  // A change of the source by another program: a new revision, and the page told.
  void WatchDisk() {
    if (source_.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A file that is gone reads as no value, so its removal goes through the same comparison as a
    // changed text. Save and NewFrom put what they wrote into disk_, so the editor's own writes do
    // not count as a change here.
    std::optional<std::string> now = ReadDisk();
    if (now == disk_) return;
    // Seen twice alike before it counts: a program may write a file in more than one go.
    if (now != pending_) {
      // Say one look finds half of a file: it is only noted. The next, about 100 ms later, finds
      // the whole file, which differs from the note and is noted in turn. The third finds the same
      // text again, and only that one is told to the page.
      pending_ = now;
      return;
    }
    disk_ = now;
    ++revision_;
    bool wasReadOnly = readOnly_;
    CheckParse();
    if (disk_ && !readOnly_ && wasReadOnly) text_ = *disk_;
    json event = {{"revision", revision_},
                  {"text", disk_ ? *disk_ : std::string()},
                  {"missing", !disk_},
                  {"readOnly", readOnly_},
                  {"parseError", parseError_}};
    // dump throws on bytes that are not UTF-8, which a file on disk may hold; the replace handler
    // writes U+FFFD for them instead. The -1 keeps the JSON on one line.
    hub_.Publish("disk", event.dump(-1, ' ', false, json::error_handler_t::replace));
    complain_(source_ + (disk_ ? " changed on disk" : " was removed from disk") + " (revision " +
              std::to_string(revision_) + ")");
  }

  // Textures and models added to, changed in or removed from the folder: the page's
  // pickers and its preview are told.
  void WatchFiles() {
    // The same stamp goes through both lists, and a stamp equal to the last one means that there
    // is nothing to tell. Only Run's thread comes here, so filesStamp_ and listed_ need no lock.
    std::string stamp;
    std::vector<std::string> textures = Dir()->List(FileKind::Texture, 5000, &stamp);
    std::vector<std::string> models = Dir()->List(FileKind::Model, 5000, &stamp);
    if (stamp == filesStamp_) return;
    bool first = !listed_;
    filesStamp_ = stamp;
    listed_ = true;
    if (first) return;
    hub_.Publish("files",
                 json{{"texture", textures}, {"model", models}}.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  // No value stands both for a file that is not there and for one that cannot be read; callers do
  // not tell the two apart. source_ is read here, so mutex_ must be held.
  std::optional<std::string> ReadDisk() const {
    std::string bytes, why;
    if (!Dir()->Exists(source_) || !Dir()->Read(source_, FileKind::Source, &bytes, &why)) return std::nullopt;
    return bytes;
  }

  // --- The preview ---------------------------------------------------------------

  // name: the source's file name for the messages, as it was when the request came.
  json StartPreview(const std::string& text, const std::string& name, const std::string& page) {
    // Compiles the text and, when it passes and each file it names can be used, hands the result
    // and those files' bytes to the preview engine. The answer has three forms: "ok" false with
    // the messages; "ok" true but "shown" false, with the reason in "notShown"; both true. The id
    // goes up even for a text that fails, so each answer has its own.
    effect_compiler::SourceCheck check = effect_compiler::CheckSource(text, name);
    json messages = MessagesOf(check);
    int id = ++previewId_;
    if (!check.ok) return {{"ok", false}, {"id", id}, {"messages", messages}, {"life", 0}};
    std::vector<PreviewEngine::File> files;
    std::string notShown;
    // The loop goes on after a file that fails, so that each one gets its warning; the first
    // problem alone becomes notShown. One such file is enough to keep the effect from the engine.
    for (const effect_compiler::NamedFile& file : check.files) {
      PreviewEngine::File copy{file.path, {}};
      std::string problem = FileProblemOf(file, &copy.bytes);
      if (problem.empty()) {
        files.push_back(std::move(copy));
        continue;
      }
      effect_compiler::SourceMessage m;
      m.warning = true;
      m.line = file.line;
      m.pointer = file.pointer;
      m.message = problem +
                  "; the game cannot load the effect until it is there, so the preview keeps the last "
                  "effect that could be played";
      m.text = Where(name, file.line) + "warning: " + m.message;
      messages.push_back(MessageOf(m));
      hub_.Publish("warning",
                   json{{"message", m.text}, {"pointer", file.pointer}, {"path", file.path}}.dump(
                       -1, ' ', false, json::error_handler_t::replace),
                   page);
      if (notShown.empty()) notShown = problem;
    }
    int life = EffectLife(text);
    // Show is asked only when all files are there, and its false means that there is no room for
    // another view. The compiled bytes and the files are moved into it and not read again below.
    if (notShown.empty() && !preview_->Show(page, id, std::move(check.bytes), life, std::move(files)))
      notShown = "the editor plays " + std::to_string(PreviewEngine::kMaxViews) +
                 " previews at once already: close a page of it, then reload this one";
    json answer = {{"ok", true}, {"id", id}, {"messages", messages}, {"life", life}, {"shown", notShown.empty()}};
    if (!notShown.empty()) answer["notShown"] = notShown;
    return answer;
  }

  // Why the runtime could not use a texture or model the source names, as it reads
  // it beside the compiled effect, in a maker's words; "" when it can (its bytes then
  // in `bytes`).
  std::string FileProblemOf(const effect_compiler::NamedFile& file, std::string* bytes) const {
    // The order of the tests picks the message: a path that may not be used, a file that is not
    // there, one that cannot be read, and last contents that the compiler's own test refuses.
    // `bytes` may be filled even when a problem comes back, so a caller uses it only on "".
    std::string why, full;
    const std::string kind = file.model ? "model" : "texture";
    const FileKind fileKind = file.model ? FileKind::Model : FileKind::Texture;
    if (!Dir()->Resolve(file.path, fileKind, &full, &why))
      return "the " + kind + " \"" + file.path + "\" cannot be used: " + why;
    if (!Dir()->Exists(file.path))
      return "the " + kind + " \"" + file.path + "\" is not at " + tools::DisplayPath(full) +
             ", where the effect looks for it (beside the effect's file)";
    if (!Dir()->Read(file.path, fileKind, bytes, &why))
      return "the " + kind + " \"" + file.path + "\" at " + tools::DisplayPath(full) + " cannot be used: " + why;
    std::string problem = effect_compiler::FileProblem(file.model, *bytes);
    if (!problem.empty())
      return "the " + kind + " \"" + file.path + "\" at " + tools::DisplayPath(full) + " cannot be used: " + problem;
    return "";
  }

  // --- Serving -------------------------------------------------------------------

  int Bind() {
    for (httplib::Server* server : {&v4_, &v6_}) {
      server->set_keep_alive_timeout(5);
      server->set_read_timeout(kHeadSeconds, 0);
      // Exclusive use of the port: with SO_REUSEADDR (httplib's default on Windows)
      // another program could bind it too.
      server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
      });
      // Whose request it is is settled before its body is read; then the calls.
      server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Handled ends the request with the reply that Admit has set; Unhandled lets it go on to
        // the handlers below.
        return Admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                        : httplib::Server::HandlerResponse::Handled;
      });
      auto serve = [this](const httplib::Request& request, httplib::Response& response) { Serve(request, response); };
      // The pattern matches any path, so Route alone decides what exists. The library sends HEAD
      // requests to the Get handlers too, which is why Route takes both.
      server->Get(".*", serve);
      server->Post(".*", serve);
      auto refuse = [this](const httplib::Request& request, httplib::Response& response) {
        Refuse(request, response, {405, "the editor takes GET and POST only"});
      };
      server->Put(".*", refuse);
      server->Delete(".*", refuse);
      server->Patch(".*", refuse);
      server->Options(".*", refuse);
      // The library's own refusals (a malformed request, a body or address too
      // long, a Range it cannot read) get a JSON body like every other.
      server->set_error_handler(
          httplib::Server::HandlerWithResponse([this](const httplib::Request& request, httplib::Response& response) {
            // A reply that has a body or a provider was made by the editor's own code, its
            // refusals included, and stays as it is. Only the library's bare statuses get their
            // words below.
            if (!response.body.empty() || response.content_provider_)
              return httplib::Server::HandlerResponse::Unhandled;
            IgnoreRanges(request);
            // GuardedServer knows whether the body went over the limit. A 400 that came of that
            // becomes 413, so that the message speaks of the size and not of a malformed request.
            if (response.status == 400 && GuardedServer::BodyTooLarge()) response.status = 413;
            Refuse(request, response, {response.status, LibraryRefusal(response.status)});
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
          }));
      // Serve answers JSON errors and a lack of memory itself; another exception from a handler
      // ends here as a 500, and the editor serves on.
      server->set_exception_handler(
          [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
            Reply(response, 500, {{"error", "the editor failed on this request"}});
            complain_("internal failure on " + request.method + " " + Printable(Shown(request.path)));
          });
    }
    v4_.set_address_family(AF_INET);
    v6_.set_address_family(AF_INET6);
    if (setup_.port > 0) {
      if (!v4_.bind_to_port("127.0.0.1", setup_.port)) {
        complain_("cannot open port " + std::to_string(setup_.port) +
                  " on 127.0.0.1 (another program uses it, or it is not allowed): give another with --port, or "
                  "none for a free one");
        return exit_code::kPortUnavailable;
      }
      port_ = setup_.port;
      haveV6_ = v6_.bind_to_port("::1", port_);
      return exit_code::kOk;
    }
    // A free port on 127.0.0.1 that is free on [::1] too, where there is one.
    for (int attempt = 0; attempt < 20; ++attempt) {
      httplib::Server probe;
      int port = v4_.bind_to_any_port("127.0.0.1");
      if (port <= 0) break;
      port_ = port;
      haveV6_ = v6_.bind_to_port("::1", port_);
      if (haveV6_ || !Ipv6Loopback()) return exit_code::kOk;
      v4_.stop();  // [::1] exists but has this port taken: another one
    }
    if (port_ > 0) return exit_code::kOk;
    complain_("cannot open a port on 127.0.0.1 for the editor's page (is networking disabled?)");
    return exit_code::kPortUnavailable;
  }

  // Binds a throwaway socket to [::1] with port 0, which lets the system pick a free one. Success
  // therefore shows that the address exists, whatever port was found taken before.
  static bool Ipv6Loopback() {
    SOCKET s = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(s);
    return ok;
  }

  bool OpenBrowser(const std::string& address) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", tools::Widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute gives a value above 32 on success and an error number otherwise; what it
    // returns is no real handle. A failure is only reported, since the address can be opened by
    // hand.
    if (reinterpret_cast<INT_PTR>(result) > 32) return true;
    complain_("cannot start the browser (ShellExecute failed with " +
              std::to_string(reinterpret_cast<INT_PTR>(result)) +
              "): open the address above in a browser yourself; the editor serves it until that page is closed, "
              "or Ctrl+C");
    return false;
  }

  // The path with the token left out, for the terminal.
  std::string Shown(const std::string& path) const {
    // Cut to 200 bytes first, so that a very long address does not fill the terminal. "/", the 32
    // digits and "/api/save" come out as "/<token>/api/save". The test for an empty token is
    // needed because find reports an empty string at 0.
    std::string shown = path.size() > 200 ? path.substr(0, 200) + "..." : path;
    std::size_t at = shown.find(token_);
    if (!token_.empty() && at != std::string::npos) shown.replace(at, token_.size(), "<token>");
    return shown;
  }

  static void Reply(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
  }

  // The editor serves whole files only: a Range is ignored (as HTTP allows), so
  // that no answer, a refusal's JSON included, is cut to a part or emptied. The
  // request object is the library's own, not const; only its handlers see it so.
  static void IgnoreRanges(const httplib::Request& request) { const_cast<httplib::Request&>(request).ranges.clear(); }

  static std::string LibraryRefusal(int status) {
    switch (status) {
      case 400:
        return "the request is not one the editor can read (its request line, a header or its body is malformed)";
      case 413: return "the request's body is larger than " + std::to_string(kMaxBody / (1024 * 1024)) + " MB";
      case 414:
        return "the request's address is longer than " + std::to_string(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH) + " bytes";
      case 415: return "the editor takes request bodies as they are, without a Content-Encoding";
      case 416: return "the editor serves whole files only, not the Range asked for";
      case 404: return "no such file or call";
      default: return "the editor does not serve this request (" + std::to_string(status) + ")";
    }
  }

  void Harden(httplib::Response& response) const {
    // Admit sets these before it judges the request, so its refusals carry them too. "no-store"
    // has the browser ask for the page and its data anew each time, and "no-referrer" keeps the
    // address, which holds the token, out of the Referer header.
    response.set_header("Content-Security-Policy", policy_);
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cross-Origin-Resource-Policy", "same-origin");
  }

  void Refuse(const httplib::Request& request, httplib::Response& response, const Refusal& refusal) {
    // The page gets the message as JSON and the terminal gets it as one line. There the path has
    // its token left out and its control characters written as \xNN.
    Reply(response, refusal.status, {{"error", refusal.message}});
    complain_("refused " + request.method + " " + Printable(Shown(request.path)) + " (" +
              std::to_string(refusal.status) + "): " + refusal.message);
  }

  // Whose request this is: the editor's own page, on its own address, with the token.
  std::optional<Refusal> Check(const httplib::Request& request, std::string* rest) const {
    std::string host = request.get_header_value("Host");
    std::string port = ":" + std::to_string(port_);
    if (host != "127.0.0.1" + port && host != "localhost" + port && host != "[::1]" + port)
      return Refusal{403, "the Host \"" + Printable(host.substr(0, 100)) + "\" is not the editor's own address"};
    if (request.has_header("Origin") && request.get_header_value("Origin") != "http://" + host)
      return Refusal{403, "a request from another site (Origin \"" +
                              Printable(request.get_header_value("Origin").substr(0, 100)) + "\") is not served"};
    const std::string prefix = "/" + token_ + "/";
    // With the token "ab12", "/ab12/api/save" leaves "api/save" in rest and "/ab12/" leaves "",
    // the page itself; "/ab12" without the closing slash is refused.
    if (request.path.compare(0, prefix.size(), prefix) != 0)
      return Refusal{403, "the address lacks the editor's token: open the address the editor printed"};
    *rest = request.path.substr(prefix.size());
    return std::nullopt;
  }

  // False when the request is refused (answered here, its body unread).
  bool Admit(const httplib::Request& request, httplib::Response& response) {
    Harden(response);
    IgnoreRanges(request);
    std::string rest;
    if (std::optional<Refusal> refusal = Check(request, &rest)) {
      // The body is still unread, and on a connection kept open its bytes would be taken for the
      // next request.
      response.set_header("Connection", "close");
      Refuse(request, response, *refusal);
      return false;
    }
    return true;
  }

  void Serve(const httplib::Request& request, httplib::Response& response) {
    std::string rest;
    // Admit has passed this request already; the check is made again because it also yields rest,
    // the address after the token, which Route needs.
    if (std::optional<Refusal> refusal = Check(request, &rest)) {
      Refuse(request, response, *refusal);
      return;
    }
    // The JSON errors are Body's own and those of a field of the wrong type met later: "action": 5
    // makes body.value throw in Playback, and the page gets a 400.
    try {
      std::optional<Refusal> refusal = Route(request, response, rest);
      if (refusal) Refuse(request, response, *refusal);
    } catch (const json::exception& e) {
      Refuse(request, response, {400, std::string("the request's JSON is not what this call takes: ") + e.what()});
    } catch (const std::bad_alloc&) {
      Refuse(request, response, {413, "the request is too large for the editor's memory"});
    }
  }

  static json Body(const httplib::Request& request) {
    // Told not to throw, parse gives a discarded value for broken JSON. That is no object either,
    // so one test covers broken JSON, arrays and bare values, and Serve turns the exception into a
    // 400.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) throw json::other_error::create(501, "the body is not a JSON object", nullptr);
    return body;
  }

  // A known call with the wrong method matches none of the tests and reaches the list at the end,
  // which gives 405; a name that is not in the list gives 404. A new call has to be added in both
  // places.
  std::optional<Refusal> Route(const httplib::Request& request, httplib::Response& response, const std::string& rest) {
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (rest.empty() || rest == "index.html") {
      if (!get) return Refusal{405, "the page is only read (GET)"};
      return Page(response, "index.html");
    }
    if (rest.compare(0, 5, "page/") == 0) {
      if (!get) return Refusal{405, "the page's files are only read (GET)"};
      return Page(response, rest.substr(5));
    }
    if (rest == "api/session" && get) return Session(response);
    if (rest == "api/schema" && get) return Schema(response);
    if (rest == "api/stream" && get) return Stream(request, response);
    if (rest == "api/files" && get) return Files(request, response);
    if (rest == "api/file" && get) return File(request, response);
    if (rest == "api/preview" && post) return Preview(request, response);
    if (rest == "api/playback" && post) return Playback(request, response);
    if (rest == "api/save" && post) return Save(request, response);
    if (rest == "api/starting" && get) return Starting(response);
    if (rest == "api/new" && post) return NewFrom(request, response);
    if (rest == "api/quit" && post) {
      // Only a flag is set, and Run's loop does the ending: a handler that stopped and joined the
      // servers would wait for its own thread.
      quit_ = true;
      complain_("the page asked the editor to end");
      Reply(response, 200, {{"ok", true}});
      return std::nullopt;
    }
    for (const char* call : {"api/session", "api/schema", "api/stream", "api/files", "api/file", "api/preview",
                             "api/playback", "api/save", "api/starting", "api/new", "api/quit"})
      if (rest == call) return Refusal{405, std::string(call) + " does not take " + request.method};
    return Refusal{404, "no such file or call: " + Printable(rest.substr(0, 100))};
  }

  std::optional<Refusal> Page(httplib::Response& response, const std::string& name) {
    // The name is only compared with the entries of the table and not used as a path on disk, so a
    // request reaches just the files built in.
    for (const PageFile& file : kPageFiles)
      if (file.name && name == file.name) {
        response.status = 200;
        response.set_content(reinterpret_cast<const char*>(file.data), file.size, file.type);
        return std::nullopt;
      }
    if (name == "index.html") {
      response.status = 200;
      response.set_content(
          "<!doctype html><meta charset=utf-8><title>Lumenfall effect editor</title>"
          "<p>This build of the editor holds no page (tools/editor/page/ was empty when it was built).",
          "text/html; charset=utf-8");
      return std::nullopt;
    }
    return Refusal{404, "the page has no file \"" + Printable(name.substr(0, 100)) + "\""};
  }

  std::optional<Refusal> Session(httplib::Response& response) {
    // One lock for the whole answer, so that its fields belong to one moment. While the source is
    // read-only the page gets the text on disk, broken as it is, so that the line and column in
    // parseError fit what it shows.
    std::lock_guard<std::mutex> lock(mutex_);
    json body = {{"source", source_.empty() ? json(nullptr) : json(source_)},
                 {"folder", tools::DisplayPath(Dir()->path())},
                 {"text", readOnly_ && disk_ ? *disk_ : text_},
                 {"readOnly", readOnly_},
                 {"parseError", parseError_},
                 {"revision", revision_},
                 {"frameRate", setup_.frameRate},
                 {"exists", disk_.has_value()}};
    Reply(response, 200, body);
    return std::nullopt;
  }

  std::optional<Refusal> Schema(httplib::Response& response) {
    response.status = 200;
    response.set_content(effect_compiler::SourceSchema(), "application/schema+json; charset=utf-8");
    return std::nullopt;
  }

  std::optional<Refusal> Stream(const httplib::Request& request, httplib::Response& response) {
    response.set_header("X-Accel-Buffering", "no");
    // This client's place in the hub's events. The library keeps the two lambdas below after this
    // method has returned, so they share the cursor on the heap.
    auto cursor = std::make_shared<EventHub::Cursor>();
    std::string page;
    if (std::optional<Refusal> refusal = PageOf(json(request.get_param_value("page")), &page)) return refusal;
    // Join takes one of the places and the release lambda below gives it back. Once it has
    // succeeded, nothing may return before the provider is set, or the place would stay taken.
    if (!hub_.Join(cursor.get(), kMaxPages, page)) {
      const std::string message =
          "this effect is open in " + std::to_string(kMaxPages) + " pages already; close one, then reload this page";
      // A browser's EventSource reads no body of a refusal: it gets its words as an
      // event, which the page shows, and is told not to come back.
      if (request.get_header_value("Accept").find("text/event-stream") == std::string::npos)
        return Refusal{503, message};
      // 86400000 ms is one day; with its usual delay the browser would be back within seconds,
      // only to be refused again.
      response.status = 200;
      response.set_content("retry: 86400000\n" + EventText("refused", json{{"error", message}}.dump()),
                           "text/event-stream");
      complain_("refused a page's event stream: " + message);
      return std::nullopt;
    }
    // The library calls the first lambda again and again. Each call waits up to a second for
    // events and then writes something even if none came, because only a write shows that the
    // client is gone; a line that starts with a colon is a comment to the browser. The hub is
    // asked before and after the wait, since it may be closed meanwhile, and false ends the
    // stream.
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink& sink) {
          if (hub_.closed()) return false;
          std::string text = hub_.Next(cursor.get(), std::chrono::milliseconds(1000));
          if (hub_.closed()) return false;
          if (text.empty()) text = ": waiting\n\n";  // also finds a client that went away
          return sink.write(text.data(), text.size());
        },
        [this, cursor](bool) {
          // Leave comes first, or this stream would still count as its page being open. A page
          // that has joined again in the meantime is open, and keeps its preview.
          hub_.Leave(*cursor);
          // A page gone ends its preview; the view of clients that name no page stays.
          if (!cursor->page.empty() && !hub_.Open(cursor->page)) preview_->Close(cursor->page);
          TellPages();
        });
    TellPages();
    return std::nullopt;
  }

  // Every page is told how many pages edit this effect: each has its own changes
  // and preview, and a save by one is a change on disk for the others.
  void TellPages() { hub_.Publish("pages", json{{"pages", hub_.Pages()}}.dump()); }

  // A page names itself (letters, digits and '-', a few dozen) so that its preview
  // is its own; "" is the view of a client that names none.
  static std::optional<Refusal> PageOf(const json& value, std::string* page) {
    // A json value is taken so that the query's parameter and a body's field pass the same test.
    // An empty name passes, as all_of is true for no characters.
    if (!value.is_string()) return Refusal{400, "\"page\" is the page's own name, a string"};
    *page = value.get<std::string>();
    if (page->size() > 64 || !std::all_of(page->begin(), page->end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        }))
      return Refusal{400, "\"page\" is up to 64 letters, digits and '-'"};
    return std::nullopt;
  }

  std::optional<Refusal> Files(const httplib::Request& request, httplib::Response& response) {
    std::string kind = request.get_param_value("kind");
    if (kind != "texture" && kind != "model")
      return Refusal{400, "api/files lists kind=texture (.png) or kind=model (.obj), not \"" +
                              Printable(kind.substr(0, 40)) + "\""};
    std::vector<std::string> files = Dir()->List(kind == "texture" ? FileKind::Texture : FileKind::Model);
    Reply(response, 200, {{"files", files}});
    return std::nullopt;
  }

  std::optional<Refusal> File(const httplib::Request& request, httplib::Response& response) {
    std::string path = request.get_param_value("path"), why, bytes;
    std::string lower = Lower(path);
    // More than 4 asks for at least one character before ".obj" and keeps the subtraction from
    // wrapping below zero on a short path.
    bool model = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".obj") == 0;
    // The status hangs on the words: a reason that begins with "no such file" gives 404 and any
    // other 403, so this test has to follow Folder's wording.
    if (!Dir()->Read(path, model ? FileKind::Model : FileKind::Texture, &bytes, &why))
      return Refusal{why.find("no such file") == 0 ? 404 : 403, "\"" + Printable(path.substr(0, 200)) + "\": " + why};
    response.status = 200;
    response.set_content(bytes, model ? "text/plain; charset=utf-8" : "image/png");
    return std::nullopt;
  }

  std::optional<Refusal> Preview(const httplib::Request& request, httplib::Response& response) {
    json body = Body(request);
    if (!body.contains("text") || !body["text"].is_string()) return Refusal{400, "api/preview takes {\"text\": ...}"};
    std::string text = body["text"].get<std::string>();
    if (text.size() > kMaxSource) return Refusal{413, "the source is larger than 8 MB"};
    std::string name;
    {
      std::lock_guard<std::mutex> lock(mutex_);  // a save may name the source meanwhile
      name = SourceName();
    }
    std::string page;
    if (std::optional<Refusal> refusal = PageOf(body.value("page", json("")), &page)) return refusal;
    json answer;
    {
      // Compiling is done under this lock and not under mutex_, so a long compile holds up neither
      // a save nor the watch on the disk. The two are not held together here.
      std::lock_guard<std::mutex> lock(previewMutex_);
      answer = StartPreview(text, name, page);
    }
    Reply(response, 200, answer);
    return std::nullopt;
  }

  std::optional<Refusal> Playback(const httplib::Request& request, httplib::Response& response) {
    json body = Body(request);
    std::string action = body.value("action", "");
    static const std::pair<const char*, PreviewEngine::Action> kActions[] = {
        {"play", PreviewEngine::Action::Play},       {"pause", PreviewEngine::Action::Pause},
        {"restart", PreviewEngine::Action::Restart}, {"step", PreviewEngine::Action::Step},
        {"seek", PreviewEngine::Action::Seek},       {"speed", PreviewEngine::Action::Speed}};
    const auto* found = std::find_if(std::begin(kActions), std::end(kActions),
                                     [&action](const auto& entry) { return action == entry.first; });
    std::string page;
    if (std::optional<Refusal> refusal = PageOf(body.value("page", json("")), &page)) return refusal;
    // These two are not in the table, because they read other fields than the rest, so they are
    // handed on before a name that was not found is refused.
    if (action == "move" || action == "place") return Move(body, action, page, response);
    if (found == std::end(kActions))
      return Refusal{400,
                     "api/playback takes an action play, pause, restart, step, seek, speed, move or place, not \"" +
                         Printable(action.substr(0, 40)) + "\""};
    int frame = 0;
    if (body.contains("frame")) {
      if (!body["frame"].is_number()) return Refusal{400, "\"frame\" is a number of frames"};
      // Clamped while still a double, since casting one outside the range of int is undefined: -5
      // becomes 0 and 1e300 becomes kMaxLife.
      frame = static_cast<int>(std::clamp(body["frame"].get<double>(), 0.0, double(kMaxLife)));
    } else if (found->second == PreviewEngine::Action::Seek) {
      return Refusal{400, "a seek needs its \"frame\""};
    }
    double speed = 0;
    if (body.contains("speed")) {
      if (!body["speed"].is_number() || !(body["speed"].get<double>() > 0))
        return Refusal{400, "\"speed\" is a number above 0 (1 is the effect's own pace)"};
      speed = body["speed"].get<double>();
    }
    preview_->Playback(page, found->second, frame, speed);
    Reply(response, 200, {{"ok", true}});
    return std::nullopt;
  }

  // The preview's effect moved: {"action": "move", "path": "still"|"line"|"circle", "speed": px a
  // frame}, or its play point {"action": "place", "x", "y"} in the frame's pixels.
  std::optional<Refusal> Move(const json& body, const std::string& action, const std::string& page,
                              httplib::Response& response) {
    if (action == "place") {
      if (!body.contains("x") || !body.contains("y") || !body["x"].is_number() || !body["y"].is_number())
        return Refusal{400, "a place is \"x\" and \"y\", the frame's pixels"};
      // Clamped before the cast for the same reason as "frame" in Playback. The fraction is cut
      // off: 10.9 gives 10.
      auto pixel = [](const json& v) { return static_cast<int>(std::clamp(v.get<double>(), -1e6, 1e6)); };
      preview_->Place(page, pixel(body["x"]), pixel(body["y"]));
    } else {
      static const std::pair<const char*, PreviewEngine::Path> kPaths[] = {{"still", PreviewEngine::Path::Still},
                                                                           {"line", PreviewEngine::Path::Line},
                                                                           {"circle", PreviewEngine::Path::Circle}};
      // A path that is no string becomes "" and gets the refusal below, which names the three
      // words; reading it as a string at once would throw.
      std::string path = body.value("path", json("")).is_string() ? body.value("path", "") : "";
      const auto* found = std::find_if(std::begin(kPaths), std::end(kPaths),
                                       [&path](const auto& entry) { return path == entry.first; });
      if (found == std::end(kPaths))
        return Refusal{400,
                       "a move's \"path\" is still, line or circle, not \"" + Printable(path.substr(0, 40)) + "\""};
      // Without a speed the effect moves 4 pixels a frame. It is fetched as a json value, so a
      // string is caught by is_number below and not by an exception.
      const json speed = body.value("speed", json(4));
      if (!speed.is_number() || !(speed.get<double>() > 0) || speed.get<double>() > PreviewEngine::kMaxMoveSpeed)
        return Refusal{400, "a move's \"speed\" is pixels a frame, above 0 and at most 100"};
      preview_->Move(page, found->second, speed.get<double>());
    }
    Reply(response, 200, {{"ok", true}});
    return std::nullopt;
  }

  // The steps in order: settle the target, bring disk_ up to date, look for a conflict, compile,
  // see whether both files may be replaced, write the source, then write the compiled effect. The
  // source's state changes as soon as the source is written, whatever becomes of the compiled
  // effect.
  std::optional<Refusal> Save(const httplib::Request& request, httplib::Response& response) {
    json body = Body(request);
    if (!body.contains("text") || !body["text"].is_string())
      return Refusal{400, "api/save takes {\"text\": ..., \"baseRevision\": n}"};
    std::string text = body["text"].get<std::string>();
    if (text.size() > kMaxSource) return Refusal{413, "the source is larger than 8 MB"};
    std::int64_t base = 0;
    if (std::optional<Refusal> refusal = BaseRevision(body, &base)) return refusal;
    // Held to the end, so that comparing the revision and writing the file are one step: neither
    // another page's save nor WatchDisk comes between them.
    std::lock_guard<std::mutex> lock(mutex_);
    if (readOnly_)
      return Refusal{409,
                     "the source on disk does not parse, so the editor shows it read-only: fix it in a text "
                     "editor; it is read again when it changes"};
    std::string target = source_;
    // The page chooses a path only while the effect has none. After that "path" is not read, and
    // the file being edited is the target.
    if (target.empty()) {
      if (!body.contains("path") || !body["path"].is_string())
        return Refusal{400, "a new effect is saved with \"path\": \"name.json\""};
      target = body["path"].get<std::string>();
      std::string full, why;
      if (!Dir()->Resolve(target, FileKind::Source, &full, &why))
        return Refusal{403, "\"" + Printable(target.substr(0, 200)) + "\": " + why};
    }
    // The disk as it is now, and the revision it makes.
    std::optional<std::string> now =
        source_.empty() ? (Dir()->Exists(target) ? ReadDiskOf(target) : std::nullopt) : ReadDisk();
    // WatchDisk may not have seen a recent change yet, so the file is read again here. Say the
    // page read revision 3 and another program has written since: the revision becomes 4, 3 no
    // longer matches, and the save is a conflict.
    if (!source_.empty() && now != disk_) {
      disk_ = now;
      pending_ = now;
      ++revision_;
      hub_.Publish("disk", json{{"revision", revision_}, {"text", disk_ ? *disk_ : ""}, {"missing", !disk_}}.dump(
                               -1, ' ', false, json::error_handler_t::replace));
    }
    // For a new effect the conflict is a file found under the chosen name; for one that has its
    // name it is a revision other than the page's.
    bool conflict = source_.empty() ? now.has_value() : base != revision_;
    if (conflict) {
      Reply(response, 409,
            {{"ok", false},
             {"conflict", true},
             {"diskText", now ? *now : ""},
             {"revision", revision_},
             {"message", now && source_.empty()
                             ? target + " exists already: the new effect is not saved over it; choose another name"
                             : (source_ + " changed on disk since the page read it: nothing was written")}});
      complain_("not saved: " + target + (source_.empty() ? " exists already" : " changed on disk since it was read"));
      return std::nullopt;
    }
    // Compiled before anything is written, so a source with errors leaves both files as they were.
    effect_compiler::SourceCheck check = effect_compiler::CheckSource(text, NameOf(target));
    if (!check.ok) {
      Reply(response, 422, {{"ok", false}, {"messages", MessagesOf(check)}});
      complain_("not saved: " + (check.messages.empty() ? std::string("refused") : check.messages.front().text));
      return std::nullopt;
    }
    json messages = MessagesOf(check);
    std::string compiled = StemOf(target) + (check.container ? ".efkefc" : ".efk"), why;
    // A source called "rain.efk" could be its own output. The names are compared in lower case
    // because Windows takes names that differ only in case for the same file.
    if (Lower(compiled) == Lower(target)) return Refusal{409, "the compiled effect would replace the source"};
    // Both files are looked at before either is written: a save is whole or not at all.
    for (const auto& [name, kind] : {std::pair{target, FileKind::Source}, std::pair{compiled, FileKind::Compiled}})
      if (std::optional<Refusal> refusal = Replaceable(name, kind)) {
        complain_("not saved: " + refusal->message);
        return Refusal{refusal->status, "not saved: " + refusal->message};
      }
    bool refused = false;
    // `refused` tells a write that the folder turned down (403) from one that failed (500). In
    // both cases disk_, text_ and the revision still stand as before.
    if (!Dir()->Write(target, FileKind::Source, text, &why, &refused)) {
      Reply(response, refused ? 403 : 500, {{"ok", false}, {"error", "not saved: " + why}});
      complain_("not saved: " + why);
      return std::nullopt;
    }
    // With disk_ set to the text just written, WatchDisk finds what it expects and does not report
    // this save as another program's change.
    disk_ = text;
    pending_ = text;
    text_ = text;
    ++revision_;
    if (source_.empty()) source_ = target;
    // Other pages on this effect see the save as a change on disk; `by` lets the saver know its own.
    const std::string by = body.value("page", json("")).is_string() ? body.value("page", "") : "";
    // The saver learns the new revision from its reply, so with no other page open there is nobody
    // to tell.
    if (hub_.OtherPages(by) > 0)
      hub_.Publish("disk", json{{"revision", revision_},
                                {"text", text},
                                {"missing", false},
                                {"readOnly", false},
                                {"parseError", nullptr},
                                {"by", by}}
                               .dump(-1, ' ', false, json::error_handler_t::replace));
    json written = json::array({target});
    // A texture or model the game cannot load makes an effect the game refuses:
    // the source is kept, the compiled effect is not written.
    std::string lacking;
    for (const effect_compiler::NamedFile& file : check.files) {
      std::string bytes, problem = FileProblemOf(file, &bytes);
      if (problem.empty()) continue;
      effect_compiler::SourceMessage m;
      m.warning = true;
      m.line = file.line;
      m.pointer = file.pointer;
      m.message =
          problem + ": the game cannot load the effect until it is there, so " + NameOf(compiled) + " is not written";
      m.text = Where(NameOf(target), file.line) + "warning: " + m.message;
      messages.push_back(MessageOf(m));
      if (lacking.empty()) lacking = problem;
    }
    if (!lacking.empty()) {
      // An earlier compiled effect is left in the folder and no longer matches the source just
      // saved, so the note says which one it is.
      std::string kept =
          Dir()->Exists(compiled) ? " (the " + NameOf(compiled) + " there is the last one saved)" : std::string();
      std::string note = "only " + NameOf(target) + " was saved: " + lacking +
                         ", and the game refuses an effect whose files are not all there, so " + NameOf(compiled) +
                         " was not written" + kept;
      complain_("saved " + target + " only: " + note);
      Reply(
          response, 200,
          {{"ok", true}, {"revision", revision_}, {"written", written}, {"messages", messages}, {"notCompiled", note}});
      return std::nullopt;
    }
    if (!Dir()->Write(compiled, FileKind::Compiled, std::string(check.bytes.begin(), check.bytes.end()), &why,
                      &refused)) {
      // "ok" is false although the source was written. The new revision is sent all the same: a
      // page that kept the old one would meet a conflict at its next save.
      Reply(response, refused ? 403 : 500,
            {{"ok", false},
             {"revision", revision_},
             {"written", written},
             {"error", "the source was saved, but not the compiled effect: " + why}});
      complain_("saved " + target + ", but not the compiled effect: " + why);
      return std::nullopt;
    }
    written.push_back(compiled);
    complain_("saved " + target + " and " + compiled);
    Reply(response, 200, {{"ok", true}, {"revision", revision_}, {"written", written}, {"messages", messages}});
    return std::nullopt;
  }

  // --- New from a starting effect -------------------------------------------------

  std::optional<Refusal> Starting(httplib::Response& response) {
    json effects = json::array();
    for (const StartingEffect& effect : StartingEffects())
      effects.push_back({{"name", effect.name}, {"comment", effect.comment}});
    Reply(response, 200, {{"effects", effects}, {"folder", tools::DisplayPath(Dir()->path())}});
    return std::nullopt;
  }

  // A name is taken when its source or the compiled effect a save would write is there.
  bool Taken(const std::string& source) const {
    // Both endings are looked for, because only compiling tells which of them a save would write.
    return Dir()->Exists(source) || Dir()->Exists(StemOf(source) + ".efk") || Dir()->Exists(StemOf(source) + ".efkefc");
  }

  // "rain-2.json": the first name beside `source` that nothing holds; "" when none is found.
  std::string FreeName(const std::string& source) const {
    // Tries the numbers 2 to 99. With "rain-2.efk" in the folder, "rain.json" gives "rain-3.json",
    // since Taken counts compiled effects too.
    for (int n = 2; n < 100; ++n) {
      std::string name = StemOf(source) + "-" + std::to_string(n) + ".json";
      if (!Taken(name)) return name;
    }
    return "";
  }

  // A new effect source made from a starting effect, with the textures it names
  // beside it, none written over a file that is there; then the editor edits it.
  std::optional<Refusal> NewFrom(const httplib::Request& request, httplib::Response& response) {
    // What the request asks for is checked first, then that no other page is open and that the
    // name is free. The files are made next, and only then do folder_, source_ and the texts
    // change over to the new effect.
    json body = Body(request);
    if (!body.contains("starting") || !body["starting"].is_string() || !body.contains("path") ||
        !body["path"].is_string())
      return Refusal{400, "api/new takes {\"starting\": name, \"path\": \"name.json\"}"};
    const std::string starting = body["starting"].get<std::string>(), target = body["path"].get<std::string>();
    std::string text, full, why;
    if (!StartingSource(starting, &text))
      return Refusal{404, "there is no starting effect \"" + Printable(starting.substr(0, 40)) + "\""};
    if (!Dir()->Resolve(target, FileKind::Source, &full, &why))
      return Refusal{403, "\"" + Printable(target.substr(0, 200)) + "\": " + why};
    std::lock_guard<std::mutex> lock(mutex_);
    // The editor edits one file: a page still on this one would save into the new one.
    std::string page;
    if (std::optional<Refusal> refusal = PageOf(body.value("page", json("")), &page)) return refusal;
    if (hub_.OtherPages(page) > 0)
      return Refusal{409,
                     "another page edits " + SourceName() + ": close it first (this page then opens the new effect)"};
    if (Taken(target)) {
      std::string free = FreeName(target);
      std::string there = Dir()->Exists(target) ? target : StemOf(target) + ".efk";
      Reply(response, 409,
            {{"ok", false},
             {"error", there + " is there already, and a new effect is never saved over a file: choose another name" +
                           (free.empty() ? std::string() : " (" + free + " is free)")},
             {"suggestion", free}});
      return std::nullopt;
    }
    // Only the list of files is used from this check: it says which textures and models have to be
    // put beside the source.
    effect_compiler::SourceCheck check = effect_compiler::CheckSource(text, NameOf(target));
    bool refused = false;
    if (!Dir()->Create(target, FileKind::Source, text, &why, &refused)) {
      complain_("not made: " + target + ": " + why);
      return Refusal{refused ? 409 : 500, target + ": " + why};
    }
    json written = json::array({target}), kept = json::array();
    // "sub/rain.json" gives "sub/". Without a slash the search gives npos, and npos + 1 wraps to
    // 0, so `beside` is empty.
    const std::string beside = target.substr(0, target.find_last_of("/\\") + 1);
    for (const effect_compiler::NamedFile& file : check.files) {
      std::string bytes, path = beside + file.path;
      if (!StartingFile(file.path, &bytes)) continue;
      if (Dir()->Exists(path)) {
        kept.push_back(path);  // the maker's own file of that name stays, and is the one used
        continue;
      }
      if (Dir()->Create(path, file.model ? FileKind::Model : FileKind::Texture, bytes, &why, &refused))
        written.push_back(path);
      else
        kept.push_back(path);
    }
    // A source in a folder inside: that folder is the effect's from now on, as when the
    // editor is started on it (its textures are beside it, its pickers list that folder).
    std::size_t slash = target.find_last_of("/\\");
    if (slash != std::string::npos) {
      auto inside = std::make_shared<Folder>();
      // Nothing of the editor's state has changed yet: on failure it goes on with the effect it
      // had, although the new files are there.
      if (!inside->Open(Dir()->path() + "\\" + target.substr(0, slash), &why))
        return Refusal{500, target + " was made, but its folder cannot be opened: " + why};
      preview_->SetFolder(inside->path());
      // Held only for the swap; calls that still use the old Folder keep it alive through their
      // own pointer. mutex_ is held as well, so WatchDisk and Save do not meet the new folder with
      // the old source_.
      std::lock_guard<std::mutex> swap(folderMutex_);
      folder_ = inside;
    }
    // The name is now relative to the folder just taken: "sub/rain.json" becomes "rain.json".
    // Without a slash it stays as it is.
    source_ = target.substr(slash == std::string::npos ? 0 : slash + 1);
    disk_ = pending_ = text_ = text;
    ++revision_;
    CheckParse();
    complain_("made " + target + " from the starting effect " + starting + "; editing it");
    Reply(response, 200,
          {{"ok", true}, {"source", target}, {"written", written}, {"kept", kept}, {"revision", revision_}});
    return std::nullopt;
  }

  // "baseRevision": the revision the page's text was made from, a whole number.
  static std::optional<Refusal> BaseRevision(const json& body, std::int64_t* base) {
    // Stays null when the value is good, else names the first thing found wrong. The test for a
    // float comes before the one for an integer, so 3.0 is refused as written with a fraction. The
    // parser stores whole numbers from 0 up as unsigned, and these are compared with 2^53 as such:
    // read as signed, a huge one could turn negative. A signed value is thus out of range when it
    // is below 0.
    const char* wrong = nullptr;
    if (!body.contains("baseRevision"))
      wrong = "missing";
    else if (const json& value = body["baseRevision"]; value.is_null())
      wrong = "null";
    else if (value.is_string())
      wrong = "a string";
    else if (value.is_number_float())
      wrong = "a number with a fraction or exponent";
    else if (!value.is_number_integer())
      wrong = "not a number";
    else if (value.is_number_unsigned() ? value.get<std::uint64_t>() > std::uint64_t(kMaxRevision)
                                        : value.get<std::int64_t>() < 0)
      wrong = "out of range";
    if (!wrong) {
      *base = body["baseRevision"].get<std::int64_t>();
      return std::nullopt;
    }
    return Refusal{400, std::string("\"baseRevision\" is the revision the page's text was read at, a whole number from "
                                    "0 to 2^53 (written without a fraction, as api/session gives it); it is ") +
                            wrong};
  }

  // Whether a save may replace the file there: not a folder, read-only or a link out
  // (403); a compiled effect's name holding another file (409), as the compiler
  // refuses it without --force.
  std::optional<Refusal> Replaceable(const std::string& relative, FileKind kind) const {
    std::string why;
    bool refused = false;
    if (!Dir()->Replaceable(relative, &why, &refused)) return Refusal{refused ? 403 : 500, relative + ": " + why};
    if (kind == FileKind::Compiled && Dir()->Exists(relative)) {
      std::string bytes;
      // A file under the compiled name has to begin with one of these two marks to be replaced. An
      // empty one may be replaced too, as it holds nothing to lose.
      if (Dir()->Read(relative, kind, &bytes, &why) && !bytes.empty() && bytes.compare(0, 4, "SKFE") != 0 &&
          bytes.compare(0, 4, "EFKE") != 0)
        return Refusal{409, relative +
                                " is there already and is not a compiled effect, so the editor leaves it as it is: "
                                "move it away or rename it, then save again"};
    }
    return std::nullopt;
  }

  std::optional<std::string> ReadDiskOf(const std::string& relative) const {
    // ReadDisk goes by source_, which is still empty when a new effect is first saved; here the
    // name is given.
    std::string bytes, why;
    if (!Dir()->Read(relative, FileKind::Source, &bytes, &why)) return std::nullopt;
    return bytes;
  }

  EditorSetup setup_;
  const simhost::ExtensionModule& module_;
  const player::Catalog& catalog_;
  Say out_, complain_;
  // The effect's folder; New from into a folder inside it makes that one the effect's.
  // Requests read it while it may be replaced: each takes the one of its start.
  std::shared_ptr<const Folder> Dir() const {
    // The lock covers only the copying of the pointer. The copy keeps its Folder alive even when
    // NewFrom puts another in its place.
    std::lock_guard<std::mutex> lock(folderMutex_);
    return folder_;
  }
  // Starts as a Folder not yet opened, so Dir does not give null even before Run has opened the
  // real one.
  std::shared_ptr<const Folder> folder_ = std::make_shared<Folder>();
  // Dir is called while mutex_ is held, so where both are needed mutex_ comes first; the other
  // order could leave two threads waiting for each other.
  mutable std::mutex folderMutex_;
  std::string token_;
  int port_ = 0;
  bool haveV6_ = false;
  GuardedServer v4_{kMaxBody}, v6_{kMaxBody};
  EventHub hub_;
  std::unique_ptr<PreviewEngine> preview_;
  std::atomic<bool> quit_{false};

  std::mutex mutex_;         // the source's state below
  std::mutex previewMutex_;  // one preview request at a time, in order
  std::string source_;
  std::string text_;
  // disk_ is the file as last accepted; pending_ is a different state seen once, which WatchDisk
  // takes over when a second look finds it again. No value means that no file could be read.
  std::optional<std::string> disk_, pending_;
  // Goes up by one with each accepted change of the source, whether another program made it or the
  // editor. Save compares it with the page's baseRevision.
  std::int64_t revision_ = 1;
  bool readOnly_ = false;
  json parseError_ = nullptr;
  int previewId_ = 0;
  // Worked out once, since the page's files are built in and do not change while the editor runs;
  // the server threads only read it.
  const std::string policy_ = PagePolicy();
  std::string filesStamp_;  // the textures' and models' names, sizes and times, as last told
  bool listed_ = false;
};

}  // namespace

// `out` gets the address alone and `complain` everything else, so a program that starts the editor
// can read the address from `out` without sorting through messages. The result is one of the
// exit_code values.
int RunEditor(const EditorSetup& setup, const simhost::ExtensionModule& module, const player::Catalog& catalog,
              const Say& out, const Say& complain) {
  Editor editor(setup, module, catalog, out, complain);
  return editor.Run();
}

}  // namespace editor
