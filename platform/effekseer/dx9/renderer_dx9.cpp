// The Direct3D 9 renderer: device objects, render state around a drawing, and the
// quad batcher every node renderer feeds.
//
// Vertices are built on the CPU in effect space straight into a locked dynamic
// vertex buffer. A drawing records its batches (a run of quads of one buffer
// with the same texture and blend, or a model instance) and issues them all at
// its end, once the buffer is unlocked: under wine a Lock waits for the
// device's queue, so a lock after the drawing's first draw would wait for the
// drawing's own work. The buffer holds Max Sprite Number squares, and at least
// kMinPoolSquares (32-bit indices), so that a drawing fits in it; Direct3D's
// pattern for dynamic buffers: a drawing appends after the last one
// (NOOVERWRITE), and one that does not fit in the rest starts it again
// (DISCARD) -- but with NOOVERWRITE when the event query issued after the last
// draws says the device is done with them: under wine a DISCARD lock waits for
// the device, a NOOVERWRITE one does not. Only a drawing larger than the buffer
// draws what it has before it goes on. (The renderer can also take buffers of
// fewer squares in turn, which the benchmarks compare.)
//
// World and view are identity; the projection slot holds camera x projection
// as taken at BeginRendering.
//
// The host's state: a state block of exactly the states the renderer sets is
// recorded once per device. A drawing captures the host's values into it before
// it first touches the device (then applies a second block, recorded with the
// fixed part of its own state) and applies them at EndRendering; a drawing that
// draws nothing leaves the device alone.
#include "dx9/renderer_dx9.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dx9/seams_dx9.h"

namespace EffekseerRendererDX9 {

namespace {

template <class T>
void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

D3DMATRIX ToD3D(const Effekseer::Matrix44& m) {
  D3DMATRIX out;
  std::memcpy(&out, m.Values, sizeof(out));
  return out;
}

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

Effekseer::Vector3D Normalised(float x, float y, float z, const Effekseer::Vector3D& fallback) {
  float length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 1e-20f)) return fallback;
  return {x / length, y / length, z / length};
}

// The name of a Direct3D answer a device call fails with, as d3d9.h names it.
const char* ResultName(HRESULT hr) {
  switch (hr) {
    case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL";
    case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST";
    case D3DERR_DEVICENOTRESET: return "D3DERR_DEVICENOTRESET";
    case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE";
    case D3DERR_DRIVERINTERNALERROR: return "D3DERR_DRIVERINTERNALERROR";
    case D3DERR_WASSTILLDRAWING: return "D3DERR_WASSTILLDRAWING";
    default: return "another failure";
  }
}

// out = a x b on the raw values (row vectors: a acts first).
void Multiply(float out[4][4], const float a[4][4], const float b[4][4]) {
  float r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  std::memcpy(out, r, sizeof(r));
}

// The largest data cache the processor reports (8 MiB where it says nothing).
std::uint64_t LargestCacheBytes() {
  std::uint64_t largest = 0;
  DWORD bytes = 0;
  GetLogicalProcessorInformation(nullptr, &bytes);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  if (!info.empty() && GetLogicalProcessorInformation(info.data(), &bytes)) {
    for (const auto& entry : info)
      if (entry.Relationship == RelationCache && entry.Cache.Type != CacheInstruction)
        largest = std::max<std::uint64_t>(largest, entry.Cache.Size);
  }
  return largest ? largest : 8ull << 20;
}

// Bytes of the process's address space in free regions.
std::uint64_t FreeAddressSpace() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  std::uint64_t free = 0;
  MEMORY_BASIC_INFORMATION region;
  for (auto* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
       at < system.lpMaximumApplicationAddress && VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.RegionSize == 0) break;
    if (region.State == MEM_FREE) free += region.RegionSize;
  }
  return free;
}

}  // namespace

RendererRef Renderer::Create(IDirect3DDevice9* device, int32_t squareMaxCount) {
  if (!device) {
    Journal("Renderer::Create failed reason=no device");
    return nullptr;
  }
  if (CreationFails("Renderer::Create")) return nullptr;
  auto* impl = new RendererImpl(device, squareMaxCount);
  RendererRef renderer(impl);
  if (!impl->CreateDeviceObjects()) {
    Journal("Renderer::Create failed reason=device objects %s", impl->DeviceFailure().c_str());
    return nullptr;
  }
  Journal("Renderer::Create @%08lx squares=%d sprites=%s", ObjectId(impl), impl->GetSquareMaxCount(),
          impl->DrawsRecords() ? "records" : "quads");
  return renderer;
}

