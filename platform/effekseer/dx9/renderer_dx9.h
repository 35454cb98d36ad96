// Private to the Direct3D 9 backend: the renderer's state, the quad batcher the
// node renderers feed, and the device-side texture and model types.
#pragma once

#include <d3d9.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EffekseerRendererDX9.h"
#include "dx9/sprite_shaders_dx9.h"

namespace EffekseerRendererDX9 {

// One vertex of the dynamic buffer, already in effect (world) space.
struct Vertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kVertexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// One vertex of a model's own buffer, in the model's space.
struct ModelVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
constexpr DWORD kModelVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Square counts the renderer accepts: at least one quad per batch, and a buffer
// size that cannot overflow (larger requests take more buffers of this size).
constexpr int32_t kMinSquares = 1;
constexpr int32_t kMaxSquares = 1 << 20;
// Above this many squares the quad index buffer needs 32-bit indices.
constexpr int32_t kMaxSquares16 = 16384;
// The vertex buffer holds the renderer's count of squares and grows, for a node
// of more, to at least this many (6 MiB): the renderer is made with the first
// object's count, and a later object's may be larger.
constexpr int32_t kMinPoolSquares = 65536;
// Vertex buffers taken in turn, at most: a frame of many objects fills one after
// another, each written again once the device is done with it, so that no drawing
// waits for another's. Past the first, a buffer is made only while the process
// keeps this much address space free besides it (the host's Direct3D needs room
// of its own; the extension keeps the same reserve for its managers).
constexpr int32_t kMaxBuffers = 32;
constexpr std::uint64_t kAddressSpaceReserve = 256ull << 20;

// One dynamic write-only vertex buffer (D3DPOOL_DEFAULT) and the event query that
// says when the device is done with what was drawn from it: what a stream of the
// renderer (the quads; an instance stream alike) takes in turn and writes again
// once the device has finished with it.
struct DynamicBuffer {
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DQuery9* drawn = nullptr;  // issued after the last submit that read it; null: none could be made
  bool issued = false;               // drawn has been issued since the buffer was made
  bool pending = false;              // draws not yet submitted read it

  // Makes it; the answer of CreateVertexBuffer (nothing is kept on failure).
  HRESULT Create(IDirect3DDevice9* device, UINT bytes, DWORD fvf);
  void Release();
  // The device may still read it (or a draw not yet submitted will).
  bool Busy() const;
  // How it is locked to be written again from its start: DISCARD (which waits for
  // the device under wine) only while the device may still read it.
  DWORD StartFlags() const { return Busy() ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE; }
  // The draws that read it have been submitted: its query goes after them.
  void Submitted();
};

inline D3DCOLOR ToD3DColor(const Effekseer::Color& c) { return D3DCOLOR_ARGB(c.A, c.R, c.G, c.B); }

// A texture loaded by our texture loader. D3DPOOL_MANAGED: the Direct3D runtime
// keeps a system-memory copy, so a device reset does not destroy it.
class TextureDX9 : public Effekseer::Texture {
 public:
  TextureDX9(IDirect3DTexture9* texture, int32_t width, int32_t height);
  IDirect3DTexture9* GetInterface() const { return texture_; }

 protected:
  ~TextureDX9() override;

 private:
  IDirect3DTexture9* texture_;
};

// A model loaded by our model loader: the core's triangle lists plus the same
// triangles in MANAGED vertex and index buffers (they survive a reset).
class ModelDX9 : public Effekseer::Model {
 public:
  // Takes the mesh; false when the buffers cannot be made.
  bool Build(IDirect3DDevice9* device, std::vector<Effekseer::Model::Vertex>&& vertices,
             std::vector<std::uint32_t>&& indices);
  IDirect3DVertexBuffer9* GetVertexBuffer() const { return vertexBuffer_; }
  IDirect3DIndexBuffer9* GetIndexBuffer() const { return indexBuffer_; }
  UINT GetVertexCount() const { return static_cast<UINT>(vertices_.size()); }
  UINT GetTriangleCount() const { return static_cast<UINT>(indices_.size() / 3); }

 protected:
  ~ModelDX9() override;

