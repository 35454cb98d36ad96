/*
 * Builds a byte record holding two function addresses, through which code given the record calls
 * back into the live EditorHost. The callbacks find their object through g_live, which the
 * constructor sets, and log each call there. EditDataBlock stands apart: plain bytes behind a
 * patterned header that can be checked afterwards.
 */
#include "editor_host.h"

#include <cstring>

namespace simhost {
namespace {
EditorHost* g_live = nullptr;

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}
}  // namespace

EditorHost::EditorHost(std::uint32_t version) : record_(kHostServicesSize, 0), version_(version) {
  g_live = this;
  SetVersionQueryPresent(true);
  Put(record_, kServiceCallOffset, &EditorHost::CallService);
}

EditorHost::~EditorHost() {
  // Cleared only if it still names this object, so destroying an older host does not unhook a
  // newer one.
  if (g_live == this) g_live = nullptr;
}

void EditorHost::SetVersionQueryPresent(bool present) {
  using Query = std::uint32_t(__stdcall*)();
  // The service word starts 4 bytes further on (0x150, then 0x154), so this write leaves it alone
  // only where pointers are 32-bit.
  Put<Query>(record_, kVersionQueryOffset, present ? &EditorHost::QueryVersion : nullptr);
}

void EditorHost::ClearRecords() {
  versionQueries_ = 0;
  serviceCalls_.clear();
}

std::uint32_t __stdcall EditorHost::QueryVersion() {
  if (!g_live) return 0;
  ++g_live->versionQueries_;
  return g_live->version_;
}

std::int32_t __stdcall EditorHost::CallService(void* editData, std::int32_t code, std::uint32_t a, std::uint32_t b,
                                               std::uint32_t c) {
  if (!g_live) return 0;
  g_live->serviceCalls_.push_back({editData, code, a, b, c});
  return g_live->serviceResult_;
}

EditDataBlock::EditDataBlock(std::size_t size, std::uint8_t fill) : bytes_(size, fill) {
  for (std::size_t i = 0; i < kEditDataHeaderSize && i < size; ++i) bytes_[i] = HeaderByte(i);
}

std::int32_t EditDataBlock::maxSprites() const {
  std::int32_t value;
  std::memcpy(&value, bytes_.data() + kMaxSpritesOffset, sizeof value);
  return value;
}

void EditDataBlock::setMaxSprites(std::int32_t value) { Put(bytes_, kMaxSpritesOffset, value); }

bool EditDataBlock::HeaderIntact() const {
  for (std::size_t i = 0; i < kEditDataHeaderSize; ++i)
    if (bytes_[i] != HeaderByte(i)) return false;
  return true;
}

}  // namespace simhost