RendererImpl::RendererImpl(IDirect3DDevice9* device, int32_t squareMaxCount)
    : device_(device), squareMax_(std::clamp(squareMaxCount, kMinSquares, kMaxSquares)) {
  // Our own reference for as long as we live; the host's count is untouched
  // once we are gone.
  device_->AddRef();
  // The most squares one buffer may hold: 32-bit indices where the device
  // takes them.
  D3DCAPS9 caps;
  if (FAILED(device_->GetDeviceCaps(&caps)) || caps.MaxVertexIndex <= 0xFFFF)
    squareLimit_ = kMaxSquares16;
  else
    squareLimit_ = static_cast<int32_t>(std::min<DWORD>(caps.MaxVertexIndex / 4, kMaxSquares));
  squareMax_ = std::min(squareMax_, squareLimit_);
  capsInstance_ = DeviceInstances();
  canInstance_ = capsInstance_ && allowInstancing_;
  policy_ = {std::max(squareMax_, kMinPoolSquares), kMaxBuffers, true};
  cacheQuads_ = static_cast<int64_t>(LargestCacheBytes() / (4 * sizeof(Vertex)));
  ApplyPolicy();
  batches_.reserve(64);
}

// Sprites drawn from records take half a square each: the buffers hold the
// renderer's count of them in half the squares.
int32_t RendererImpl::BaseSquares() const {
  return canInstance_ ? std::max((squareMax_ + 1) / 2, kMinSquares) : squareMax_;
}

void RendererImpl::ApplyPolicy() {
  growLimit_ = std::clamp(policy_.bufferSquares, BaseSquares(), squareLimit_);
  bufferSquares_ = BaseSquares();
  maxBuffers_ = std::clamp(policy_.buffers, 1, kMaxBuffers);
  append_ = policy_.append;
}

bool RendererImpl::SetBufferPolicy(const BufferPolicy& policy) {
  if (rendering_) return false;
  policy_ = policy;
  const bool made = !buffers_.empty();
  InvalidateDeviceObjects();
  ApplyPolicy();
  return !made || CreateDeviceObjects();
}

void RendererImpl::AllowInstancing(bool allowed) {
  if (rendering_ || allowed == allowInstancing_) return;
  allowInstancing_ = allowed;
  canInstance_ = capsInstance_ && allowInstancing_;
  const bool made = !buffers_.empty();
  InvalidateDeviceObjects();
  ApplyPolicy();
  if (made) CreateDeviceObjects();
}

