// Texture (PNG) and model (Wavefront OBJ) loaders of the Direct3D 9 backend.
// Both open their paths through a file interface (the default one when none is
// given) and return null for a missing, unreadable or unusable file.
//
// Textures and model buffers live in D3DPOOL_MANAGED: Direct3D keeps a copy in
// system memory, so they survive a device reset untouched. The extension still
// unloads and reloads effect resources around a loss; with MANAGED that is
// harmless, and nothing drawn depends on it.
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "effect_text.h"
#include "dx9/renderer_dx9.h"
#include "dx9/seams_dx9.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#define TINYOBJLOADER_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <tiny_obj_loader.h>
#pragma GCC diagnostic pop

namespace EffekseerRendererDX9 {

namespace {

// Largest file either loader reads: a guard against a length that cannot be real.
constexpr std::size_t kMaxFileBytes = 256u << 20;

// Why a load failed, for the journal: "<loader>::Load failed file="<path>" reason=<why>".
void JournalRefusal(Effekseer::JournalEvent loader, const char16_t* path, const char* reason) {
  // Building the strings can throw, for instance when memory runs out. Swallowing that keeps a
  // failed journal entry from turning the loader's null result into an exception.
  try {
    const std::string file = path ? Effekseer::internal::Utf16ToUtf8(path) : std::string();
    Effekseer::JournalRecord r = Effekseer::internal::MakeRecord(loader, nullptr, true, reason);
    r.file = file.c_str();
    Effekseer::internal::Record(r);
  } catch (...) {
  }
}

// The whole file, or null and the reason it could not be read.
const char* ReadWholeFile(Effekseer::FileInterface& files, const char16_t* path, std::vector<std::uint8_t>& data) {
  // Null means success here, which lets callers test and keep the reason in one condition. The
  // length is checked before the resize, so an absurd length is refused without allocating for it.
  if (!path) return "no path";
  Effekseer::FileReaderRef reader = files.OpenRead(path);
  if (!reader) return "cannot open the file";
  const std::size_t length = reader->GetLength();
  if (length == 0) return "the file is empty";
  if (length > kMaxFileBytes) return "the file is larger than 256 MiB";
  data.resize(length);
  // A short read counts as a failure; otherwise the zeros left by the resize would reach the
  // decoder as file content.
  if (reader->Read(data.data(), length) != length) return "the file could not be read to its end";
  return nullptr;
}

// Both loaders pass their file interface through here when constructed, which is why their Load
// methods use files_ without a null check.
Effekseer::FileInterfaceRef OrDefault(Effekseer::FileInterfaceRef files) {
  if (files) return files;
  return Effekseer::MakeRefPtr<Effekseer::DefaultFileInterface>();
}

// The loader holds a counted reference to the renderer from its constructor to its destructor,
// because Load needs the renderer's device whenever it is called.
class TextureLoaderDX9 final : public Effekseer::TextureLoader {
 public:
  TextureLoaderDX9(RendererImpl* renderer, Effekseer::FileInterfaceRef files)
      : renderer_(renderer), files_(OrDefault(std::move(files))) {
    renderer_->AddRef();
  }

  // Every early return must give back what has been acquired so far: nothing before the decode,
  // the pixels after it, and the pixels and the texture once the texture exists.
  Effekseer::TextureRef Load(const char16_t* path) override {
    std::vector<std::uint8_t> file;
    if (const char* reason = ReadWholeFile(*files_, path, file)) {
      JournalRefusal(Effekseer::JournalEvent::kTextureLoad, path, reason);
      return nullptr;
    }
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, so the copy below can step four bytes per
    // pixel; the file's own channel count goes to `channels` and is not needed. The size fits an
    // int because ReadWholeFile refuses anything above 256 MiB.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
    if (!pixels) {
      JournalRefusal(Effekseer::JournalEvent::kTextureLoad, path, "not a PNG image stb_image can read");
      return nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(renderer_->GetDevice()->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                                     nullptr))) {
      stbi_image_free(pixels);
      JournalRefusal(Effekseer::JournalEvent::kTextureLoad, path, "the device made no texture of its size");
      return nullptr;
    }
    D3DLOCKED_RECT rect;
    if (FAILED(texture->LockRect(0, &rect, nullptr, 0))) {
      stbi_image_free(pixels);
      texture->Release();
      JournalRefusal(Effekseer::JournalEvent::kTextureLoad, path, "the texture could not be locked");
      return nullptr;
    }
    // RGBA bytes to A8R8G8B8 (BGRA in memory).
    for (int y = 0; y < height; ++y) {
      // Source rows are packed, while the texture's rows lie Pitch bytes apart, which can be more
      // than width * 4. At width 3 a source row takes 12 bytes, yet the next texture row may begin
      // 16 bytes on, so each row's start is computed anew.
      const stbi_uc* src = pixels + static_cast<std::size_t>(y) * width * 4;
      auto* dst = static_cast<std::uint8_t*>(rect.pBits) + static_cast<std::size_t>(y) * rect.Pitch;
      for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = src[3];
      }
    }
    texture->UnlockRect(0);
    stbi_image_free(pixels);
    // The reference from CreateTexture passes to the TextureDX9, so it is not released here.
    return Effekseer::TextureRef(new TextureDX9(texture, width, height));
  }

