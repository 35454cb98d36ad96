// lumenfall-editor's server under hostile local use: connections held half-open or
// as event streams do not starve the page; requests the HTTP library itself
// refuses get a JSON body; a save never writes through a planted file.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <functional>

#include "editor_support.h"

namespace editor_test {
namespace {

// A TCP connection to the editor on 127.0.0.1.
SOCKET Connect(int port) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  DWORD timeout = 60000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  return s;
}

bool SendAll(SOCKET s, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    int n = send(s, bytes.data() + at, static_cast<int>(std::min<std::size_t>(bytes.size() - at, 1 << 20)), 0);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the editor closes the connection (or a minute passes).
std::string ReadAll(SOCKET s) {
  std::string got;
  char buffer[65536];
  for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

struct Answer {
  int status = 0;
  json body;
  std::string text;
};

// Sends the head, then what `body` sends (on a thread of its own, as the editor may
// answer before it has read it all), and reads the answer.
Answer Exchange(int port, const std::string& head, const std::function<void(SOCKET)>& body = {}) {
  Answer answer;
  SOCKET s = Connect(port);
  if (s == INVALID_SOCKET) return answer;
  SendAll(s, head);
  std::thread sender;
  if (body) sender = std::thread([&] { body(s); });
  answer.text = ReadAll(s);
  shutdown(s, SD_BOTH);
  if (sender.joinable()) sender.join();
  closesocket(s);
  if (answer.text.compare(0, 9, "HTTP/1.1 ") == 0) answer.status = std::atoi(answer.text.c_str() + 9);
  std::size_t end = answer.text.find("\r\n\r\n");
  if (end != std::string::npos) answer.body = json::parse(answer.text.substr(end + 4), nullptr, false);
  return answer;
}

class ScratchCleanup : public testing::Environment {
 public:
  void TearDown() override { RemoveTree(Scratch()); }
};
const testing::Environment* const kScratchCleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

class HostileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = NewFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
    source = folder + "\\square.json";
    WriteText(source, Square("[255, 0, 0]"));
  }
  void Start(const std::string& args) {
    editor = std::make_unique<Editor>(args);
    ASSERT_TRUE(editor->Ready()) << editor->errors();
  }
  std::string Head(const std::string& method, const std::string& rest, const std::string& more = "") const {
    return method + " " + editor->Path(rest) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(editor->port) +
           "\r\nConnection: close\r\n" + more + "\r\n";
  }
  std::string folder, source;
  std::unique_ptr<Editor> editor;
};

// 20 connections that send their head a byte a second and 20 event streams (8
// served, the others refused in words the page shows): the page and a preview are
// served all the same, and the half-open ones are cut off.
TEST_F(HostileTest, HeldConnectionsDoNotStarveThePage) {
  Start("\"" + source + "\"");
  constexpr int kHeld = 20;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::string> streamed(kHeld);
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<std::thread> streams;
  for (int i = 0; i < kHeld; ++i) clients.push_back(editor->Client());
  for (int i = 0; i < kHeld; ++i)
    streams.emplace_back([&, i] {
      clients[i]->Get(editor->Path("api/stream").c_str(), {{"Accept", "text/event-stream"}},
                      [&, i](const char* data, std::size_t size) {
                        std::lock_guard<std::mutex> lock(mutex);
                        streamed[i].append(data, size);
                        return !stop;
                      });
    });
  std::vector<SOCKET> slow;
  for (int i = 0; i < kHeld; ++i) slow.push_back(Connect(editor->port));
  const std::string head = Head("GET", "api/session", "X-Slow: " + std::string(200, 'a') + "\r\n");
  std::vector<bool> cut(kHeld, false);
  std::thread dribble([&] {
    for (std::size_t at = 0; at < head.size() && !stop; ++at) {
      for (int i = 0; i < kHeld; ++i)
        if (!cut[i] && send(slow[i], &head[at], 1, 0) != 1) cut[i] = true;
      for (int waited = 0; waited < 1000 && !stop; waited += 50) Sleep(50);
    }
  });
  // Every stream answered (served or refused).
  for (int waited = 0; waited < 60000; waited += 100) {
    std::lock_guard<std::mutex> lock(mutex);
    if (std::all_of(streamed.begin(), streamed.end(), [](const std::string& s) { return !s.empty(); })) break;
    Sleep(100);
  }
  // The page and a preview, each within 10 s.
  auto client = editor->Client();
  client->set_read_timeout(10, 0);
  client->set_connection_timeout(10, 0);
  auto page = client->Get(editor->Path("").c_str());
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  auto preview = client->Post(editor->Path("api/preview").c_str(), json{{"text", Square("[0, 255, 0]")}}.dump(),
                              "application/json");
  ASSERT_TRUE(preview) << httplib::to_string(preview.error());
  EXPECT_EQ(preview->status, 200) << preview->body;
  // Without the event stream's Accept (not a page's EventSource), the refusal is JSON.
  auto refusedPlain = client->Get(editor->Path("api/stream").c_str());
  ASSERT_TRUE(refusedPlain);
  EXPECT_EQ(refusedPlain->status, 503);
  EXPECT_NE(json::parse(refusedPlain->body, nullptr, false).value("error", "").find("open in 8 pages already"),
            std::string::npos)
      << refusedPlain->body;
  int served = 0, refused = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& text : streamed) {
      if (text.find("event: refused") != std::string::npos) {
        ++refused;
        EXPECT_NE(text.find("this effect is open in 8 pages already; close one"), std::string::npos) << text;
      } else if (!text.empty()) {
        ++served;
      }
    }
  }
  EXPECT_EQ(served, 8);
  EXPECT_EQ(refused, kHeld - 8);
  // The half-open connections were cut off at their head's deadline.
  int closed = 0;
  for (SOCKET s : slow) {
    char byte;
    if (recv(s, &byte, 1, 0) <= 0) ++closed;
  }
  EXPECT_EQ(closed, kHeld);
  stop = true;
  dribble.join();
  for (SOCKET s : slow) closesocket(s);
  for (auto& c : clients) c->stop();
  for (std::thread& t : streams) t.join();
  EXPECT_NE(editor->errors().find("refused a page's event stream"), std::string::npos) << editor->errors();
}

