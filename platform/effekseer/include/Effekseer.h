// Lumenfall's effect runtime: a small particle runtime under the names the
// extension uses. Portable core (no Win32): counted references, vectors and
// matrices, the setting and its loaders, effects and the manager that plays them.
// Drawing goes through the node renderers that a backend (EffekseerRendererDX9.h)
// implements.
//
// Use: create a Setting with its loaders, load an Effect from a file, create a
// Manager wired to a backend's five node renderers, Play effects, Update once per
// frame, Draw between the backend's BeginRendering and EndRendering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Effekseer {

// ---------------------------------------------------------------------------
// Counted references

// Base of every runtime object: born with one count, destroyed when Release takes
// the last one. Users never delete these objects.
class ReferenceObject {
 public:
  ReferenceObject();
  ReferenceObject(const ReferenceObject&) = delete;
  ReferenceObject& operator=(const ReferenceObject&) = delete;
  int AddRef();
  int Release();
  int GetRef() const { return count_; }

 protected:
  virtual ~ReferenceObject();

 private:
  int count_ = 1;
};

// Holds one count. Constructing from a raw pointer takes over the count a creating
// call returned; copying adds one; Reset (or destruction) releases.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}
  explicit RefPtr(T* takeOver) : ptr_(takeOver) {}
  RefPtr(const RefPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  RefPtr(RefPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  template <class U>
  RefPtr(const RefPtr<U>& other) : ptr_(other.Get()) {
    if (ptr_) ptr_->AddRef();
  }
  ~RefPtr() { Reset(); }
  RefPtr& operator=(const RefPtr& other) {
    if (other.ptr_) other.ptr_->AddRef();
    Reset();
    ptr_ = other.ptr_;
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
    }
    return *this;
  }
  RefPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  void Reset() {
    if (ptr_) {
      T* p = ptr_;
      ptr_ = nullptr;
      p->Release();
    }
  }
  // Gives up the count to the caller without releasing it.
  T* Detach() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }
  bool operator!=(std::nullptr_t) const { return ptr_ != nullptr; }
  template <class U>
  bool operator==(const RefPtr<U>& o) const {
    return ptr_ == o.Get();
  }
  template <class U>
  bool operator!=(const RefPtr<U>& o) const {
    return ptr_ != o.Get();
  }

 private:
  T* ptr_ = nullptr;
};

template <class T, class... Args>
RefPtr<T> MakeRefPtr(Args&&... args) {
  return RefPtr<T>(new T(std::forward<Args>(args)...));
}

// ---------------------------------------------------------------------------
// Vectors and matrices: row vectors, p' = p x M, translation in row 3.

struct Vector3D {
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  Vector3D() = default;
  Vector3D(float x, float y, float z) : X(x), Y(y), Z(z) {}
};

struct Color {
  std::uint8_t R = 255, G = 255, B = 255, A = 255;
};

struct Matrix44 {
  float Values[4][4];
  Matrix44();  // identity
  Matrix44& Indentity();
  Matrix44& OrthographicRH(float width, float height, float zn, float zf);
  Matrix44& LookAtRH(const Vector3D& eye, const Vector3D& at, const Vector3D& up);
  Matrix44& Translation(float x, float y, float z);
  Matrix44& Scaling(float x, float y, float z);
  // Rotation about x, then y, then z (radians).
  Matrix44& RotationXYZ(float x, float y, float z);
  // out = in^-1; out may be in.
  static Matrix44& Inverse(Matrix44& out, const Matrix44& in);
  // out = a x b (a acts first); out may be a or b.
  static Matrix44& Mul(Matrix44& out, const Matrix44& a, const Matrix44& b);
  Vector3D Transform(const Vector3D& point) const;  // point as (x, y, z, 1), w dropped
};

enum class CoordinateSystem : int32_t { LH = 0, RH = 1 };

// ---------------------------------------------------------------------------
// Files and loaders

