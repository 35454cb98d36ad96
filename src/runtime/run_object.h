// Helpers shared by the runtime object's lifecycle, drawing and device-loss code.
#pragma once

#include <cstdint>

#include "Effekseer.h"
#include "records/host_records.h"

namespace lumenfall {

// The window identifier of the frame's own window (first word of the run header).
std::uintptr_t WindowIdOf(const RunData* rd);

// The host surface of a window, or null.
void* WindowSurfaceOf(std::uintptr_t windowId);

// The frame size as the host reports it now.
std::int32_t FrameWidthOf(const RunData* rd);
std::int32_t FrameHeightOf(const RunData* rd);

// Address space the process keeps free for the host and its Direct3D: an object
// whose manager would leave less gets none.
constexpr std::uint64_t kAddressSpaceReserve = 256ull << 20;

// The free address space of the process (its MEM_FREE regions).
std::uint64_t FreeAddressSpace();

// RunData::manager holds one counted reference, or null.
inline Effekseer::Manager* ManagerOf(const RunData* rd) { return rd->manager; }
void ReleaseManager(RunData* rd);

// Destructs the RenderSurface, frees its memory and clears the field; safe when
// there is none.
void FreeRenderSurface(RunData* rd);

}  // namespace lumenfall
