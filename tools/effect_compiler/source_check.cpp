/*
 * Compiles a source text in memory and copies the outcome into the plain structs of the header, so
 * that an editor needs none of the compiler's own types. Apart from that, it tries to decode the
 * bytes of a texture or model and returns the reason when they do not fit. Problems in the input
 * come back as messages or strings for the caller to show. Both decoders are built into this file,
 * with names kept apart from other copies in the same program.
 */
#include "source_check.h"

#include <map>
#include <sstream>
#include <tuple>

#include "compile.h"
#include "source_format.h"

// Textures and models are decoded with the libraries the runtime's loaders use
// (platform/effekseer/dx9/loaders_dx9.cpp), with the same checks.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

// tinyobjloader's functions are not static: under a name of its own here, so that a
// program linking the runtime's Direct3D 9 loaders too gets no second definition.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
// The macro stays defined to the end of the file, so each tinyobj:: below names the renamed
// namespace as well.
#define tinyobj effect_compiler_tinyobj
#define TINYOBJLOADER_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <tiny_obj_loader.h>
#pragma GCC diagnostic pop

namespace effect_compiler {

namespace {

// One Diagnostic type serves errors and warnings alike, so the caller says which it is; the flag
// also shapes the full text.
SourceMessage MessageOf(const Diagnostic& d, bool warning) {
  SourceMessage m;
  m.warning = warning;
  m.line = d.line;
  m.column = d.column;
  m.pointer = d.pointer;
  m.field = d.field;
  m.message = d.message;
  m.text = d.Text(warning);
  return m;
}

// Materials are not read: an OBJ's mtllib lines are ignored, as the runtime does.
class NoMaterials final : public tinyobj::MaterialReader {
 public:
  bool operator()(const std::string&, std::vector<tinyobj::material_t>*, std::map<std::string, int>*, std::string*,
                  std::string*) override {
    // Success with nothing filled in lets the loader go on with an empty material list.
    return true;
  }
};

// A string shorter than eight bytes simply compares unequal, so no length test is needed.
bool LooksLikePng(const std::string& bytes) { return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

}  // namespace

// A container value other than 1 or 2 leaves options.form at its default, and the source's own
// field then decides.
SourceCheck CheckSource(const std::string& text, const std::string& name, int container) {
  Options options;
  if (container == 1) options.form = Form::Container;
  if (container == 2) options.form = Form::Bare;
  options.formFromName = true;  // as for an output named .efkefc or .efk
  Result result = Compile(text, name, options);
  SourceCheck check;
  check.ok = result.ok;
  // The error goes in before the warnings; callers may rely on it being first.
  if (!result.ok) check.messages.push_back(MessageOf(result.error, false));
  for (const Diagnostic& warning : result.warnings) check.messages.push_back(MessageOf(warning, true));
  check.bytes = std::move(result.bytes);
  check.container = result.container;
  check.unreadable = result.unreadable;
  for (const Resource& resource : result.resources)
    check.files.push_back(
        {resource.kind == Resource::Kind::Model, resource.path, resource.where.pointer, resource.where.line});
  return check;
}

std::string FileProblem(bool model, const std::string& bytes) {
  if (bytes.empty()) return "it is an empty file";
  if (!model) {
    int width = 0, height = 0, channels = 0;
    // The pixels are decoded in full as four channels and then dropped: only whether decoding
    // succeeds matters here.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels) {
      stbi_image_free(pixels);
      return "";
    }
    // The decoder's own reason is given only for a file with the PNG signature; for other data the
    // plain answer says more.
    return LooksLikePng(bytes) ? "it is a PNG file the effect runtime cannot decode (" +
                                     std::string(stbi_failure_reason() ? stbi_failure_reason() : "damaged") + ")"
                               : "it is not a PNG image (the effect runtime reads PNG textures only)";
  }
  // Tested before parsing, so that a texture put in a model's place is named for what it is.
  if (LooksLikePng(bytes)) return "it is a PNG image, not a Wavefront OBJ model";
  std::istringstream stream(bytes);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warning, error;
  NoMaterials noMaterials;
  // The last argument asks for triangles: a face of four corners arrives as two triangles, six
  // indices.
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, &noMaterials, true))
    return "it is not a Wavefront OBJ model the effect runtime can read";
  // The loader's arrays are flat: three numbers a position or normal, two a texture coordinate.
  const int positions = static_cast<int>(attrib.vertices.size() / 3);
  const int normals = static_cast<int>(attrib.normals.size() / 3);
  const int uvs = static_cast<int>(attrib.texcoords.size() / 2);
  std::size_t indices = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    for (const tinyobj::index_t& index : shape.mesh.indices) {
      // A face may leave out normals and texture coordinates, which the loader marks with -1, so
      // those two are tested at the upper end only. A position is required, so a negative one is
      // refused.
      if (index.vertex_index < 0 || index.vertex_index >= positions || index.normal_index >= normals ||
          index.texcoord_index >= uvs)
        return "a face of the model points outside its vertices";
      ++indices;
    }
  }
  // A text without any faces can parse without an error and ends here with 0 indices.
  if (indices < 3 || indices % 3 != 0) return "the model holds no whole triangles (not a Wavefront OBJ model?)";
  return "";
}

std::string SourceSchema() { return format::SchemaText(); }

}  // namespace effect_compiler