// Instancing needs vs_3_0 (SetStreamSourceFreq works with it only), ps_3_0 (a
// vs_3_0 shader is not drawn with fixed-function pixels), a second stream read
// from an offset, the constants of the cell edges, and hardware vertex processing
// (software vertex processing does not instance; a device of mixed processing is
// asked at each drawing).
bool RendererImpl::DeviceInstances() {
  D3DCAPS9 caps;
  D3DDEVICE_CREATION_PARAMETERS creation;
  if (FAILED(device_->GetDeviceCaps(&caps)) || FAILED(device_->GetCreationParameters(&creation))) return false;
  mixed_ = (creation.BehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
  const bool hardware = mixed_ || (creation.BehaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING);
  return hardware && caps.VertexShaderVersion >= D3DVS_VERSION(3, 0) &&
         caps.PixelShaderVersion >= D3DPS_VERSION(3, 0) && (caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) &&
         caps.MaxStreams >= 2 && caps.MaxVertexShaderConst >= static_cast<DWORD>(kSpriteConstants);
}

bool RendererImpl::CreateSpriteObjects() {
  if (spriteShader_) return true;
  const std::vector<DWORD> vertex = SpriteVertexShader(), textured = TexturedSpritePixelShader(),
                           plain = PlainSpritePixelShader();
  const SpriteCorner corners[4] = {
      {{-1, 1}, {1, 0, 1, 0}}, {{1, 1}, {0, 1, 1, 0}}, {{-1, -1}, {1, 0, 0, 1}}, {{1, -1}, {0, 1, 0, 1}}};
  void* data = nullptr;
  bool made = !CreationFails("Renderer::CreateSpriteObjects") &&
              SUCCEEDED(device_->CreateVertexDeclaration(kSpriteElements, &spriteLayout_)) &&
              SUCCEEDED(device_->CreateVertexShader(vertex.data(), &spriteShader_)) &&
              SUCCEEDED(device_->CreatePixelShader(textured.data(), &texturedShader_)) &&
              SUCCEEDED(device_->CreatePixelShader(plain.data(), &plainShader_)) &&
              SUCCEEDED(device_->CreateVertexBuffer(sizeof corners, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &corners_,
                                                    nullptr)) &&
              SUCCEEDED(corners_->Lock(0, 0, &data, 0)) && data;
  if (data) {
    std::memcpy(data, corners, sizeof corners);
    corners_->Unlock();
  }
  // What instanced sprites set besides the quads' states, in a block of its own
  // (captured only by a drawing that draws records): the second stream, both
  // streams' frequencies, the vertex shader's constants.
  if (made && SUCCEEDED(device_->BeginStateBlock())) {
    const float zero[kSpriteConstants * 4] = {};
    device_->SetStreamSource(1, nullptr, 0, 0);
    device_->SetStreamSourceFreq(0, 1);
    device_->SetStreamSourceFreq(1, 1);
    device_->SetVertexShaderConstantF(0, zero, kSpriteConstants);
    if (FAILED(device_->EndStateBlock(&hostSpriteState_))) hostSpriteState_ = nullptr;
  }
  made = made && hostSpriteState_;
  if (!made) {
    Journal("Renderer::Sprites @%08lx drawn as quads reason=the device refused the instancing objects", ObjectId(this));
    ReleaseSpriteObjects();
  }
  return made;
}

void RendererImpl::ReleaseSpriteObjects() {
  SafeRelease(corners_);
  SafeRelease(spriteLayout_);
  SafeRelease(spriteShader_);
  SafeRelease(texturedShader_);
  SafeRelease(plainShader_);
  SafeRelease(hostSpriteState_);
}

RendererImpl::~RendererImpl() {
  Journal("Renderer::Destroy @%08lx", ObjectId(this));
  InvalidateDeviceObjects();
  device_->Release();
}

bool RendererImpl::Made(HRESULT hr, const char* call) {
  if (SUCCEEDED(hr)) return true;
  failedCall_ = call;
  failedResult_ = hr;
  return false;
}

std::string RendererImpl::DeviceFailure() const {
  char text[160];
  std::snprintf(text, sizeof text, "call=%s hr=0x%08lx (%s)", failedCall_, static_cast<unsigned long>(failedResult_),
                ResultName(failedResult_));
  return text;
}

HRESULT DynamicBuffer::Create(IDirect3DDevice9* device, UINT bytes, DWORD fvf) {
  *this = DynamicBuffer{};
  const HRESULT hr = device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT,
                                                &vertices, nullptr);
  if (FAILED(hr)) {
    vertices = nullptr;
    return hr;
  }
  if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &drawn))) drawn = nullptr;
  return hr;
}

void DynamicBuffer::Release() {
  SafeRelease(vertices);
  SafeRelease(drawn);
}

bool DynamicBuffer::Busy() const {
  if (pending) return true;
  if (!issued) return false;  // nothing drawn from it yet
  return !drawn || drawn->GetData(nullptr, 0, 0) != S_OK;
}

void DynamicBuffer::Submitted() {
  if (!pending) return;
  pending = false;
  issued = true;
  if (drawn && FAILED(drawn->Issue(D3DISSUE_END)))
    SafeRelease(drawn);  // no telling when the device is done: busy from now on
}

bool RendererImpl::CreateBuffer(DynamicBuffer* out) {
  *out = DynamicBuffer{};
  const UINT bytes = static_cast<UINT>(bufferSquares_) * 4 * sizeof(Vertex);
  // A further buffer only where the process keeps room to draw: out of address
  // space the host's Direct3D fails inside its own uploads.
  if (!buffers_.empty() && FreeAddressSpace() < kAddressSpaceReserve + 2ull * bytes) return false;
  return Made(out->Create(device_, bytes, kVertexFvf), "IDirect3DDevice9::CreateVertexBuffer");
}

