/*
 * Loads an extension library and fills one typed pointer per row of the SIMHOST_ENTRY_POINTS
 * table. Load opens the DLL, lets Resolve look up each ordinal, and hands the module over only
 * when no ordinal is missing. A failure becomes one line of text: LoadFailure words the common
 * loader errors itself and leaves the rest to SystemMessage.
 */
#include "extension_module.h"

namespace simhost {

const EntryPointName kEntryPointNames[] = {
#define SIMHOST_ENTRY_NAME(ordinal, name, ret, args) {ordinal, #name},
    SIMHOST_ENTRY_POINTS(SIMHOST_ENTRY_NAME)
#undef SIMHOST_ENTRY_NAME
};
const int kEntryPointCount = sizeof(kEntryPointNames) / sizeof(kEntryPointNames[0]);

std::string Utf8(const std::wstring& text) {
  // WideCharToMultiByte treats a source length of 0 as an error, so empty text has to return
  // before the calls.
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

namespace {
// The system's text for an error code, its inserts (%1, ...) filled with `file`:
// with FORMAT_MESSAGE_IGNORE_INSERTS they would stay in as placeholders.
std::string SystemMessage(DWORD code, const std::string& file) {
  wchar_t* text = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? Utf8(std::wstring(text, length)) : std::string();
  if (text) LocalFree(text);
  // With file "a.mfx", "%1 is bad" becomes "a.mfx is bad". The search resumes after the inserted
  // name, so a percent sign in the name itself is not expanded again.
  for (std::size_t at = 0; (at = message.find('%', at)) != std::string::npos;) {
    std::size_t end = at + 1;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    if (end == at + 1) {
      // A percent sign without digits stays as text; stepping past it keeps find from returning
      // the same position forever.
      ++at;
      continue;
    }
    message.replace(at, end - at, file);
    at += file.size();
  }
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// Why a library did not load, in the terms of someone who named the wrong file.
std::string LoadFailure(DWORD code, const std::string& file) {
  std::string why;
  switch (code) {
    case ERROR_BAD_EXE_FORMAT: why = "not a 32-bit Windows DLL"; break;
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: why = "a DLL for another processor, not a 32-bit Windows DLL"; break;
    case ERROR_MOD_NOT_FOUND: why = "the file, or a DLL it needs, was not found"; break;
    case ERROR_DLL_INIT_FAILED: why = "its start-up code failed"; break;
    default: why = SystemMessage(code, file); break;
  }
  return (why.empty() ? std::string() : why + ", ") + "error " + std::to_string(code);
}

template <class Fn>
void Resolve(HMODULE module, int ordinal, const char* name, Fn& slot, std::string& missing) {
  FARPROC address = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (!address) {
    // Builds a list such as "2 GetInfos, 16 GetHelpFileName".
    missing += (missing.empty() ? "" : ", ") + std::to_string(ordinal) + " " + name;
    return;
  }
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}
}  // namespace

std::unique_ptr<ExtensionModule> ExtensionModule::Load(const std::wstring& path, std::string* error) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    // Read before anything else, since the string conversions below call Windows too and could
    // replace the code.
    DWORD code = GetLastError();
    if (error) *error = "cannot load extension \"" + Utf8(path) + "\" (" + LoadFailure(code, Utf8(path)) + ")";
    return nullptr;
  }
  // From here the object owns the module, so the early return below unloads the library again.
  std::unique_ptr<ExtensionModule> loaded(new ExtensionModule(module));
  std::string missing;
#define SIMHOST_ENTRY_RESOLVE(ordinal, name, ret, args) Resolve(module, ordinal, #name, loaded->entry_.name, missing);
  SIMHOST_ENTRY_POINTS(SIMHOST_ENTRY_RESOLVE)
#undef SIMHOST_ENTRY_RESOLVE
  if (!missing.empty()) {
    if (error) *error = "extension \"" + Utf8(path) + "\" lacks the entry points at ordinals " + missing;
    return nullptr;
  }
  return loaded;
}

ExtensionModule::~ExtensionModule() { FreeLibrary(module_); }

}  // namespace simhost
