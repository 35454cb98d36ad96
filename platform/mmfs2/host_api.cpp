// The host-side exports of mmfs2.dll (mmfs2_host.h): windows, present, read-back and
// PNG, device loss, statistics, failure on request, journal.
#include <cstdio>
#include <cstring>
#include <vector>

#include "layer.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

using mmfs2::Kind;
using mmfs2::Surface;
using mmfs2::TheLayer;

namespace {

// Vertex buffer locks that succeed with a null pointer, as a full 32-bit address
// space answers: Lock of every vertex buffer (they share one table of methods)
// goes through NullPointerLock once asked for, until Shutdown.
using VertexBufferLock = HRESULT(__stdcall*)(IDirect3DVertexBuffer9*, UINT, UINT, void**, DWORD);
constexpr int kVertexBufferLockSlot = 11;  // IUnknown (3), IDirect3DResource9 (8), then Lock
// The routine that gLockSlot held before it was replaced. NullPointerLock does the actual locking
// through it, so it must be set before the slot is written.
VertexBufferLock gRealLock = nullptr;
// Address of the Lock entry inside the method table; non-null means that NullPointerLock is
// installed there.
void** gLockSlot = nullptr;
int gNullLocks = 0;

// Takes the lock first and only then hides the address, so the buffer is locked even when the
// caller receives null. A failed lock, or one without a `data` argument, uses up none of the
// requested count.
HRESULT __stdcall NullPointerLock(IDirect3DVertexBuffer9* self, UINT offset, UINT size, void** data, DWORD flags) {
  const HRESULT hr = gRealLock(self, offset, size, data, flags);
  if (SUCCEEDED(hr) && data && gNullLocks > 0) {
    --gNullLocks;
    *data = nullptr;
  }
  return hr;
}

// Opens the page holding the method table for writing, swaps the one pointer and restores the
// previous protection. Without the first VirtualProtect the write could fault, as such tables
// normally lie in read-only memory.
bool WriteLockSlot(void* routine) {
  DWORD old = 0;
  if (!VirtualProtect(gLockSlot, sizeof(void*), PAGE_READWRITE, &old)) return false;
  *gLockSlot = routine;
  VirtualProtect(gLockSlot, sizeof(void*), old, &old);
  return true;
}

// With `direct3D` set, counts only windows that need the device. A count of 0 is what tells the
// create and destroy paths to release it.
int CountWindows(bool direct3D) {
  int count = 0;
  for (Surface* surface : TheLayer().surfaces)
    if (surface->kind == Kind::Window && (!direct3D || surface->driverKind == mmfs2::kDriverDirect3D9)) ++count;
  return count;
}

// Copies a surface's pixels into `out` as 0xAARRGGBB through a system-memory copy.
bool ReadBack(Surface* surface, std::uint32_t* out) {
  mmfs2::Layer& layer = TheLayer();
  IDirect3DSurface9* source = mmfs2::TargetOf(surface);
  // Fails here without setting an error text, so Mmfs2Host_LastError may still describe something
  // older.
  if (!source || !layer.device || !layer.deviceUsable) return false;
  D3DSURFACE_DESC description;
  source->GetDesc(&description);
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData copies only into a system-memory surface of the same size and format,
  // hence the values taken from the source's own description.
  HRESULT hr = layer.device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                         D3DPOOL_SYSTEMMEM, &copy, nullptr);
  if (FAILED(hr)) {
    mmfs2::SetError("CreateOffscreenPlainSurface failed: " + mmfs2::HresultText(hr));
    return false;
  }
  hr = layer.device->GetRenderTargetData(source, copy);
  D3DLOCKED_RECT locked;
  // Copy and lock share one `hr`, so a failure of either reaches the same cleanup below and the
  // lock is never tried after a failed copy.
  if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) {
    mmfs2::SetError("reading the surface back failed: " + mmfs2::HresultText(hr));
    copy->Release();
    return false;
  }
  // The top byte of an X8R8G8B8 pixel has no defined value, so it is forced to 0xFF: 0x00123456 is
  // returned as 0xFF123456.
  bool opaque = description.Format == D3DFMT_X8R8G8B8;
  for (UINT y = 0; y < description.Height; ++y) {
    // Pitch is in bytes and may exceed Width * 4, so each source row is found through it, while
    // the rows in `out` are packed without gaps.
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                             y * static_cast<UINT>(locked.Pitch));
    for (UINT x = 0; x < description.Width; ++x)
      out[y * description.Width + x] = opaque ? (row[x] | 0xFF000000u) : row[x];
  }
  copy->UnlockRect();
  copy->Release();
  return true;
}