// What the HTTP library refuses before the editor's own checks is answered in JSON
// too; a huge body is refused as too large whether its length is told or chunked.
TEST_F(HostileTest, TheLibrarysRefusalsAreJsonToo) {
  Start("\"" + source + "\"");
  auto stream = [](std::size_t total, bool chunked) {
    return [total, chunked](SOCKET s) {
      const std::string block(1 << 20, 'x');
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", block.size());
      for (std::size_t sent = 0; sent < total; sent += block.size())
        if (!SendAll(s, chunked ? size + block + "\r\n" : block)) return;
      if (chunked) SendAll(s, "0\r\n\r\n");
    };
  };
  struct Case {
    const char* label;
    std::string head;
    std::function<void(SOCKET)> body;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"a request line that is none", "NONSENSE\r\n\r\n", {}, 400, "malformed"},
      {"an address too long", Head("GET", "api/session?" + std::string(9000, 'a')), {}, 414, "longer than"},
      {"a Range that cannot be read", Head("GET", "api/session", "Range: bytes=x-y\r\n"), {}, 416, "whole files"},
      {"a Range on a refusal", Head("GET", "api/nothing", "Range: bytes=0-3\r\n"), {}, 404, "no such file or call"},
      {"a body longer than 16 MB",
       Head("POST", "api/preview", "Content-Type: application/json\r\nContent-Length: 104857600\r\n"),
       stream(100 << 20, false), 413, "larger than 16 MB"},
      {"a chunked body of 100 MB",
       Head("POST", "api/preview", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"),
       stream(100 << 20, true), 413, "larger than 16 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Answer answer = Exchange(editor->port, c.head, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.text.substr(0, 300);
    ASSERT_TRUE(answer.body.is_object()) << answer.text.substr(0, 300);
    EXPECT_NE(answer.body.value("error", "").find(c.says), std::string::npos) << answer.text.substr(0, 300);
  }
  // A Range is ignored: the whole answer comes.
  Answer whole = Exchange(editor->port, Head("GET", "api/session", "Range: bytes=0-3\r\n"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body.is_object() && whole.body.contains("text")) << whole.text.substr(0, 300);
  // A name with ':' is not a stream of a file here.
  auto colon = editor->Get("api/file?path=" + httplib::detail::encode_url("square.png:x.png"));
  ASSERT_TRUE(colon);
  EXPECT_EQ(colon->status, 403);
  EXPECT_NE(colon->body.find("':' is not allowed in a file name"), std::string::npos) << colon->body;
  EXPECT_EQ(editor->Get("api/session")->status, 200);
}

// Under wine a file's read-only mark is its Unix mode (chmod a-w).
void MarkReadOnly(const std::string& path, bool on) {
  SetFileAttributesA(path.c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

// Planted files: whatever stands at the source's or the compiled effect's name,
// a save changes nothing outside the effect's folder, and refuses in words what it
// will not replace. A link to a file inside the folder is saved through to it.
TEST_F(HostileTest, ASaveNeverWritesThroughAPlantedFile) {
  // Each case in a folder of its own, with a file of its own outside it.
  std::string dir, src, outside;
  const std::string kept = Square("[9, 9, 9]");
  struct Case {
    const char* label;
    std::function<bool()> plant;  // false: the plant could not be made
    int status;
    const char* says;
    std::function<void()> check;
    bool whileOpen = false;  // planted once the editor has the source open
  };
  auto unchanged = [&] { EXPECT_EQ(ReadText(src), Square("[255, 0, 0]")); };
  auto saved = [&] { EXPECT_EQ(ReadText(src), Square("[0, 0, 255]")); };
  const Case cases[] = {
      {"the source a hard link to a file outside",
       [&] { return DeleteFileA(src.c_str()) && CreateHardLinkA(src.c_str(), outside.c_str(), nullptr); }, 200, "",
       saved},
      {"a hard link planted at the old temporary name",
       [&] { return CreateHardLinkA((src + ".partial").c_str(), outside.c_str(), nullptr) != 0; }, 200, "", saved},
      // (One that leads out at the start is not opened at all.)
      {"the source a link to a file outside",
       [&] { return DeleteFileA(src.c_str()) && MakeLink(FullPath(outside), src, false); }, 403,
       "outside its folder, and is left as it is", [] {}, true},
      {"the source read-only", [&] { return MarkReadOnly(src, true), true; }, 403, "it is read-only",
       [&] {
         unchanged();
         EXPECT_TRUE(GetFileAttributesA(src.c_str()) & FILE_ATTRIBUTE_READONLY);
         MarkReadOnly(src, false);
       }},
      {"a folder at the compiled effect's name",
       [&] { return CreateDirectoryA((dir + "\\square.efk").c_str(), nullptr) != 0; }, 403, "it is a folder",
       unchanged},
      {"a text file at the compiled effect's name", [&] { return WriteText(dir + "\\square.efk", "my notes"), true; },
       409, "is not a compiled effect",
       [&] {
         unchanged();
         EXPECT_EQ(ReadText(dir + "\\square.efk"), "my notes");
       }},
      {"a link at the compiled effect's name to a file outside",
       [&] { return MakeLink(FullPath(outside), dir + "\\square.efk", false); }, 403, "outside its folder", unchanged},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir = NewFolder("planted-" + std::to_string(++n));
    src = dir + "\\square.json";
    outside = Scratch() + "\\outside-" + std::to_string(n) + ".json";
    WriteText(src, Square("[255, 0, 0]"));
    WriteText(outside, kept);
    if (!c.whileOpen) {
      ASSERT_TRUE(c.plant()) << "the plant could not be made: " << GetLastError();
    }
    Start("\"" + src + "\"");
    json session = json::parse(editor->Get("api/session")->body);
    if (c.whileOpen) {
      ASSERT_TRUE(c.plant()) << "the plant could not be made: " << GetLastError();
    }
    auto answer = editor->Post("api/save", {{"text", Square("[0, 0, 255]")}, {"baseRevision", session["revision"]}});
    ASSERT_TRUE(answer);
    if (answer->status == 409 && c.whileOpen)  // the change on disk seen first: again, on its revision
      answer = editor->Post("api/save",
                            {{"text", Square("[0, 0, 255]")}, {"baseRevision", json::parse(answer->body)["revision"]}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (*c.says) {
      EXPECT_NE(json::parse(answer->body, nullptr, false).value("error", "").find(c.says), std::string::npos)
          << answer->body;
    }
    EXPECT_EQ(ReadText(outside), kept);
    c.check();
    editor->Post("api/quit", json::object());
    editor->Exit(30000);
    editor.reset();
  }
  // A link to a file inside the folder: saved through to that file, the link kept.
  dir = NewFolder("planted-inside");
  src = dir + "\\square.json";
  CreateDirectoryA((dir + "\\real").c_str(), nullptr);
  WriteText(dir + "\\real\\square.json", Square("[255, 0, 0]"));
  ASSERT_TRUE(MakeLink(FullPath(dir + "\\real\\square.json"), src, false));
  Start("\"" + src + "\"");
  json session = json::parse(editor->Get("api/session")->body);
  auto answer = editor->Post("api/save", {{"text", Square("[0, 0, 255]")}, {"baseRevision", session["revision"]}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(ReadText(dir + "\\real\\square.json"), Square("[0, 0, 255]"));
  // Still a link: opening it opens the file it names.
  HANDLE file = CreateFileA(src.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char final[MAX_PATH * 2] = {};
  DWORD length = GetFinalPathNameByHandleA(file, final, sizeof final, FILE_NAME_NORMALIZED);
  CloseHandle(file);
  EXPECT_NE(std::string(final, length).find("\\real\\square.json"), std::string::npos) << final;
}

// What an editor ended during a save leaves (its temporaries, a few seconds old)
// goes when the folder is opened again; another program's files stay.
TEST_F(HostileTest, LeftoversOfACutShortSaveGoWhenTheFolderIsOpened) {
  const std::string stale = folder + "\\.lumenfall-partial-0123456789abcdef.tmp";
  const std::string preview = folder + "\\.lumenfall-partial-preview-77.efk";
  const std::string other = folder + "\\square.json.partial";
  for (const std::string& path : {stale, preview, other}) {
    WriteText(path, "left");
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart -= 60ull * 10000000;  // a minute ago
    FILETIME old = {ticks.LowPart, ticks.HighPart};
    SetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
  }
  Start("\"" + source + "\"");
  EXPECT_FALSE(Exists(stale));
  EXPECT_FALSE(Exists(preview));
  EXPECT_TRUE(Exists(other));
}

}  // namespace
}  // namespace editor_test
