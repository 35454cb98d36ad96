// Check of the effect mutator (effect_mutator.h) on the files given as arguments:
// each is mutated many times over, and the results must stay within the size
// asked for, come out the same for the same seed, and mostly still be read by the
// runtime's reader (the mutator's purpose), and nearly always differ from what
// they came from, and among those read, both plain bodies and bodies with
// features must be common. Prints the shares. Exit 1 on a failed check.
//
//   mutator_check FILE...
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effect_format.h"
#include "effect_mutator.h"

// libFuzzer's byte mutation, which the mutator's hooks call, stands here for a
// byte flip (this program has no libFuzzer runtime of its own).
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize) {
  if (size == 0) return maxSize > 0 ? (data[0] = 'x', 1) : 0;
  data[size / 2] ^= 0x5A;
  return size;
}

namespace {

int failures = 0;
void Fail(const std::string& file, const char* what, unsigned seed) {
  if (++failures <= 10) std::fprintf(stderr, "mutator_check: %s: seed %u: %s\n", file.c_str(), seed, what);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mutator_check FILE...\n");
    return 2;
  }
  constexpr std::size_t kMaxSize = 65536;
  constexpr unsigned kRounds = 250;  // mutations per file, each applied to the last result
  long made = 0, read = 0, changed = 0, featured = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    std::ifstream in(name, std::ios::binary);
    std::vector<std::uint8_t> start((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) {
      std::fprintf(stderr, "mutator_check: %s: cannot read the file\n", name.c_str());
      return 1;
    }
    Effekseer::EffectData parsed;
    std::string error;
    if (!Effekseer::ReadEffect(start.data(), start.size(), parsed, error)) continue;  // only accepted files
    std::vector<std::uint8_t> data = start;
    for (unsigned seed = 1; seed <= kRounds; ++seed) {
      std::vector<std::uint8_t> before = data, buffer = data, again = data;
      buffer.resize(kMaxSize);
      again.resize(kMaxSize);
      const std::size_t size = fuzz::MutateEffect(buffer.data(), data.size(), kMaxSize, seed, &LLVMFuzzerMutate);
      const std::size_t size2 = fuzz::MutateEffect(again.data(), data.size(), kMaxSize, seed, &LLVMFuzzerMutate);
      if (size == 0 || size > kMaxSize) Fail(name, "a size outside 1 to maxSize", seed);
      if (size != size2 || std::memcmp(buffer.data(), again.data(), size) != 0)
        Fail(name, "not the same for the same seed", seed);
      buffer.resize(size);
      ++made;
      if (buffer != before) ++changed;
      Effekseer::EffectData result;
      if (Effekseer::ReadEffect(buffer.data(), buffer.size(), result, error)) {
        ++read;
        for (const Effekseer::NodeData& node : result.nodes)
          if (node.features != 0) {
            ++featured;
            break;
          }
        data = buffer;  // go on from a file that reads, as the fuzzer's corpus would
      } else {
        data = start;
      }
    }
  }
  if (made == 0) {
    std::fprintf(stderr, "mutator_check: none of the files is an effect the reader accepts\n");
    return 1;
  }
  const double share = static_cast<double>(read) / static_cast<double>(made);
  const double withFeatures = read ? static_cast<double>(featured) / static_cast<double>(read) : 0.0;
  std::printf(
      "mutator_check: %ld mutations, %.1f%% read whole, %.1f%% changed the file, %.1f%% of those read "
      "with features\n",
      made, 100.0 * share, 100.0 * static_cast<double>(changed) / static_cast<double>(made), 100.0 * withFeatures);
  if (share < 0.6) Fail("all files", "fewer than 60% of the mutations are read whole", 0);
  if (changed < made * 9 / 10) Fail("all files", "more than 10% of the mutations left the file as it was", 0);
  if (withFeatures < 0.1 || withFeatures > 0.9)
    Fail("all files", "fewer than 10% of the files read are plain, or fewer than 10% use a feature", 0);
  return failures ? 1 : 0;
}
