// Fuzz target: an effect file from memory, bare or in the container form, and for
// an accepted one the whole playing cycle (fuzz_play.h).
#include "fuzz_play.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;  // effect files are small; keeps each run short
  fuzz::CreateAndPlay(data, size);
  return 0;
}
