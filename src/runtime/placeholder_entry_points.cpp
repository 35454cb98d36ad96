// Placeholder bodies until the runtime object is built.
#include "runtime/runtime_entry_points.h"

extern "C" {
// Null pointers mark an object with no manager or surface to release; the sprite limit is copied
// from `ed`, which must not be null.
std::int32_t __stdcall CreateRunObject(lumenfall::RunData* rd, lumenfall::EditData* ed, void*) {
  rd->manager = nullptr;
  rd->renderSurface = nullptr;
  rd->maxSprites = ed->maxSprites;
  return 0;
}
// Creation allocates nothing, so there is nothing to free.
std::int32_t __stdcall DestroyRunObject(lumenfall::RunData*, std::int32_t) { return 0; }
std::int32_t __stdcall HandleRunObject(lumenfall::RunData*) { return 0; }
std::int32_t __stdcall DisplayRunObject(lumenfall::RunData*) { return 0; }
}
