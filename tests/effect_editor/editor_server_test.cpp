// lumenfall-editor's server as its page and a hostile page meet it: the token,
// Host and Origin checks, the folder it keeps to, the loopback-only sockets, the
// preview on the event stream, saving with its conflict rule, and its ends.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <set>

#include "compile.h"
#include "editor_support.h"

namespace editor_test {
namespace {

// Decodes by shifting six bits per character into value and taking a byte out as soon as eight are
// pending; bits counts those not yet used. "TWFu" gives digits 19, 22, 5, 46: after the second, 12
// bits are pending, the top eight are 77 ("M") and four stay, then "a" and "n" follow.
std::string Unbase64(const std::string& text) {
  std::string out;
  int bits = 0, value = 0;
  for (char c : text) {
    int digit = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
    // Characters outside the alphabet are skipped, not refused, so "=" padding and line breaks do
    // no harm. The padding's leftover bits, fewer than eight, are dropped at the end.
    if (digit < 0) continue;
    value = (value << 6) | digit;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

// The middle pixel of a frame event's PNG, 0xRRGGBB; -1 when it does not decode.
long Middle(const json& frame) {
  std::string png = Unbase64(frame.value("png", ""));
  int w = 0, h = 0, n = 0;
  // The last argument asks for four channels whatever the PNG holds, which is why the pixel offset
  // below multiplies by 4. n receives the file's own channel count and is not used.
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                static_cast<int>(png.size()), &w, &h, &n, 4);
  if (!pixels) return -1;
  // Row h / 2, column w / 2, rounded down. In a 640 by 480 frame that is pixel 240 * 640 + 320 =
  // 153920, so byte 615680.
  const unsigned char* p = pixels + (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
  // The colour is put together before the pixels are freed, since p points into them. Alpha, p[3],
  // is ignored.
  long rgb = (p[0] << 16) | (p[1] << 8) | p[2];
  stbi_image_free(pixels);
  return rgb;
}

// Removes the scratch folder once, after the tests have run, rather than after each one, so the
// files of a failed test last until the end of the run.
class ScratchCleanup : public testing::Environment {
 public:
  void TearDown() override { RemoveTree(Scratch()); }
};
// Registered while statics are initialised, before the tests are run. Googletest takes ownership
// of the environment and deletes it, so nothing here does.
const testing::Environment* const kScratchCleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

// Wide limits rather than an exact colour, so blending and scaling in the rendered frame do not
// matter: 0xC81E1E (200, 30, 30) still counts as red. The -1 of a frame that did not decode is
// neither red nor green.
bool Reddish(long rgb) { return rgb >= 0 && (rgb >> 16) > 150 && ((rgb >> 8) & 255) < 60 && (rgb & 255) < 60; }
bool Greenish(long rgb) { return rgb >= 0 && ((rgb >> 8) & 255) > 150 && (rgb >> 16) < 60 && (rgb & 255) < 60; }

// An editor on a folder holding square.json (red) and a texture, for the tests below.
class EditorTest : public testing::Test {
 protected:
  // Runs before each test. The folder is named after the test, so tests do not meet in one
  // another's files. The texture is copied by a relative path, so the working directory has to be
  // the one that holds examples.
  void SetUp() override {
    folder = NewFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
    CreateDirectoryA((folder + "\\textures").c_str(), nullptr);
    CopyFileA("examples\\effects\\textures\\spark.png", (folder + "\\textures\\spark.png").c_str(), FALSE);
    source = folder + "\\square.json";
    WriteText(source, Square("[255, 0, 0]"));
    WriteText(folder + "\\notes.txt", "NOTES-CONTENT");
  }
  // Tests call this themselves, after preparing the files the editor is to find at its start. The
  // assertion returns from Start alone: the test is marked failed but its next line still runs. On
  // a second call the new Editor is constructed before the old one is destroyed.
  void Start(const std::string& args) {
    editor = std::make_unique<Editor>(args);
    ASSERT_TRUE(editor->Ready()) << editor->errors();
  }
  std::string folder, source;
  std::unique_ptr<Editor> editor;
};

TEST_F(EditorTest, RefusesEveryRequestThatIsNotItsOwnPagesAndReadsNothingForIt) {
  // Has the .png ending that api/file serves, so a refusal of it has to come from where it lies
  // and not from its kind. The text is searched for in the answers below.
  WriteText(folder + "\\..\\outside.png", "outside the folder");
  WriteText(folder + "\\textures\\..png", "odd");
  Start("\"" + source + "\"");
  auto client = editor->Client();
  const std::string host = "127.0.0.1:" + std::to_string(editor->port), origin = "http://" + host;
  struct Case {
    const char* label;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::string t = "/" + editor->token + "/";
  std::string other = editor->token;
  // Changes the first digit to one it surely was not: "a" becomes "b", anything else becomes "a".
  // The result keeps the length and the alphabet of a real token, so it differs in value alone.
  other[0] = other[0] == 'a' ? 'b' : 'a';
  // Each row is wrong in one respect and otherwise a request that would pass: the header rows
  // carry the right token and a path that answers 200 further down, so the refusal can be put down
  // to the header. %5C is an encoded backslash, which tests the path after decoding.
  const Case cases[] = {
      {"no token", "/api/session", {}, 403},
      {"no token, page", "/", {}, 403},
      {"a wrong token", "/" + other + "/api/session", {}, 403},
      {"the token as a prefix", "/" + editor->token + "x/api/session", {}, 403},
      {"a foreign Origin", t + "api/session", {{"Origin", "http://evil.example"}}, 403},
      {"an Origin of another port", t + "api/session", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"the null Origin", t + "api/session", {{"Origin", "null"}}, 403},
      {"a foreign Host", t + "api/session", {{"Host", "evil.example:" + std::to_string(editor->port)}}, 403},
      {"a Host of another port", t + "api/session", {{"Host", "127.0.0.1:1"}}, 403},
      {"a path with ..", t + "api/file?path=../outside.png", {}, 403},
      {"a path with .. backslashed", t + "api/file?path=textures%5C..%5C..%5Coutside.png", {}, 403},
      {"an absolute path",
       t + "api/file?path=" + httplib::detail::encode_url(folder + "\\textures\\spark.png"),
       {},
       403},
      {"a rooted path", t + "api/file?path=/etc/hostname.png", {}, 403},
      {"a stream name", t + "api/file?path=textures/spark.png:secret", {}, 403},
      {"a device", t + "api/file?path=CON.png", {}, 403},
      {"a kind it does not serve", t + "api/file?path=notes.txt", {}, 403},
      {"the source through api/file", t + "api/file?path=square.json", {}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A Host given here is sent in place of the one the client would fill in; rows without headers
    // go out with the client's own.
    httplib::Headers headers = c.headers;
    auto result = client->Get(c.path.c_str(), headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    // With false as the third argument a body that is not JSON gives a discarded value instead of
    // an exception, so the next line fails as an expectation and the remaining rows still run.
    json body = json::parse(result->body, nullptr, false);
    EXPECT_TRUE(body.contains("error")) << result->body;
    EXPECT_EQ(result->body.find("outside the folder"), std::string::npos);
    EXPECT_EQ(result->body.find("NOTES-CONTENT"), std::string::npos);
  }
  // The calls that write are refused the same way, before they write anything.
  const std::string newEffect = R"({"starting": "rain", "path": "made.json"})";
  // The body sent with these is a complete request for api/new, so a call let through by mistake
  // would leave made.json behind, which is looked for after the loop.
  const std::pair<std::string, httplib::Headers> writers[] = {
      {"/api/new", {}},
      {t + "api/new", {{"Origin", "http://evil.example"}}},
      {t + "api/new", {{"Host", "evil.example:" + std::to_string(editor->port)}}},
      {"/api/save", {}},
  };
  for (const auto& [path, headers] : writers) {
    SCOPED_TRACE(path);
    auto result = client->Post(path.c_str(), headers, newEffect, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403) << result->body;
  }
  EXPECT_FALSE(Exists(folder + "\\made.json"));
  // Its own page's requests pass, with any of its own names for the address.
  for (const std::string& own : {host, "localhost:" + std::to_string(editor->port)}) {
    auto result = client->Get((t + "api/session").c_str(), {{"Host", own}, {"Origin", "http://" + own}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << own;
  }
  // The page, built in, and the source format's schema.
  auto page = client->Get(t.c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("page/editor.js"), std::string::npos);
  auto script = client->Get((t + "page/editor.js").c_str());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(client->Get((t + "page/nothing.js").c_str())->status, 404);
  auto schema = client->Get((t + "api/schema").c_str());
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->status, 200);
  json format = json::parse(schema->body, nullptr, false);
  EXPECT_TRUE(format.contains("x-lumenfall")) << schema->body.substr(0, 200);
  auto texture = client->Get((t + "api/file?path=textures/spark.png").c_str());
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->status, 200);
  // A PNG starts with the byte 0x89 and then the letters PNG, so the comparison starts at index 1.
  EXPECT_EQ(texture->body.compare(1, 3, "PNG"), 0);
  // Each refusal is said in the terminal, the token never.
  std::string said = editor->errors();
  EXPECT_NE(said.find("refused GET /api/session (403)"), std::string::npos) << said;
  EXPECT_NE(said.find("Origin \"http://evil.example\""), std::string::npos) << said;
  EXPECT_NE(said.find("a path with \"..\""), std::string::npos) << said;
  EXPECT_EQ(said.find(editor->token), std::string::npos) << said;
}

// A link inside the folder that leads out of it is not followed.
TEST_F(EditorTest, ALinkOutOfTheFolderIsNotFollowed) {
  std::string outside = folder + "\\..\\secret.png";
  // The word "outside" in the content is what the answer is searched for later, so the text has to
  // keep it.
  WriteText(outside, "\x89PNG outside the folder");
  std::string link = folder + "\\textures\\link.png";
  // The last argument tells the kind of link: false for this file, true for the folder further
  // down. The test fails rather than skips where links cannot be made, because without one the
  // refusals would prove nothing.
  ASSERT_TRUE(MakeLink(outside, link, false)) << "no link could be made: " << GetLastError();
  ASSERT_TRUE(Exists(link));
  // And a linked folder.
  CreateDirectoryA((folder + "\\..\\elsewhere").c_str(), nullptr);
  CopyFileA((folder + "\\textures\\spark.png").c_str(), (folder + "\\..\\elsewhere\\far.png").c_str(), FALSE);
  ASSERT_TRUE(MakeLink(FullPath(folder + "\\..\\elsewhere"), folder + "\\linked", true)) << GetLastError();
  // Reads through the link before the editor starts. Were the link dead, a 403 could come from a
  // file that cannot be opened instead of from the check on where it leads.
  ASSERT_EQ(ReadText(link).substr(1, 3), "PNG");  // it does lead out
  Start("\"" + source + "\"");
  auto read = editor->Get("api/file?path=textures/link.png");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 403);
  EXPECT_EQ(read->body.find("outside"), std::string::npos);
  auto throughLink = editor->Get("api/file?path=linked/far.png");
  ASSERT_TRUE(throughLink);
  EXPECT_EQ(throughLink->status, 403);
  auto list = editor->Get("api/files?kind=texture");
  ASSERT_TRUE(list);
  // The list has to leave out both textures/link.png and linked/far.png, so listing follows the
  // same rule as reading. The comparison is with the whole array: one more entry fails it.
  EXPECT_EQ(json::parse(list->body)["files"], json::array({"textures/spark.png"}));
  EXPECT_NE(editor->errors().find("leads out of the effect's folder"), std::string::npos) << editor->errors();
}

// A new effect cannot be saved out of its folder, nor as another kind of file.
TEST_F(EditorTest, ANewEffectIsSavedOnlyAsASourceInsideTheFolder) {
  // Started on a folder instead of a file, so there is no source yet: the session gives null for
  // its name, but still a text and a revision to save from.
  Start("\"" + folder + "\"");
  auto session = editor->Get("api/session");
  ASSERT_TRUE(session);
  json state = json::parse(session->body);
  EXPECT_TRUE(state["source"].is_null());
  std::string text = state["text"];
  struct Case {
    const char* label;
    std::string path;
  };
  // "escaped.json." is here because Windows drops dots at the end of a name, so the file would
  // land under another name than the one checked. "escaped.json.bat" has .json in it but not as
  // its ending.
  const Case cases[] = {
      {"up", "../escaped.json"},        {"absolute", folder + "\\..\\escaped.json"},
      {"rooted", "/escaped.json"},      {"another kind", "escaped.exe"},
      {"a script", "escaped.json.bat"}, {"a dot-ended name", "escaped.json."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Text and revision are the session's own and are accepted in the last save of this test, so
    // the path alone decides here.
    auto result = editor->Post("api/save", {{"text", text}, {"baseRevision", state["revision"]}, {"path", c.path}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403) << result->body;
  }
  EXPECT_FALSE(Exists(folder + "\\..\\escaped.json"));
  EXPECT_FALSE(Exists(folder + "\\escaped.exe"));
  EXPECT_FALSE(Exists(folder + "\\escaped.json.bat"));
  // An existing file is not saved over either.
  auto taken = editor->Post("api/save", {{"text", text}, {"baseRevision", state["revision"]}, {"path", "square.json"}});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 409);
  EXPECT_EQ(ReadText(source), Square("[255, 0, 0]"));
  // A name of its own is saved, with the compiled effect beside it.
  auto saved = editor->Post("api/save", {{"text", text}, {"baseRevision", state["revision"]}, {"path", "new.json"}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(ReadText(folder + "\\new.json"), text);
  EXPECT_TRUE(Exists(folder + "\\new.efk"));
}

// New from a starting effect: a source of the folder only, over no file (a taken name
// offers a free one), the textures it names beside it, one that is there kept.
TEST_F(EditorTest, ANewEffectFromAStartingOneIsWrittenOverNoFile) {
  Start("\"" + source + "\"");
  auto listed = editor->Get("api/starting");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->status, 200);
  json effects = json::parse(listed->body)["effects"];
  // A fixed count of the starting effects: adding or removing one means changing it here.
  ASSERT_EQ(effects.size(), 12u);
  // There is a taken.efk but no taken.json, so the 409 for "taken.json" comes from the compiled
  // name alone. The texture is replaced by plain text so that copying the starting effect's
  // spark.png over it would show.
  WriteText(folder + "\\taken.efk", "EFKE");
  WriteText(folder + "\\textures\\spark.png", "the maker's own");
  struct Case {
    const char* label;
    std::string starting, path;
    int status;
    const char* suggestion;
  };
  // A null suggestion means none is checked. The second 404 row gives a path where a name of a
  // starting effect is expected, with a file name that is fine in itself. In the 409 rows the free
  // name is made by a number before the ending: square.json gives square-2.json.
  const Case cases[] = {
      {"up", "rain", "../escaped.json", 403, nullptr},
      {"absolute", "rain", folder + "\\..\\escaped.json", 403, nullptr},
      {"another kind", "rain", "escaped.exe", 403, nullptr},
      {"no such effect", "volcano", "volcano.json", 404, nullptr},
      {"an effect's path", "../starting/rain", "escaped.json", 404, nullptr},
      {"the source's name", "rain", "square.json", 409, "square-2.json"},
      {"a compiled effect's name", "rain", "taken.json", 409, "taken-2.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = editor->Post("api/new", {{"starting", c.starting}, {"path", c.path}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.suggestion) EXPECT_EQ(json::parse(result->body)["suggestion"], c.suggestion);
  }
  EXPECT_FALSE(Exists(folder + "\\..\\escaped.json"));
  EXPECT_FALSE(Exists(folder + "\\escaped.exe"));
  EXPECT_EQ(ReadText(source), Square("[255, 0, 0]"));
  EXPECT_EQ(ReadText(folder + "\\taken.efk"), "EFKE");

  auto made = editor->Post("api/new", {{"starting", "rain"}, {"path", "rain.json"}});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 200) << made->body;
  json answer = json::parse(made->body);
  // The source alone is written: no compiled effect is listed, unlike the answer to a save, which
  // names the .efk too.
  EXPECT_EQ(answer["written"], json::array({"rain.json"}));
  EXPECT_EQ(answer["kept"], json::array({"textures/spark.png"}));
  EXPECT_EQ(ReadText(folder + "\\textures\\spark.png"), "the maker's own");
  std::string text = ReadText(folder + "\\rain.json");
  EXPECT_NE(text.find("\"prewarm\""), std::string::npos) << text;
  EXPECT_EQ(text.find("$schema"), std::string::npos) << "the release folder's schema path is left out";
  // The editor edits it now.
  json session = json::parse(editor->Get("api/session")->body);
  EXPECT_EQ(session["source"], "rain.json");
  EXPECT_EQ(session["text"], text);
}

// The sockets: listening on 127.0.0.1 and [::1] only, as the system's socket table
// says (wine's /proc/net/tcp, tcp6 are the machine's own).
TEST_F(EditorTest, ListensOnLoopbackAddressesOnly) {
  Start("\"" + source + "\"");
  char port[8];
  // The tables write ports as four upper-case hex digits, so 8080 is looked for as 1F90. The
  // largest port, FFFF, fits the buffer with its ending zero.
  std::snprintf(port, sizeof port, "%04X", editor->port);
  int listeners = 0;
  for (const char* table : {"Z:\\proc\\net\\tcp", "Z:\\proc\\net\\tcp6"}) {
    std::istringstream lines(ReadText(table));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      std::size_t colon = local.find(':');
      // State 0A is a listening socket. The test's own connections to this port are in the tables
      // too and are passed over by their state.
      if (colon == std::string::npos || local.substr(colon + 1) != port || state != "0A") continue;
      ++listeners;
      std::string address = local.substr(0, colon);
      EXPECT_TRUE(address == "0100007F" || address == "00000000000000000000000001000000")
          << "listening on " << address << " in " << table;
    }
  }
  // Keeps the loop from passing on nothing, for instance when the tables could not be read. One
  // listener is enough, so a machine without IPv6 passes.
  EXPECT_GE(listeners, 1);
  // The token: 32 lowercase hex digits, new on every run.
  EXPECT_EQ(editor->token.size(), 32u);
  EXPECT_EQ(editor->token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Runs beside the first editor, which still holds its port, so the two ports have to differ.
  Editor second("\"" + source + "\"", "editor-second");
  ASSERT_TRUE(second.Ready()) << second.errors();
  EXPECT_NE(second.token, editor->token);
  EXPECT_NE(second.port, editor->port);
}

// The preview: a change shows in the next frame; a refused source keeps the last
// good one; a missing texture is warned about and keeps it too.
TEST_F(EditorTest, PreviewShowsEachChangeAndKeepsTheLastGoodOne) {
  Start("\"" + source + "\"");
  Stream stream(*editor);
  // Waits for a red middle rather than taking the first frame, so frames in which the square does
  // not show yet are passed over.
  json first = stream.WaitFor("frame", [](const json& f) { return Reddish(Middle(f)); });
  ASSERT_FALSE(first.is_null()) << editor->errors();
  EXPECT_EQ(first["width"], 640);
  EXPECT_EQ(first["height"], 480);
  EXPECT_EQ(first["instances"], 2);  // as the runtime counts them: the effect's root and the square
  // Its figures, the player's live ones (draws, update, display): measured, with labels.
  std::set<std::string> sent;
  for (const json& figure : first["figures"]) {
    sent.insert(figure["key"].get<std::string>());
    EXPECT_FALSE(figure["label"].get<std::string>().empty()) << figure;
    // At least one draw call is needed to show the square; the other figures may round to 0 and
    // need only not be negative.
    EXPECT_GE(figure["value"].get<double>(), figure["key"] == "draws" ? 1.0 : 0.0) << figure;
  }
  // Compared as a set, so the order in which the figures are sent is free, but a new or a missing
  // key fails.
  EXPECT_EQ(sent, (std::set<std::string>{"display", "draws", "update"})) << first["figures"];
  // One more than the 400 that the square's source gives as its life.
  EXPECT_EQ(first["life"], 401);

  auto green = editor->Post("api/preview", {{"text", Square("[0, 255, 0]")}});
  ASSERT_TRUE(green);
  json answer = json::parse(green->body);
  ASSERT_TRUE(answer["ok"]) << green->body;
  int id = answer["id"];
  // Frames carry the id of the preview they show, and the answer to the post gives the new one.
  // Waiting for that id passes over red frames still on their way.
  json shown = stream.WaitFor("frame", [id](const json& f) { return f["id"] == id; });
  ASSERT_FALSE(shown.is_null());
  EXPECT_TRUE(Greenish(Middle(shown))) << std::hex << Middle(shown);

  // Refused: the compiler's message, located; the preview goes on green.
  std::string bad = Square("[0, 255, 0]");
  // The 10 is the length of the text being replaced, quotes included. If Square no longer holds
  // that text, find gives npos and replace throws, so the test cannot go on with an unchanged
  // source.
  bad.replace(bad.find("\"count\": 1"), 10, "\"count\": -5");
  auto refused = editor->Post("api/preview", {{"text", bad}});
  ASSERT_TRUE(refused);
  json no = json::parse(refused->body);
  EXPECT_FALSE(no["ok"]);
  ASSERT_EQ(no["messages"].size(), 1u);
  EXPECT_EQ(no["messages"][0]["severity"], "error");
  // The place is given twice: as a JSON Pointer here, and in the message as file, line and a
  // dotted path.
  EXPECT_EQ(no["messages"][0]["pointer"], "/nodes/0/spawn/count");
  EXPECT_EQ(no["messages"][0]["line"], 3);
  EXPECT_NE(no["messages"][0]["message"].get<std::string>().find("square.json:3: nodes[0].spawn.count:"),
            std::string::npos);
  // The position is taken after the refusal, so the wait is for a frame sent later. Without it a
  // green frame from before the bad source would be accepted and prove nothing.
  std::size_t from = stream.size();
  json after = stream.WaitFor(
      "frame", [](const json&) { return true; }, &from);
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["id"], id);
  EXPECT_TRUE(Greenish(Middle(after)));

  // A texture that is not there: warned, and the green square plays on.
  std::string textured = Square("[0, 0, 255]");
  // A length of 0 makes this an insertion in front of "render". The square is blue here, so if it
  // were shown in spite of the missing texture, the green check at the end would fail.
  textured.replace(textured.find("\"render\""), 0, "\"texture\": \"textures/missing.png\", ");
  auto missing = editor->Post("api/preview", {{"text", textured}});
  ASSERT_TRUE(missing);
  json warned = json::parse(missing->body);
  // ok and shown are separate: the source compiles, so ok is true, but the preview does not change
  // over to it.
  EXPECT_TRUE(warned["ok"]);
  EXPECT_FALSE(warned["shown"]);
  ASSERT_FALSE(warned["messages"].empty());
  EXPECT_EQ(warned["messages"][0]["severity"], "warning");
  json event = stream.WaitFor("warning", [](const json& w) {
    return w["message"].get<std::string>().find("textures/missing.png") != std::string::npos;
  });
  EXPECT_FALSE(event.is_null());
  from = stream.size();
  after = stream.WaitFor(
      "frame", [](const json&) { return true; }, &from);
  EXPECT_TRUE(Greenish(Middle(after)));
}

TEST_F(EditorTest, PlaybackPausesStepsSeeksAndRestarts) {
  Start("\"" + source + "\"");
  Stream stream(*editor);
  ASSERT_FALSE(stream.WaitFor("frame").is_null());
  auto post = [this](const json& body) {
    auto result = editor->Post("api/playback", body);
    // An answer that never came becomes -1, which matches none of the expected statuses, so each
    // call can be checked in one line.
    return result ? result->status : -1;
  };
  // Paused first, so that the frame number moves by command alone: after the seek to 100 one step
  // has to give exactly 101. While playing, 101 would come by itself.
  EXPECT_EQ(post({{"action", "pause"}}), 200);
  EXPECT_EQ(post({{"action", "seek"}, {"frame", 100}}), 200);
  // Handed by address to each wait below, so that they share one position in the stream instead of
  // each looking at it afresh.
  std::size_t from = 0;
  json seek = stream.WaitFor(
      "frame", [](const json& f) { return f["frame"] == 100; }, &from);
  ASSERT_FALSE(seek.is_null());
  EXPECT_FALSE(seek["playing"]);
  EXPECT_EQ(post({{"action", "step"}}), 200);
  EXPECT_FALSE(stream
                   .WaitFor(
                       "frame", [](const json& f) { return f["frame"] == 101; }, &from)
                   .is_null());
  EXPECT_EQ(post({{"action", "restart"}}), 200);
  EXPECT_FALSE(stream
                   .WaitFor(
                       "frame", [](const json& f) { return f["frame"] == 0; }, &from)
                   .is_null());
  EXPECT_EQ(post({{"action", "play"}, {"speed", 2}}), 200);
  json fast = stream.WaitFor(
      "frame", [](const json& f) { return f["playing"] == true && f["speed"] == 2; }, &from);
  EXPECT_FALSE(fast.is_null());
  // What it cannot do is said, and it goes on.
  EXPECT_EQ(post({{"action", "rewind"}}), 400);
  EXPECT_EQ(post({{"action", "seek"}}), 400);
  EXPECT_EQ(post({{"action", "play"}, {"speed", -1}}), 400);
  EXPECT_EQ(post({{"action", "seek"}, {"frame", "ten"}}), 400);
}

// Nothing the page sends stops it: each odd request is answered, and it serves on.
TEST_F(EditorTest, OddRequestsAreAnsweredAndItServesOn) {
  Start("\"" + source + "\"");
  auto client = editor->Client();
  struct Case {
    const char* label;
    std::string path, body;
    int status;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. 4294967297 is 2^32 + 1: cut
  // to 32 bits it would be 1, so the 409 shows it is compared whole. The nested text gets 200
  // because the request itself is well formed; what is wrong with an effect's text is told in the
  // answer, not by the status.
  const Case cases[] = {
      {"not JSON", "api/preview", "{not json", 400},
      {"an array", "api/preview", "[1, 2]", 400},
      {"text of a number", "api/preview", R"({"text": 5})", 400},
      {"save without text", "api/save", R"({"baseRevision": 1})", 400},
      // The revision is a whole number, or the save is refused as malformed (never a conflict).
      {"save with a string revision", "api/save", R"({"text": "{}", "baseRevision": "1"})", 400},
      {"save with a null revision", "api/save", R"({"text": "{}", "baseRevision": null})", 400},
      {"save with a revision 1.0", "api/save", R"({"text": "{}", "baseRevision": 1.0})", 400},
      {"save without a revision", "api/save", R"({"text": "{}"})", 400},
      {"save with a negative revision", "api/save", R"({"text": "{}", "baseRevision": -1})", 400},
      {"save with a revision past 2^53", "api/save", R"({"text": "{}", "baseRevision": 9007199254740993})", 400},
      {"save with a revision that is 1 in 32 bits", "api/save", R"({"text": "{}", "baseRevision": 4294967297})", 409},
      {"playback with null", "api/playback", R"({"action": null})", 400},
      {"an unknown call", "api/format", "{}", 404},
      {"a GET-only call posted", "api/session", "{}", 405},
      {"deep nesting", "api/preview", R"({"text": ")" + std::string(5000, '[') + R"("})", 200},
      {"bytes that are no UTF-8", "api/preview", "{\"text\": \"\xff\xfe\"}", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Posts the body as a raw string through the client, since broken JSON and bytes that are no
    // UTF-8 cannot be given as a json value.
    auto result = client->Post(editor->Path(c.path).c_str(), c.body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.status >= 400) {
      json answer = json::parse(result->body, nullptr, false);
      EXPECT_TRUE(answer.is_object() && (answer.contains("error") || answer.contains("conflict"))) << result->body;
      // Picks its rows by the word "revision" in the label, so rewording a label changes what is
      // checked. The status is tested too because the 409 row has that word but answers with a
      // conflict.
      if (c.status == 400 && std::string(c.label).find("revision") != std::string::npos) {
        EXPECT_NE(answer.value("error", "").find("\"baseRevision\" is the revision"), std::string::npos)
            << result->body;
      }
    }
  }
  auto session = editor->Get("api/session");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, 200);
  EXPECT_EQ(ReadText(source), Square("[255, 0, 0]"));
}

// Saving: the compiler's own output beside the source; a refused source and a
// source changed on disk meanwhile write nothing; a change by another program is
// told on the stream.
TEST_F(EditorTest, SavesWithTheCompilersRulesAndNeverOverAnotherProgramsChange) {
  Start("\"" + source + "\"");
  Stream stream(*editor);
  json session = json::parse(editor->Get("api/session")->body);
  EXPECT_EQ(session["source"], "square.json");
  EXPECT_EQ(session["text"], Square("[255, 0, 0]"));
  EXPECT_FALSE(session["readOnly"]);
  int revision = session["revision"];

  std::string blue = Square("[0, 0, 255]");
  auto saved = editor->Post("api/save", {{"text", blue}, {"baseRevision", revision}});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  json done = json::parse(saved->body);
  // Order counts in this comparison: the source first, then the compiled effect.
  EXPECT_EQ(done["written"], json::array({"square.json", "square.efk"}));
  EXPECT_EQ(ReadText(source), blue);
  // Compiles the same text in the test itself, under the same name and with default options, and
  // compares byte for byte. This fails if the editor saves with other options or changes the text
  // first.
  effect_compiler::Result compiled = effect_compiler::Compile(blue, "square.json", effect_compiler::Options());
  ASSERT_TRUE(compiled.ok);
  EXPECT_EQ(ReadText(folder + "\\square.efk"), std::string(compiled.bytes.begin(), compiled.bytes.end()));
  // The save moved the revision on. The next one has to start from the new number, or it would be
  // turned away as a conflict before the compiler's refusal could be seen.
  revision = done["revision"];

  // Refused by the compiler: 422, nothing written.
  std::string bad = blue;
  bad.replace(bad.find("\"life\": 400"), 11, "\"life\": -1");
  auto refused = editor->Post("api/save", {{"text", bad}, {"baseRevision", revision}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_EQ(json::parse(refused->body)["messages"][0]["pointer"], "/nodes/0/life");
  EXPECT_EQ(ReadText(source), blue);

  // Another program writes the source: a disk event, and a save on the old revision is a conflict.
  std::string theirs = Square("[255, 255, 0]");
  WriteText(source, theirs);
  // Waiting for the event makes sure that the editor has noticed the change before the save below
  // is tried.
  json disk = stream.WaitFor("disk");
  ASSERT_FALSE(disk.is_null());
  EXPECT_EQ(disk["text"], theirs);
  EXPECT_GT(disk["revision"].get<int>(), revision);
  // Sent with the revision from before the other program's write, on purpose. The text is good, so
  // the stale revision is the reason for the 409.
  auto conflict = editor->Post("api/save", {{"text", Square("[0, 255, 255]")}, {"baseRevision", revision}});
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->status, 409);
  json clash = json::parse(conflict->body);
  EXPECT_TRUE(clash["conflict"]);
  // The conflict answer carries the text on disk and its revision, the same one as in the disk
  // event, so the page can show the other version and save again from it without a further
  // request.
  EXPECT_EQ(clash["diskText"], theirs);
  EXPECT_EQ(clash["revision"], disk["revision"]);
  EXPECT_EQ(ReadText(source), theirs);
  // On the disk's revision it saves.
  auto again = editor->Post("api/save", {{"text", Square("[0, 255, 255]")}, {"baseRevision", disk["revision"]}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(ReadText(source), Square("[0, 255, 255]"));
}

TEST_F(EditorTest, ASourceThatDoesNotParseOpensReadOnly) {
  // The doubled comma is on the third line, which is the line expected in the session's parse
  // error and in the terminal.
  WriteText(source, "{\n  \"nodes\": [\n    {\"life\": 10,,}\n  ]\n}\n");
  std::string before = ReadText(source);
  Start("\"" + source + "\"");
  json session = json::parse(editor->Get("api/session")->body);
  EXPECT_TRUE(session["readOnly"]);
  EXPECT_EQ(session["text"], before);
  ASSERT_TRUE(session["parseError"].is_object());
  EXPECT_EQ(session["parseError"]["line"], 3);
  EXPECT_NE(session["parseError"]["message"].get<std::string>().find("not valid JSON"), std::string::npos);
  // The text is valid and the revision is the current one, so the 409 comes from the session being
  // read-only. The broken file has to stay as it was.
  auto save = editor->Post("api/save", {{"text", Square("[1, 2, 3]")}, {"baseRevision", session["revision"]}});
  ASSERT_TRUE(save);
  EXPECT_EQ(save->status, 409);
  EXPECT_EQ(ReadText(source), before);
  EXPECT_NE(editor->errors().find("square.json:3:"), std::string::npos) << editor->errors();
}

// Its ends: api/quit; the page gone (its last stream client) for a few seconds.
TEST_F(EditorTest, EndsOnQuitAndWhenThePageIsGone) {
  Start("\"" + source + "\"");
  auto quit = editor->Post("api/quit", json::object());
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200);
  EXPECT_EQ(editor->Exit(30000), 0u) << editor->errors();

  // Starts a second editor on the same files, since the first has ended. The two ends are tested
  // apart: one by request, one by the stream closing.
  Start("\"" + source + "\"");
  {
    // The block sets how long the page is there: leaving it destroys the stream and with it the
    // editor's one client. Before that, Exit(0) asks without waiting and has to find the editor
    // still running.
    Stream stream(*editor);
    ASSERT_FALSE(stream.WaitFor("frame").is_null());
    EXPECT_EQ(editor->Exit(0), static_cast<DWORD>(STILL_ACTIVE));
  }
  // The editor waits a while after the last client has gone before it ends, so this allows up to
  // 30 seconds.
  EXPECT_EQ(editor->Exit(30000), 0u) << editor->errors();
  EXPECT_NE(editor->errors().find("the page was closed"), std::string::npos);
  // Nothing of the preview's is left in the folder.
  for (const char* name : {"square.efk", "square.json.partial"}) EXPECT_FALSE(Exists(folder + "\\" + name)) << name;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\.lumenfall-*").c_str(), &found);
  // An invalid handle means that nothing matched. The file name is read only when the expectation
  // fails, which is when FindFirstFileA has filled found in.
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// The preview plays from a folder of its own under the temporary folder, with copies
// of the textures the effect names; nothing of it is left once the editor ends.
TEST_F(EditorTest, ThePreviewPlaysFromItsOwnFolderAndLeavesNothing) {
  std::string temp = NewFolder("temp");
  std::string textured = Square("[255, 0, 0]");
  textured.replace(textured.find("\"render\""), 0, "\"texture\": \"textures/spark.png\", ");
  WriteText(source, textured);
  char before[MAX_PATH] = {};
  GetEnvironmentVariableA("TMP", before, MAX_PATH);
  // The editor's process takes a copy of the environment as it starts, so TMP needs to be changed
  // only around Start. It is put back even if the editor does not come up, because a failed
  // assertion there returns from Start alone.
  SetEnvironmentVariableA("TMP", temp.c_str());
  Start("\"" + source + "\"");
  // A null value removes the variable, so TMP is unset again if it was not set before.
  SetEnvironmentVariableA("TMP", before[0] ? before : nullptr);
  {
    Stream stream(*editor);
    ASSERT_FALSE(stream.WaitFor("frame").is_null()) << editor->errors();
    WIN32_FIND_DATAA found;
    // The end of the folder's name is not known beforehand, so it is found by pattern and read
    // from the result. The search comes after the first frame, when the preview has its folder and
    // textures.
    HANDLE search = FindFirstFileA((temp + "\\lumenfall-editor-*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    std::string mirror = temp + "\\" + found.cFileName;
    EXPECT_EQ(ReadText(mirror + "\\textures\\spark.png"), ReadText(folder + "\\textures\\spark.png"));
  }
  auto quit = editor->Post("api/quit", json::object());
  ASSERT_TRUE(quit);
  EXPECT_EQ(editor->Exit(30000), 0u) << editor->errors();
  WIN32_FIND_DATAA left;
  HANDLE search = FindFirstFileA((temp + "\\lumenfall-editor-*").c_str(), &left);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << left.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// A browser that does not start (the tests run with wine's browser launcher turned
// off: tests/wine-run): the editor says so and serves on at the address it printed,
// and ends with 0 once a page came, 13 when none did.
TEST_F(EditorTest, WithoutABrowserItServesOnForTheAddressOpenedByHand) {
  Editor opened("\"" + source + "\"", "editor-browser", "lumenfall-editor.exe", Scratch(), true);
  Editor unopened("\"" + source + "\"", "editor-no-page", "lumenfall-editor.exe", Scratch(), true);
  for (Editor* e : {&opened, &unopened}) {
    ASSERT_TRUE(e->Ready()) << e->errors();
    // The message comes some time after the editor is ready, so it is polled for: 200 rounds of 50
    // ms, about 10 seconds at most. The expectation after the loop reports it if it never came.
    for (int i = 0; i < 200 && e->errors().find("cannot start the browser") == std::string::npos; ++i) Sleep(50);
    EXPECT_NE(e->errors().find("cannot start the browser"), std::string::npos) << e->errors();
    EXPECT_NE(e->errors().find("open the address above in a browser yourself"), std::string::npos) << e->errors();
    // Waits half a second for an end that must not come, as a browser that failed to start is no
    // reason to stop.
    EXPECT_EQ(e->Exit(500), static_cast<DWORD>(STILL_ACTIVE)) << "it ended: " << e->errors();
  }
  {  // the page, opened by hand: its stream and frames come
    // Opening a stream is what counts as a page having come. When the block closes it, this editor
    // ends like any other whose page has gone, with 0.
    Stream stream(opened);
    ASSERT_FALSE(stream.WaitFor("frame").is_null());
  }
  EXPECT_EQ(opened.Exit(30000), 0u) << opened.errors();
  // A request to quit does not count as a page, so this editor ends with 13 although it was asked
  // to stop and did so in order.
  auto quit = unopened.Post("api/quit", json::object());
  ASSERT_TRUE(quit);
  EXPECT_EQ(unopened.Exit(30000), 13u) << unopened.errors();
}

// What it cannot do at its start is said, with its own exit code.
TEST_F(EditorTest, StartFailuresSayWhyWithTheirExitCodes) {
  // This editor stays running through the test to hold the port that the first row asks for.
  Start("\"" + source + "\"");
  struct Case {
    const char* label;
    std::string args, said;
    DWORD code;
  };
  // No square.efk is made in this test, so that row is refused for the kind of file it names, with
  // the same code 2 as a wrong option. 70000 is above 65535, the highest port. A folder that is
  // missing and one that cannot be written have codes of their own, 3 and 8.
  const Case cases[] = {
      {"a port in use", "--port " + std::to_string(editor->port) + " \"" + source + "\"", "cannot open port", 12},
      {"a folder that cannot be written", "Z:\\proc", "cannot be written", 8},
      {"a compiled effect", "\"" + folder + "\\square.efk\"", "open the source", 2},
      {"a folder that is not there", "\"" + folder + "\\nowhere\\x.json\"", "no such folder", 3},
      {"a port out of range", "--port 70000", "--port", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Editor failing(c.args, "editor-failing");
    // Waits for the process to end before its messages are read, so the text is complete. An
    // editor that started after all would still be running after the 60 seconds and fail on the
    // code.
    EXPECT_EQ(failing.Exit(60000), c.code) << failing.errors();
    EXPECT_NE(failing.errors().find(c.said), std::string::npos) << failing.errors();
    // Reasons go to the error stream alone; standard output stays empty when the start fails.
    EXPECT_EQ(failing.output(), "");
  }
}

}  // namespace
}  // namespace editor_test