// Callback for stb_image_write; `context` is the FILE* that Mmfs2Host_WritePng hands over.
void WriteToFile(void* context, void* data, int size) {
  std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(context));
}

// Undoes a window completely, including one whose creation stopped halfway. Nothing may use the
// pointer afterwards, which is why both its handler registrations and its list entry go before the
// delete.
void DropWindow(Surface* window) {
  mmfs2::ReleaseSurfaceResources(window);
  auto& handlers = TheLayer().handlers;
  // Runs from the back so that erasing an entry does not shift those still to be checked.
  for (std::size_t i = handlers.size(); i-- > 0;)
    if (handlers[i].surface == window) handlers.erase(handlers.begin() + static_cast<long>(i));
  auto& surfaces = TheLayer().surfaces;
  for (std::size_t i = 0; i < surfaces.size(); ++i)
    if (surfaces[i] == window) {
      surfaces.erase(surfaces.begin() + static_cast<long>(i));
      break;
    }
  // The window goes after the Direct3D resources, since a swap chain presents into it.
  if (window->hwnd) DestroyWindow(window->hwnd);
  delete window;
}

// Indexed by operation code, so the order must follow Mmfs2Operation from 1 to 13; entry 0 is only
// a filler.
const char* const kOperationNames[] = {"?",
                                       "LookUpWindowSurface",
                                       "MakeSurfacePrototype",
                                       "QueryDirect3DInfo",
                                       "QueryDriverKind",
                                       "QuerySurfaceDepth",
                                       "ConstructSurface",
                                       "CreateSurfaceFromPrototype",
                                       "DestructSurface",
                                       "BeginSurfaceRendering",
                                       "EndSurfaceRendering",
                                       "BlitSurface",
                                       "AddDeviceLostHandler",
                                       "RemoveDeviceLostHandler"};
}  // namespace