class FileReader : public ReferenceObject {
 public:
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  virtual std::size_t GetLength() = 0;
};
using FileReaderRef = RefPtr<FileReader>;

class FileInterface : public ReferenceObject {
 public:
  virtual FileReaderRef OpenRead(const char16_t* path) = 0;  // null when it cannot open
};
using FileInterfaceRef = RefPtr<FileInterface>;

// Opens the UTF-16 path exactly as given, binary and read-only.
class DefaultFileInterface : public FileInterface {
 public:
  FileReaderRef OpenRead(const char16_t* path) override;
};

class EffectLoader : public ReferenceObject {
 public:
  // Reads the whole file; false when it cannot be opened or read.
  virtual bool Load(const char16_t* path, std::vector<std::uint8_t>& data) = 0;
};
using EffectLoaderRef = RefPtr<EffectLoader>;

class DefaultEffectLoader : public EffectLoader {
 public:
  explicit DefaultEffectLoader(FileInterfaceRef fileInterface = nullptr);  // null: DefaultFileInterface
  ~DefaultEffectLoader() override;
  bool Load(const char16_t* path, std::vector<std::uint8_t>& data) override;

 private:
  FileInterfaceRef fileInterface_;
};

// A loaded image. Backends derive their own texture from it.
class Texture : public ReferenceObject {
 public:
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }

 protected:
  int32_t width_ = 0, height_ = 0;
};
using TextureRef = RefPtr<Texture>;

class TextureLoader : public ReferenceObject {
 public:
  virtual TextureRef Load(const char16_t* path) = 0;  // null when missing or unreadable
};
using TextureLoaderRef = RefPtr<TextureLoader>;

// A triangle mesh. Backends derive their own model from it.
class Model : public ReferenceObject {
 public:
  struct Vertex {
    Vector3D position;
    Vector3D normal;
    float u = 0, v = 0;
  };
  const std::vector<Vertex>& GetVertices() const { return vertices_; }
  const std::vector<std::uint32_t>& GetIndices() const { return indices_; }

 protected:
  std::vector<Vertex> vertices_;
  std::vector<std::uint32_t> indices_;
};
using ModelRef = RefPtr<Model>;

class ModelLoader : public ReferenceObject {
 public:
  virtual ModelRef Load(const char16_t* path) = 0;  // null when missing or unreadable
};
using ModelLoaderRef = RefPtr<ModelLoader>;

// ---------------------------------------------------------------------------
// Setting

class Setting;
using SettingRef = RefPtr<Setting>;

class Setting : public ReferenceObject {
 public:
  static SettingRef Create();  // null when the failure probe refuses "Setting::Create"
  ~Setting() override;
  void SetCoordinateSystem(CoordinateSystem system) { coordinateSystem_ = system; }
  CoordinateSystem GetCoordinateSystem() const { return coordinateSystem_; }
  void SetEffectLoader(EffectLoaderRef loader) { effectLoader_ = std::move(loader); }
  void SetTextureLoader(TextureLoaderRef loader) { textureLoader_ = std::move(loader); }
  void SetModelLoader(ModelLoaderRef loader) { modelLoader_ = std::move(loader); }
  const EffectLoaderRef& GetEffectLoader() const { return effectLoader_; }
  const TextureLoaderRef& GetTextureLoader() const { return textureLoader_; }
  const ModelLoaderRef& GetModelLoader() const { return modelLoader_; }

 private:
  CoordinateSystem coordinateSystem_ = CoordinateSystem::RH;
  EffectLoaderRef effectLoader_;
  TextureLoaderRef textureLoader_;
  ModelLoaderRef modelLoader_;
};

// ---------------------------------------------------------------------------
// Drawing contract between the manager and a backend.

enum class RenderKind : std::uint8_t { None = 0, Sprite = 1, Ribbon = 2, Ring = 3, Track = 4, Model = 5 };
enum class AlphaBlend : std::uint8_t { Blend = 0, Add = 1, Sub = 2, Mul = 3 };