 private:
  IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
  IDirect3DIndexBuffer9* indexBuffer_ = nullptr;
};

// What one batch shares: drawn with one call when nothing else changes.
struct BatchState {
  IDirect3DTexture9* texture = nullptr;  // null: untextured (vertex colour only)
  Effekseer::AlphaBlend blend = Effekseer::AlphaBlend::Blend;
  // The sheet instanced sprites take their cells from (1 x 1: the whole texture).
  std::int16_t columns = 1, rows = 1;
  bool operator==(const BatchState& o) const {
    return texture == o.texture && blend == o.blend && columns == o.columns && rows == o.rows;
  }
  bool operator!=(const BatchState& o) const { return !(*this == o); }
};

class RendererImpl : public Renderer {
 public:
  RendererImpl(IDirect3DDevice9* device, int32_t squareMaxCount);

  // Renderer
  Effekseer::TextureLoaderRef CreateTextureLoader(Effekseer::FileInterfaceRef fileInterface) override;
  Effekseer::ModelLoaderRef CreateModelLoader(Effekseer::FileInterfaceRef fileInterface) override;
  Effekseer::SpriteRendererRef CreateSpriteRenderer() override;
  Effekseer::RibbonRendererRef CreateRibbonRenderer() override;
  Effekseer::RingRendererRef CreateRingRenderer() override;
  Effekseer::TrackRendererRef CreateTrackRenderer() override;
  Effekseer::ModelRendererRef CreateModelRenderer() override;
  const Effekseer::Matrix44& GetProjectionMatrix() const override { return projection_; }
  void SetProjectionMatrix(const Effekseer::Matrix44& matrix) override { projection_ = matrix; }
  const Effekseer::Matrix44& GetCameraMatrix() const override { return camera_; }
  void SetCameraMatrix(const Effekseer::Matrix44& matrix) override { camera_ = matrix; }
  bool BeginRendering() override;
  bool EndRendering() override;
  void OnLostDevice() override;
  void OnResetDevice() override;
  int32_t GetSquareMaxCount() const override { return squareMax_; }
  int32_t GetDrawCallCount() const override { return drawCalls_; }
  void ResetDrawCallCount() override { drawCalls_ = 0; }
  IDirect3DDevice9* GetDevice() const override { return device_; }

  // Makes the device objects; false when one of them cannot be made.
  bool CreateDeviceObjects();
  // The device call that failed last and what it answered, for the journal:
  // "call=IDirect3DDevice9::CreateIndexBuffer hr=0x8876017c (D3DERR_OUTOFVIDEOMEMORY)".
  std::string DeviceFailure() const;

  // For the node renderers.
  bool IsRendering() const { return rendering_; }
  // Room for count quads (1 to GetSquareMaxCount()) drawn with state: vertices in
  // a locked vertex buffer, to be written in order and never read. Null outside
  // Begin/EndRendering, and for the rest of a drawing whose buffer cannot be locked.
  Vertex* AddQuads(const BatchState& state, int32_t count);
  // Quads the buffer in hand still takes before the next one is needed.
  int32_t QuadRoom() const {
    return lockFailed_ || buffers_.empty() ? 0 : std::min(QuadsPerCall(), bufferSquares_ - used_);
  }
  // The most quads one AddQuads takes (1 at least).
  int32_t QuadsPerCall() const { return std::min(squareMax_, bufferSquares_); }

  // Instanced sprites: this drawing draws sprites from one record each (the device
  // runs vs_3_0 and ps_3_0 with hardware vertex processing, and it is allowed).
  bool Instanced() const { return instancedNow_; }
  // A node of `count` sprites draws them from records: the drawing is instanced and
  // the node has at least SetFewestRecords' count (for fewer, switching the device
  // to the shaders and back costs more than their bytes save; the same pixels
  // either way).
  bool RecordsFor(int32_t count) const { return instancedNow_ && count >= fewestRecords_; }
  // 256 (a batch of the walk) unless set; tests set 1 to draw every node from records.
  void SetFewestRecords(int32_t count) { fewestRecords_ = std::max(count, 1); }
  // Room for count sprite records (1 to 2 x QuadsPerCall()), drawn with state, as
  // AddQuads gives room for quads: two records take a quad's place in the buffer.
  // Null when the drawing is not instanced.
  SpriteRecord* AddSprites(const BatchState& state, int32_t count);
  // Records the buffer in hand still takes.
  int32_t SpriteRoom() const { return 2 * QuadRoom(); }
  // Whether sprites may be drawn from records where the device can (true unless
  // set otherwise); outside a drawing only. Tests and benchmarks draw both ways.
  void AllowInstancing(bool allowed);
  // The device can draw instanced sprites (its caps and vertex processing) and
  // they are allowed.
  bool CanInstance() const { return canInstance_; }
  // ... and the device objects for them are made.
  bool DrawsRecords() const { return canInstance_ && spriteShader_; }
  // A node is about to add count quads: when they would not fit in what the
  // buffer in hand still takes but would in a whole one, and nothing of this
  // drawing is in it yet, the drawing starts in the next buffer (one draw call).
  void ExpectQuads(int32_t count);
  // The vertices the frame writes, this node's announced ones included, outgrow
  // the processor's largest cache: they are better written past it.
  bool StreamVertices() const { return frameQuads_ + expected_ > cacheQuads_; }
  // Draws one model instance after what is batched before it.
  void DrawModel(const ModelDX9& model, const BatchState& state, const Effekseer::Matrix44& transform,
                 const Effekseer::Color& color);

