// The surface layer's state: one Direct3D 9 device shared by every window surface,
// the live surface objects, the device-lost registrations and the journal.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "mmfs2_host.h"

namespace mmfs2 {

constexpr int kDriverDirect3D9 = 5;
constexpr int kSurfaceTypeRenderTarget = 5;
constexpr std::uint32_t kLiveMagic = 0x3253464Du;  // "MFS2"
constexpr std::uint32_t kDeadMagic = 0x44414544u;  // "DEAD"
// Forces the device's vertex processing: hardware, software or auto.
constexpr char kVertexProcessingVariable[] = "LUMENFALL_VERTEX_PROCESSING";

enum class Kind : std::uint32_t { Empty = 0, Window = 1, RenderTarget = 2 };

// What MakeSurfacePrototype hands out: a constant description, never freed.
struct Prototype {
  int depth;
  int type;
  int driver;
};

// The layer's record behind one 16-byte surface object.
struct Surface {
  void* object = nullptr;  // the 16 bytes (the caller's, or windowObject)
  std::uint32_t id = 0;
  Kind kind = Kind::Empty;
  int width = 0, height = 0;
  int depth = 32;
  // Window surfaces.
  std::uintptr_t windowId = 0;
  int driverKind = 0;
  HWND hwnd = nullptr;
  IDirect3DSwapChain9* swapChain = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
  alignas(4) std::uint8_t windowObject[16] = {};
  // Render-target surfaces.
  const Prototype* prototype = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* level0 = nullptr;
  // Between Begin- and EndSurfaceRendering.
  bool rendering = false;
  IDirect3DSurface9* previousTarget = nullptr;
};

// A device-lost handler: (host word, user value), stdcall.
using DeviceLostRoutine = void(__stdcall*)(std::uint32_t hostWord, std::uintptr_t userValue);

struct Handler {
  Surface* surface;
  DeviceLostRoutine routine;
  std::uintptr_t userValue;
};

class Journal {
 public:
  void Record(int operation, const void* surface, std::uint32_t surfaceId, std::uint32_t otherId,
              std::initializer_list<std::uint32_t> args, std::int32_t result);
  int Count() const { return count_; }
  bool Read(int index, Mmfs2JournalEntry* entry) const;
  void Clear() {
    count_ = 0;
    start_ = 0;
  }
  bool SetCapacity(int entries);
  void Enable(bool enabled) { enabled_ = enabled; }
  int dropped() const { return dropped_; }

 private:
  std::vector<Mmfs2JournalEntry> ring_;
  int start_ = 0, count_ = 0, dropped_ = 0;
  std::uint32_t sequence_ = 0;
  bool enabled_ = true;
};

struct Layer {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  HWND deviceWindow = nullptr;
  D3DPRESENT_PARAMETERS presentParameters = {};
  bool deviceUsable = false;  // false after a failed reset
  IDirect3DStateBlock9* blitState = nullptr;
  // The blit's quad, made with the device (managed: it outlives a reset) and written
  // only when the quad changes: under wine a DrawPrimitiveUP waits for the device to
  // finish all it was given, so a blit after a large drawing would wait for it.
  IDirect3DVertexBuffer9* blitQuad = nullptr;
  float blitQuadHeld[24] = {};  // what blitQuad holds; valid when blitQuadFilled
  bool blitQuadFilled = false;
  int vertexProcessingAsked = kMmfs2VertexProcessingAuto;  // Mmfs2Host_SetVertexProcessing
  int vertexProcessing = kMmfs2VertexProcessingAuto;       // the device's; Auto: no device
  int d3dInfoFill = 0;             // bytes QueryDirect3DInfo fills past a record of the size told
  std::vector<Surface*> surfaces;  // live surface records, windows included
  std::vector<Handler> handlers;   // in order of registration
  Journal journal;
  Mmfs2Stats counters = {};  // the event counters; live counts are computed
  int failNext[kMmfs2OperationLimit] = {};
  std::uint32_t nextId = 1;
  std::string lastError;
};

Layer& TheLayer();
extern long allocationCount;  // allocation_count.cpp

// Lookups by address only: nothing is read from memory that may not be a surface.
Surface* FindSurface(const void* object);
Surface* FindWindow(std::uintptr_t windowId);
// The Direct3D surface drawing goes into for a window or render-target surface.
IDirect3DSurface9* TargetOf(Surface* surface);
// True (and the failure counted off) when the host asked `operation` to fail.
bool ShouldFail(int operation);
void SetError(const std::string& message);
std::string HresultText(HRESULT hr);

// The shared device: made with the first Direct3D 9 window, released with the last;
// hardware vertex processing unless software is asked for or the adapter refuses.
bool CreateDevice();
void ReleaseDevice();
HWND MakeWindowFor(int width, int height);

// Device-bound resources, in one place: released before a reset, remade after.
bool CreateSurfaceResources(Surface* surface);
void ReleaseSurfaceResources(Surface* surface);
void EndRendering(Surface* surface);
void ReleaseDefaultPool();
bool RemakeDefaultPool();

// Ends a surface object the layer knows: resources, handlers and record; marks the
// 16 bytes destructed when `writeObject`.
void DestructRecord(Surface* surface, bool writeObject);

// Draws `source` onto `destination` with an ink in a scene of its own.
void CreateBlitQuad(Layer& layer);
bool DrawBlit(Surface* source, Surface* destination, int x, int y, int ink, std::uint32_t parameter, bool bilinear);

}  // namespace mmfs2