extern "C" {

// Makes the record first, lists it, then creates its resources, so that DropWindow can undo any
// later failure in one way.
int Mmfs2Host_CreateWindowSurface(std::uintptr_t windowId, int width, int height, int driverKind, int depth) {
  mmfs2::Layer& layer = TheLayer();
  if (mmfs2::FindWindow(windowId)) {
    mmfs2::SetError("window " + std::to_string(windowId) + " already has a surface");
    return 0;
  }
  if (width <= 0 || height <= 0) {
    mmfs2::SetError("window size must be positive");
    return 0;
  }
  bool direct3D = driverKind == mmfs2::kDriverDirect3D9;
  // The device must exist before CreateSurfaceResources. At this point there is no record yet, so
  // a failure leaves nothing to undo.
  if (direct3D && !mmfs2::CreateDevice()) return 0;
  auto* window = new Surface;
  // A window's object lives inside its own record, so the address given out is valid exactly as
  // long as the record.
  window->object = window->windowObject;
  window->id = layer.nextId++;
  window->kind = Kind::Window;
  window->width = width;
  window->height = height;
  window->depth = depth;
  window->windowId = windowId;
  window->driverKind = driverKind;
  window->hwnd = mmfs2::MakeWindowFor(width, height);
  // Four 32-bit words, 16 bytes, at the start of the object: the live mark, the id, the kind and
  // zero. The id must match window->id.
  std::uint32_t words[4] = {mmfs2::kLiveMagic, window->id, static_cast<std::uint32_t>(Kind::Window), 0};
  std::memcpy(window->windowObject, words, sizeof words);
  layer.surfaces.push_back(window);
  if (!window->hwnd || (direct3D && !mmfs2::CreateSurfaceResources(window))) {
    if (!window->hwnd) mmfs2::SetError("cannot create the window");
    DropWindow(window);
    // The device may have been created for this window alone; it is kept only if another Direct3D
    // 9 window still needs it.
    if (CountWindows(true) == 0) mmfs2::ReleaseDevice();
    return 0;
  }
  // A new back buffer has undefined contents, so it starts out black.
  if (direct3D) layer.device->ColorFill(window->backBuffer, nullptr, D3DCOLOR_XRGB(0, 0, 0));
  return 1;
}

int Mmfs2Host_DestroyWindowSurface(std::uintptr_t windowId) {
  Surface* window = mmfs2::FindWindow(windowId);
  if (!window) return 0;
  DropWindow(window);
  // Surfaces other than windows stay constructed here and lose only their resources; their records
  // remain in the list.
  if (CountWindows(true) == 0) {
    // Render targets cannot outlive the device they were made on.
    for (Surface* surface : TheLayer().surfaces) mmfs2::ReleaseSurfaceResources(surface);
    mmfs2::ReleaseDevice();
  }
  return 1;
}

void* Mmfs2Host_WindowSurface(std::uintptr_t windowId) {
  Surface* window = mmfs2::FindWindow(windowId);
  return window ? window->object : nullptr;
}

// An unknown id passes a null object on, so the result depends on Mmfs2Host_FillSurface refusing
// it.
int Mmfs2Host_ClearWindow(std::uintptr_t windowId, std::uint32_t color) {
  return Mmfs2Host_FillSurface(Mmfs2Host_WindowSurface(windowId), color);
}

int Mmfs2Host_PresentWindow(std::uintptr_t windowId) {
  Surface* window = mmfs2::FindWindow(windowId);
  // A window without a swap chain, such as one of another driver kind, returns 0 here with no
  // error text.
  if (!window || !window->swapChain || !TheLayer().deviceUsable) return 0;
  HRESULT hr = window->swapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
  if (FAILED(hr)) {
    mmfs2::SetError("Present failed: " + mmfs2::HresultText(hr));
    return 0;
  }
  ++TheLayer().counters.presents;
  return 1;
}

int Mmfs2Host_FillSurface(void* object, std::uint32_t color) {
  Surface* surface = mmfs2::FindSurface(object);
  IDirect3DSurface9* target = mmfs2::TargetOf(surface);
  mmfs2::Layer& layer = TheLayer();
  // The target is tested first because `surface` may be null; `rendering` is read only once a
  // target was found. A surface between Begin- and EndSurfaceRendering is not filled.
  if (!target || !layer.device || !layer.deviceUsable || surface->rendering) return 0;
  return SUCCEEDED(layer.device->ColorFill(target, nullptr, color)) ? 1 : 0;
}

int Mmfs2Host_SurfaceSize(void* object, int* width, int* height) {
  Surface* surface = mmfs2::FindSurface(object);
  if (!surface || surface->kind == Kind::Empty) return 0;
  if (width) *width = surface->width;
  if (height) *height = surface->height;
  return 1;
}

// Meant for two calls: one with a null buffer and capacity 0 to learn the size, then one with a
// buffer of width * height pixels. A 64 x 48 surface needs a capacity of 3072.
int Mmfs2Host_ReadSurfacePixels(void* object, std::uint32_t* pixels, int capacity, int* width, int* height) {
  Surface* surface = mmfs2::FindSurface(object);
  if (!mmfs2::TargetOf(surface)) {
    mmfs2::SetError("no readable surface at that address");
    return 0;
  }
  // Stored before the capacity check, so that a call with too small a buffer still learns the size
  // it needs.
  if (width) *width = surface->width;
  if (height) *height = surface->height;
  if (capacity == 0 && !pixels) return 1;
  if (!pixels || capacity < surface->width * surface->height) {
    mmfs2::SetError("pixel buffer too small");
    return 0;
  }
  return ReadBack(surface, pixels) ? 1 : 0;
}

int Mmfs2Host_WritePng(const wchar_t* path, const std::uint32_t* pixels, int width, int height) {
  if (!path || !pixels || width <= 0 || height <= 0) {
    mmfs2::SetError("no pixels to write");
    return 0;
  }
  std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> rgba(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    // Shifts split the word independently of byte order: 0x80FF4020 becomes the bytes FF, 40, 20,
    // 80, the R, G, B, A order of the PNG.
    rgba[i * 4 + 0] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(pixels[i]);
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(pixels[i] >> 24);
  }
  std::FILE* file = _wfopen(path, L"wb");
  if (!file) {
    mmfs2::SetError("cannot open the PNG file for writing");
    return 0;
  }
  int written = stbi_write_png_to_func(WriteToFile, file, width, height, 4, rgba.data(), width * 4);
  // fclose flushes what is still buffered, so a full disk may show up only here. It runs whether
  // or not the encoder succeeded, so the file is not left open.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    mmfs2::SetError("writing the PNG file failed");
    return 0;
  }
  return 1;
}