 protected:
  ~TextureLoaderDX9() override { renderer_->Release(); }

 private:
  RendererImpl* renderer_;
  Effekseer::FileInterfaceRef files_;
};

// Materials are not used: an OBJ's mtllib lines are ignored.
class NoMaterials final : public tinyobj::MaterialReader {
 public:
  // Reporting success with the lists left empty keeps the parser from treating the material file
  // as missing.
  bool operator()(const std::string&, std::vector<tinyobj::material_t>*, std::map<std::string, int>*, std::string*,
                  std::string*) override {
    return true;
  }
};

class ModelLoaderDX9 final : public Effekseer::ModelLoader {
 public:
  ModelLoaderDX9(RendererImpl* renderer, Effekseer::FileInterfaceRef files)
      : renderer_(renderer), files_(OrDefault(std::move(files))) {
    renderer_->AddRef();
  }

  // Parses the file, merges equal face corners into shared vertices, then has the model build its
  // device buffers. The face data is checked in full before any device object is made.
  Effekseer::ModelRef Load(const char16_t* path) override {
    std::vector<std::uint8_t> file;
    if (const char* reason = ReadWholeFile(*files_, path, file)) {
      JournalRefusal(Effekseer::JournalEvent::kModelLoad, path, reason);
      return nullptr;
    }
    std::istringstream stream(std::string(file.begin(), file.end()));
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    NoMaterials noMaterials;
    // The last argument asks for triangulation: a face with four corners arrives as two triangles,
    // six indices. The triangle list built below depends on it.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, &noMaterials, true)) {
      JournalRefusal(Effekseer::JournalEvent::kModelLoad, path, "not a Wavefront OBJ model tinyobjloader can read");
      return nullptr;
    }

    // One vertex per distinct (position, normal, uv) triple.
    std::vector<Effekseer::Model::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::map<std::tuple<int, int, int>, std::uint32_t> seen;
    // The parser's arrays are flat floats, so these are element counts: three floats to a position
    // or normal, two to a texture coordinate.
    const int positions = static_cast<int>(attrib.vertices.size() / 3);
    const int normals = static_cast<int>(attrib.normals.size() / 3);
    const int uvs = static_cast<int>(attrib.texcoords.size() / 2);
    for (const tinyobj::shape_t& shape : shapes) {
      for (const tinyobj::index_t& index : shape.mesh.indices) {
        // A position is required, but a corner may lack a normal or texture coordinate, which the
        // parser marks with -1. So those two are tested only against their upper limits here, and
        // their sign is looked at before each is read.
        if (index.vertex_index < 0 || index.vertex_index >= positions || index.normal_index >= normals ||
            index.texcoord_index >= uvs) {
          JournalRefusal(Effekseer::JournalEvent::kModelLoad, path, "a face points outside the file's vertices");
          return nullptr;
        }
        // A missing part stays in the key as -1, so a corner without a normal is never merged with
        // one that has it. For a quad split into corners 0, 1, 2 and 0, 2, 3, the second 0 and 2
        // are found again: six indices, four vertices.
        auto key = std::make_tuple(index.vertex_index, index.normal_index, index.texcoord_index);
        auto found = seen.find(key);
        if (found != seen.end()) {
          indices.push_back(found->second);
          continue;
        }
        Effekseer::Model::Vertex v;
        v.position = {attrib.vertices[index.vertex_index * 3], attrib.vertices[index.vertex_index * 3 + 1],
                      attrib.vertices[index.vertex_index * 3 + 2]};
        if (index.normal_index >= 0) {
          v.normal = {attrib.normals[index.normal_index * 3], attrib.normals[index.normal_index * 3 + 1],
                      attrib.normals[index.normal_index * 3 + 2]};
        }
        if (index.texcoord_index >= 0) {
          v.u = attrib.texcoords[index.texcoord_index * 2];
          v.v = 1.0f - attrib.texcoords[index.texcoord_index * 2 + 1];  // OBJ's v runs up
        }
        // The id is the slot the vertex is about to take, so it must be read before the push_back.
        const auto id = static_cast<std::uint32_t>(vertices.size());
        seen.emplace(key, id);
        vertices.push_back(v);
        indices.push_back(id);
      }
    }
    // A file with no faces can parse without error and leave no indices; it is refused here,
    // before a buffer of zero bytes is asked for.
    if (indices.size() < 3 || indices.size() % 3 != 0) {
      JournalRefusal(Effekseer::JournalEvent::kModelLoad, path, "no whole triangles");
      return nullptr;
    }

