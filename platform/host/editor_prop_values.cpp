/*
 * Supplies integer value objects whose operations are reached through one shared table, with
 * g_live counting those not yet destroyed. NewHostIntValue raises the count, also for copies, and
 * both destroying operations lower it.
 */
#include "editor_prop_values.h"

namespace simhost {
namespace {
int g_live = 0;

void* SIMHOST_THISCALL Destructor(void* self, unsigned flags) {
  --g_live;
  // Bit 0 asks for the memory to be freed too; without it only the count drops.
  if (flags & 1) delete static_cast<HostIntValue*>(self);
  return self;
}
void SIMHOST_THISCALL Destroy(void* self) {
  --g_live;
  delete static_cast<HostIntValue*>(self);
}
void* SIMHOST_THISCALL Copy(void* self) { return NewHostIntValue(IntValueOf(self)); }
std::int32_t SIMHOST_THISCALL Same(void* self, void* other) { return IntValueOf(self) == IntValueOf(other); }
std::uint32_t SIMHOST_THISCALL Tag(void*) { return kIntValueTag; }

const PropValueVtable kVtable = {Destructor, Destroy, Copy, Same, Tag};
}  // namespace

HostIntValue* NewHostIntValue(std::int32_t value) {
  ++g_live;
  return new HostIntValue{&kVtable, value};
}

int LiveHostIntValues() { return g_live; }

}  // namespace simhost
