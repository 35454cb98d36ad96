// Runtime entry points that do real work (the fixed answers live in host/).
#pragma once

#include <cstdint>

#include "records/host_records.h"

extern "C" {
std::int32_t __stdcall CreateRunObject(lumenfall::RunData* rd, lumenfall::EditData* ed, void*);  // 50
std::int32_t __stdcall DestroyRunObject(lumenfall::RunData* rd, std::int32_t);                   // 51
std::int32_t __stdcall HandleRunObject(lumenfall::RunData* rd);                                  // 52
std::int32_t __stdcall DisplayRunObject(lumenfall::RunData* rd);                                 // 53
}
