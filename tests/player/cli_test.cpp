// The built lumenfall-player.exe as a user meets it: its options, --check's look at
// effect files, one-effect previews, and what it writes where (errors and warnings
// on standard error only, LF line ends, no unprintable bytes, no placeholders).
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "exit_codes.h"
#include "lumenfall_version.h"
#include "player_support.h"
#include "text_util.h"

namespace player {

using tools::DisplayPath;

namespace {

using player_test::FullPath;
using player_test::FullScratch;
using player_test::LoadFrame;
using player_test::ReadText;
using player_test::WriteText;

// Runs the built player as a child process and judges it by its exit code, its two output streams
// and the files it leaves in the scratch folder. The Player fixture first writes the scenes,
// effect files and false DLLs that the command lines name. RunPlayer then fills in the folders,
// starts the player and returns an Outcome, which ExpectCleanStreams can check against the rules
// common to these runs. The table covers one command line per row; the tests after it look at
// several messages of one run or read back the frames and the summary.
struct Outcome {
  DWORD code = 0xFFFFFFFF;
  std::string out, err;
};

// Runs the built player with `args` in `folder` (the build's bin folder by default),
// its standard output and error each to a file of its own. In args, {s} stands for
// the scratch folder, {u} for the same folder as a Unix path, {e} for the sample
// effects.
Outcome RunPlayer(std::string args, const std::string& folder = "") {
  const std::string replacements[][2] = {
      {"{s}", FullScratch()}, {"{u}", DisplayPath(FullScratch())}, {"{e}", FullPath("examples\\effects")}};
  // The search starts again from the beginning after each replacement, so the text put in must not
  // contain its own marker, or the loop would not end.
  for (const auto& [from, to] : replacements)
    for (std::size_t at; (at = args.find(from)) != std::string::npos;) args.replace(at, from.size(), to);
  // Each run uses the same two log files, so they are read into the Outcome before returning and
  // runs must not overlap.
  std::string outLog = FullScratch() + "\\stdout.txt", errLog = FullScratch() + "\\stderr.txt";
  Outcome outcome;
  // The program's path is quoted in case it holds spaces. The arguments are passed as written, so
  // a path with spaces among them needs quotes of its own.
  outcome.code =
      harness::RunChild("\"" + FullPath("lumenfall-player.exe") + "\" " + args, folder, outLog, errLog, 90000);
  outcome.out = ReadText(outLog);
  outcome.err = ReadText(errLog);
  return outcome;
}

// What every run must hold to, whatever it did.
void ExpectCleanStreams(const Outcome& outcome) {
  // A CR is also below 0x20 and would be caught by the next loop too; the check of its own gives a
  // message that names it.
  for (const std::string* stream : {&outcome.out, &outcome.err}) {
    EXPECT_EQ(stream->find('\r'), std::string::npos) << "a CR in: " << *stream;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as below 0x20. The loop stops at the first bad byte, so binary output gives one failure per
    // stream instead of thousands.
    for (char c : *stream)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n') {
        ADD_FAILURE() << "an unprintable byte " << static_cast<int>(c) << " in: " << *stream;
        break;
      }
    // A percent sign directly before a digit counts as a placeholder that was not filled in: "%1"
    // fails, while "50%" at the end or before a space passes.
    for (std::size_t at = stream->find('%'); at != std::string::npos; at = stream->find('%', at + 1))
      EXPECT_FALSE(at + 1 < stream->size() && std::isdigit(static_cast<unsigned char>((*stream)[at + 1])))
          << "a placeholder in: " << *stream;
  }
  // Every line on standard error is the player's own message.
  std::istringstream lines(outcome.err);
  // rfind with position 0 tests only the start of the line. Each line of a longer message needs
  // the prefix, not just the first; an empty stream has no lines and passes.
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("lumenfall-player: ", 0), 0u) << line;
}

std::string Scene(const std::string& frame, const std::string& events) {
  return "{\"frame\": " + frame + ", \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n \"events\": [\n" + events +
         "]}";
}

// The event takes exactly one line, so the Nth Load of a list stands on line N + 2. The name goes
// into the JSON unescaped: use forward slashes, as a backslash would start an escape.
std::string Load(int slot, const std::string& file) {
  return "{\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffectPool\", \"params\": [" + std::to_string(slot) +
         ", \"" + file + "\"]}";
}

