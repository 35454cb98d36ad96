/*
 * Guards access to the engine's effect slots: each function first gets the pool through one lookup
 * that yields null for a bad index, no engine or no pool.
 */
#include "engine/effect_pool.h"

#include "engine/engine_state.h"

namespace lumenfall {
namespace {

EffectPool* PoolFor(std::int32_t index) {
  if (static_cast<std::uint32_t>(index) > kLastPoolSlot) return nullptr;
  EngineState* engine = Engine();
  return engine ? engine->effectPool : nullptr;
}

}  // namespace

bool ReleasePoolSlot(std::int32_t index) {
  EffectPool* pool = PoolFor(index);
  if (!pool) return false;
  pool->slots[index].Reset();
  return true;
}

bool IsPoolSlotLoaded(std::int32_t index) {
  EffectPool* pool = PoolFor(index);
  return pool && pool->slots[index];
}

const Effekseer::EffectRef* PoolSlot(std::int32_t index) {
  EffectPool* pool = PoolFor(index);
  // The pointer leads to the slot itself, so it must not be kept past the pool's teardown.
  return pool && pool->slots[index] ? &pool->slots[index] : nullptr;
}

void StorePoolSlot(std::int32_t index, Effekseer::EffectRef effect) {
  EffectPool* pool = PoolFor(index);
  if (pool) pool->slots[index] = std::move(effect);
}

}  // namespace lumenfall
