// Once the surfaces exist, a frame allocates nothing: neither in the host loop (this
// executable's operator new is counted) nor in the surface layer (its own count).
#include <cstdlib>
#include <new>

#include "host_fixture.h"

namespace {
long hostAllocations = 0;
}

void* operator new(std::size_t size) {
  ++hostAllocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

TEST_F(HostTest, FramesAllocateNothingOnceTheSurfacesExist) {
  Start();
  host_->CreateObject();
  host_->CreateObject();
  host_->RunFrame();
  host_->RunFrame();
  long host = hostAllocations;
  std::int32_t layer = mmfs2host::Stats().allocations;
  ASSERT_GT(host, 0) << "the count is live";
  ASSERT_GT(layer, 0) << "the layer's count is live";
  for (int i = 0; i < 5; ++i) host_->RunFrame();
  EXPECT_EQ(hostAllocations, host);
  EXPECT_EQ(mmfs2host::Stats().allocations, layer);
  EXPECT_EQ(mmfs2host::Stats().blits, 14) << "the frames did draw";
}

}  // namespace