class Player : public testing::Test {
 protected:
  // PlayerCase derives from this fixture and is a suite of its own, so this runs again for it and
  // must work over files that are already there.
  static void SetUpTestSuite() {
    const std::string s = FullScratch();
    const std::string small = "{\"width\": 64, \"height\": 48}";
    WriteText(s + "\\ok.json", Scene(small, Load(0, "../effects/sparks.efk")));
    WriteText(s + "\\kinds.json", Scene(small, Load(0, "../effects/sparks.efk") + ",\n" +
                                                   "{\"frame\": 0, \"object\": \"a\", \"action\": \"PlayEffect\",\n"
                                                   " \"params\": [0, 32, 24.5]},\n"
                                                   "{\"frame\": 1, \"object\": \"a\", \"action\": \"SetScale\",\n"
                                                   " \"params\": [1, 2, 2.0, 2.0]}"));
    // Four effect files, each wrong in its own way: missing, a JSON source, refused
    // by the reader, and compiled but without the texture it names.
    CreateDirectoryA((s + "\\bare").c_str(), nullptr);
    // Only the effect is copied, not its textures folder, so the file is readable but its picture
    // is not found. FALSE lets the copy replace one from an earlier set-up.
    CopyFileA("examples\\effects\\sparks.efk", (s + "\\bare\\sparks.efk").c_str(), FALSE);
    WriteText(s + "\\fire.json", "{\n  \"nodes\": []\n}\n");
    // The length is given because the text ends in a zero byte, which a plain C string would drop.
    WriteText(s + "\\broken.efk", std::string("SKFE\x01\x00", 6));
    WriteText(s + "\\effects.json", Scene(small, Load(0, "absent.efk") + ",\n" + Load(1, "fire.json") + ",\n" +
                                                     Load(2, "broken.efk") + ",\n" + Load(3, "bare/sparks.efk")));
    WriteText(s + "\\commented.json",
              "// a scene with comments\n{\"frame\": {\"width\": 64, /* pixels */ \"height\": 48},\n"
              " \"frames\": 3, // three of them\n \"objects\": [{\"name\": \"a\"}]}\n");
    // One more than the largest side, 8192.
    WriteText(s + "\\huge.json", Scene("{\"width\": 8193, \"height\": 48}", ""));
    // Each side is allowed here but the area is not: 8192 x 8192 is 67108864 pixels, twice the
    // limit of 33554432.
    WriteText(s + "\\square.json", Scene("{\"width\": 8192, \"height\": 8192}", ""));
    // 4096 x 4096 is 16777216 pixels, half the limit, so the scene itself is accepted. It is
    // refused only when a contact sheet has to keep 30 such frames.
    WriteText(s + "\\large.json",
              "{\"frame\": {\"width\": 4096, \"height\": 4096}, \"frames\": 40, \"objects\": [{\"name\": \"a\"}]}");
    // The scene starts at an allowed size; only the height in its event, index 1 of frameSize, is
    // too large.
    WriteText(s + "\\resize.json", Scene(small, "{\"frame\": 1, \"frameSize\": [640, 8200]}"));
    CopyFileA("examples\\effects\\textures\\spark.png", (s + "\\picture.png").c_str(), FALSE);
    // The explicit length keeps the zero byte in the file. Bytes are counted from 0: the brace,
    // the line end and the quote are 0 to 2, so the zero is the byte 3 of the expected message.
    WriteText(s + "\\binary.json", std::string("{\n\"\x00\x01\"}", 6));
    WriteText(s + "\\notes.txt", "These are notes, not a library.\n");
    WriteText(s + "\\x64.dll", Pe64Headers());
  }