int Mmfs2Host_SaveSurfacePng(void* object, const wchar_t* path) {
  Surface* surface = mmfs2::FindSurface(object);
  if (!mmfs2::TargetOf(surface) || !path) {
    mmfs2::SetError("no readable surface at that address");
    return 0;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(surface->width) * surface->height);
  if (!ReadBack(surface, pixels.data())) return 0;
  return Mmfs2Host_WritePng(path, pixels.data(), surface->width, surface->height);
}

// Releases the default pool, resets, then remakes the pool. It can be called again after a
// failure, because the device itself is kept.
int Mmfs2Host_ResetDevice(void) {
  mmfs2::Layer& layer = TheLayer();
  if (!layer.device) return 0;
  // Reset fails while any D3DPOOL_DEFAULT resource of the device is alive, so the layer's own must
  // go first.
  mmfs2::ReleaseDefaultPool();
  // Works on a copy because Reset may write into the structure, and a retry must start from the
  // original values.
  D3DPRESENT_PARAMETERS parameters = layer.presentParameters;
  // A requested failure skips the real Reset and answers as if the device were still lost.
  HRESULT hr = mmfs2::ShouldFail(kMmfs2HostResetDevice) ? D3DERR_DEVICELOST : layer.device->Reset(&parameters);
  layer.journal.Record(kMmfs2HostResetDevice, nullptr, 0, 0, {static_cast<std::uint32_t>(hr)}, SUCCEEDED(hr) ? 1 : 0);
  if (FAILED(hr)) {
    // Drawing, filling, presenting and reading back all check this flag; they refuse to work until
    // a later reset succeeds.
    layer.deviceUsable = false;
    ++layer.counters.resetFailures;
    mmfs2::SetError("IDirect3DDevice9::Reset failed: " + mmfs2::HresultText(hr) +
                    " (a D3DPOOL_DEFAULT resource is still alive?)");
    return 0;
  }
  layer.deviceUsable = true;
  ++layer.counters.resets;
  // A failure here returns 0 although the reset itself was already counted and journaled as
  // successful.
  if (!mmfs2::RemakeDefaultPool()) return 0;
  return 1;
}

// Simulates the loss: nothing is done to the device until the handlers have run and
// Mmfs2Host_ResetDevice follows. Without a device the handlers are still called, but the result is
// 0.
int Mmfs2Host_LoseDevice(std::uint32_t hostWord) {
  mmfs2::Layer& layer = TheLayer();
  ++layer.counters.deviceLosses;
  layer.journal.Record(kMmfs2HostLoseDevice, nullptr, 0, 0, {hostWord}, 0);
  // A handler may remove registrations (its own or others'): call each registration
  // of the moment once, and only while it is still registered.
  std::vector<mmfs2::Handler> snapshot = layer.handlers;
  for (const mmfs2::Handler& handler : snapshot) {
    // Only the stored pointers and value are compared. The surface itself is not touched until a
    // match is found, because an earlier handler may have led to its removal.
    bool registered = false;
    for (const mmfs2::Handler& current : layer.handlers)
      registered = registered || (current.surface == handler.surface && current.routine == handler.routine &&
                                  current.userValue == handler.userValue);
    if (!registered) continue;
    ++layer.counters.handlerCalls;
    layer.journal.Record(kMmfs2HostCallHandler, handler.surface->object, handler.surface->id, 0,
                         {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handler.routine)),
                          static_cast<std::uint32_t>(handler.userValue), hostWord},
                         0);
    handler.routine(hostWord, handler.userValue);
  }
  // The reset comes after the handlers so that they can first release their own default-pool
  // resources, which would otherwise make it fail.
  return Mmfs2Host_ResetDevice();
}

