// The test process's address space: how much is free, and a squeeze that reserves
// (without committing: it costs no memory) all but a given amount, as a game whose
// address space is nearly full sees it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace harness {

constexpr std::uint64_t kMiB = 1ull << 20;

// Calls `each` with every free region of the process.
template <class Each>
void ForEachFreeRegion(Each each) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  auto* at = static_cast<char*>(system.lpMinimumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  while (at < system.lpMaximumApplicationAddress && VirtualQuery(at, &region, sizeof region) == sizeof region &&
         region.RegionSize > 0) {
    if (region.State == MEM_FREE) each(region);
    at = static_cast<char*>(region.BaseAddress) + region.RegionSize;
  }
}

inline std::uint64_t FreeAddressSpace() {
  std::uint64_t free = 0;
  ForEachFreeRegion([&](const MEMORY_BASIC_INFORMATION& region) { free += region.RegionSize; });
  return free;
}

// Leaves `leave` bytes free at the start of the largest free region and reserves
// everything else that is free; released again at the end of its scope.
class AddressSpaceSqueeze {
 public:
  explicit AddressSpaceSqueeze(std::uint64_t leave) {
    std::vector<MEMORY_BASIC_INFORMATION> free;
    ForEachFreeRegion([&](const MEMORY_BASIC_INFORMATION& region) { free.push_back(region); });
    std::size_t largest = 0;
    for (std::size_t i = 0; i < free.size(); ++i)
      if (free[i].RegionSize > free[largest].RegionSize) largest = i;
    for (std::size_t i = 0; i < free.size(); ++i) {
      auto start = reinterpret_cast<std::uintptr_t>(free[i].BaseAddress);
      std::uint64_t end = start + static_cast<std::uint64_t>(free[i].RegionSize);
      if (i == largest) start += static_cast<std::uintptr_t>(leave);
      start = (start + 0xFFFF) & ~static_cast<std::uintptr_t>(0xFFFF);  // the allocation granularity
      if (start >= end) continue;
      if (void* taken = VirtualAlloc(reinterpret_cast<void*>(start), static_cast<SIZE_T>(end - start), MEM_RESERVE,
                                     PAGE_NOACCESS))
        taken_.push_back(taken);
    }
  }
  ~AddressSpaceSqueeze() {
    for (void* block : taken_) VirtualFree(block, 0, MEM_RELEASE);
  }
  AddressSpaceSqueeze(const AddressSpaceSqueeze&) = delete;
  AddressSpaceSqueeze& operator=(const AddressSpaceSqueeze&) = delete;

 private:
  std::vector<void*> taken_;
};

}  // namespace harness
