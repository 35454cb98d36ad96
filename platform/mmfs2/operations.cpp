// The thirteen operations the extension imports by ordinal (mmfs2.def). Surface
// methods are thiscall, the two functions stdcall; each removes its own arguments.
// A null, destructed or unknown surface makes every operation a harmless no-op.
#include <cstring>

#include "layer.h"

// Answers the extension's calls on surfaces: each finds the record behind a raw address or window
// id, checks the preconditions, does the work and journals its arguments and result, refused calls
// included. The caller's 16 bytes carry only a tag, while the state lives in the records
// TheLayer() lists. A render target passes through Surface_Construct and
// Surface_CreateFromPrototype before it can be drawn to or blitted, and ends with
// Surface_Destruct. One surface at most is between begin and end of rendering, and blits are
// refused during that time.
#define MMFS2_THISCALL __attribute__((thiscall))

using mmfs2::Kind;
using mmfs2::Surface;
using mmfs2::TheLayer;

namespace {
constexpr std::uint32_t kD3DInfoSize = 36;
// An index in 32-bit words: the device pointer goes into bytes 12 to 15 of the nine-word record.
constexpr int kD3DInfoDeviceWord = 3;

// MakeSurfacePrototype hands out addresses inside this table, so the entries must stay in place
// for the life of the program.
const mmfs2::Prototype kPrototypes[] = {
    {16, mmfs2::kSurfaceTypeRenderTarget, mmfs2::kDriverDirect3D9},
    {24, mmfs2::kSurfaceTypeRenderTarget, mmfs2::kDriverDirect3D9},
    {32, mmfs2::kSurfaceTypeRenderTarget, mmfs2::kDriverDirect3D9},
};

// Compares addresses without reading through the pointer, so a stray value is simply refused. A
// copy with equal fields is refused as well.
bool IsPrototype(const void* prototype) {
  for (const mmfs2::Prototype& known : kPrototypes)
    if (&known == prototype) return true;
  return false;
}

// Journal fields are 32 bits wide, so addresses are recorded as plain words.
std::uint32_t Word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
// nextId starts at 1, which leaves 0 in the journal to mean no surface.
std::uint32_t IdOf(const Surface* surface) { return surface ? surface->id : 0; }

void Journal(int operation, const void* object, const Surface* surface, std::initializer_list<std::uint32_t> args,
             std::int32_t result, const Surface* other = nullptr) {
  TheLayer().journal.Record(operation, object, IdOf(surface), IdOf(other), args, result);
}

void WriteObject(void* memory, std::uint32_t magic, std::uint32_t id, Kind kind) {
  std::uint32_t words[4] = {magic, id, static_cast<std::uint32_t>(kind), 0};
  // Copying bytes asks nothing of the alignment of the caller's memory, which must have room for
  // 16 bytes.
  std::memcpy(memory, words, sizeof words);
}

void DropHandlersOf(Surface* surface) {
  auto& handlers = TheLayer().handlers;
  // Going backwards, an erase shifts only entries already looked at, so none is skipped. The
  // remaining handlers keep their order of registration.
  for (std::size_t i = handlers.size(); i-- > 0;)
    if (handlers[i].surface == surface) handlers.erase(handlers.begin() + static_cast<long>(i));
}

void DestroyRecord(Surface* surface) {
  // The record is deleted last, after its resources, its handlers and its place in the list are
  // gone, so that neither list keeps a pointer to freed memory.
  mmfs2::ReleaseSurfaceResources(surface);
  DropHandlersOf(surface);
  auto& surfaces = TheLayer().surfaces;
  for (std::size_t i = 0; i < surfaces.size(); ++i)
    if (surfaces[i] == surface) {
      surfaces.erase(surfaces.begin() + static_cast<long>(i));
      break;
    }
  delete surface;
}
}  // namespace

namespace mmfs2 {
// Used by the host side too (Shutdown): destructs a surface object the layer knows.
void DestructRecord(Surface* surface, bool writeObject) {
  // The mark is written first because DestroyRecord frees the record that holds the object address
  // and id.
  if (writeObject) WriteObject(surface->object, kDeadMagic, surface->id, Kind::Empty);
  DestroyRecord(surface);
}
}  // namespace mmfs2

