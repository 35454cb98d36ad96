// The library's own module handle, kept from attach on, and the text loads that use it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace lumenfall {

// Set when the library is attached to the process; never cleared.
HINSTANCE ModuleHandle();

// Loads string `id` into `buffer` with the system's loader (at most capacity - 1
// characters and a zero). A capacity below 1 or a null buffer loads nothing: the
// loader would otherwise write a pointer into a buffer that has no room.
void LoadText(unsigned id, wchar_t* buffer, int capacity);

}  // namespace lumenfall