void* Mmfs2Host_Device(void) { return TheLayer().device; }

int Mmfs2Host_SetVertexProcessing(int kind) {
  if (kind != kMmfs2VertexProcessingAuto && kind != kMmfs2VertexProcessingHardware &&
      kind != kMmfs2VertexProcessingSoftware)
    return 0;
  TheLayer().vertexProcessingAsked = kind;
  return 1;
}

// The first call replaces Lock in the method table; later calls only set the count. The count
// replaces the old one: asking for 3 and then 2 leaves 2.
int Mmfs2Host_NullNextVertexBufferLocks(int count) {
  mmfs2::Layer& layer = TheLayer();
  if (!gLockSlot) {
    IDirect3DVertexBuffer9* probe = nullptr;
    if (!layer.device || FAILED(layer.device->CreateVertexBuffer(16, 0, 0, D3DPOOL_SYSTEMMEM, &probe, nullptr))) {
      mmfs2::SetError("no device to make a vertex buffer on");
      return 0;
    }
    // A COM object starts with the pointer to its method table. That table belongs to the class
    // and not to the object, so the probe can be released right away.
    gLockSlot = *reinterpret_cast<void***>(probe) + kVertexBufferLockSlot;
    probe->Release();
    gRealLock = reinterpret_cast<VertexBufferLock>(*gLockSlot);
    if (!WriteLockSlot(reinterpret_cast<void*>(&NullPointerLock))) {
      // Cleared so that the next call tries the installation again instead of taking it as done.
      gLockSlot = nullptr;
      mmfs2::SetError("cannot replace the vertex buffers' Lock");
      return 0;
    }
  }
  gNullLocks = count < 0 ? 0 : count;
  return 1;
}

void Mmfs2Host_SetDirect3DInfoFill(int bytes) { TheLayer().d3dInfoFill = bytes < 0 ? 0 : (bytes > 64 ? 64 : bytes); }

int Mmfs2Host_DeviceVertexProcessing(void) { return TheLayer().vertexProcessing; }

// Direct3D 9 has no query for the count, but Release returns the new one; the AddRef before it
// leaves the count unchanged.
int Mmfs2Host_DeviceReferenceCount(void) {
  IDirect3DDevice9* device = TheLayer().device;
  if (!device) return -1;
  device->AddRef();
  return static_cast<int>(device->Release());
}

void Mmfs2Host_GetStats(Mmfs2Stats* stats) {
  if (!stats) return;
  mmfs2::Layer& layer = TheLayer();
  *stats = layer.counters;
  // Live objects are counted afresh from the surface list, while event counters such as resets and
  // presents come from the copy above.
  stats->windows = stats->surfaces = stats->renderTargets = stats->rendering = 0;
  for (Surface* surface : layer.surfaces) {
    if (surface->kind == Kind::Window) {
      ++stats->windows;
      continue;
    }
    ++stats->surfaces;
    if (surface->texture) ++stats->renderTargets;
    if (surface->rendering) ++stats->rendering;
  }
  stats->handlers = static_cast<std::int32_t>(layer.handlers.size());
  stats->devices = layer.device ? 1 : 0;
  stats->journalDropped = layer.journal.dropped();
  stats->allocations = static_cast<std::int32_t>(mmfs2::allocationCount);
}

// Codes outside 1 to 102 are ignored, which keeps the index in range. A new count replaces the
// previous one, and a negative count cancels like 0.
void Mmfs2Host_FailNext(int operation, int count) {
  if (operation > 0 && operation < kMmfs2OperationLimit) TheLayer().failNext[operation] = count > 0 ? count : 0;
}