    // The RefPtr owns the model from the start, so a failed Build drops it on return, and its
    // destructor releases any buffer already made.
    Effekseer::RefPtr<ModelDX9> model(new ModelDX9());
    if (!model->Build(renderer_->GetDevice(), std::move(vertices), std::move(indices))) {
      JournalRefusal(Effekseer::JournalEvent::kModelLoad, path, "the device made no buffers for it");
      return nullptr;
    }
    return Effekseer::ModelRef(model);
  }

 protected:
  ~ModelLoaderDX9() override { renderer_->Release(); }

 private:
  RendererImpl* renderer_;
  Effekseer::FileInterfaceRef files_;
};

// Clears the caller's pointer after the release, so a null pointer or a second call does nothing.
template <class T>
void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

// Takes over the caller's reference without an AddRef; the destructor gives it back.
TextureDX9::TextureDX9(IDirect3DTexture9* texture, int32_t width, int32_t height) : texture_(texture) {
  width_ = width;
  height_ = height;
}

TextureDX9::~TextureDX9() { SafeRelease(texture_); }

// Expects a model that has no buffers yet, since the create calls write over the pointers. The
// vertices and indices stay in the model as well as being copied to the device. On failure, a
// buffer already made is left for the destructor.
bool ModelDX9::Build(IDirect3DDevice9* device, std::vector<Effekseer::Model::Vertex>&& vertices,
                     std::vector<std::uint32_t>&& indices) {
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  const UINT vertexBytes = static_cast<UINT>(vertices_.size() * sizeof(ModelVertex));
  // With 65535 vertices the highest index is 65534 and two bytes are enough; from 65536 vertices
  // on, each index takes four. The buffer's size, its format and the copy loop must all follow
  // this one choice.
  const bool wide = vertices_.size() > 65535;
  const UINT indexBytes = static_cast<UINT>(indices_.size() * (wide ? 4 : 2));
  if (FAILED(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, kModelVertexFvf, D3DPOOL_MANAGED,
                                        &vertexBuffer_, nullptr))) {
    vertexBuffer_ = nullptr;
    return false;
  }
  if (FAILED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                       D3DPOOL_MANAGED, &indexBuffer_, nullptr))) {
    indexBuffer_ = nullptr;
    return false;
  }
  void* data = nullptr;
  // An offset and size of 0 lock the whole buffer.
  if (FAILED(vertexBuffer_->Lock(0, 0, &data, 0))) return false;
  auto* out = static_cast<ModelVertex*>(data);
  // The fields must go out in the layout kModelVertexFvf declared when the buffer was created:
  // position, normal, then texture coordinates.
  for (const auto& v : vertices_) {
    *out++ = ModelVertex{v.position.X, v.position.Y, v.position.Z, v.normal.X, v.normal.Y, v.normal.Z, v.u, v.v};
  }
  vertexBuffer_->Unlock();
  if (FAILED(indexBuffer_->Lock(0, 0, &data, 0))) return false;
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    // The narrowing loses nothing: without `wide`, no index exceeds 65534.
    if (wide)
      static_cast<std::uint32_t*>(data)[i] = indices_[i];
    else
      static_cast<std::uint16_t*>(data)[i] = static_cast<std::uint16_t>(indices_[i]);
  }
  indexBuffer_->Unlock();
  return true;
}

ModelDX9::~ModelDX9() {
  SafeRelease(indexBuffer_);
  SafeRelease(vertexBuffer_);
}

// The loader takes its own reference to this renderer, so the renderer stays alive until the
// loader is gone, even if the caller releases it first.
Effekseer::TextureLoaderRef RendererImpl::CreateTextureLoader(Effekseer::FileInterfaceRef fileInterface) {
  return Effekseer::TextureLoaderRef(new TextureLoaderDX9(this, std::move(fileInterface)));
}

Effekseer::ModelLoaderRef RendererImpl::CreateModelLoader(Effekseer::FileInterfaceRef fileInterface) {
  return Effekseer::ModelLoaderRef(new ModelLoaderDX9(this, std::move(fileInterface)));
}

}  // namespace EffekseerRendererDX9
