// The editor's HostServices record: the version query and the service call, the two
// words of it the extension uses.
#pragma once

#include <cstdint>

#include "records/host_records.h"

namespace lumenfall {

// Host version value: bits 0-11 build number, bit 15 a host flag, bits 16-31 the
// host's version number.
namespace host_version {
constexpr std::uint32_t kBuildMask = 0xFFF;
constexpr std::uint32_t kMinimumBuild = 249;
constexpr std::uint32_t kVersionMask = 0xFFFF0000u;
constexpr std::uint32_t kMinimumVersion = 0x02000000u;
constexpr std::uint32_t kRefusedFlag = 0x8000;
}  // namespace host_version

// Function codes of the service call.
namespace service {
constexpr std::int32_t kHandPropertyTable = 1;
constexpr std::int32_t kResizeEditData = 5;
}  // namespace service

// True when the host passes every step of the check; the version is asked afresh
// for each step. A null record or a null query word is an incompatible host.
bool IsCompatibleHost(const void* services);

// Calls the host's service call with five words; does nothing when the record or
// its service word is null. The host's result is not used by any caller.
void CallHostService(const void* services, void* editData, std::int32_t code, std::uint32_t a, std::uint32_t b,
                     std::uint32_t c);

}  // namespace lumenfall
