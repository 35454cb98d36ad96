// The layer's state, its Direct3D 9 device and the device-bound resources.
#include "layer.h"

#include <cstdio>

namespace mmfs2 {

// Keeps a single process-wide record of the surface layer and builds, rebuilds and frees the
// Direct3D objects behind it. CreateDevice sets up the device on a hidden 1x1 window;
// CreateSurfaceResources can then give a window record its swap chain or a render-target record
// its texture, and returns false while there is no usable device. ReleaseDefaultPool and
// RemakeDefaultPool run the same steps over the listed surfaces and belong on either side of a
// device reset. The journal holds the newest operations in a ring.
Layer& TheLayer() {
  static Layer layer;
  return layer;
}

Surface* FindSurface(const void* object) {
  if (!object) return nullptr;
  for (Surface* surface : TheLayer().surfaces)
    if (surface->object == object) return surface;
  return nullptr;
}

Surface* FindWindow(std::uintptr_t windowId) {
  for (Surface* surface : TheLayer().surfaces)
    if (surface->kind == Kind::Window && surface->windowId == windowId) return surface;
  return nullptr;
}

// A window is drawn into its swap chain's back buffer, a render target into level 0 of its
// texture. The pointer is lent without an added reference, and it is null while the resources are
// not made.
IDirect3DSurface9* TargetOf(Surface* surface) {
  if (!surface) return nullptr;
  return surface->kind == Kind::Window ? surface->backBuffer : surface->level0;
}

bool ShouldFail(int operation) {
  Layer& layer = TheLayer();
  // Operation numbers index failNext, so 0, negatives and values from the limit up are turned away
  // before the array is read. With failNext[operation] at 2, the next two calls return true and
  // the third returns false.
  if (operation <= 0 || operation >= kMmfs2OperationLimit || layer.failNext[operation] <= 0) return false;
  --layer.failNext[operation];
  return true;
}

void SetError(const std::string& message) { TheLayer().lastError = message; }

std::string HresultText(HRESULT hr) {
  char text[16];
  // Ten characters and the terminator fit the 16 bytes: E_FAIL gives 0x80004005.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// --- journal ---------------------------------------------------------------------

bool Journal::SetCapacity(int entries) {
  if (entries <= 0) return false;
  // Every slot is replaced, so a new capacity discards the entries held, while sequence_ and
  // dropped_ run on. A refused capacity leaves the ring as it was.
  ring_.assign(static_cast<std::size_t>(entries), Mmfs2JournalEntry{});
  start_ = count_ = 0;
  return true;
}

void Journal::Record(int operation, const void* surface, std::uint32_t surfaceId, std::uint32_t otherId,
                     std::initializer_list<std::uint32_t> args, std::int32_t result) {
  if (!enabled_) return;
  // Memory is taken at the first recorded entry, unless a capacity was set earlier.
  if (ring_.empty()) SetCapacity(16384);
  int capacity = static_cast<int>(ring_.size());
  int slot;
  if (count_ < capacity) {
    slot = (start_ + count_) % capacity;
    ++count_;
  } else {  // full: the oldest entry makes room
    slot = start_;
    // With capacity 4 and start_ at 3, slot 3 is overwritten and start_ wraps to 0, which now
    // holds the oldest entry. count_ stays at 4.
    start_ = (start_ + 1) % capacity;
    ++dropped_;
  }
  Mmfs2JournalEntry& entry = ring_[static_cast<std::size_t>(slot)];
  // The slot may hold an overwritten entry, so argCount and args must go back to zero before the
  // arguments are appended. Arguments past the eighth are left out.
  entry = Mmfs2JournalEntry{};
  // The first entry gets number 1. Clear and SetCapacity leave the counter alone, so the numbers
  // still order entries recorded before and after them.
  entry.sequence = ++sequence_;
  entry.operation = operation;
  entry.surface = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(surface));
  entry.surfaceId = surfaceId;
  entry.otherSurfaceId = otherId;
  for (std::uint32_t value : args)
    if (entry.argCount < 8) entry.args[entry.argCount++] = value;
  entry.result = result;
}

bool Journal::Read(int index, Mmfs2JournalEntry* entry) const {
  // Index 0 is the oldest entry. An unallocated ring has count_ 0, so this test also keeps the
  // modulo below from dividing by zero.
  if (!entry || index < 0 || index >= count_) return false;
  *entry = ring_[static_cast<std::size_t>((start_ + index) % static_cast<int>(ring_.size()))];
  return true;
}

// --- device ----------------------------------------------------------------------

namespace {
const wchar_t kWindowClass[] = L"Mmfs2HiddenWindow";

HWND MakeHiddenWindow(int width, int height) {
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Windows refuses a second registration of the same class name, so it is done once; after a
  // failure the next call tries again.
  if (!registered) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    registered = RegisterClassW(&windowClass) != 0;
  }
  return CreateWindowExW(0, kWindowClass, L"mmfs2", WS_POPUP, 0, 0, width, height, nullptr, nullptr, instance, nullptr);
}

D3DPRESENT_PARAMETERS WindowParameters(HWND hwnd, int width, int height) {
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;  // the back buffer keeps the frame after Present
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferWidth = static_cast<UINT>(width);
  parameters.BackBufferHeight = static_cast<UINT>(height);
  parameters.BackBufferCount = 1;
  parameters.hDeviceWindow = hwnd;
  // Present does not wait for the vertical retrace.
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return parameters;
}
}  // namespace

