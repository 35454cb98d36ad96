// The simulated editor: a HostServices record whose version query and service call
// record every call, and EditData blocks laid out as the host stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simhost {

// Byte offsets of the HostServices words the extension uses, and the record's size
// here (the host's record is larger; nothing past these words is read).
constexpr std::size_t kVersionQueryOffset = 0x150;
constexpr std::size_t kServiceCallOffset = 0x154;
constexpr std::size_t kHostServicesSize = 0x200;

// A host that passes the extension's check: version 0x0200, build 249.
constexpr std::uint32_t kCompatibleVersion = 0x020000F9u;

struct ServiceCall {
  void* editData;
  std::int32_t code;
  std::uint32_t a, b, c;
};

// Only one EditorHost may be alive at a time: the host's routines get no context
// argument, so they reach the live one through a process-wide pointer.
class EditorHost {
 public:
  explicit EditorHost(std::uint32_t version = kCompatibleVersion);
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  // The record to pass as the first argument of the edit-time entry points.
  void* services() { return record_.data(); }

  void SetVersion(std::uint32_t version) { version_ = version; }
  // Clears (or restores) the version query word: a null word is an incompatible host.
  void SetVersionQueryPresent(bool present);
  void SetServiceResult(std::int32_t result) { serviceResult_ = result; }

  int versionQueries() const { return versionQueries_; }
  const std::vector<ServiceCall>& serviceCalls() const { return serviceCalls_; }
  void ClearRecords();

 private:
  static std::uint32_t __stdcall QueryVersion();
  static std::int32_t __stdcall CallService(void* editData, std::int32_t code, std::uint32_t a, std::uint32_t b,
                                            std::uint32_t c);

  std::vector<std::uint8_t> record_;
  std::uint32_t version_;
  std::int32_t serviceResult_ = 0;
  int versionQueries_ = 0;
  std::vector<ServiceCall> serviceCalls_;
};

// EditData as the host stores it: a 20-byte header of the host's own (filled with a
// known pattern, so a test can tell it was left alone), then the extension's fields.
constexpr std::size_t kEditDataHeaderSize = 20;
constexpr std::size_t kEditDataSize = 24;
constexpr std::size_t kMaxSpritesOffset = 20;

class EditDataBlock {
 public:
  explicit EditDataBlock(std::size_t size = kEditDataSize, std::uint8_t fill = 0xCD);
  void* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::int32_t maxSprites() const;
  void setMaxSprites(std::int32_t value);
  // True while the 20 header bytes still hold the host's pattern.
  bool HeaderIntact() const;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  static std::uint8_t HeaderByte(std::size_t index) { return static_cast<std::uint8_t>(0xA0 + index); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace simhost
