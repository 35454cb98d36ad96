// LoadEffectPool: an effect file into a slot of the shared pool. The slot's old
// effect is released before the new file is read; any failure leaves it empty.
#include <cstddef>
#include <exception>

#include "actions/parameter_fetch.h"
#include "actions/routines.h"
#include "engine/effect_pool.h"
#include "engine/engine_state.h"

namespace lumenfall {
namespace {

// Longest path handed to the effect runtime, in UTF-16 units: the longest path
// Windows itself opens.
constexpr std::size_t kMaxPathLength = 32767;

// True for a non-empty, terminated, well-formed UTF-16 text of at most
// kMaxPathLength units; the scan stops there, so an unterminated text is not read on.
bool IsUsablePath(const wchar_t* path) {
  if (!path || path[0] == L'\0') return false;
  for (std::size_t i = 0; i <= kMaxPathLength; ++i) {
    const auto unit = static_cast<std::uint16_t>(path[i]);
    if (unit == 0) return true;
    if (i == kMaxPathLength) return false;  // too long: the next unit is not read
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto next = static_cast<std::uint16_t>(path[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return false;
}

}  // namespace
}  // namespace lumenfall

using namespace lumenfall;

extern "C" std::int32_t __stdcall LoadEffectPool(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("LoadEffectPool")> p(rd);
  const std::int32_t index = p.Word<0>();
  const wchar_t* path = p.Text<1>();

  if (!ReleasePoolSlot(index)) return 0;
  EngineState* engine = Engine();
  if (!engine || !engine->setting || !IsUsablePath(path)) return 0;
  try {
    StorePoolSlot(index,
                  Effekseer::Effect::Create(engine->setting, reinterpret_cast<const char16_t*>(path), 1.0f, nullptr));
  } catch (const std::exception&) {
    // Out of memory or a size the runtime cannot hold: the slot stays empty, as for
    // any unreadable file, and nothing is thrown at the host.
  }
  return 0;
}