bool RendererImpl::CreateDeviceObjects() {
  // Sprites drawn from records where the device takes them: without the objects
  // they are drawn as quads, in buffers of the same size.
  if (canInstance_) CreateSpriteObjects();
  // One vertex buffer now (the others, if the renderer takes several, as
  // drawings need them). Where the device has no room for a large one, a
  // smaller one, down to the squares of one call.
  if (buffers_.empty()) {
    DynamicBuffer buffer;
    if (!CreateBuffer(&buffer)) return false;
    buffers_.push_back(buffer);
    current_ = 0;
    used_ = 0;
  }
  if (!indexBuffer_) {
    // Quad q is vertices 4q..4q+3 (top-left, top-right, bottom-left, bottom-right)
    // drawn as two triangles.
    const bool wide = bufferSquares_ > kMaxSquares16;
    const UINT indexCount = static_cast<UINT>(bufferSquares_) * 6;
    const UINT indexSize = wide ? 4 : 2;
    if (!Made(
            device_->CreateIndexBuffer(indexCount * indexSize, D3DUSAGE_WRITEONLY,
                                       wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indexBuffer_, nullptr),
            "IDirect3DDevice9::CreateIndexBuffer")) {
      indexBuffer_ = nullptr;
      return false;
    }
    void* data = nullptr;
    if (!Made(indexBuffer_->Lock(0, 0, &data, 0), "IDirect3DIndexBuffer9::Lock")) {
      SafeRelease(indexBuffer_);
      return false;
    }
    for (UINT q = 0; q < static_cast<UINT>(bufferSquares_); ++q) {
      const UINT v = q * 4;
      const UINT quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
      for (int i = 0; i < 6; ++i) {
        if (wide)
          static_cast<uint32_t*>(data)[q * 6 + i] = quad[i];
        else
          static_cast<uint16_t*>(data)[q * 6 + i] = static_cast<uint16_t>(quad[i]);
      }
    }
    indexBuffer_->Unlock();
  }
  if (!hostState_ && !RecordHostState()) return false;
  if (!ownState_) {
    // The fixed part of the drawing's own state, set by one Apply per drawing.
    if (!Made(device_->BeginStateBlock(), "IDirect3DDevice9::BeginStateBlock")) return false;
    SetupRenderState();
    if (!Made(device_->EndStateBlock(&ownState_), "IDirect3DDevice9::EndStateBlock")) {
      ownState_ = nullptr;
      return false;
    }
  }
  return true;
}

// Records every state the drawing sets (the values do not matter: recording
// changes nothing on the device), through the same calls the drawing makes.
bool RendererImpl::RecordHostState() {
  if (!Made(device_->BeginStateBlock(), "IDirect3DDevice9::BeginStateBlock")) return false;
  SetupRenderState();
  device_->SetTransform(D3DTS_PROJECTION, &kIdentity);
  ApplyQuadState(BatchState{});
  ApplyModelStage(BatchState{});
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  device_->SetFVF(kVertexFvf);
  if (!Made(device_->EndStateBlock(&hostState_), "IDirect3DDevice9::EndStateBlock")) {
    hostState_ = nullptr;
    return false;
  }
  stageMode_ = StageMode::None;
  blendApplied_ = false;
  return true;
}

// Safe to call twice: each object is released once and forgotten.
void RendererImpl::InvalidateDeviceObjects() {
  if (rendering_ && deviceTouched_ && hostState_) hostState_->Apply();
  if (rendering_ && spriteStateTouched_ && hostSpriteState_) hostSpriteState_->Apply();
  spriteStateTouched_ = false;
  Unlock();
  SafeRelease(hostState_);
  SafeRelease(ownState_);
  for (DynamicBuffer& buffer : buffers_) buffer.Release();
  buffers_.clear();
  current_ = 0;
  used_ = 0;
  SafeRelease(indexBuffer_);
  ReleaseSpriteObjects();
  rendering_ = false;
  deviceTouched_ = false;
  instancing_ = false;
  batches_.clear();
}

void RendererImpl::OnLostDevice() {
  Journal("Renderer::OnLostDevice @%08lx", ObjectId(this));
  InvalidateDeviceObjects();
}

void RendererImpl::OnResetDevice() {
  Journal("Renderer::OnResetDevice @%08lx", ObjectId(this));
  // On failure the renderer stays without device objects and draws nothing
  // until the next reset.
  if (!CreateDeviceObjects()) {
    Journal("Renderer::OnResetDevice @%08lx failed reason=device objects %s", ObjectId(this), DeviceFailure().c_str());
    InvalidateDeviceObjects();
  }
}

