#include "extension_module.h"

namespace simhost {

const EntryPointName kEntryPointNames[] = {
#define SIMHOST_ENTRY_NAME(ordinal, name, ret, args) {ordinal, #name},
    SIMHOST_ENTRY_POINTS(SIMHOST_ENTRY_NAME)
#undef SIMHOST_ENTRY_NAME
};
const int kEntryPointCount = sizeof(kEntryPointNames) / sizeof(kEntryPointNames[0]);

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

namespace {
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  std::string out = "error " + std::to_string(code);
  if (!message.empty()) out += ": " + Utf8(message);
  return out;
}

template <class Fn>
void Resolve(HMODULE module, int ordinal, const char* name, Fn& slot, std::string& missing) {
  FARPROC address = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (!address) {
    missing += (missing.empty() ? "" : ", ") + std::to_string(ordinal) + " " + name;
    return;
  }
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}
}  // namespace

std::unique_ptr<ExtensionModule> ExtensionModule::Load(const std::wstring& path,
                                                       std::string* error) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    DWORD code = GetLastError();
    if (error)
      *error = "cannot load extension \"" + Utf8(path) + "\" (" + SystemMessage(code) + ")";
    return nullptr;
  }
  std::unique_ptr<ExtensionModule> loaded(new ExtensionModule(module));
  std::string missing;
#define SIMHOST_ENTRY_RESOLVE(ordinal, name, ret, args) \
  Resolve(module, ordinal, #name, loaded->entry_.name, missing);
  SIMHOST_ENTRY_POINTS(SIMHOST_ENTRY_RESOLVE)
#undef SIMHOST_ENTRY_RESOLVE
  if (!missing.empty()) {
    if (error)
      *error = "extension \"" + Utf8(path) + "\" lacks the entry points at ordinals " + missing;
    return nullptr;
  }
  return loaded;
}

ExtensionModule::~ExtensionModule() { FreeLibrary(module_); }

}  // namespace simhost
