// Host-side face of the stand-in surface library mmfs2.dll: what the simulated host
// (and the tests) use to make window surfaces, present them, read their pixels, lose
// the device and read the journal of what the extension called. The extension never
// sees these; it imports the thirteen operations by ordinal only.
//
// Plain C functions (cdecl), exported by name, so that the DLL and its callers share
// no C++ runtime objects. The C++ helpers at the end wrap them for tests.
#pragma once

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// Operation codes of the journal and of Mmfs2Host_FailNext. 1 to 13 are the
// extension's operations; 100 and up are host events written into the same journal.
enum Mmfs2Operation {
  kMmfs2LookUpWindowSurface = 1,
  kMmfs2MakeSurfacePrototype = 2,
  kMmfs2QueryDirect3DInfo = 3,
  kMmfs2QueryDriverKind = 4,
  kMmfs2QuerySurfaceDepth = 5,
  kMmfs2ConstructSurface = 6,
  kMmfs2CreateSurfaceFromPrototype = 7,
  kMmfs2DestructSurface = 8,
  kMmfs2BeginSurfaceRendering = 9,
  kMmfs2EndSurfaceRendering = 10,
  kMmfs2BlitSurface = 11,
  kMmfs2AddDeviceLostHandler = 12,
  kMmfs2RemoveDeviceLostHandler = 13,
  kMmfs2HostLoseDevice = 100,   // args: host word
  kMmfs2HostCallHandler = 101,  // args: routine, user value, host word
  kMmfs2HostResetDevice = 102,  // args: HRESULT of Reset
  kMmfs2OperationLimit = 103
};

// Ink operations of BlitSurface (bits 0-15 of an object's ink effect word).
enum Mmfs2Ink {
  kMmfs2InkCopy = 0,             // destination = source
  kMmfs2InkSemiTransparent = 1,  // parameter 0..128: share of the destination kept
  kMmfs2InkAdditive = 2,         // destination + source, saturated
  kMmfs2InkSubtractive = 3,      // destination - source, saturated at 0
  kMmfs2InkMultiply = 4,         // destination * source / 255
  kMmfs2InkInvert = 5            // destination = 255 - source
};
#define MMFS2_BLIT_BILINEAR 1u  // blit flag: filter bilinearly (else nearest pixel)

// One journal entry. `surface` is the address the operation was called on (0 for
// the two functions), `surfaceId` the layer's number for it (0 when the address was
// no live surface). Pointer arguments are kept as their 32-bit values;
// `otherSurfaceId` names the destination of a blit.
typedef struct Mmfs2JournalEntry {
  uint32_t sequence;
  int32_t operation;
  uint32_t surface;
  uint32_t surfaceId;
  uint32_t otherSurfaceId;
  int32_t argCount;
  uint32_t args[8];
  int32_t result;
} Mmfs2JournalEntry;

// Live objects and counters of the layer.
typedef struct Mmfs2Stats {
  int32_t windows;        // window surfaces
  int32_t surfaces;       // constructed, not yet destructed surface objects (no windows)
  int32_t renderTargets;  // surfaces holding a render-target texture
  int32_t handlers;       // device-lost registrations
  int32_t devices;        // 0 or 1: the layer's Direct3D 9 device
  int32_t rendering;      // surfaces between Begin- and EndSurfaceRendering
  int32_t deviceLosses;   // Mmfs2Host_LoseDevice calls
  int32_t handlerCalls;   // handler routines called
  int32_t resets;         // successful device resets
  int32_t resetFailures;  // failed device resets
  int32_t blits;          // blits drawn
  int32_t bilinearBlits;
  int32_t nearestBlits;
  int32_t presents;
  int32_t journalDropped;  // entries pushed out of the full journal
  int32_t allocations;     // the layer's own heap allocations so far
} Mmfs2Stats;

// Window surfaces. `driverKind` 5 gives a Direct3D 9 surface (the layer's device is
// created with the first one); any other kind gives a surface without a device that
// answers that kind. `depth` is what QuerySurfaceDepth answers. 1 on success; 0 when
// the id is taken, the size is not positive or the device cannot be created
// (Mmfs2Host_LastError says why).
int Mmfs2Host_CreateWindowSurface(uintptr_t windowId, int width, int height, int driverKind, int depth);
int Mmfs2Host_DestroyWindowSurface(uintptr_t windowId);
void* Mmfs2Host_WindowSurface(uintptr_t windowId);  // not journaled; null when unknown
int Mmfs2Host_ClearWindow(uintptr_t windowId, uint32_t color);
int Mmfs2Host_PresentWindow(uintptr_t windowId);

// Surfaces of any kind (window surfaces included).
int Mmfs2Host_FillSurface(void* surface, uint32_t color);
int Mmfs2Host_SurfaceSize(void* surface, int* width, int* height);
// Pixels as 0xAARRGGBB, rows top-down; window pixels read alpha 0xFF. Returns 1 and
// the size when `capacity` (in pixels) is enough; with capacity 0 only the size.
int Mmfs2Host_ReadSurfacePixels(void* surface, uint32_t* pixels, int capacity, int* width, int* height);
int Mmfs2Host_SaveSurfacePng(void* surface, const wchar_t* path);
// Writes 0xAARRGGBB pixels (rows top-down) as an RGBA PNG file.
int Mmfs2Host_WritePng(const wchar_t* path, const uint32_t* pixels, int width, int height);

