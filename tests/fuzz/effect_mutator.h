// A structure-aware mutator for effect files (docs/effect-binary.md): it reads
// the file with the runtime's own reader, edits the node records field by field
// (tree shape, kinds, spawn counts, intervals, lifetimes, vectors with NaN, Inf,
// denormal and huge values, paths; in version-1700 bodies the feature bits and
// sections: key counts and positions, shapes, NaN, Inf and huge values in their
// floats) and writes the file again at version 1610 or 1700, so most of what it
// makes is read whole and the fuzzer's time goes into the simulation and the
// node renderers. A file the reader refuses, and now and then one it accepts,
// gets plain byte mutation instead.
//
// effect_mutator.cpp also defines libFuzzer's LLVMFuzzerCustomMutator and
// LLVMFuzzerCustomCrossOver on top of these: a target linked with it uses them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Byte-level mutation, as libFuzzer's LLVMFuzzerMutate: edits data[0, size) in
// place within maxSize bytes and returns the new size.
using ByteMutator = std::size_t (*)(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Mutates the effect file in data[0, size) in place; returns the new size
// (at most maxSize). The same seed gives the same result.
std::size_t MutateEffect(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed,
                         ByteMutator bytes);

// Grafts a branch of the second file's tree onto the first's. Writes at most
// maxSize bytes to out and returns their count; 0 when either file is not read.
std::size_t CrossOverEffects(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                             std::size_t secondSize, std::uint8_t* out, std::size_t maxSize, unsigned int seed);

}  // namespace fuzz
