// The shared effect pool: 255 slots of counted references to loaded effects. Every
// index is compared unsigned against the last slot, so negative indices are out of
// range like 255 and above.
#pragma once

#include <cstdint>

#include "Effekseer.h"

namespace lumenfall {

constexpr std::uint32_t kPoolSlotCount = 255;
constexpr std::uint32_t kLastPoolSlot = kPoolSlotCount - 1;

struct EffectPool {
  Effekseer::EffectRef slots[kPoolSlotCount];
};

// Empties the slot of the engine's pool, releasing its effect. False for an index
// out of range (or when no pool exists): nothing is touched. True otherwise, also
// when the slot was empty already.
bool ReleasePoolSlot(std::int32_t index);

// True when the index is in range and its slot holds an effect.
bool IsPoolSlotLoaded(std::int32_t index);

// The slot's effect, or null (index out of range, empty slot, no pool).
const Effekseer::EffectRef* PoolSlot(std::int32_t index);

// Puts a newly created effect into an empty slot, taking over its count.
void StorePoolSlot(std::int32_t index, Effekseer::EffectRef effect);

}  // namespace lumenfall