  // How the vertex buffers are used; the defaults are what the renderer is
  // measured to do best (the benchmarks try others side by side). Outside a
  // drawing only; false when the buffers cannot be made again.
  struct BufferPolicy {
    int32_t bufferSquares;  // the most squares a buffer grows to for a node (at least what the renderer's count takes)
    int32_t buffers;        // buffers taken in turn within a drawing, at most
    bool append;            // a drawing continues the last one's buffer instead of a fresh one
  };
  bool SetBufferPolicy(const BufferPolicy& policy);
  const BufferPolicy& GetBufferPolicy() const { return policy_; }
  // Vertex buffers made so far, and the squares each holds.
  int32_t BufferCount() const { return static_cast<int32_t>(buffers_.size()); }
  int32_t BufferSquares() const { return bufferSquares_; }
  // The camera's axes in effect space, taken at BeginRendering.
  const Effekseer::Vector3D& CameraRight() const { return cameraRight_; }
  const Effekseer::Vector3D& CameraUp() const { return cameraUp_; }
  const Effekseer::Vector3D& CameraBack() const { return cameraBack_; }
  // Added to every position in effect space before it is drawn (ShiftOrigin).
  const Effekseer::Vector3D& Shift() const { return shift_; }
  // cos/sin of segments + 1 evenly spaced angles (the last equals the first).
  const std::vector<float>& UnitCircle(int32_t segments);

 protected:
  ~RendererImpl() override;

 private:
  // One draw of the drawing, issued at its end: a run of quads of one buffer with
  // one state, or a model instance (model set).
  struct Batch {
    BatchState state;
    IDirect3DVertexBuffer9* buffer;
    int32_t firstQuad;
    int32_t quadCount;
    int32_t sprites;  // instanced sprite records from firstQuad on; 0: quads
    const ModelDX9* model;
    Effekseer::Matrix44 transform;
    Effekseer::Color color;
  };
  enum class StageMode { None, Quads, Model };

  void InvalidateDeviceObjects();
  // True when the call succeeded; otherwise it is noted as the failure.
  bool Made(HRESULT hr, const char* call);
  bool RecordHostState();
  void TouchDevice();
  void SetupRenderState();
  void ShiftOrigin();
  void ApplyBlend(Effekseer::AlphaBlend blend);
  void ApplyQuadState(const BatchState& state);
  void ApplyModelStage(const BatchState& state);
  void ApplyPolicy();
  // One more quad buffer, past the first only while the address-space reserve stays free.
  bool CreateBuffer(DynamicBuffer* out);
  // The buffer to take after the one in hand: the next the device is done with, in
  // turn; one more while every one is busy; else the next, what this drawing has in
  // it drawn first.
  int32_t NextFree();
  void Grow(int32_t squares);
  // Locks a buffer with room for count more quads; false when none can be had.
  bool NextBuffer(int32_t count);
  bool Lock(int32_t buffer, int32_t from, int32_t count, DWORD flags);
  void Unlock();
  // Issues the batches recorded so far.
  void Submit();
  void DrawModelNow(const Batch& batch);
  // The quads' or models' stream state back after instanced sprites.
  void EndInstancing();
  void DrawSpritesNow(const Batch& batch);
  // Room for slots quads' worth of the buffer, for count quads (sprites 0) or sprite
  // records; null when there is none.
  Vertex* Take(const BatchState& state, int32_t slots, int32_t sprites);
  bool CreateSpriteObjects();
  void ReleaseSpriteObjects();
  // The device's caps and vertex processing take instanced sprites (sets mixed_).
  bool DeviceInstances();
  // The buffer's squares for the renderer's count: half as many when sprites take
  // half a square each.
  int32_t BaseSquares() const;

