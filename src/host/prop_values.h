// The host's property value classes, CPropValue and CPropIntValue, as an MSVC-built
// host lays them out: a pointer to a table of thiscall operations, then the fields.
// MSVC gives a virtual destructor ONE slot (the scalar deleting destructor, which
// frees the object when bit 0 of its flags is set); g++'s `virtual ~T()` takes two,
// so the table is spelled out here instead of using C++ virtual functions.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef LUMENFALL_THISCALL
#define LUMENFALL_THISCALL __attribute__((thiscall))
#endif

namespace lumenfall {

struct CPropValue;

struct CPropValueVtable {
  void*(LUMENFALL_THISCALL* scalarDeletingDestructor)(CPropValue* self, unsigned flags);  // 0
  void(LUMENFALL_THISCALL* Destroy)(CPropValue* self);                                    // 1
  CPropValue*(LUMENFALL_THISCALL* Copy)(CPropValue* self);                                // 2
  std::int32_t(LUMENFALL_THISCALL* SameValue)(CPropValue* self, CPropValue* other);       // 3
  std::uint32_t(LUMENFALL_THISCALL* TypeTag)(CPropValue* self);                           // 4
};
static_assert(offsetof(CPropValueVtable, Destroy) == 4);
static_assert(offsetof(CPropValueVtable, TypeTag) == 16);
static_assert(sizeof(CPropValueVtable) == 20);

constexpr unsigned kDeleteObject = 1;  // scalar deleting destructor: free after destroying

struct CPropValue {
  const CPropValueVtable* vtable;
};

struct CPropIntValue {
  CPropValue base;
  std::int32_t value;
};
static_assert(offsetof(CPropIntValue, value) == 4);
static_assert(sizeof(CPropIntValue) == 8);

// 'I', 'N', 'T', ' ' with the first in the most significant byte.
constexpr std::uint32_t kIntValueTag = ('I' << 24) | ('N' << 16) | ('T' << 8) | ' ';
static_assert(kIntValueTag == 0x494E5420u);

// A new CPropIntValue holding `value`, owned by the caller; null when memory for it
// cannot be had.
CPropValue* NewIntValue(std::int32_t value);

// The integer of a value object laid out as a CPropIntValue.
inline std::int32_t IntValueOf(const CPropValue* value) { return reinterpret_cast<const CPropIntValue*>(value)->value; }

}  // namespace lumenfall
