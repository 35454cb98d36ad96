// Fuzz target: the effect compiler's reading of JSON sources on arbitrary text.
// A source is refused with a SourceError or a JSON error (what the tool prints);
// anything else escaping is a finding. Accepted sources are played as effects.
#define main effect_compiler_main
#include "../../tools/effect_compiler/effect_compiler.cpp"
#undef main

#include "fuzz_play.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 16) return 0;
  json source = json::parse(data, data + size, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (source.is_discarded()) return 0;
  Compiled compiled;
  bool container = size % 2 == 0;
  try {
    compiled = Compile(source, container);
  } catch (const SourceError& e) {
    FUZZ_CHECK(std::strlen(e.what()) > 0);
    return 0;
  } catch (const json::exception&) {
    return 0;
  }
  FUZZ_CHECK(std::memcmp(compiled.bytes.data(), container ? "EFKE" : "SKFE", 4) == 0);
  FUZZ_CHECK(fuzz::CreateAndPlay(compiled.bytes.data(), compiled.bytes.size()));
  return 0;
}