// The vertex processing asked for: the host's call, else LUMENFALL_VERTEX_PROCESSING,
// else automatic. False (and the error set) for a value of the variable it does not know.
bool AskedVertexProcessing(int& asked) {
  Layer& layer = TheLayer();
  asked = layer.vertexProcessingAsked;
  if (asked != kMmfs2VertexProcessingAuto) return true;
  char value[32] = {};
  const DWORD length = GetEnvironmentVariableA(kVertexProcessingVariable, value, sizeof value);
  // Zero means the variable is unset or empty, and both leave the choice automatic.
  if (length == 0) return true;
  // When the value fits, length excludes the terminator; otherwise it is the size needed, so 32 or
  // more means too long. The added dots keep a cut value from matching a known word.
  const std::string text = length < sizeof value ? value : std::string(value, sizeof value - 1) + "...";
  if (text == "hardware")
    asked = kMmfs2VertexProcessingHardware;
  else if (text == "software")
    asked = kMmfs2VertexProcessingSoftware;
  else if (text != "auto") {
    SetError(std::string(kVertexProcessingVariable) + " is \"" + text +
             "\": set it to hardware, software or auto (hardware where the adapter allows, else software)");
    return false;
  }
  return true;
}

bool CreateDevice() {
  Layer& layer = TheLayer();
  // An existing device is kept even if another vertex processing has been asked for since; a new
  // choice counts only after ReleaseDevice.
  if (layer.device) return true;
  int asked = kMmfs2VertexProcessingAuto;
  if (!AskedVertexProcessing(asked)) return false;
  // ReleaseDevice leaves d3d in place, so a later device is made from the same object.
  if (!layer.d3d) layer.d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!layer.d3d) {
    SetError("Direct3DCreate9 failed");
    return false;
  }
  layer.deviceWindow = MakeHiddenWindow(1, 1);
  if (!layer.deviceWindow) {
    SetError("cannot create the device window");
    return false;
  }
  layer.presentParameters = WindowParameters(layer.deviceWindow, 1, 1);
  // Hardware vertex processing, as a game's host asks for it; software where the
  // adapter refuses it, or when asked for.
  struct Try {
    int kind;
    DWORD flag;
  };
  const Try hardware = {kMmfs2VertexProcessingHardware, D3DCREATE_HARDWARE_VERTEXPROCESSING};
  const Try software = {kMmfs2VertexProcessingSoftware, D3DCREATE_SOFTWARE_VERTEXPROCESSING};
  std::vector<Try> tries;
  // Automatic passes both tests and gives hardware first, then software. An explicit choice leaves
  // one try, so it fails rather than falling back to the other.
  if (asked != kMmfs2VertexProcessingSoftware) tries.push_back(hardware);
  if (asked != kMmfs2VertexProcessingHardware) tries.push_back(software);
  HRESULT hr = E_FAIL;
  for (const Try& t : tries) {
    // Direct3D may write back into the parameters, so each try starts from a new copy.
    D3DPRESENT_PARAMETERS parameters = layer.presentParameters;
    // Without D3DCREATE_FPU_PRESERVE, Direct3D 9 may switch the calling thread's FPU to single
    // precision and change the host's double arithmetic.
    hr = layer.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, layer.deviceWindow,
                                 t.flag | D3DCREATE_FPU_PRESERVE, &parameters, &layer.device);
    if (SUCCEEDED(hr)) {
      layer.vertexProcessing = t.kind;
      break;
    }
    layer.device = nullptr;
  }
  if (!layer.device) {
    DestroyWindow(layer.deviceWindow);
    layer.deviceWindow = nullptr;
    SetError("IDirect3D9::CreateDevice failed" +
             std::string(asked == kMmfs2VertexProcessingHardware   ? " with hardware vertex processing"
                         : asked == kMmfs2VertexProcessingSoftware ? " with software vertex processing"
                                                                   : "") +
             ": " + HresultText(hr));
    return false;
  }
  layer.deviceUsable = true;
  // A failed state block does not fail the device: blitState stays null and RemakeDefaultPool
  // tries again.
  if (FAILED(layer.device->CreateStateBlock(D3DSBT_ALL, &layer.blitState))) layer.blitState = nullptr;
  CreateBlitQuad(layer);
  return true;
}