bool RendererImpl::BeginRendering() {
  if (rendering_ || buffers_.empty() || !indexBuffer_ || !hostState_ || !ownState_) return false;

  // Camera and projection as they are now; the billboard axes come from the
  // camera's rotation (its columns are the camera axes in effect space).
  Multiply(viewProjection_, camera_.Values, projection_.Values);
  ShiftOrigin();
  const auto& c = camera_.Values;
  cameraRight_ = Normalised(c[0][0], c[1][0], c[2][0], {1, 0, 0});
  cameraUp_ = Normalised(c[0][1], c[1][1], c[2][1], {0, 1, 0});
  cameraBack_ = Normalised(c[0][2], c[1][2], c[2][2], {0, 0, 1});

  rendering_ = true;
  deviceTouched_ = false;
  lockFailed_ = false;
  // A device of mixed vertex processing may have turned to software since.
  instancedNow_ = spriteShader_ && canInstance_ && !(mixed_ && device_->GetSoftwareVertexProcessing());
  expected_ = 0;
  if (std::none_of(buffers_.begin(), buffers_.end(), [](const DynamicBuffer& b) { return b.Busy(); })) frameQuads_ = 0;
  batches_.clear();
  if (!append_) used_ = bufferSquares_;  // each drawing in a buffer of its own
  return true;
}

bool RendererImpl::EndRendering() {
  if (!rendering_) return false;
  Submit();
  // The host's values back.
  if (deviceTouched_) hostState_->Apply();
  if (spriteStateTouched_) hostSpriteState_->Apply();
  spriteStateTouched_ = false;
  deviceTouched_ = false;
  rendering_ = false;
  return true;
}

// The camera's move across the screen taken out of the projection and added to
// every position instead (shift s with s x L = the move, L the projection's
// rows 0-2): the fixed-function transform folds the device's pixel offset into
// the projection's move where the sprites' shader adds it after, so only a
// projection that moves nothing across the screen gives both the same bits. A
// projection that divides by w is left as it is.
void RendererImpl::ShiftOrigin() {
  float(&m)[4][4] = viewProjection_;
  shift_ = {0, 0, 0};
  if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f) return;
  if (m[3][0] == 0.0f && m[3][1] == 0.0f) return;
  auto det = [&](const double(&r)[3][3]) {
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  };
  double l[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) l[r][c] = m[r][c];
  const double whole = det(l);
  if (!(std::fabs(whole) > 1e-30)) return;
  // Cramer's rule: shift j is the determinant with row j replaced by (move x, move y, 0).
  float shift[3];
  for (int j = 0; j < 3; ++j) {
    double replaced[3][3];
    std::memcpy(replaced, l, sizeof l);
    replaced[j][0] = m[3][0];
    replaced[j][1] = m[3][1];
    replaced[j][2] = 0.0;
    shift[j] = static_cast<float>(det(replaced) / whole);
    if (!std::isfinite(shift[j])) return;
  }
  shift_ = {shift[0], shift[1], shift[2]};
  m[3][0] = m[3][1] = 0.0f;
}

// Before the first draw of a drawing: the host's values into the state block,
// then ours.
void RendererImpl::TouchDevice() {
  if (deviceTouched_) return;
  hostState_->Capture();
  ownState_->Apply();
  stageMode_ = StageMode::None;
  blendApplied_ = false;
  instancing_ = false;
  edgesColumns_ = edgesRows_ = 0;
  D3DMATRIX projection;
  std::memcpy(&projection, viewProjection_, sizeof(projection));
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  deviceTouched_ = true;
}

// Every state the drawing relies on, whatever the host left behind.
void RendererImpl::SetupRenderState() {
  IDirect3DDevice9* d = device_;
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  d->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
  d->SetRenderState(D3DRS_SRGBWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);

  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, FALSE);

  d->SetTransform(D3DTS_WORLD, &kIdentity);
  d->SetTransform(D3DTS_VIEW, &kIdentity);

  stageMode_ = StageMode::None;
  blendApplied_ = false;
}

void RendererImpl::ApplyBlend(Effekseer::AlphaBlend blend) {
  if (blendApplied_ && applied_.blend == blend) return;
  D3DBLENDOP op = D3DBLENDOP_ADD;
  D3DBLEND src = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA;
  switch (blend) {
    case Effekseer::AlphaBlend::Blend: break;
    case Effekseer::AlphaBlend::Add: dest = D3DBLEND_ONE; break;
    case Effekseer::AlphaBlend::Sub:
      op = D3DBLENDOP_REVSUBTRACT;
      dest = D3DBLEND_ONE;
      break;
    case Effekseer::AlphaBlend::Mul:
      src = D3DBLEND_ZERO;
      dest = D3DBLEND_SRCCOLOR;
      break;
  }
  device_->SetRenderState(D3DRS_BLENDOP, op);
  device_->SetRenderState(D3DRS_SRCBLEND, src);
  device_->SetRenderState(D3DRS_DESTBLEND, dest);
  applied_.blend = blend;
  blendApplied_ = true;
}