extern "C" {

void* __stdcall LookUpWindowSurface(std::uintptr_t windowId, int surfaceIndex) {
  Surface* window = nullptr;
  // Only index 0 names a surface. It is tested before ShouldFail, so a call with another index
  // does not use up a requested failure.
  if (surfaceIndex == 0 && !mmfs2::ShouldFail(kMmfs2LookUpWindowSurface)) window = mmfs2::FindWindow(windowId);
  void* object = window ? window->object : nullptr;
  Journal(kMmfs2LookUpWindowSurface, nullptr, window,
          {static_cast<std::uint32_t>(windowId), static_cast<std::uint32_t>(surfaceIndex)},
          static_cast<std::int32_t>(Word(object)));
  return object;
}

int __stdcall MakeSurfacePrototype(void** prototype, int depth, int type, int driver) {
  const mmfs2::Prototype* found = nullptr;
  if (!mmfs2::ShouldFail(kMmfs2MakeSurfacePrototype))
    for (const mmfs2::Prototype& known : kPrototypes)
      if (known.depth == depth && known.type == type && known.driver == driver) found = &known;
  // Without a match the caller's pointer is set to null, so no earlier value is left in it. The
  // const_cast only suits the signature; the table remains constant and must not be written
  // through it.
  if (prototype) *prototype = const_cast<mmfs2::Prototype*>(found);
  int result = prototype && found ? 1 : 0;
  Journal(kMmfs2MakeSurfacePrototype, nullptr, nullptr,
          {Word(prototype), static_cast<std::uint32_t>(depth), static_cast<std::uint32_t>(type),
           static_cast<std::uint32_t>(driver)},
          result);
  return result;
}

int MMFS2_THISCALL Surface_QueryDirect3DInfo(void* object, std::uint32_t* info) {
  Surface* surface = mmfs2::FindSurface(object);
  int result = 0;
  // The first word of the record is the size the caller states; it is read before anything is
  // written.
  const std::uint32_t told = info ? info[0] : 0u;
  // A later host fills its larger record whatever it is told: the words past the
  // told size get a pattern, after counting how many of those bytes were zero.
  const int fill = TheLayer().d3dInfoFill;
  std::uint32_t zeroBeyond = 0;
  // ShouldFail stands before the size and driver tests, so a call with a wrong size still uses up
  // a requested failure.
  if (surface && info && !mmfs2::ShouldFail(kMmfs2QueryDirect3DInfo) && told == kD3DInfoSize &&
      surface->driverKind == mmfs2::kDriverDirect3D9 && TheLayer().device) {
    info[kD3DInfoDeviceWord] = Word(TheLayer().device);  // lent: no reference added
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(info);
    // With fill at 44, bytes 36 to 43 are counted and then words 9 and 10 are overwritten. A fill
    // of 36 or less skips both loops.
    for (int i = static_cast<int>(kD3DInfoSize); i < fill; ++i) zeroBeyond += bytes[i] == 0;
    for (int word = static_cast<int>(kD3DInfoSize / 4); word < fill / 4; ++word) info[word] = 0xA5A5A5A5u;
    result = 1;
  }
  Journal(kMmfs2QueryDirect3DInfo, object, surface, {Word(info), told, zeroBeyond}, result);
  return result;
}

int MMFS2_THISCALL Surface_QueryDriverKind(void* object) {
  Surface* surface = mmfs2::FindSurface(object);
  // 0 also comes back for a surface that was constructed but not yet created, as its driverKind is
  // still 0.
  int result = surface ? surface->driverKind : 0;
  Journal(kMmfs2QueryDriverKind, object, surface, {}, result);
  return result;
}

int MMFS2_THISCALL Surface_QueryDepth(void* object) {
  Surface* surface = mmfs2::FindSurface(object);
  // A new record already has depth 32, so the kind test is what makes an uncreated surface report
  // 0.
  int result = surface && surface->kind != Kind::Empty ? surface->depth : 0;
  Journal(kMmfs2QuerySurfaceDepth, object, surface, {}, result);
  return result;
}

void MMFS2_THISCALL Surface_Construct(void* memory) {
  Surface* surface = nullptr;
  if (memory) {
    // Memory that already holds a live object gets a fresh one: the old is destructed.
    if (Surface* old = mmfs2::FindSurface(memory)) {
      if (old->kind != Kind::Window) mmfs2::DestructRecord(old, true);
    }
    // The second lookup still finds a window, which was left alone above; then nothing is
    // constructed and the journal gets result 0.
    if (!mmfs2::FindSurface(memory)) {
      // The layer owns this record from here until DestroyRecord deletes it; the caller owns only
      // the 16 bytes.
      surface = new Surface;
      surface->object = memory;
      surface->id = TheLayer().nextId++;
      TheLayer().surfaces.push_back(surface);
      WriteObject(memory, mmfs2::kLiveMagic, surface->id, Kind::Empty);
    }
  }
  Journal(kMmfs2ConstructSurface, memory, surface, {}, surface ? 1 : 0);
}

int MMFS2_THISCALL Surface_CreateFromPrototype(void* object, int width, int height, void* prototype) {
  Surface* surface = mmfs2::FindSurface(object);
  int result = 0;
  // ShouldFail comes last, so only a call that is otherwise valid uses up a requested failure.
  if (surface && surface->kind != Kind::Window && !surface->rendering && IsPrototype(prototype) && width > 0 &&
      height > 0 && !mmfs2::ShouldFail(kMmfs2CreateSurfaceFromPrototype)) {
    mmfs2::ReleaseSurfaceResources(surface);  // a second creation replaces the first
    const auto* chosen = static_cast<const mmfs2::Prototype*>(prototype);
    // CreateSurfaceResources reads the kind and size from the record, so they are set before the
    // call.
    surface->kind = Kind::RenderTarget;
    surface->width = width;
    surface->height = height;
    surface->depth = chosen->depth;
    surface->driverKind = chosen->driver;
    surface->prototype = chosen;
    if (mmfs2::CreateSurfaceResources(surface)) {
      result = 1;
    } else {
      // A failed creation may leave a texture without its level 0, so what was made is released.
      // The record then goes back to Empty and can be created again; clearing prototype keeps
      // RemakeDefaultPool from remaking it.
      mmfs2::ReleaseSurfaceResources(surface);
      surface->kind = Kind::Empty;
      surface->width = surface->height = 0;
      surface->driverKind = 0;
      surface->prototype = nullptr;
    }
    // Written after success and failure alike, so the kind in the 16 bytes agrees with the record.
    // The id does not change.
    WriteObject(object, mmfs2::kLiveMagic, surface->id, surface->kind);
  }
  Journal(kMmfs2CreateSurfaceFromPrototype, object, surface,
          {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), Word(prototype)}, result);
  return result;
}

