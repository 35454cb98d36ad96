// The compiler as the effect editor's server calls it (source_check.h): a source in
// memory in, the compiled bytes and the messages out, each message at its field's
// JSON pointer with its line and the text effect_compiler prints.
#include "source_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

using effect_compiler::CheckSource;
using effect_compiler::FileProblem;
using effect_compiler::SourceCheck;

// Reads the first four bytes, so the check must hold compiled output: a refused source has none.
std::string Magic(const SourceCheck& check) { return std::string(check.bytes.begin(), check.bytes.begin() + 4); }

TEST(SourceCheck, ARefusalNamesItsFieldByPointerLineAndTheCompilersText) {
  const std::string text = "{\"nodes\": [\n  {\"life\": 10,\n   \"spawn\": {\"count\": 2.5}}]}\n";
  SourceCheck check = CheckSource(text, "fire.json");
  EXPECT_FALSE(check.ok);
  EXPECT_TRUE(check.bytes.empty());
  ASSERT_EQ(check.messages.size(), 1u);
  const auto& m = check.messages[0];
  EXPECT_FALSE(m.warning);
  EXPECT_EQ(m.pointer, "/nodes/0/spawn/count");
  EXPECT_EQ(m.field, "nodes[0].spawn.count");
  // Lines count from 1, and two line feeds precede "spawn". The column stays 0 because the error
  // concerns a value and not the syntax.
  EXPECT_EQ(m.line, 3);
  EXPECT_EQ(m.column, 0);
  EXPECT_EQ(m.message, "expected an integer from 0 to 1000000 or \"infinite\", got 2.5");
  EXPECT_EQ(m.text, "fire.json:3: nodes[0].spawn.count: " + m.message);
}

// The missing comma is noticed at the brace of the second object, on the third line after two
// spaces, hence column 3. The pointer still names the element read before it.
TEST(SourceCheck, ASyntaxErrorHasItsColumnAndTheFieldBeingRead) {
  SourceCheck check = CheckSource("{\"nodes\": [\n  {\"life\": 10}\n  {\"life\": 20}]}", "x.json");
  ASSERT_EQ(check.messages.size(), 1u);
  EXPECT_EQ(check.messages[0].line, 3);
  EXPECT_EQ(check.messages[0].column, 3);
  EXPECT_EQ(check.messages[0].pointer, "/nodes/0");
  EXPECT_NE(check.messages[0].message.find("a comma missing before it?"), std::string::npos);
}

TEST(SourceCheck, AnUnknownKeyWithATildeOrSlashIsPointedAtEscaped) {
  SourceCheck check = CheckSource("{\"nodes\": [{\"a/b~c\": 1}]}", "x.json");
  ASSERT_EQ(check.messages.size(), 1u);
  // A JSON pointer writes "~" as ~0 and "/" as ~1, so the key a/b~c becomes a~1b~0c and can't be
  // taken for two steps of the path.
  EXPECT_EQ(check.messages[0].pointer, "/nodes/0/a~1b~0c");
}

