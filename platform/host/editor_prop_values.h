// Property value objects as the host's MSVC-built classes lay them out: a pointer to
// a table of thiscall operations (destructor in ONE slot: the scalar deleting
// destructor), then the value. The host makes its own CPropIntValue objects and
// calls the operations of the ones the extension hands over.
#pragma once

#include <cstdint>

namespace simhost {

#define SIMHOST_THISCALL __attribute__((thiscall))

struct PropValueVtable {
  void*(SIMHOST_THISCALL* scalarDeletingDestructor)(void* self, unsigned flags);
  void(SIMHOST_THISCALL* Destroy)(void* self);
  void*(SIMHOST_THISCALL* Copy)(void* self);
  std::int32_t(SIMHOST_THISCALL* SameValue)(void* self, void* other);
  std::uint32_t(SIMHOST_THISCALL* TypeTag)(void* self);
};
static_assert(sizeof(PropValueVtable) == 20);

struct HostIntValue {
  const PropValueVtable* vtable;
  std::int32_t value;
};
static_assert(sizeof(HostIntValue) == 8);

constexpr std::uint32_t kIntValueTag = 0x494E5420u;  // "INT "

// A host-made CPropIntValue; destroyed through its own operations.
HostIntValue* NewHostIntValue(std::int32_t value);
// Host values alive now (made and not yet destroyed).
int LiveHostIntValues();

// Operations of a value object, whoever made it.
inline const PropValueVtable* VtableOf(void* value) { return *static_cast<const PropValueVtable* const*>(value); }
inline std::int32_t IntValueOf(const void* value) { return static_cast<const HostIntValue*>(value)->value; }
inline std::uint32_t TypeTagOf(void* value) { return VtableOf(value)->TypeTag(value); }
inline void* CopyOf(void* value) { return VtableOf(value)->Copy(value); }
inline bool SameValue(void* value, void* other) { return VtableOf(value)->SameValue(value, other) != 0; }
inline void DestroyValue(void* value) { VtableOf(value)->Destroy(value); }
// The destructor slot with the "free the object" flag.
inline void DeleteValue(void* value) { VtableOf(value)->scalarDeletingDestructor(value, 1); }

}  // namespace simhost