// The pointer refers to the layer's own string, so it holds only until the next error is set or
// Mmfs2Host_Shutdown clears it.
const char* Mmfs2Host_LastError(void) { return TheLayer().lastError.c_str(); }

int Mmfs2Host_JournalCount(void) { return TheLayer().journal.Count(); }
int Mmfs2Host_JournalRead(int index, Mmfs2JournalEntry* entry) { return TheLayer().journal.Read(index, entry) ? 1 : 0; }
void Mmfs2Host_JournalClear(void) { TheLayer().journal.Clear(); }
void Mmfs2Host_JournalEnable(int enabled) { TheLayer().journal.Enable(enabled != 0); }
int Mmfs2Host_JournalSetCapacity(int entries) { return TheLayer().journal.SetCapacity(entries) ? 1 : 0; }

const char* Mmfs2Host_OperationName(int operation) {
  if (operation >= 1 && operation <= 13) return kOperationNames[operation];
  switch (operation) {
    case kMmfs2HostLoseDevice: return "host:LoseDevice";
    case kMmfs2HostCallHandler: return "host:CallDeviceLostHandler";
    case kMmfs2HostResetDevice: return "host:ResetDevice";
    default: return "?";
  }
}

// For sequence 7, operation 11, surface 3, destination 4, arguments 10 and 20 and result 1 the
// line is "7 BlitSurface #3(0xA, 0x14) -> #4 = 1".
int Mmfs2Host_JournalFormat(const Mmfs2JournalEntry* entry, char* buffer, int capacity) {
  if (!entry || !buffer || capacity <= 0) return 0;
  std::string line = std::to_string(entry->sequence) + " " + Mmfs2Host_OperationName(entry->operation);
  // An address that was no live surface still prints, as #0; with neither address nor id the part
  // is left out.
  if (entry->surface || entry->surfaceId) line += " #" + std::to_string(entry->surfaceId);
  line += "(";
  char value[24];
  for (int i = 0; i < entry->argCount; ++i) {
    std::snprintf(value, sizeof value, "%s0x%X", i ? ", " : "", entry->args[i]);
    line += value;
  }
  line += ")";
  if (entry->otherSurfaceId) line += " -> #" + std::to_string(entry->otherSurfaceId);
  line += " = " + std::to_string(entry->result);
  std::snprintf(buffer, static_cast<std::size_t>(capacity), "%s", line.c_str());
  // Returns the characters stored, not the full length: a line of 30 characters in a buffer of 10
  // gives 9.
  return static_cast<int>(line.size() < static_cast<std::size_t>(capacity) ? line.size() : capacity - 1);
}

// Takes everything down in order of dependence: surfaces, then the device, then the Direct3D
// object. The loop relies on each branch removing its record from the list.
int Mmfs2Host_Shutdown(void) {
  mmfs2::Layer& layer = TheLayer();
  int leftover = 0;
  while (!layer.surfaces.empty()) {
    Surface* surface = layer.surfaces.back();
    if (surface->kind == Kind::Window) {
      DropWindow(surface);
    } else {
      // The caller's 16 bytes may be gone already: drop the record, write nothing.
      ++leftover;
      mmfs2::DestructRecord(surface, false);
    }
  }
  layer.handlers.clear();
  mmfs2::ReleaseDevice();
  if (layer.d3d) {
    layer.d3d->Release();
    layer.d3d = nullptr;
  }
  layer.journal.Clear();
  for (int& count : layer.failNext) count = 0;
  layer.d3dInfoFill = 0;
  gNullLocks = 0;
  // If the slot cannot be written back, gLockSlot and gRealLock stay set. NullPointerLock then
  // merely passes calls on, because its count is 0.
  if (gLockSlot && WriteLockSlot(reinterpret_cast<void*>(gRealLock))) gLockSlot = nullptr;
  layer.counters = Mmfs2Stats{};  // allocations keep counting: they are the process's
  layer.lastError.clear();
  return leftover;
}

}  // extern "C"