void MMFS2_THISCALL Surface_Destruct(void* object) {
  Surface* surface = mmfs2::FindSurface(object);
  // Window surfaces belong to the host: only the host's own call removes them.
  int result = surface && surface->kind != Kind::Window ? 1 : 0;
  // The id is taken now because DestructRecord deletes the record. For the same reason the entry
  // goes straight to Record with the saved id, not through Journal with the surface.
  std::uint32_t id = IdOf(surface);
  if (result) mmfs2::DestructRecord(surface, true);
  TheLayer().journal.Record(kMmfs2DestructSurface, object, id, 0, {}, result);
}

int MMFS2_THISCALL Surface_BeginRendering(void* object, int clear, std::uint32_t color) {
  Surface* surface = mmfs2::FindSurface(object);
  mmfs2::Layer& layer = TheLayer();
  int result = 0;
  // TargetOf returns null for an unknown surface, so a target that is not null also proves surface
  // valid for the code below.
  IDirect3DSurface9* target = mmfs2::TargetOf(surface);
  bool busy = false;
  // The device can have one scene open at a time, so any surface still rendering blocks this call,
  // the same surface included.
  for (Surface* other : layer.surfaces) busy = busy || other->rendering;
  if (target && !busy && layer.device && layer.deviceUsable && !mmfs2::ShouldFail(kMmfs2BeginSurfaceRendering)) {
    // GetRenderTarget adds a reference, which previousTarget holds until EndRendering restores and
    // releases it.
    layer.device->GetRenderTarget(0, &surface->previousTarget);
    layer.device->SetRenderTarget(0, target);
    // Only the value 1 clears, other nonzero values do not. Setting the target has reset the
    // viewport to its full size, so the whole surface is cleared.
    if (clear == 1) layer.device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
    if (SUCCEEDED(layer.device->BeginScene())) {
      surface->rendering = true;
      result = 1;
    } else {
      // EndRendering would return early here, as rendering is still false, so the former target is
      // restored and its reference dropped on the spot.
      layer.device->SetRenderTarget(0, surface->previousTarget);
      if (surface->previousTarget) surface->previousTarget->Release();
      surface->previousTarget = nullptr;
    }
  }
  Journal(kMmfs2BeginSurfaceRendering, object, surface, {static_cast<std::uint32_t>(clear), color}, result);
  return result;
}

