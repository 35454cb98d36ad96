// EditData and the property sheet: the default of a new object, the property table
// handed to the host, the exchange of the one value, the object's frame rectangle.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "records/host_records.h"
#include "host/host_services.h"
#include "host/prop_values.h"
#include "host/resource_ids.h"

namespace lumenfall {
namespace {

constexpr std::int32_t kDefaultMaxSprites = 5000;
constexpr std::uint32_t kMaxSpritesPropertyId = 0x80001;
constexpr std::uint32_t kIntPropertyType = 1006;  // exchanged as a CPropIntValue
constexpr int kObjectSize = 32;                   // pixels, the size of the bitmaps

// One entry of the host's property table: six 32-bit words.
struct PropertyEntry {
  std::uint32_t id;
  std::uint32_t nameTextId;
  std::uint32_t infoTextId;
  std::uint32_t typeCode;
  std::uint32_t options;
  std::uint32_t createParam;
};
static_assert(sizeof(PropertyEntry) == 24);

constexpr PropertyEntry kProperties[] = {
    {kMaxSpritesPropertyId, IDS_MAX_SPRITES_NAME, IDS_MAX_SPRITES_INFO, kIntPropertyType, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

}  // namespace
}  // namespace lumenfall

using namespace lumenfall;

extern "C" {

std::int32_t __stdcall CreateObject(void* services, void*, EditData* editData) {
  if (!editData || !IsCompatibleHost(services)) return -1;
  editData->maxSprites = kDefaultMaxSprites;
  const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(editData));
  CallHostService(services, editData, service::kResizeEditData, address, sizeof(EditData), 0);
  return 0;
}

std::int32_t __stdcall GetProperties(void* services, EditData* editData, std::int32_t) {
  const auto table = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(kProperties));
  CallHostService(services, editData, service::kHandPropertyTable, table, 1, 1);
  return 1;
}

void __stdcall ReleaseProperties(void*, EditData*, std::int32_t) {}

// The new value belongs to the host; null for an unknown id or when memory runs out.
CPropValue* __stdcall GetPropValue(void*, EditData* editData, std::uint32_t id) {
  if (id != kMaxSpritesPropertyId || !editData) return nullptr;
  return NewIntValue(editData->maxSprites);
}

// Stored unchanged, without a range: the value object stays the host's.
void __stdcall SetPropValue(void*, EditData* editData, std::uint32_t id, CPropValue* value) {
  if (id != kMaxSpritesPropertyId || !editData || !value) return;
  editData->maxSprites = IntValueOf(value);
}

std::int32_t __stdcall IsPropEnabled(void*, EditData*, std::uint32_t) { return 1; }
std::int32_t __stdcall GetPropCheck(void*, EditData*, std::uint32_t) { return 0; }
void __stdcall SetPropCheck(void*, EditData*, std::uint32_t, std::int32_t) {}
void* __stdcall GetPropCreateParam(void*, EditData*, std::uint32_t) { return nullptr; }
void __stdcall ReleasePropCreateParam(void*, EditData*, std::uint32_t, void*) {}
std::int32_t __stdcall EditProp(void*, EditData*, std::uint32_t) { return 0; }

void __stdcall GetObjectRect(void*, RECT* rect, void*, EditData*) {
  if (!rect) return;
  // Wraps rather than overflows for a corner at the far end of the range.
  rect->right = static_cast<LONG>(static_cast<std::uint32_t>(rect->left) + kObjectSize);
  rect->bottom = static_cast<LONG>(static_cast<std::uint32_t>(rect->top) + kObjectSize);
}

std::int32_t __stdcall EditObject(void*, void*, void*, EditData*) { return 0; }

// The tables use no parameter kind of the extension's own.
void __stdcall InitParameter(void*, std::int16_t, void*) {}
void __stdcall EditParameter(void*, std::int16_t, void*) {}
void __stdcall GetParameterString(void*, std::int16_t, void*, wchar_t*, std::int16_t) {}

}  // extern "C"
