// The host runtime's records as the simulated host lays them out: the byte offsets
// of the fields an extension reads or writes, and accessors by offset. These are the
// host's own declarations, kept apart from the extension's, so that the two sides
// check each other in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace simhost {
namespace layout {

namespace object {  // the object header at the start of every RunData
constexpr std::size_t kSize = 516;
constexpr std::size_t kRunHeader = 0x08;
constexpr std::size_t kLayerInfo = 0x0C;  // the object's layer record (kLayerNumber)
constexpr std::size_t kX = 0x4C, kY = 0x54;
constexpr std::size_t kHotSpotX = 0x58, kHotSpotY = 0x5C;
constexpr std::size_t kWidth = 0x60, kHeight = 0x64;
constexpr std::size_t kInkEffect = 0x148;  // bits 0-15 ink operation, bit 29 blit flag
constexpr std::size_t kInkParameter = 0x14C;
}  // namespace object

namespace layerinfo {  // the record the object header's 0x0C points to
constexpr std::size_t kSize = 0x100;
constexpr std::size_t kLayerNumber = 0x84;  // 0-based
}  // namespace layerinfo

namespace run {  // the run header
constexpr std::size_t kSize = 0x400;
constexpr std::size_t kWindowId = 0x00;
constexpr std::size_t kApplication = 0x18;
constexpr std::size_t kFrame = 0x1C;
constexpr std::size_t kScrollX = 0x190, kScrollY = 0x194;
constexpr std::size_t kFetchParameter = 0x3A0;
}  // namespace run

namespace application {
constexpr std::size_t kSize = 0x200;
constexpr std::size_t kEnclosing = 0x1A8;
constexpr std::size_t kOptions = 0x1B0;
constexpr std::size_t kWindowId = 0x1D4;
constexpr std::uint32_t kDrawToEnclosingWindow = 0x4000000;
}  // namespace application

namespace frame {
constexpr std::size_t kSize = 0x960;
constexpr std::size_t kLayers = 0x30;  // pointer to the layer records
constexpr std::size_t kWidth = 0x958, kHeight = 0x95C;
}  // namespace frame

namespace layer {
constexpr std::size_t kSize = 96;
constexpr std::size_t kCoefficientX = 0x30, kCoefficientY = 0x34;  // float
}  // namespace layer

namespace editdata {
constexpr std::size_t kSize = 24;
constexpr std::size_t kMaxSprites = 20;
}  // namespace editdata

namespace runinfo {                // filled by GetRunObjectInfos
constexpr std::size_t kSize = 64;  // the host's buffer, larger than the record
constexpr std::size_t kConditions = 0, kActions = 4, kExpressions = 8;
constexpr std::size_t kConditionCount = 12, kActionCount = 14, kExpressionCount = 16;
constexpr std::size_t kEditDataSize = 18;
}  // namespace runinfo

namespace infoentry {  // an action's or expression's info entry, from its code on, in 16-bit words
constexpr std::size_t kCode = 0, kFlags = 1, kParamCount = 2, kTypes = 3;  // then the title ids
constexpr std::int16_t kParamInteger = 22;                                 // parameter type: integer expression
constexpr std::int16_t kParamString = 45;                                  // parameter type: string expression
}  // namespace infoentry

}  // namespace layout

template <class T>
inline T Get(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof(T));
  return value;
}
template <class T>
inline void Put(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof(T));
}

}  // namespace simhost
