// Entry points whose whole behaviour is a fixed answer: the edit-time object (made
// from no file), the text-object operations (no text capabilities), the runtime's
// pause/save/application/frame notifications and the debugger (no debug items).
#include <windows.h>

#include <cstdint>

extern "C" {

// Edit-time object.
std::int32_t __stdcall LoadObject(void*, const wchar_t*, void*, std::int32_t) { return 0; }
void __stdcall UnloadObject(void*, void*, std::int32_t) {}
void __stdcall PutObject(void*, void*, void*, std::uint16_t) {}
std::int32_t __stdcall IsTransparent(void*, void*, void*, std::int32_t, std::int32_t) { return 0; }
void __stdcall PrepareToWriteObject(void*, void*, void*) {}
void __stdcall UpdateFileNames(void*, const wchar_t*, void*, void*) {}
std::int32_t __stdcall UsesFile(void*, const wchar_t*) { return 0; }
// UsesFile declines every file, so the host has no file to create the object from.
void __stdcall CreateFromFile(void*, const wchar_t*, void*) {}
void __stdcall DuplicateObject(void*, void*, void*) {}
std::int32_t __stdcall GetFilters(void*, void*, std::uint32_t, void*) { return 0; }
std::int32_t __stdcall UpdateEditStructure(void*, void*) { return 0; }

// Text-object operations.
std::uint32_t __stdcall GetTextCaps(void*, void*) { return 0; }
std::uint32_t __stdcall GetTextAlignment(void*, void*) { return 0; }
void __stdcall SetTextAlignment(void*, void*, std::uint32_t) {}
std::int32_t __stdcall GetTextFont(void*, void*, void*, wchar_t*, std::int32_t) { return 1; }
std::int32_t __stdcall SetTextFont(void*, void*, void*, const wchar_t*) { return 1; }
std::uint32_t __stdcall GetTextClr(void*, void*) { return 0; }
void __stdcall SetTextClr(void*, void*, std::uint32_t) {}

// Runtime notifications.
std::int32_t __stdcall PauseRunObject(void*) { return 0; }
std::int32_t __stdcall ContinueRunObject(void*) { return 0; }
std::int32_t __stdcall SaveRunObject(void*, HANDLE) { return 1; }
std::int32_t __stdcall LoadRunObject(void*, HANDLE) { return 1; }
void __stdcall StartApp(void*, void*) {}
void __stdcall EndApp(void*, void*) {}
void __stdcall StartFrame(void*, void*, std::int32_t) {}
void __stdcall EndFrame(void*, void*, std::int32_t) {}

// Debugger: the item list holds only its closing 0xFFFF.
namespace {
constexpr std::uint16_t kDebugItems[] = {0xFFFF};
}
const std::uint16_t* __stdcall GetDebugTree(void*) { return kDebugItems; }
void __stdcall GetDebugItem(wchar_t*, void*, std::int32_t) {}
void __stdcall EditDebugItem(void*, std::int32_t) {}

}  // extern "C"