  // The headers of a 64-bit Windows DLL (PE32+, x86-64), nothing after them.
  static std::string Pe64Headers() {
    // Fields not set below stay zero, among them the number of sections.
    std::string file(1024, '\0');
    // Low byte first, as PE files store numbers: 0x8664 becomes 64 86.
    auto put16 = [&file](std::size_t at, unsigned v) {
      file[at] = char(v & 255);
      file[at + 1] = char(v >> 8);
    };
    // The low half goes first, so the whole value is little-endian as well.
    auto put32 = [&](std::size_t at, unsigned v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    file[0] = 'M';
    file[1] = 'Z';
    // The DOS header holds at 0x3C the offset of the PE signature, here 0x40. The later offsets
    // follow from it: the file header starts at 0x44, after the four signature bytes, and the
    // optional header at 0x58, after the 20 bytes of the file header.
    put32(0x3C, 0x40);
    // The length is needed to write the two zero bytes of the signature.
    file.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(0x44, 0x8664);  // machine: x86-64
    put16(0x54, 0xF0);    // optional header size
    put16(0x56, 0x2022);  // a DLL, executable
    put16(0x58, 0x20B);   // PE32+
    // From here on the offsets count from the start of the optional header at 0x58. These two are
    // the section and file alignment; the sizes of the image and of the headers set next are
    // multiples of them.
    put32(0x58 + 32, 0x1000);
    put32(0x58 + 36, 0x200);
    put32(0x58 + 56, 0x1000);
    put32(0x58 + 60, 0x200);
    put16(0x58 + 68, 2);
    // Sixteen data directories of 8 bytes after the 112 fixed bytes make 240, the 0xF0 given above
    // as the optional header's size.
    put32(0x58 + 108, 16);
    return file;
  }
};

struct CliCase {
  const char* label;
  const char* args;
  int code;
  const char* out;  // a part of standard output; "" for none at all
  const char* err;  // a part of standard error; "" for none at all
};

// An empty text is a demand, not a gap: a failed run must leave standard output empty and a clean
// one standard error. The kinds.json row has text on both streams, because a warning does not
// change the exit code. The 64-bit DLL row stops before the error number, so that number is left
// unchecked, unlike in the two rows above it.
const CliCase kCliCases[] = {
    {"version", "--version", exit_code::kOk, "lumenfall-player " LUMENFALL_VERSION "\n", ""},
    {"help", "--help", exit_code::kOk, "--effect EFFECT", ""},
    {"help asked for the Windows way", "/?", exit_code::kOk, "--effect EFFECT", ""},
    {"an option cut short", "--forc {s}\\ok.json", exit_code::kUsage, "",
     "unknown option --forc, did you mean \"--force\"?"},
    {"misspelt option", "--evry 2", exit_code::kUsage, "", "unknown option --evry, did you mean \"--every\"?"},
    {"another program's short option", "-o shots", exit_code::kUsage, "",
     "unknown option -o, did you mean \"--out\"? (the player's options are written in full, after two dashes)"},
    {"a short option of two", "-e x.efk", exit_code::kUsage, "",
     "unknown option -e, did you mean one of \"--effect\" and \"--every\"?"},
    {"option without its value", "{s}\\ok.json --out", exit_code::kUsage, "", "--out needs a value (DIR)"},
    {"frames without an effect", "--frames 5 {s}\\ok.json", exit_code::kUsage, "",
     "--frames is for an --effect preview"},
    {"a scene and an effect", "--effect {e}\\sparks.efk {s}\\ok.json", exit_code::kUsage, "",
     "--effect plays one effect without a scene"},
    {"live with a check", "--live --check {s}\\ok.json", exit_code::kUsage, "",
     "--live plays and --check plays nothing"},
    {"live with an output folder", "--live --out {s}\\x {s}\\ok.json", exit_code::kUsage, "",
     "--live writes no files: --out is for a run that writes its frames"},
    {"sources without live", "--sources {s} {s}\\ok.json", exit_code::kUsage, "",
     "--sources names where --live finds the effect sources to watch: give it with --live"},
    {"effect checked", "--check --effect {e}\\sparks.efk", exit_code::kOk, "sparks.efk: the effect loads\n", ""},
    {"scene by a Unix path", "--check {u}/ok.json", exit_code::kOk,
     "ok.json: the scene matches the extension's tables and its effect files load\n", ""},
    {"number kinds warned on a check", "--check {s}\\kinds.json", exit_code::kOk, "(1 warning above)",
     "warning: {s}\\kinds.json:5: events[1].params[2]: event 1: PlayEffect takes \"y\" as a whole number: 24.5 goes "
     "as the integer 24"},
    {"effect problems on a check", "--check {s}\\effects.json", exit_code::kEffectProblem, "",
     "the check found 4 problems in the effect files the scene loads"},
    {"a picture for a scene", "{s}\\picture.png", exit_code::kSceneMalformed, "",
     "picture.png: not a text file: a scene is a JSON text (UTF-8), and this is a PNG picture"},
    {"binary bytes in a scene", "{s}\\binary.json", exit_code::kSceneMalformed, "",
     "it holds binary bytes (byte 3 is \\x00)"},
    {"comments in a scene", "--every 0 --out {s}\\commented {s}\\commented.json", exit_code::kOk, "3 frames", ""},
    {"frame wider than the largest", "{s}\\huge.json", exit_code::kSceneMalformed, "",
     "huge.json:1: frame.width: expected an integer from 1 to 8192, found 8193: the player plays frames of at most "
     "8192 x 8192 pixels"},
    {"frame of more pixels than the largest", "{s}\\square.json", exit_code::kSceneMalformed, "",
     "square.json:1: frame: a frame of 8192 x 8192 is 67108864 pixels, more than the player plays: at most 33554432"},
    {"contact sheet of too many large frames", "--sheet 30 {s}\\large.json", exit_code::kUsage, "",
     "--sheet 30 keeps 30 frames of 4096 x 4096 at full size until the run ends, more than the player's memory "
     "holds: give --sheet 24 or fewer for this scene"},
    {"frame size event past the largest", "{s}\\resize.json", exit_code::kSceneMalformed, "",
     "resize.json:3: events[0].frameSize[1]: expected an integer from 1 to 8192, found 8200"},
    {"a text file for the extension", "--mfx {s}\\notes.txt {s}\\ok.json", exit_code::kExtensionMissing, "",
     "notes.txt\" (not a 32-bit Windows DLL, error 193)"},
    {"a picture for the extension", "--mfx {s}\\picture.png {s}\\ok.json", exit_code::kExtensionMissing, "",
     "picture.png\" (not a 32-bit Windows DLL, error 193)"},
    {"a 64-bit DLL for the extension", "--mfx {s}\\x64.dll {s}\\ok.json", exit_code::kExtensionMissing, "",
     "x64.dll\" (not a 32-bit Windows DLL"},
    {"an effect source to preview", "--effect {s}\\fire.json", exit_code::kEffectProblem, "",
     "the effect file \"fire.json\" is an effect source (JSON), not a compiled effect: compile it first, with "
     "./dev compile fire.json"},
    {"a scene to preview", "--effect {s}\\ok.json", exit_code::kEffectProblem, "",
     "the effect file \"ok.json\" is a scene, not a compiled effect: play a scene as it is, without --effect (./dev "
     "demo ok.json)"},
    {"a picture to preview", "--effect {s}\\picture.png", exit_code::kEffectProblem, "",
     "the effect file \"picture.png\" is a PNG picture, not a compiled effect"},
    {"a missing effect to preview", "--effect {s}\\absent.efk", exit_code::kEffectProblem, "",
     "the effect file \"absent.efk\" does not exist; it was looked for in "},
};

class PlayerCase : public Player, public testing::WithParamInterface<CliCase> {};

TEST_P(PlayerCase, ExitsWithItsCodeAndSaysItOnTheRightStream) {
  const CliCase& c = GetParam();
  Outcome outcome = RunPlayer(c.args);
  EXPECT_EQ(outcome.code, static_cast<DWORD>(c.code)) << outcome.out << outcome.err;
  for (const auto& [stream, expected] : {std::make_pair(&outcome.out, c.out), std::make_pair(&outcome.err, c.err)}) {
    std::string part = expected;
    // Only {s} is filled in here, so an expected text cannot use {u} or {e}.
    for (std::size_t at; (at = part.find("{s}")) != std::string::npos;) part.replace(at, 3, FullScratch());
    // The empty case needs its own branch, because find("") succeeds on any stream and would let
    // stray output pass.
    if (part.empty())
      EXPECT_EQ(*stream, "") << c.label;
    else
      EXPECT_NE(stream->find(part), std::string::npos) << c.label << ": expected \"" << part << "\" in:\n" << *stream;
  }
  ExpectCleanStreams(outcome);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerCase, testing::ValuesIn(kCliCases), player_test::LabelName());

// The table checks only the total of four for this scene; here each problem must be named with its
// line, its field and its cause.
TEST_F(Player, CheckNamesEachEffectFileProblem) {
  Outcome outcome = RunPlayer("--check {s}\\effects.json");
  ASSERT_EQ(outcome.code, static_cast<DWORD>(exit_code::kEffectProblem)) << outcome.err;
  // The messages are expected to name the searched folder in DisplayPath's form, while the file
  // names before it are matched without their folder.
  std::string scratch = DisplayPath(FullScratch());
  const std::string expected[] = {
      "effects.json:3: events[0].params[1]: event 0: the effect file \"absent.efk\" does not exist; it was looked for "
      "in " +
          scratch,
      "effects.json:4: events[1].params[1]: event 1: the effect file \"fire.json\" is an effect source (JSON), not a "
      "compiled effect: compile it first",
      "effects.json:5: events[2].params[1]: event 2: the effect file \"broken.efk\" is refused by the effect reader: "
      "body header truncated",
      "effects.json:6: events[3].params[1]: event 3: the effect file \"bare/sparks.efk\" needs the texture "
      "\"textures/spark.png\" (node 0), which is not in " +
          scratch + "\\bare\\textures",
  };
  for (const std::string& line : expected)
    EXPECT_NE(outcome.err.find(line), std::string::npos) << line << "\nin:\n" << outcome.err;
  ExpectCleanStreams(outcome);
}

// With 12 frames and every 4th written, the files are frames 0, 4 and 8, the three that the output
// line reports.
TEST_F(Player, EffectPreviewPlaysTheEffectAtTheMiddleOfA640x480Frame) {
  Outcome outcome = RunPlayer("--effect {e}\\shockwave.efk --frames 12 --every 4 --out {s}\\preview");
  ASSERT_EQ(outcome.code, static_cast<DWORD>(exit_code::kOk)) << outcome.err;
  EXPECT_NE(outcome.out.find("shockwave.efk: 12 frames, 3 PNG frames in"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  ExpectCleanStreams(outcome);
  // Played on frame 0, drawn from frame 1: a ring about the middle.
  // The lit pixels: those that are not the black of the preview's frame.
  auto lit = [](const player_test::Frame& frame) { return frame.Half(0, frame.width, 0x000000); };
  player_test::Frame first = LoadFrame(FullScratch() + "\\preview\\frame-0000.png");
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 480);
  // An entirely black first frame also shows that nothing but the effect lights pixels, so the
  // centre measured in the later frames is the effect's own.
  EXPECT_EQ(lit(first).count, 0);
  for (const char* frame : {"frame-0004.png", "frame-0008.png"}) {
    player_test::Frame picture = LoadFrame(FullScratch() + "\\preview\\" + frame);
    player_test::Blob ring = lit(picture);
    EXPECT_EQ(picture.width, 640) << frame;
    // Asks for a good number of lit pixels first, as the centre of a few stray ones would prove
    // little. The middle of 640 x 480 is 320, 240, and the ring may be off by 1.5 pixels each way.
    EXPECT_GT(ring.count, 500) << frame;
    EXPECT_NEAR(ring.x, 320, 1.5) << frame;
    EXPECT_NEAR(ring.y, 240, 1.5) << frame;
  }
  EXPECT_EQ(LoadFrame(FullScratch() + "\\preview\\frame-0001.png").width, 0);  // every 4th only
  // The contact sheet is written although the command line does not ask for one.
  EXPECT_GT(LoadFrame(FullScratch() + "\\preview\\contact-sheet.png").width, 0);
}

TEST_F(Player, EffectPreviewPlays120FramesIntoAFolderNamedAfterTheEffect) {
  // No --out is given, so the player chooses the folder itself, below the one it runs in; running
  // it in the scratch folder keeps the result there.
  Outcome outcome = RunPlayer("--effect {e}\\sparks.efk --every 0", FullScratch());
  ASSERT_EQ(outcome.code, static_cast<DWORD>(exit_code::kOk)) << outcome.err;
  std::string folder = DisplayPath(FullScratch() + "\\player-out\\sparks");
  EXPECT_NE(outcome.out.find("sparks.efk: 120 frames, 0 PNG frames in " + folder + "\n"), std::string::npos)
      << outcome.out;
  // `--every 0` writes no frame pictures, yet the summary must still be written and cover the
  // whole run.
  std::string summary = ReadText(FullScratch() + "\\player-out\\sparks\\summary.txt");
  // Counts the data rows only, leaving out empty lines, lines starting with # and the heading,
  // which starts with "frame". One row per frame makes 120.
  std::size_t rows = 0;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#' && line.rfind("frame", 0) != 0) ++rows;
  EXPECT_EQ(rows, 120u) << summary;
  EXPECT_NE(summary.find("effect.live effect.rest"), std::string::npos) << summary;
}

}  // namespace
}  // namespace player