// Quads: vertex colour, modulated by the texture when there is one.
void RendererImpl::ApplyQuadState(const BatchState& state) {
  IDirect3DDevice9* d = device_;
  const bool textureChanged = stageMode_ != StageMode::Quads || applied_.texture != state.texture;
  if (textureChanged) {
    d->SetTexture(0, state.texture);
    const DWORD op = state.texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    d->SetTextureStageState(0, D3DTSS_COLOROP, op);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    applied_.texture = state.texture;
  }
  ApplyBlend(state.blend);
  stageMode_ = StageMode::Quads;
}

Vertex* RendererImpl::AddQuads(const BatchState& state, int32_t count) {
  return count < 1 || count > QuadsPerCall() ? nullptr : Take(state, count, 0);
}

SpriteRecord* RendererImpl::AddSprites(const BatchState& state, int32_t count) {
  if (!instancedNow_ || !rendering_ || lockFailed_ || count < 1 || count > 2 * QuadsPerCall()) return nullptr;
  Batch* last = batches_.empty() ? nullptr : &batches_.back();
  const int32_t more = count / 2;  // squares past the half one
  if (last && last->sprites % 2 && last->state == state && last->buffer == buffers_[current_].vertices &&
      last->firstQuad + last->quadCount == used_ && used_ + more <= bufferSquares_) {
    // The run's last square has room for one more record: the run goes on there.
    if (!mapped_ || used_ - 1 < lockedFrom_ || used_ + more > lockedEnd_) {
      Unlock();
      if (!Lock(current_, used_ - 1, more + 1, D3DLOCK_NOOVERWRITE)) return nullptr;
    }
    SpriteRecord* out = reinterpret_cast<SpriteRecord*>(mapped_ + static_cast<size_t>(used_ - 1 - lockedFrom_) * 4) + 1;
    last->quadCount += more;
    last->sprites += count;
    frameQuads_ += more;
    used_ += more;
    expected_ = std::max(expected_ - more, 0);
    return out;
  }
  return reinterpret_cast<SpriteRecord*>(Take(state, (count + 1) / 2, count));
}

Vertex* RendererImpl::Take(const BatchState& state, int32_t slots, int32_t sprites) {
  if (!rendering_ || lockFailed_) return nullptr;
  if ((!mapped_ || used_ + slots > lockedEnd_) && !NextBuffer(slots)) return nullptr;
  IDirect3DVertexBuffer9* buffer = buffers_[current_].vertices;
  // A run goes on where the last one of its kind ends; sprites only after an even
  // count (a record's place is its number in the run).
  const Batch* last = batches_.empty() ? nullptr : &batches_.back();
  if (!last || last->model || last->buffer != buffer || last->state != state ||
      last->firstQuad + last->quadCount != used_ || (last->sprites > 0) != (sprites > 0) || last->sprites % 2) {
    batches_.push_back(Batch{state, buffer, used_, 0, 0, nullptr, {}, {}});
  }
  batches_.back().quadCount += slots;
  batches_.back().sprites += sprites;
  frameQuads_ += slots;
  buffers_[current_].pending = true;
  Vertex* out = mapped_ + static_cast<size_t>(used_ - lockedFrom_) * 4;
  used_ += slots;
  expected_ = std::max(expected_ - slots, 0);
  return out;
}

void RendererImpl::ExpectQuads(int32_t count) {
  if (!rendering_ || lockFailed_ || buffers_.empty() || count < 1) return;
  expected_ = count;
  if (count > bufferSquares_ && bufferSquares_ < growLimit_ && batches_.empty()) Grow(std::min(count, growLimit_));
  if (count > bufferSquares_ || used_ == 0 || used_ + count <= bufferSquares_ || buffers_[current_].pending) return;
  Unlock();
  used_ = bufferSquares_;
}

// A larger buffer (and index buffer) for a node of more quads than the buffer
// holds, before anything of the drawing is in it; where the device has no room
// for it, the buffer stays as it was.
void RendererImpl::Grow(int32_t squares) {
  Unlock();
  const int32_t was = bufferSquares_;
  auto release = [this] {
    for (DynamicBuffer& buffer : buffers_) buffer.Release();
    buffers_.clear();
    SafeRelease(indexBuffer_);
    current_ = 0;
    used_ = 0;
  };
  release();
  bufferSquares_ = squares;
  if (CreateDeviceObjects()) return;
  release();
  bufferSquares_ = was;
  if (!CreateDeviceObjects()) lockFailed_ = true;  // nothing to draw with until the next reset
}