// Device loss: calls every registered handler (host word, user value) in order of
// registration, releases every D3DPOOL_DEFAULT resource of the layer, resets the
// device and remakes them (render targets come back cleared to 0). 1 when the reset
// succeeded. Mmfs2Host_ResetDevice retries a failed reset.
int Mmfs2Host_LoseDevice(uint32_t hostWord);
int Mmfs2Host_ResetDevice(void);
void* Mmfs2Host_Device(void);              // IDirect3DDevice9*, no reference added
int Mmfs2Host_DeviceReferenceCount(void);  // the device's count, -1 without device

// The device's vertex processing. Asked for before the device is made (the first
// Direct3D 9 window); Auto takes hardware where the adapter allows it, else
// software, unless the environment variable LUMENFALL_VERTEX_PROCESSING says
// hardware, software or auto. A device that cannot be made the way it is forced
// is not made (Mmfs2Host_LastError says why).
enum Mmfs2VertexProcessing {
  kMmfs2VertexProcessingAuto = 0,
  kMmfs2VertexProcessingHardware = 1,
  kMmfs2VertexProcessingSoftware = 2
};
// 1 when the kind is known; it applies to the next device made.
int Mmfs2Host_SetVertexProcessing(int kind);
// The current device's kind (hardware or software); Auto (0) without a device.
int Mmfs2Host_DeviceVertexProcessing(void);

// A later host's Direct3D information query: it fills `bytes` bytes (48 in later
// builds of the host) of a record it was told is 36, the words past 36 with
// 0xA5A5A5A5. Its journal entry's third argument counts the bytes from 36 up to
// `bytes` that were zero before it wrote them. 0 (the default) fills what it is told.
void Mmfs2Host_SetDirect3DInfoFill(int bytes);

// The next `count` Lock calls of any vertex buffer on the device succeed but give a
// null pointer, as they do once a 32-bit process's address space is full (each is
// a real lock: the caller must still unlock it). 0 cancels. 1 on success.
int Mmfs2Host_NullNextVertexBufferLocks(int count);

void Mmfs2Host_GetStats(Mmfs2Stats* stats);
// The next `count` calls of `operation` fail as if the layer could not do them
// (null, 0 or no effect); 0 cancels. Operations without a result ignore it.
void Mmfs2Host_FailNext(int operation, int count);
const char* Mmfs2Host_LastError(void);

// Journal: a ring of the most recent entries (16384 unless set), oldest first.
int Mmfs2Host_JournalCount(void);
int Mmfs2Host_JournalRead(int index, Mmfs2JournalEntry* entry);
void Mmfs2Host_JournalClear(void);
void Mmfs2Host_JournalEnable(int enabled);
int Mmfs2Host_JournalSetCapacity(int entries);
const char* Mmfs2Host_OperationName(int operation);
// One entry as a line of text (docs/surface-library.md); returns the length.
int Mmfs2Host_JournalFormat(const Mmfs2JournalEntry* entry, char* buffer, int capacity);

// Releases everything the layer holds: windows, the device, every surface's
// resources (their objects read as destructed), handlers and the journal's
// contents. Returns how many surface objects were still constructed.
int Mmfs2Host_Shutdown(void);

#ifdef __cplusplus
}  // extern "C"

#include <string>
#include <vector>

namespace mmfs2host {

inline std::vector<Mmfs2JournalEntry> Journal() {
  std::vector<Mmfs2JournalEntry> entries(static_cast<size_t>(Mmfs2Host_JournalCount()));
  for (size_t i = 0; i < entries.size(); ++i) Mmfs2Host_JournalRead(static_cast<int>(i), &entries[i]);
  return entries;
}
inline std::vector<Mmfs2JournalEntry> Journal(int operation) {
  std::vector<Mmfs2JournalEntry> selected;
  for (const Mmfs2JournalEntry& entry : Journal())
    if (entry.operation == operation) selected.push_back(entry);
  return selected;
}
inline std::string Format(const Mmfs2JournalEntry& entry) {
  char line[256];
  Mmfs2Host_JournalFormat(&entry, line, sizeof line);
  return line;
}
// "hardware vertex processing", "software vertex processing" or "no device".
inline const char* VertexProcessingName(int kind) {
  return kind == kMmfs2VertexProcessingHardware   ? "hardware vertex processing"
         : kind == kMmfs2VertexProcessingSoftware ? "software vertex processing"
                                                  : "no device";
}
inline const char* DeviceVertexProcessing() { return VertexProcessingName(Mmfs2Host_DeviceVertexProcessing()); }

inline Mmfs2Stats Stats() {
  Mmfs2Stats stats;
  Mmfs2Host_GetStats(&stats);
  return stats;
}

// A surface's pixels, read back once.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> data;  // 0xAARRGGBB
  uint32_t At(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
  bool empty() const { return data.empty(); }
};
inline Pixels ReadPixels(void* surface) {
  Pixels pixels;
  if (!Mmfs2Host_ReadSurfacePixels(surface, nullptr, 0, &pixels.width, &pixels.height)) return {};
  pixels.data.resize(static_cast<size_t>(pixels.width) * pixels.height);
  if (!Mmfs2Host_ReadSurfacePixels(surface, pixels.data.data(), static_cast<int>(pixels.data.size()), &pixels.width,
                                   &pixels.height))
    return {};
  return pixels;
}

}  // namespace mmfs2host
#endif