// What all instances of one emitter node share in one draw.
struct NodeRenderParameter {
  RenderKind kind = RenderKind::Sprite;
  AlphaBlend blend = AlphaBlend::Blend;
  Texture* texture = nullptr;   // null: untextured (white)
  Model* model = nullptr;       // RenderKind::Model only
  float ringInnerRatio = 0.5f;  // RenderKind::Ring: inner radius / outer radius
  int32_t ringSegments = 32;
  float stripWidth = 1.0f;  // Ribbon, Track: width in effect units at scale 1
  // Sprite with a flipbook: the texture as columns x rows cells, read row by row
  // from the top left; each instance shows the cell of its frame (1 x 1: the
  // whole texture).
  int32_t flipbookColumns = 1, flipbookRows = 1;
  // Sprite aligned to its velocity: the transform's x axis is a direction in
  // effect space, drawn along that direction as the camera sees it. Otherwise the
  // x and y axes' first two components are the sprite's turn in the camera's plane.
  bool xAxisInSpace = false;
};

// One drawn instance. For sprites, rings and models: one element placed by its
// transform (a unit quad, ring or the model scaled, rotated and moved). For ribbons
// and tracks: one point of the node's strip; the instances of one Begin/End pair, in
// the order given, form the strip.
struct NodeInstance {
  Matrix44 transform;
  Color color;
  int32_t frame = 0;  // the flipbook cell; 0 without a flipbook
};

// Instances of one node handed over at once, as arrays of `count` values each:
// instance k's transform has rows[r][c][k] in Values[r][c] for rows 0 to 2 (its x,
// y and z axes) and 3 (its translation), and column 3 = (0, 0, 0, 1); its colour is
// colors[k]; with a flipbook, its cell is frames[k] (null: no flipbook, the whole
// texture).
struct NodeInstanceBatch {
  int32_t count = 0;
  const float* rows[4][3] = {};
  const Color* colors = nullptr;
  const std::uint16_t* frames = nullptr;

  NodeInstance Instance(int32_t k) const {
    NodeInstance out;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) out.transform.Values[r][c] = rows[r][c][k];
    out.transform.Values[0][3] = out.transform.Values[1][3] = out.transform.Values[2][3] = 0.0f;
    out.transform.Values[3][3] = 1.0f;
    out.color = colors[k];
    out.frame = frames ? frames[k] : 0;
    return out;
  }
};
// The most instances in one batch.
constexpr int32_t kMaxBatchInstances = 256;
// The most columns, and rows, of a flipbook's sheet.
constexpr int32_t kMaxSheetSide = 64;

// Implemented by a backend; the manager calls BeginRendering, then Rendering for
// each batch of the node's instances (they add up to the count, in order), then
// EndRendering, for every visible node.
class NodeRenderer : public ReferenceObject {
 public:
  virtual void BeginRendering(const NodeRenderParameter& parameter, int32_t count) = 0;
  virtual void Rendering(const NodeRenderParameter& parameter, const NodeInstanceBatch& batch) = 0;
  virtual void EndRendering(const NodeRenderParameter& parameter) = 0;
};
class SpriteRenderer : public NodeRenderer {};
class RibbonRenderer : public NodeRenderer {};
class RingRenderer : public NodeRenderer {};
class TrackRenderer : public NodeRenderer {};
class ModelRenderer : public NodeRenderer {};
using SpriteRendererRef = RefPtr<SpriteRenderer>;
using RibbonRendererRef = RefPtr<RibbonRenderer>;
using RingRendererRef = RefPtr<RingRenderer>;
using TrackRendererRef = RefPtr<TrackRenderer>;
using ModelRendererRef = RefPtr<ModelRenderer>;

// ---------------------------------------------------------------------------
// Effects

class Effect;
using EffectRef = RefPtr<Effect>;
struct EffectData;  // the parsed node tree (include/effect_format.h)
namespace internal {
struct BakedNode;  // a node's tables for drawing (core/features.h)
}

