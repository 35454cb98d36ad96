// Fuzz target: the effect compiler's library part on arbitrary text, through the
// very function its command line calls (effect_compiler::Compile, compile.h), which
// parses with the same options. What it is documented to return counts as handled:
// a Result, ok or refused with a located message. Anything else is a finding: an
// exception escaping it, a refusal by the runtime's reader of what the compiler
// wrote (selfCheck), a refusal without a message. Accepted sources are played.
#include <string>

#include "compile.h"
#include "fuzz_play.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  effect_compiler::Options options;
  const effect_compiler::Form forms[] = {effect_compiler::Form::FromSource, effect_compiler::Form::Bare,
                                         effect_compiler::Form::Container};
  options.form = forms[size % 3];
  const effect_compiler::Result result = effect_compiler::Compile(text, "fuzz.json", options);
  if (!result.ok) {
    FUZZ_CHECK(!result.selfCheck);
    FUZZ_CHECK(!result.error.message.empty());
    FUZZ_CHECK(result.error.Text().compare(0, 10, "fuzz.json:") == 0);
    return 0;
  }
  FUZZ_CHECK(result.bytes.size() >= 4);
  FUZZ_CHECK(std::memcmp(result.bytes.data(), result.container ? "EFKE" : "SKFE", 4) == 0);
  if (options.form != effect_compiler::Form::FromSource)
    FUZZ_CHECK(result.container == (options.form == effect_compiler::Form::Container));
  for (const effect_compiler::Resource& resource : result.resources) FUZZ_CHECK(!resource.path.empty());
  FUZZ_CHECK(fuzz::CreateAndPlay(result.bytes.data(), result.bytes.size()));
  return 0;
}
