/*
 * Turns a UTF-16 path into the bytes of a file, and creates the settings object. The loader asks
 * its file interface for a reader, takes the length, then reads everything in one call into the
 * caller's vector. Failures come back as null or false, and several of the objects here journal
 * their creation and destruction under an id made from their address.
 */
#include <cstdio>
#include <new>

#include "Effekseer.h"
#include "core/journal.h"
#include "effect_text.h"

namespace Effekseer {
namespace {

// Effect files are small; anything past this is not one of ours.
constexpr long kMaxFileLength = 64L * 1024 * 1024;

// Owns the open file from construction on and closes it unconditionally, so it must be given a
// non-null handle.
class StdFileReader : public FileReader {
 public:
  explicit StdFileReader(std::FILE* file) : file_(file) {}
  ~StdFileReader() override { std::fclose(file_); }
  std::size_t Read(void* buffer, std::size_t size) override { return std::fread(buffer, 1, size, file_); }
  std::size_t GetLength() override {
    long here = std::ftell(file_);
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(file_);
    // Puts the position back, or the Read that follows in Load would start at the end and get
    // nothing.
    std::fseek(file_, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<std::size_t>(end);
  }

 private:
  std::FILE* file_;
};

}  // namespace

// Nothing in here lets an exception out: a failure is a null reader or false.
FileReaderRef DefaultFileInterface::OpenRead(const char16_t* path) {
  if (!path || !*path) return nullptr;
#ifdef _WIN32
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");
  std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path), L"rb");
#else
  std::FILE* file = nullptr;
  // The path's conversion builds a string, which can throw when memory runs out.
  try {
    file = std::fopen(internal::Utf16ToUtf8(path).c_str(), "rb");
  } catch (...) {
    return nullptr;
  }
#endif
  if (!file) return nullptr;
  StdFileReader* reader = new (std::nothrow) StdFileReader(file);
  if (!reader) {
    // No reader took ownership, so the handle is closed here.
    std::fclose(file);
    return nullptr;
  }
  return FileReaderRef(reader);
}

// Without memory for its file interface the loader reads nothing (Load gives false).
DefaultEffectLoader::DefaultEffectLoader(FileInterfaceRef fileInterface)
    : fileInterface_(fileInterface ? std::move(fileInterface)
                                   : FileInterfaceRef(new (std::nothrow) DefaultFileInterface)) {
  internal::Journal("DefaultEffectLoader::Create @%08lx", internal::Id(this));
}

DefaultEffectLoader::~DefaultEffectLoader() {
  internal::Journal("DefaultEffectLoader::Destroy @%08lx", internal::Id(this));
}

bool DefaultEffectLoader::Load(const char16_t* path, std::vector<std::uint8_t>& data) {
  data.clear();
  if (!fileInterface_) return false;
  try {
    FileReaderRef reader = fileInterface_->OpenRead(path);
    if (!reader) return false;
    std::size_t length = reader->GetLength();
    // Checked before the resize, so an oversized length allocates nothing: 67108864 bytes still
    // pass, one more is refused.
    if (length > static_cast<std::size_t>(kMaxFileLength)) return false;
    data.resize(length);
    // A short read counts as failure; a length of 0 skips the read and succeeds with empty data.
    if (length > 0 && reader->Read(data.data(), length) != length) {
      data.clear();
      return false;
    }
    return true;
  } catch (...) {  // no memory for the file, or a file interface that throws
    // Swapping with a temporary also releases the capacity, which clear() would keep.
    std::vector<std::uint8_t>().swap(data);
    return false;
  }
}

SettingRef Setting::Create() {
  if (internal::ProbeFails("Setting::Create")) return nullptr;
  Setting* raw = new (std::nothrow) Setting;
  if (!raw) {
    internal::Journal("Setting::Create failed reason=out of memory");
    return nullptr;
  }
  internal::Journal("Setting::Create @%08lx", internal::Id(raw));
  return SettingRef(raw);
}

Setting::~Setting() { internal::Journal("Setting::Destroy @%08lx", internal::Id(this)); }

}  // namespace Effekseer