bool RendererImpl::NextBuffer(int32_t count) {
  // The rest of the buffer in hand, as a new drawing finds it, or past what is
  // locked of it: appended to (what the device reads lies before it).
  if (used_ + count <= bufferSquares_) {
    Unlock();
    return Lock(current_, used_, count, used_ > 0 ? D3DLOCK_NOOVERWRITE : buffers_[current_].StartFlags());
  }
  Unlock();
  current_ = NextFree();
  used_ = 0;
  return Lock(current_, 0, count, buffers_[current_].StartFlags());
}

int32_t RendererImpl::NextFree() {
  const int32_t n = static_cast<int32_t>(buffers_.size());
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t at = (current_ + i) % n;
    if (!buffers_[at].Busy()) return at;
  }
  DynamicBuffer buffer;
  if (n < maxBuffers_ && CreateBuffer(&buffer)) {
    buffers_.insert(buffers_.begin() + current_ + 1, buffer);
    return current_ + 1;
  }
  const int32_t next = (current_ + 1) % n;
  if (buffers_[next].pending) Submit();
  return next;
}

// Locks only what the quads asked for and the node's announced ones take: under
// wine what is locked is copied to the device at the unlock, and the next lock
// waits for that.
bool RendererImpl::Lock(int32_t buffer, int32_t from, int32_t count, DWORD flags) {
  const UINT vertexBytes = 4 * sizeof(Vertex);
  const int32_t quads = std::min(std::max(count, expected_), bufferSquares_ - from);
  void* data = nullptr;
  const HRESULT hr = CreationFails("Renderer::Lock")
                         ? D3DERR_INVALIDCALL
                         : buffers_[buffer].vertices->Lock(static_cast<UINT>(from) * vertexBytes,
                                                           static_cast<UINT>(quads) * vertexBytes, &data, flags);
  if (FAILED(hr) || !data) {
    // Out of address space a lock can succeed without memory to write to.
    if (SUCCEEDED(hr)) buffers_[buffer].vertices->Unlock();
    Journal("Renderer::Flush dropped quads=%d reason=%s", quads, FAILED(hr) ? "lock failed" : "lock gave no pointer");
    lockFailed_ = true;
    return false;
  }
  mapped_ = static_cast<Vertex*>(data);
  lockedFrom_ = from;
  lockedEnd_ = from + quads;
  return true;
}

void RendererImpl::Unlock() {
  if (!mapped_) return;
#if defined(__SSE2__)
  _mm_sfence();  // the sprites' non-temporal stores are done before the device reads them
#endif
  buffers_[current_].vertices->Unlock();
  mapped_ = nullptr;
}

void RendererImpl::Submit() {
  Unlock();
  if (batches_.empty()) {
    for (DynamicBuffer& buffer : buffers_) buffer.pending = false;
    return;
  }
  TouchDevice();
  IDirect3DVertexBuffer9* stream = nullptr;  // the quads' stream, indices and FVF are set
  for (const Batch& batch : batches_) {
    if (batch.sprites) {
      DrawSpritesNow(batch);
      stream = nullptr;
      continue;
    }
    EndInstancing();
    if (batch.model) {
      DrawModelNow(batch);
      stream = nullptr;
      continue;
    }
    if (!stream) {
      device_->SetIndices(indexBuffer_);
      device_->SetFVF(kVertexFvf);
    }
    if (stream != batch.buffer) {
      device_->SetStreamSource(0, batch.buffer, 0, sizeof(Vertex));
      stream = batch.buffer;
    }
    ApplyQuadState(batch.state);
    device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, batch.firstQuad * 4, batch.quadCount * 4, batch.firstQuad * 6,
                                  batch.quadCount * 2);
    ++drawCalls_;
  }
  batches_.clear();
  // After what was just drawn from each buffer: when it is done, that buffer may
  // be written again.
  for (DynamicBuffer& buffer : buffers_) buffer.Submitted();
}

