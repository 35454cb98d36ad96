// The host's surface library, imported by ordinal (mmfs2_imports.def). Surface
// methods take the surface object in ECX (thiscall); the rest are stdcall. Every
// operation removes its own arguments.
#pragma once

#include <cstdint>

#include "records/host_records.h"

namespace lumenfall::mmfs2 {
constexpr int kDriverDirect3D9 = 5;  // QueryDriverKind answer, MakeSurfacePrototype driver
constexpr int kSurfaceTypeRenderTarget = 5;
constexpr std::size_t kSurfaceObjectSize = 16;  // the caller's memory for ConstructSurface
constexpr std::uint32_t kClearColor = 0xFF000000u;
}  // namespace lumenfall::mmfs2

#define LUMENFALL_THISCALL __attribute__((thiscall))

extern "C" {
// Handler for a lost Direct3D device: (host word, user value).
typedef void(__stdcall* DeviceLostRoutine)(std::uint32_t hostWord, std::uintptr_t userValue);

void* __stdcall LookUpWindowSurface(std::uintptr_t windowId, int surfaceIndex);         // 34
int __stdcall MakeSurfacePrototype(void** prototype, int depth, int type, int driver);  // 172

int LUMENFALL_THISCALL Surface_QueryDirect3DInfo(void* surface, lumenfall::D3DInfo* info);  // 494
int LUMENFALL_THISCALL Surface_QueryDriverKind(void* surface);                              // 493
int LUMENFALL_THISCALL Surface_QueryDepth(void* surface);                                   // 487
void LUMENFALL_THISCALL Surface_Construct(void* memory);                                    // 264
int LUMENFALL_THISCALL Surface_CreateFromPrototype(void* surface, int width, int height,
                                                   void* prototype);                           // 372
void LUMENFALL_THISCALL Surface_Destruct(void* surface);                                       // 286
int LUMENFALL_THISCALL Surface_BeginRendering(void* surface, int clear, std::uint32_t color);  // 341
void LUMENFALL_THISCALL Surface_EndRendering(void* surface);                                   // 417
int LUMENFALL_THISCALL Surface_Blit(void* surface, void* destination, int x, int y, int mode, int inkOperation,
                                    std::uint32_t inkParameter,
                                    std::uint32_t blitFlags);  // 344
int LUMENFALL_THISCALL Surface_AddDeviceLostHandler(void* surface, DeviceLostRoutine routine,
                                                    std::uintptr_t userValue);  // 982
int LUMENFALL_THISCALL Surface_RemoveDeviceLostHandler(void* surface, DeviceLostRoutine routine,
                                                       std::uintptr_t userValue);  // 1003
}