void ReleaseDevice() {
  Layer& layer = TheLayer();
  // Objects made from the device go before it, and its window goes after it. Surface resources are
  // not released here; they hold the device alive, so they have to be released first.
  if (layer.blitState) {
    layer.blitState->Release();
    layer.blitState = nullptr;
  }
  if (layer.blitQuad) {
    layer.blitQuad->Release();
    layer.blitQuad = nullptr;
  }
  // The next device starts with an unwritten quad, so blitQuadHeld must no longer count as its
  // contents.
  layer.blitQuadFilled = false;
  if (layer.device) {
    layer.device->Release();
    layer.device = nullptr;
  }
  if (layer.deviceWindow) {
    DestroyWindow(layer.deviceWindow);
    layer.deviceWindow = nullptr;
  }
  layer.deviceUsable = false;
  layer.vertexProcessing = kMmfs2VertexProcessingAuto;
}

HWND MakeWindowFor(int width, int height) { return MakeHiddenWindow(width, height); }

// --- device-bound resources ------------------------------------------------------

bool CreateSurfaceResources(Surface* surface) {
  Layer& layer = TheLayer();
  // The surface must hold no resources on entry: the calls below overwrite its pointers, and the
  // old references would be lost.
  if (!layer.device || !layer.deviceUsable) return false;
  if (surface->kind == Kind::Window) {
    // A window on another driver needs nothing from the device, which counts as success.
    if (surface->driverKind != kDriverDirect3D9) return true;
    D3DPRESENT_PARAMETERS parameters = WindowParameters(surface->hwnd, surface->width, surface->height);
    HRESULT hr = layer.device->CreateAdditionalSwapChain(&parameters, &surface->swapChain);
    if (FAILED(hr)) {
      surface->swapChain = nullptr;
      SetError("CreateAdditionalSwapChain failed: " + HresultText(hr));
      return false;
    }
    surface->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface->backBuffer);
    return surface->backBuffer != nullptr;
  }
  if (surface->kind == Kind::RenderTarget) {
    HRESULT hr = layer.device->CreateTexture(static_cast<UINT>(surface->width), static_cast<UINT>(surface->height), 1,
                                             D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &surface->texture,
                                             nullptr);
    if (FAILED(hr)) {
      surface->texture = nullptr;
      SetError("CreateTexture (render target) failed: " + HresultText(hr));
      return false;
    }
    surface->texture->GetSurfaceLevel(0, &surface->level0);
    // A new render target has undefined contents; the fill makes it transparent black, also when
    // it is remade after a reset.
    if (surface->level0) layer.device->ColorFill(surface->level0, nullptr, 0);
    return surface->level0 != nullptr;
  }
  return true;
}

void EndRendering(Surface* surface) {
  if (!surface || !surface->rendering) return;
  Layer& layer = TheLayer();
  if (layer.device) {
    layer.device->EndScene();
    // Putting the former target back makes the device let go of this surface's own target, which
    // ReleaseSurfaceResources may be about to free. The reference taken in Surface_BeginRendering
    // is dropped afterwards.
    if (surface->previousTarget) layer.device->SetRenderTarget(0, surface->previousTarget);
  }
  if (surface->previousTarget) {
    surface->previousTarget->Release();
    surface->previousTarget = nullptr;
  }
  surface->rendering = false;
}

void ReleaseSurfaceResources(Surface* surface) {
  // An open scene still draws into this surface, so it ends before the target is released.
  EndRendering(surface);
  if (surface->level0) {
    surface->level0->Release();
    surface->level0 = nullptr;
  }
  if (surface->texture) {
    surface->texture->Release();
    surface->texture = nullptr;
  }
  if (surface->backBuffer) {
    surface->backBuffer->Release();
    surface->backBuffer = nullptr;
  }
  if (surface->swapChain) {
    surface->swapChain->Release();
    surface->swapChain = nullptr;
  }
}

void ReleaseDefaultPool() {
  Layer& layer = TheLayer();
  for (Surface* surface : layer.surfaces) ReleaseSurfaceResources(surface);
  // A reset fails while a state block exists, so this one goes too. The surface records keep their
  // sizes and kinds for RemakeDefaultPool.
  if (layer.blitState) {
    layer.blitState->Release();
    layer.blitState = nullptr;
  }
}

bool RemakeDefaultPool() {
  Layer& layer = TheLayer();
  bool ok = true;
  // The creation call stands before "&& ok", so one failure does not stop the remaining surfaces
  // from being remade. Records without a prototype that are not windows have nothing to remake.
  for (Surface* surface : layer.surfaces)
    if (surface->kind == Kind::Window || surface->prototype) ok = CreateSurfaceResources(surface) && ok;
  if (layer.device && !layer.blitState && FAILED(layer.device->CreateStateBlock(D3DSBT_ALL, &layer.blitState)))
    layer.blitState = nullptr;
  return ok;
}

}  // namespace mmfs2