// Sprites from their records: the shared quad's four corners once per record.
void RendererImpl::DrawSpritesNow(const Batch& batch) {
  IDirect3DDevice9* d = device_;
  if (!spriteStateTouched_) {
    hostSpriteState_->Capture();
    spriteStateTouched_ = true;
  }
  if (!instancing_) {
    d->SetVertexDeclaration(spriteLayout_);
    d->SetVertexShader(spriteShader_);
    d->SetVertexShaderConstantF(0, &viewProjection_[0][0], 4);
    d->SetStreamSource(0, corners_, 0, sizeof(SpriteCorner));
    d->SetIndices(indexBuffer_);
    instancing_ = true;
    shaderTextured_ = -1;
  }
  if (batch.state.columns != edgesColumns_ || batch.state.rows != edgesRows_) {
    // Column or row i's edges, as the quads' cells have them.
    float edges[kCellEdgeEntries][4];
    const int32_t columns = batch.state.columns, rows = batch.state.rows;
    const int32_t n = std::max(columns, rows);
    for (int32_t i = 0; i < n; ++i) {
      edges[i][0] = static_cast<float>(i) / static_cast<float>(columns);
      edges[i][1] = static_cast<float>(i + 1) / static_cast<float>(columns);
      edges[i][2] = static_cast<float>(i) / static_cast<float>(rows);
      edges[i][3] = static_cast<float>(i + 1) / static_cast<float>(rows);
    }
    d->SetVertexShaderConstantF(kCellEdges, edges[0], static_cast<UINT>(n));
    edgesColumns_ = batch.state.columns;
    edgesRows_ = batch.state.rows;
  }
  ApplyQuadState(batch.state);  // the texture and blend; the stages are the shader's
  const int textured = batch.state.texture ? 1 : 0;
  if (textured != shaderTextured_) {
    d->SetPixelShader(textured ? texturedShader_ : plainShader_);
    shaderTextured_ = textured;
  }
  d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | static_cast<UINT>(batch.sprites));
  d->SetStreamSource(1, batch.buffer, static_cast<UINT>(batch.firstQuad) * 4 * sizeof(Vertex), sizeof(SpriteRecord));
  d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  ++drawCalls_;
}

void RendererImpl::EndInstancing() {
  if (!instancing_) return;
  IDirect3DDevice9* d = device_;
  d->SetStreamSourceFreq(0, 1);
  d->SetStreamSourceFreq(1, 1);
  d->SetStreamSource(1, nullptr, 0, 0);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  instancing_ = false;
}

void RendererImpl::DrawModel(const ModelDX9& model, const BatchState& state, const Effekseer::Matrix44& transform,
                             const Effekseer::Color& color) {
  if (!rendering_ || !model.GetVertexBuffer() || !model.GetIndexBuffer() || model.GetTriangleCount() == 0) return;
  // In order with the quads around it, at the drawing's end.
  batches_.push_back(Batch{state, nullptr, 0, 0, 0, &model, transform, color});
}

void RendererImpl::DrawModelNow(const Batch& batch) {
  const ModelDX9& model = *batch.model;
  IDirect3DDevice9* d = device_;
  ApplyModelStage(batch.state);
  ApplyBlend(batch.state.blend);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, ToD3DColor(batch.color));
  D3DMATRIX world = ToD3D(batch.transform);
  world._41 += shift_.X;  // where the quads are drawn from (ShiftOrigin)
  world._42 += shift_.Y;
  world._43 += shift_.Z;
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetStreamSource(0, model.GetVertexBuffer(), 0, sizeof(ModelVertex));
  d->SetIndices(model.GetIndexBuffer());
  d->SetFVF(kModelVertexFvf);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, model.GetVertexCount(), 0, model.GetTriangleCount());
  ++drawCalls_;
  d->SetTransform(D3DTS_WORLD, &kIdentity);
}

// Models: the instance colour comes in as the texture factor, modulated by the
// texture when there is one.
void RendererImpl::ApplyModelStage(const BatchState& state) {
  if (stageMode_ == StageMode::Model && applied_.texture == state.texture) return;
  IDirect3DDevice9* d = device_;
  d->SetTexture(0, state.texture);
  const DWORD op = state.texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
  d->SetTextureStageState(0, D3DTSS_COLOROP, op);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  applied_.texture = state.texture;
  stageMode_ = StageMode::Model;
}

const std::vector<float>& RendererImpl::UnitCircle(int32_t segments) {
  if (segments != unitCircleSegments_) {
    unitCircle_.resize(static_cast<size_t>(segments + 1) * 2);
    const float step = 6.28318530718f / static_cast<float>(segments);
    for (int32_t i = 0; i < segments; ++i) {
      unitCircle_[i * 2] = std::cos(step * static_cast<float>(i));
      unitCircle_[i * 2 + 1] = std::sin(step * static_cast<float>(i));
    }
    unitCircle_[segments * 2] = unitCircle_[0];
    unitCircle_[segments * 2 + 1] = unitCircle_[1];
    unitCircleSegments_ = segments;
  }
  return unitCircle_;
}

}  // namespace EffekseerRendererDX9