void MMFS2_THISCALL Surface_EndRendering(void* object) {
  Surface* surface = mmfs2::FindSurface(object);
  // Taken before EndRendering clears the flag. Ending a surface that is not rendering changes
  // nothing and is journalled with 0.
  int result = surface && surface->rendering ? 1 : 0;
  if (result) mmfs2::EndRendering(surface);
  Journal(kMmfs2EndSurfaceRendering, object, surface, {}, result);
}

int MMFS2_THISCALL Surface_Blit(void* object, void* destinationObject, int x, int y, int mode, int inkOperation,
                                std::uint32_t inkParameter, std::uint32_t blitFlags) {
  mmfs2::Layer& layer = TheLayer();
  Surface* source = mmfs2::FindSurface(object);
  Surface* destination = mmfs2::FindSurface(destinationObject);
  bool busy = false;
  for (Surface* other : layer.surfaces) busy = busy || other->rendering;
  bool bilinear = (blitFlags & MMFS2_BLIT_BILINEAR) != 0;
  int result = 0;
  // DrawBlit opens a scene of its own, hence the busy test, and it stands last so that nothing is
  // drawn for a refused call. A surface cannot be blitted onto itself.
  if (source && destination && source != destination && !busy && !mmfs2::ShouldFail(kMmfs2BlitSurface) &&
      mmfs2::DrawBlit(source, destination, x, y, inkOperation, inkParameter, bilinear)) {
    result = 1;
    ++layer.counters.blits;
    // A successful blit counts twice, in the total and under its filter: a bilinear one raises
    // blits and bilinearBlits and leaves nearestBlits alone.
    ++(bilinear ? layer.counters.bilinearBlits : layer.counters.nearestBlits);
  }
  // mode is only recorded here; it has no effect on the drawing.
  Journal(kMmfs2BlitSurface, object, source,
          {Word(destinationObject), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
           static_cast<std::uint32_t>(mode), static_cast<std::uint32_t>(inkOperation), inkParameter, blitFlags},
          result, destination);
  return result;
}

int MMFS2_THISCALL Surface_AddDeviceLostHandler(void* object, mmfs2::DeviceLostRoutine routine,
                                                std::uintptr_t userValue) {
  Surface* surface = mmfs2::FindSurface(object);
  int result = 0;
  if (surface && surface->kind == Kind::Window && routine && !mmfs2::ShouldFail(kMmfs2AddDeviceLostHandler)) {
    // One registration per (routine, user value): a second add keeps the first.
    bool known = false;
    // The surface is compared too, so the same routine and user value on two windows make two
    // registrations.
    for (const mmfs2::Handler& handler : TheLayer().handlers)
      known = known || (handler.surface == surface && handler.routine == routine && handler.userValue == userValue);
    if (!known) TheLayer().handlers.push_back({surface, routine, userValue});
    // 1 means added, 2 already registered, and 0 refused: not a window, no routine, or a requested
    // failure.
    result = known ? 2 : 1;
  }
  Journal(kMmfs2AddDeviceLostHandler, object, surface,
          {Word(reinterpret_cast<void*>(routine)), static_cast<std::uint32_t>(userValue)}, result);
  return result;
}

int MMFS2_THISCALL Surface_RemoveDeviceLostHandler(void* object, mmfs2::DeviceLostRoutine routine,
                                                   std::uintptr_t userValue) {
  Surface* surface = mmfs2::FindSurface(object);
  int result = 0;
  auto& handlers = TheLayer().handlers;
  // An unknown surface ends the loop at once. Surface_AddDeviceLostHandler keeps equal
  // registrations out, so one match is enough, and breaking off avoids going on with shifted
  // indexes.
  for (std::size_t i = 0; surface && i < handlers.size(); ++i)
    if (handlers[i].surface == surface && handlers[i].routine == routine && handlers[i].userValue == userValue) {
      handlers.erase(handlers.begin() + static_cast<long>(i));
      result = 1;
      break;
    }
  Journal(kMmfs2RemoveDeviceLostHandler, object, surface,
          {Word(reinterpret_cast<void*>(routine)), static_cast<std::uint32_t>(userValue)}, result);
  return result;
}

}  // extern "C"