class Effect : public ReferenceObject {
 public:
  // Reads the file through the setting's effect loader; resources (textures,
  // models) resolve against materialPath, or the file's folder when it is null.
  // Null when the file cannot be read, is not an effect this runtime accepts, or
  // names a resource that the setting's loader cannot load (docs/effect-binary.md).
  static EffectRef Create(const SettingRef& setting, const char16_t* path, float magnification = 1.0f,
                          const char16_t* materialPath = nullptr);
  static EffectRef Create(const SettingRef& setting, const void* data, int32_t size, float magnification = 1.0f,
                          const char16_t* materialPath = nullptr);
  // Drops the textures and models (lost device).
  void UnloadResources();
  // Loads them again through the setting's loaders. With no data, the effect's own
  // body is kept; with no material path, the one kept from loading is used.
  bool ReloadResources(const void* data = nullptr, int32_t size = 0, const char16_t* materialPath = nullptr);

  const EffectData& GetData() const;
  // One per node of GetData(), baked from it at load.
  const internal::BakedNode* GetBaked() const;
  float GetMagnification() const;
  ~Effect() override;

 private:
  Effect();
  struct Impl;
  Impl* impl_;
};

// ---------------------------------------------------------------------------
// Manager

using Handle = int32_t;
constexpr Handle kInvalidHandle = -1;

class Manager;
using ManagerRef = RefPtr<Manager>;

class Manager : public ReferenceObject {
 public:
  struct DrawParameter {
    // A constructor, not a member initialiser: g++ refuses the latter in Draw's
    // default argument inside the enclosing class.
    DrawParameter() : CameraCullingMask(1) {}
    int32_t CameraCullingMask;
  };

  // instanceMax: every live instance (each effect's root and each emitted particle)
  // counts against it. Storage is sized here; playing allocates nothing. Null when
  // the storage is too large or cannot be allocated. No creating call throws.
  static ManagerRef Create(int32_t instanceMax, bool autoFlip = true);

  void SetSpriteRenderer(SpriteRendererRef renderer);
  void SetRibbonRenderer(RibbonRendererRef renderer);
  void SetRingRenderer(RingRendererRef renderer);
  void SetTrackRenderer(TrackRendererRef renderer);
  void SetModelRenderer(ModelRendererRef renderer);
  void SetCoordinateSystem(CoordinateSystem system);

  // Advances every playing, unpaused effect by deltaFrame x its speed (1000 frames
  // at most), in steps that end at the effect's whole frames, where births and deaths
  // happen; removes finished effects. How the time is cut changes nothing.
  void Update(float deltaFrame = 1.0f);

  // Starts the effect at the position; its handle, or -1 when not even the root
  // instance finds room. Handles are never reused by a manager.
  Handle Play(const EffectRef& effect, float x, float y, float z);
  Handle Play(const EffectRef& effect, const Vector3D& position);

  // Handle operations: an unknown handle does nothing.
  void SetLocation(Handle handle, float x, float y, float z);
  void SetLocation(Handle handle, const Vector3D& location);
  void SetRotation(Handle handle, float x, float y, float z);  // radians, x then y then z
  void SetScale(Handle handle, float x, float y, float z);
  void SetSpeed(Handle handle, float speed);
  void SetPaused(Handle handle, bool paused);
  void SetShown(Handle handle, bool shown);
  void StopEffect(Handle handle);

  int32_t GetRestInstancesCount() const;
  void Draw(const DrawParameter& parameter = DrawParameter());

  // Inspection.
  bool Exists(Handle handle) const;
  int32_t GetInstanceCount(Handle handle) const;  // live instances of that effect, root included
  int32_t GetTotalInstanceCount() const;
  int32_t GetInstanceMax() const;

  ~Manager() override;

 private:
  Manager();
  struct Impl;
  Impl* impl_;
};

