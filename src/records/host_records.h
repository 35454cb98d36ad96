// Host-facing records of the Fusion 2.5 runtime and editor, as the extension reads
// and writes them. Every layout fact lives here, checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Effekseer {
class Manager;
}

namespace lumenfall {

// Reads and writes a field of a host record by its byte offset, without aliasing
// assumptions about the host's own types.
template <class T>
inline T ReadField(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof(T));
  return value;
}
template <class T>
inline void WriteField(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof(T));
}

// Byte offsets of the host's records (all fields 32-bit, little-endian).
namespace offsets {
namespace object {                          // object header, the first 516 bytes of RunData
constexpr std::size_t kRunHeader = 0x08;    // pointer to the run header
constexpr std::size_t kLayerRecord = 0x0C;  // pointer to a record holding the layer number
constexpr std::size_t kLayerNumber = 0x84;  // in that record: 0-based layer number
constexpr std::size_t kX = 0x4C, kY = 0x54;
constexpr std::size_t kHotSpotX = 0x58, kHotSpotY = 0x5C;
constexpr std::size_t kWidth = 0x60, kHeight = 0x64;
constexpr std::size_t kInkEffect = 0x148;  // bits 0-15 ink operation, bit 29 blit flag
constexpr std::size_t kInkParameter = 0x14C;
}  // namespace object
namespace run {  // run header
constexpr std::size_t kWindowId = 0x00;
constexpr std::size_t kApplication = 0x18;  // pointer to the application record
constexpr std::size_t kFrame = 0x1C;        // pointer to the frame record
constexpr std::size_t kScrollX = 0x190, kScrollY = 0x194;
constexpr std::size_t kFetchParameter = 0x3A0;
}  // namespace run
namespace application {
constexpr std::size_t kEnclosing = 0x1A8;  // enclosing application record, or null
constexpr std::size_t kOptions = 0x1B0;
constexpr std::size_t kWindowId = 0x1D4;  // read from the enclosing record
constexpr std::uint32_t kDrawToEnclosingWindow = 0x4000000;
}  // namespace application
namespace frame {
constexpr std::size_t kLayers = 0x30;  // pointer to the layer records
constexpr std::size_t kWidth = 0x958, kHeight = 0x95C;
}  // namespace frame
namespace layer {
constexpr std::size_t kSize = 96;
constexpr std::size_t kCoefficientX = 0x30, kCoefficientY = 0x34;  // float
}  // namespace layer
namespace services {  // HostServices, the editor's service record
constexpr std::size_t kVersionQuery = 0x150;
constexpr std::size_t kServiceCall = 0x154;
}  // namespace services
}  // namespace offsets

constexpr std::size_t kObjectHeaderSize = 516;

// The per-object runtime record: the host's object header, then the extension's
// fields. The host allocates it with GetRunObjectDataSize() bytes; the extension's
// fields arrive as garbage and CreateRunObject sets every one.
struct RunData {
  std::uint8_t header[kObjectHeaderSize];
  Effekseer::Manager* manager;  // one counted reference, or null
  void* renderSurface;          // the RenderSurface's 16 bytes, or null
  std::int32_t maxSprites;
};
static_assert(offsetof(RunData, manager) == 516);
static_assert(offsetof(RunData, renderSurface) == 520);
static_assert(offsetof(RunData, maxSprites) == 524);
static_assert(sizeof(RunData) == 528);

// The object data the host stores with the game.
struct EditData {
  std::uint8_t header[20];
  std::int32_t maxSprites;
};
static_assert(offsetof(EditData, maxSprites) == 20);
static_assert(sizeof(EditData) == 24);

// The host's Direct3D information record: nine words, word 0 the size, word 3 the
// IDirect3DDevice9 after the query.
struct D3DInfo {
  std::uint32_t words[9];
};
static_assert(sizeof(D3DInfo) == 36);
constexpr std::size_t kD3DInfoDeviceWord = 3;

// The record as the extension hands it over: word 0 still says 36, but later hosts
// fill 48 bytes whatever they are told, so the record has zeroed room for 64.
struct D3DInfoRoom {
  D3DInfo info;
  std::uint32_t room[7];
};
static_assert(sizeof(D3DInfoRoom) == 64);
static_assert(offsetof(D3DInfoRoom, info) == 0);

// The run-info record GetRunObjectInfos fills (the host's layout; byte 25 is never
// written, so the record is filled field by field, not copied whole).
namespace runinfo {
constexpr std::size_t kConditions = 0, kActions = 4, kExpressions = 8;
constexpr std::size_t kConditionCount = 12, kActionCount = 14, kExpressionCount = 16;
constexpr std::size_t kEditDataSize = 18, kObjectFlags = 20, kSetting = 24;
constexpr std::size_t kUntouched = 25, kPreferences = 26, kIdentifier = 28, kVersion = 32;
constexpr std::size_t kSize = 34;
}  // namespace runinfo

// Calling conventions of the host's routines.
using FetchParameterRoutine = std::int32_t(__stdcall*)(RunData*, std::uint32_t, std::uint32_t);
using VersionQueryRoutine = std::uint32_t(__stdcall*)();
using ServiceCallRoutine = std::int32_t(__stdcall*)(void*, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t);
constexpr std::uint32_t kFetchAnyParameter = 0xFFFFFFFFu;
// The float request: the host answers the float bits of the number written, where
// the generic request may answer an expression's integer value.
constexpr std::uint32_t kFetchFloatParameter = 2u;

// Action routines take (RunData, two ignored words); expressions (RunData, one).
using ActionRoutine = std::int32_t(__stdcall*)(RunData*, std::int32_t, std::int32_t);
using ExpressionRoutine = std::int32_t(__stdcall*)(RunData*, std::int32_t);

// Convenience accessors over the header links.
inline void* RunHeaderOf(const RunData* rd) { return ReadField<void*>(rd->header, offsets::object::kRunHeader); }
inline void* FrameOf(const RunData* rd) { return ReadField<void*>(RunHeaderOf(rd), offsets::run::kFrame); }

}  // namespace lumenfall
