/*
 * Gates the extension on the host's version and forwards service calls, both through function
 * words read from the raw services record at fixed offsets.
 */
#include "host/host_services.h"

namespace lumenfall {

bool IsCompatibleHost(const void* services) {
  if (!services) return false;
  auto query = ReadField<VersionQueryRoutine>(services, offsets::services::kVersionQuery);
  if (!query) return false;
  using namespace host_version;
  // Tested apart from the version: 0x030000F8 is refused for build 248.
  if ((query() & kBuildMask) < kMinimumBuild) return false;
  if ((query() & kVersionMask) < kMinimumVersion) return false;
  if (query() & kRefusedFlag) return false;
  return true;
}

void CallHostService(const void* services, void* editData, std::int32_t code, std::uint32_t a, std::uint32_t b,
                     std::uint32_t c) {
  if (!services) return;
  auto call = ReadField<ServiceCallRoutine>(services, offsets::services::kServiceCall);
  if (call) call(editData, code, a, b, c);
}

}  // namespace lumenfall
