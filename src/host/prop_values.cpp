/*
 * Builds integer property values that the host handles as objects of its own class, through one
 * shared table of routines stored in each object.
 */
#include "host/prop_values.h"

#include <new>

namespace lumenfall {
namespace {

void* LUMENFALL_THISCALL IntValueDestructor(CPropValue* self, unsigned flags) {
  // Without the flag nothing happens, as the fields need no destruction.
  if (flags & kDeleteObject) delete reinterpret_cast<CPropIntValue*>(self);
  return self;
}

void LUMENFALL_THISCALL IntValueDestroy(CPropValue* self) { delete reinterpret_cast<CPropIntValue*>(self); }

CPropValue* LUMENFALL_THISCALL IntValueCopy(CPropValue* self) { return NewIntValue(IntValueOf(self)); }

// `other` is read as a CPropIntValue without looking at its tag.
std::int32_t LUMENFALL_THISCALL IntValueSame(CPropValue* self, CPropValue* other) {
  return other && IntValueOf(other) == IntValueOf(self) ? 1 : 0;
}

std::uint32_t LUMENFALL_THISCALL IntValueTag(CPropValue*) { return kIntValueTag; }

constexpr CPropValueVtable kIntValueVtable = {
    IntValueDestructor, IntValueDestroy, IntValueCopy, IntValueSame, IntValueTag,
};

}  // namespace

CPropValue* NewIntValue(std::int32_t value) {
  // Freed by the table's delete routines, so allocation and release stay in this library;
  // `nothrow` turns a failure into null, for copies too.
  auto* object = new (std::nothrow) CPropIntValue{{&kIntValueVtable}, value};
  return object ? &object->base : nullptr;
}

}  // namespace lumenfall