// ---------------------------------------------------------------------------
// Test seams. A process (the simulated host) may observe the runtime and make
// creations fail: on Windows the runtime looks these up once in the main
// executable's exports (LumenfallEffectJournal, LumenfallEffectFailure); anywhere
// they can be set directly. Both are absent in a real host.
using JournalSink = void (*)(const char* line);
using FailureProbe = int (*)(const char* operation);  // non-zero: that creation fails
void SetJournalSink(JournalSink sink);
void SetFailureProbe(FailureProbe probe);

// What the runtime journals, as typed records: the journal's text lines are written
// from them (docs/effect-runtime.md gives the lines), and a host that acts on what
// happened reads the records, not the text. The strings and the object live only
// during the call.
// The events, one row each: its id and the name its line starts with (what = the
// name). The enum, the lines the runtime writes and a reader's lookup of a line's
// event are all made from these rows.
#define EFFEKSEER_JOURNAL_EVENTS(EVENT)                                                                         \
  EVENT(kOther, "")                                        /* a line only: no record is handed over */          \
  EVENT(kManagerCreate, "Manager::Create")                 /* max; failed: reason */                            \
  EVENT(kManagerDestroy, "Manager::Destroy")               /* the manager only */                               \
  EVENT(kManagerPlay, "Manager::Play")                     /* handle; failed: reason, live and max when full */ \
  EVENT(kManagerCapped, "Manager::Capped")                 /* handle, made, skipped, max */                     \
  EVENT(kEffectCreate, "Effect::Create")                   /* nodes; failed: reason, path when there is one */  \
  EVENT(kEffectLoadResource, "Effect::LoadResource")       /* failed: kind, node, path, file */                 \
  EVENT(kEffectReloadResources, "Effect::ReloadResources") /* failed: reason, path when there is one */         \
  EVENT(kTextureLoad, "TextureLoader::Load")               /* failed: file, reason */                           \
  EVENT(kModelLoad, "ModelLoader::Load")                   /* failed: file, reason */

#define EFFEKSEER_JOURNAL_EVENT_ID(id, name) id,
enum class JournalEvent : std::int32_t { EFFEKSEER_JOURNAL_EVENTS(EFFEKSEER_JOURNAL_EVENT_ID) };
#undef EFFEKSEER_JOURNAL_EVENT_ID

// The name an event's lines start with ("" for kOther).
inline const char* JournalEventName(JournalEvent event) {
#define EFFEKSEER_JOURNAL_EVENT_NAME(id, name) name,
  static const char* const names[] = {EFFEKSEER_JOURNAL_EVENTS(EFFEKSEER_JOURNAL_EVENT_NAME)};
#undef EFFEKSEER_JOURNAL_EVENT_NAME
  const auto at = static_cast<std::size_t>(event);
  return at < sizeof names / sizeof names[0] ? names[at] : "";
}

// The event whose lines start with `name` ("Manager::Play"); kOther for any other.
inline JournalEvent JournalEventNamed(const char* name) {
#define EFFEKSEER_JOURNAL_EVENT_MATCH(id, text) \
  if (name && name[0] && std::strcmp(name, text) == 0) return JournalEvent::id;
  EFFEKSEER_JOURNAL_EVENTS(EFFEKSEER_JOURNAL_EVENT_MATCH)
#undef EFFEKSEER_JOURNAL_EVENT_MATCH
  return JournalEvent::kOther;
}
struct JournalRecord {
  JournalEvent event = JournalEvent::kOther;
  const char* what = "";         // "Manager::Play"
  const void* object = nullptr;  // the object the line names (@address), or null
  bool failed = false;
  const char* reason = "";  // why it failed: "full", "cannot read", "probe", ...
  std::int32_t handle = -1, live = 0, max = 0;
  double made = 0, skipped = 0;
  std::uint32_t nodes = 0, node = 0;
  const char* kind = "";  // "texture", "model"
  const char* path = "";  // as the effect names it
  const char* file = "";  // as the loader was given it
};
using RecordSink = void (*)(const JournalRecord* record);
void SetRecordSink(RecordSink sink);  // else the main executable's LumenfallEffectRecord

}  // namespace Effekseer