  IDirect3DDevice9* device_;
  const char* failedCall_ = "";
  HRESULT failedResult_ = S_OK;
  int32_t squareMax_;
  Effekseer::Matrix44 projection_;
  Effekseer::Matrix44 camera_;
  Effekseer::Vector3D cameraRight_{1, 0, 0}, cameraUp_{0, 1, 0}, cameraBack_{0, 0, 1};
  Effekseer::Vector3D shift_{0, 0, 0};

  // D3DPOOL_DEFAULT objects, and the state block (it holds the host's objects
  // once captured): released on loss, made again on reset. The vertex buffers
  // are squareMax quads each, taken in turn; they share one index buffer.
  std::vector<DynamicBuffer> buffers_;
  BufferPolicy policy_ = {};
  int32_t squareLimit_ = kMaxSquares16;  // the most one buffer may hold on this device
  int32_t bufferSquares_ = 1;            // each buffer now: squareMax, grown for larger nodes
  int32_t growLimit_ = 1;                // ... up to this
  int32_t maxBuffers_ = 1;
  bool append_ = true;
  IDirect3DIndexBuffer9* indexBuffer_ = nullptr;
  IDirect3DStateBlock9* hostState_ = nullptr;  // the states the drawing sets, recorded once
  IDirect3DStateBlock9* ownState_ = nullptr;   // the fixed values it sets them to
  bool deviceTouched_ = false;                 // this drawing has captured the host's values and set ours
  float viewProjection_[4][4] = {};

  // Where the next quads go: buffer current_, after its first used_ quads
  // (kept from one drawing to the next); mapped_ is that buffer locked from
  // quad lockedFrom_, null when nothing is locked.
  int32_t current_ = 0;
  int32_t used_ = 0;
  int32_t lockedFrom_ = 0, lockedEnd_ = 0;
  int32_t expected_ = 0;  // quads the node being drawn still announced
  // Quads written since a drawing last found the device done (the frame so far),
  // and how many the largest cache holds.
  int64_t frameQuads_ = 0;
  int64_t cacheQuads_ = 0;
  Vertex* mapped_ = nullptr;
  bool lockFailed_ = false;  // this drawing could not lock a buffer: no more quads
  std::vector<Batch> batches_;
  bool rendering_ = false;
  int32_t drawCalls_ = 0;

  // What the device has now, to skip redundant state changes within a frame.
  StageMode stageMode_ = StageMode::None;
  BatchState applied_;
  bool blendApplied_ = false;

  std::vector<float> unitCircle_;
  int32_t unitCircleSegments_ = 0;

  // Instanced sprites: the shared corners, the layout, the shaders; whether the
  // device takes them and this drawing draws with them; what the device has now.
  IDirect3DVertexBuffer9* corners_ = nullptr;
  IDirect3DVertexDeclaration9* spriteLayout_ = nullptr;
  IDirect3DVertexShader9* spriteShader_ = nullptr;
  IDirect3DPixelShader9* texturedShader_ = nullptr;
  IDirect3DPixelShader9* plainShader_ = nullptr;
  IDirect3DStateBlock9* hostSpriteState_ = nullptr;  // the host's values of what only records set
  bool spriteStateTouched_ = false;                  // this drawing has captured them
  bool capsInstance_ = false;                        // the device's caps and vertex processing take them
  bool mixed_ = false;                               // the device's processing is mixed: asked at each drawing
  bool allowInstancing_ = true;
  bool canInstance_ = false;  // both: the buffers are sized for records
  bool instancedNow_ = false;
  bool instancing_ = false;  // the device's streams are set for instanced sprites
  int32_t fewestRecords_ = Effekseer::kMaxBatchInstances;
  std::int16_t edgesColumns_ = 0, edgesRows_ = 0;  // the cell edges in the constants
  int shaderTextured_ = -1;                        // the pixel shader set: 1 textured, 0 plain
};

}  // namespace EffekseerRendererDX9
