// Counts the layer's own heap allocations, so that a test can see that drawing a
// frame allocates nothing once the surfaces exist (Mmfs2Stats::allocations).
#include <cstdlib>
#include <new>

namespace mmfs2 {
long allocationCount = 0;
}

void* operator new(std::size_t size) {
  ++mmfs2::allocationCount;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