// The ring on a sprite node draws a warning and not a refusal, so bytes and a message come back
// together.
TEST(SourceCheck, ACompiledSourceGivesItsBytesFormWarningsAndFiles) {
  const std::string text =
      "{\"nodes\": [\n"
      "  {\"render\": \"sprite\", \"texture\": \"textures/spark.png\",\n"
      "   \"ring\": {\"segments\": 8}},\n"
      "  {\"texture\": \"textures/spark.png\", \"render\": \"model\", \"model\": \"models/gem.obj\"}]}\n";
  SourceCheck bare = CheckSource(text, "x.json");
  ASSERT_TRUE(bare.ok);
  EXPECT_EQ(Magic(bare), "SKFE");
  EXPECT_FALSE(bare.container);
  ASSERT_EQ(bare.messages.size(), 1u);
  EXPECT_TRUE(bare.messages[0].warning);
  EXPECT_EQ(bare.messages[0].pointer, "/nodes/0/ring");
  EXPECT_EQ(bare.messages[0].line, 3);
  EXPECT_EQ(bare.messages[0].text, "x.json:3: warning: nodes[0].ring: " + bare.messages[0].message);
  ASSERT_EQ(bare.files.size(), 2u);  // the texture once, though two nodes name it
  EXPECT_FALSE(bare.files[0].model);
  EXPECT_EQ(bare.files[0].path, "textures/spark.png");
  // A file named twice is reported at its first use: node 0, on the second line.
  EXPECT_EQ(bare.files[0].pointer, "/nodes/0/texture");
  EXPECT_EQ(bare.files[0].line, 2);
  EXPECT_TRUE(bare.files[1].model);
  EXPECT_EQ(bare.files[1].pointer, "/nodes/1/model");

  // The third argument picks the form: 1 gives the container, 2 the bare body, and 0 leaves it to
  // the source's own "container" field. With 2, a source that asks for the container is warned
  // that the field changes nothing.
  SourceCheck container = CheckSource(text, "x.json", 1);
  ASSERT_TRUE(container.ok);
  EXPECT_EQ(Magic(container), "EFKE");
  EXPECT_TRUE(container.container);
  SourceCheck named = CheckSource("{\"container\": true,\n \"nodes\": [{}]}", "x.json", 2);
  EXPECT_EQ(Magic(named), "SKFE");
  ASSERT_EQ(named.messages.size(), 1u);
  EXPECT_TRUE(named.messages[0].warning);
  EXPECT_EQ(named.messages[0].pointer, "/container");
  EXPECT_EQ(named.messages[0].line, 1);
  EXPECT_NE(named.messages[0].message.find("changes nothing: an .efk file holds the bare body"), std::string::npos);
  EXPECT_EQ(Magic(CheckSource("{\"container\": true, \"nodes\": [{}]}", "x.json", 0)), "EFKE");
}

TEST(SourceCheck, FilesAreJudgedAsTheRuntimeReadsThem) {
  // The length is given because the image holds zero bytes, at which a plain C string would end.
  // The literal is split after \x9c because the next character, c, would be read as another digit
  // of that escape.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\x0bIDATx\x9c"
      "c\xf8\x0f\x04\0\x09\xfb\x03\xfd\xfb^k+\0\0\0\0IEND\xae\x42`\x82",
      68);
  // The cut image keeps 40 bytes: the 8-byte signature, the 25-byte header chunk and part of the
  // next chunk's start. It is therefore recognised as a PNG and fails later, in decoding.
  struct Case {
    const char* name;
    bool model;
    std::string bytes;
    const char* says;  // "" when it loads
  } cases[] = {
      {"png", false, png, ""},
      {"text as png", false, "hello\n", "not a PNG image"},
      {"empty texture", false, "", "an empty file"},
      {"cut png", false, png.substr(0, 40), "cannot decode"},
      {"triangle", true, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", ""},
      {"png as model", true, png, "a PNG image, not a Wavefront OBJ model"},
      {"face outside", true, "v 0 0 0\nf 1 2 7\n", "outside its vertices"},
      {"no triangles", true, "# nothing\n", "no whole triangles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty string means that the file loads. Otherwise the text must contain the case's words,
    // and the trace names the case that failed.
    std::string problem = FileProblem(c.model, c.bytes);
    if (c.says[0] == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

TEST(SourceCheck, TheSchemaIsADraft2020DocumentWithTheEditorsAnnotations) {
  nlohmann::json schema = nlohmann::json::parse(effect_compiler::SourceSchema());
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["x-lumenfall"]["pixelsPerUnit"], 20.0);
  EXPECT_EQ(schema["x-lumenfall"]["nodeKinds"].size(), 6u);
  const nlohmann::json& rotation = schema["$defs"]["node"]["properties"]["rotation"];
  EXPECT_EQ(rotation["x-lumenfall"]["radians"], true);
  // The two annotations stand side by side: the radians flag is set while the unit given is
  // degrees.
  EXPECT_EQ(rotation["x-lumenfall"]["unit"], "degrees");
  // JSON numbers compare by value here, so the test holds whether the schema stores 256 or 256.0.
  EXPECT_EQ(schema["$defs"]["ring"]["properties"]["segments"]["maximum"], 256);
}

}  // namespace
