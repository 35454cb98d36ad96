// The simulated host's view of an extension library: loads a .mfx by path and
// resolves every entry point by ordinal, typed with the host's calling convention
// (the callee removes its arguments) and the argument count of the host's table.
//
// Records are passed as the host's own memory (void*): the host lays them out at
// their byte offsets and does not share the extension's declarations.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace simhost {

// X(ordinal, Name, return type, (argument types)); the argument count is the
// contract, so every entry lists exactly the words the host pushes.
// clang-format off
#define SIMHOST_ENTRY_POINTS(X)                                                              \
  /* identity and loading */                                                                 \
  X(2, GetInfos, std::uint32_t, (std::uint32_t code))                                        \
  X(16, GetHelpFileName, const wchar_t*, ())                                                 \
  X(25, Initialize, std::int32_t, (void* services, std::int32_t quiet))                      \
  X(26, Free, std::int32_t, (void* services))                                                \
  X(36, GetObjInfos, void,                                                                   \
    (void* services, void* editData, wchar_t* name, wchar_t* author, wchar_t* copyright,     \
     wchar_t* comment, wchar_t* web))                                                        \
  X(44, GetDependencies, const wchar_t**, ())                                                \
  X(59, GetRunObjectInfos, std::int32_t, (void* services, void* runInfo))                    \
  X(80, GetRunObjectDataSize, std::int32_t, (void* runHeader, void* editData))               \
  /* edit-time object */                                                                     \
  X(6, LoadObject, std::int32_t, (void* services, const wchar_t* file, void* editData,       \
                                   std::int32_t reserved))                                   \
  X(7, UnloadObject, void, (void* services, void* editData, std::int32_t reserved))          \
  X(8, PutObject, void, (void* services, void* levelObject, void* editData,                  \
                         std::uint16_t count))                                               \
  X(14, CreateObject, std::int32_t, (void* services, void* levelObject, void* editData))     \
  X(18, EditObject, std::int32_t, (void* services, void* objectInfo, void* levelObject,      \
                                   void* editData))                                          \
  X(19, GetObjectRect, void, (void* services, RECT* rect, void* levelObject, void* editData)) \
  X(21, IsTransparent, std::int32_t, (void* services, void* levelObject, void* editData,     \
                                      std::int32_t x, std::int32_t y))                       \
  X(22, PrepareToWriteObject, void, (void* services, void* editData, void* objectInfo))      \
  X(23, UpdateFileNames, void, (void* services, const wchar_t* appName, void* editData,      \
                                void* updateRoutine))                                        \
  X(30, UsesFile, std::int32_t, (void* services, const wchar_t* file))                       \
  X(31, CreateFromFile, void, (void* services, const wchar_t* file, void* objectInfo))       \
  X(32, DuplicateObject, void, (void* services, void* objectInfo, void* editData))           \
  X(45, GetFilters, std::int32_t, (void* services, void* editData, std::uint32_t flags,      \
                                   void* reserved))                                          \
  X(78, UpdateEditStructure, std::int32_t, (void* services, void* oldEditData))              \
  /* text-object operations */                                                               \
  X(37, GetTextCaps, std::uint32_t, (void* services, void* editData))                        \
  X(38, GetTextAlignment, std::uint32_t, (void* services, void* editData))                   \
  X(39, SetTextAlignment, void, (void* services, void* editData, std::uint32_t alignment))   \
  X(40, GetTextFont, std::int32_t, (void* services, void* editData, void* font,              \
                                    wchar_t* style, std::int32_t capacity))                  \
  X(41, SetTextFont, std::int32_t, (void* services, void* editData, void* font,              \
                                    const wchar_t* style))                                   \
  X(42, GetTextClr, std::uint32_t, (void* services, void* editData))                         \
  X(43, SetTextClr, void, (void* services, void* editData, std::uint32_t color))             \
  /* properties and parameters */                                                            \
  X(100, GetProperties, std::int32_t, (void* services, void* editData, std::int32_t master)) \
  X(101, ReleaseProperties, void, (void* services, void* editData, std::int32_t master))     \
  X(102, GetPropValue, void*, (void* services, void* editData, std::uint32_t id))            \
  X(103, SetPropValue, void, (void* services, void* editData, std::uint32_t id,              \
                              void* value))                                                  \
  X(104, IsPropEnabled, std::int32_t, (void* services, void* editData, std::uint32_t id))    \
  X(105, GetPropCheck, std::int32_t, (void* services, void* editData, std::uint32_t id))     \
  X(106, SetPropCheck, void, (void* services, void* editData, std::uint32_t id,              \
                              std::int32_t check))                                           \
  X(107, GetPropCreateParam, void*, (void* services, void* editData, std::uint32_t id))      \
  X(108, ReleasePropCreateParam, void, (void* services, void* editData, std::uint32_t id,    \
                                        void* param))                                        \
  X(109, EditProp, std::int32_t, (void* services, void* editData, std::uint32_t id))         \
  X(69, InitParameter, void, (void* services, std::int16_t code, void* param))               \
  X(70, EditParameter, void, (void* services, std::int16_t code, void* param))               \
  X(71, GetParameterString, void, (void* services, std::int16_t code, void* param,           \
                                   wchar_t* buffer, std::int16_t capacity))                  \
  /* actions, conditions and expressions */                                                  \
  X(60, GetConditionMenu, HMENU, (void* services, void* objectInfo, void* editData))         \
  X(61, GetActionMenu, HMENU, (void* services, void* objectInfo, void* editData))            \
  X(62, GetExpressionMenu, HMENU, (void* services, void* objectInfo, void* editData))        \
  X(63, GetConditionCodeFromMenu, std::int16_t, (void* services, std::int16_t menuId))       \
  X(64, GetActionCodeFromMenu, std::int16_t, (void* services, std::int16_t menuId))          \
  X(65, GetExpressionCodeFromMenu, std::int16_t, (void* services, std::int16_t menuId))      \
  X(66, GetConditionString, void, (void* services, std::int16_t code, wchar_t* buffer,       \
                                   std::int16_t capacity))                                   \
  X(67, GetActionString, void, (void* services, std::int16_t code, wchar_t* buffer,          \
                                std::int16_t capacity))                                      \
  X(68, GetExpressionString, void, (void* services, std::int16_t code, wchar_t* buffer,      \
                                    std::int16_t capacity))                                  \
  X(72, GetConditionTitle, void, (void* services, std::int16_t code, std::int16_t param,     \
                                  wchar_t* buffer, std::int16_t capacity))                   \
  X(73, GetActionTitle, void, (void* services, std::int16_t code, std::int16_t param,        \
                               wchar_t* buffer, std::int16_t capacity))                      \
  X(74, GetExpressionTitle, void, (void* services, std::int16_t code, wchar_t* buffer,       \
                                   std::int16_t capacity))                                   \
  X(75, GetConditionInfos, const std::int16_t*, (void* services, std::int16_t code))         \
  X(76, GetActionInfos, const std::int16_t*, (void* services, std::int16_t code))            \
  X(77, GetExpressionInfos, const std::int16_t*, (void* services, std::int16_t code))        \
  X(89, GetExpressionParam, void, (void* services, std::int16_t code, std::int16_t param,    \
                                   wchar_t* buffer, std::int16_t capacity))                  \
  /* runtime */                                                                              \
  X(50, CreateRunObject, std::int32_t, (void* runData, void* editData, void* createInfo))    \
  X(51, DestroyRunObject, std::int32_t, (void* runData, std::int32_t fast))                  \
  X(52, HandleRunObject, std::int32_t, (void* runData))                                      \
  X(53, DisplayRunObject, std::int32_t, (void* runData))                                     \
  X(57, PauseRunObject, std::int32_t, (void* runData))                                       \
  X(58, ContinueRunObject, std::int32_t, (void* runData))                                    \
  X(113, SaveRunObject, std::int32_t, (void* runData, HANDLE file))                          \
  X(114, LoadRunObject, std::int32_t, (void* runData, HANDLE file))                          \
  X(85, StartApp, void, (void* services, void* application))                                 \
  X(86, EndApp, void, (void* services, void* application))                                   \
  X(87, StartFrame, void, (void* services, void* application, std::int32_t frame))           \
  X(88, EndFrame, void, (void* services, void* application, std::int32_t frame))             \
  X(110, GetDebugTree, const std::uint16_t*, (void* runData))                                \
  X(111, GetDebugItem, void, (wchar_t* buffer, void* runData, std::int32_t id))              \
  X(112, EditDebugItem, void, (void* runData, std::int32_t id))
// clang-format on

// One typed pointer per entry point, all resolved or the load fails.
struct EntryPoints {
// Turns the row for ordinal 2 into a field GetInfos of type
// std::uint32_t(__stdcall*)(std::uint32_t). The signature matters beyond type checking: a stdcall
// callee pops its own arguments, so a row with one word too many or too few leaves the stack
// pointer off by 4 bytes after the call in a 32-bit process.
#define SIMHOST_ENTRY_FIELD(ordinal, name, ret, args) ret(__stdcall* name) args = nullptr;
  // Adding a row to the table adds the field here, the lookup in Load and the line in
  // kEntryPointNames together. It also makes the new ordinal mandatory, because Load refuses a
  // library that lacks even one.
  SIMHOST_ENTRY_POINTS(SIMHOST_ENTRY_FIELD)
#undef SIMHOST_ENTRY_FIELD
};

// Ordinal and undecorated name of each entry point, in table order.
struct EntryPointName {
  // The export number given to GetProcAddress, not a position in the array. The numbers have gaps
  // and are not sorted: the table starts 2, 16, 25 and later goes from 80 back to 6.
  int ordinal;
  // Points at a string literal made from the table's name column, so it stays valid for the life
  // of the program and nobody frees it. It carries no stdcall decoration such as a leading
  // underscore or a trailing @8.
  const char* name;
};
// Has no end marker, so a loop over it must stop at kEntryPointCount. An index here is a table
// position: entry 0 holds ordinal 2 and entry 1 holds ordinal 16.
extern const EntryPointName kEntryPointNames[];
// Computed beside the array's definition, because the declaration above has no size and sizeof
// cannot be applied to it from other source files.
extern const int kEntryPointCount;

// Owns one loaded library together with the pointers into it. The private constructor leaves Load
// as the way to get one, so a caller holding a module can call any entry point without a null
// check. The pointers lead into the library's own code, which ties their validity to the life of
// this object.
class ExtensionModule {
 public:
  // Loads the library at `path` and resolves every entry point by ordinal. On
  // failure returns null and says why in `error` (file not loadable, or the list
  // of ordinals that are missing).
  static std::unique_ptr<ExtensionModule> Load(const std::wstring& path, std::string* error);
  // Gives back the reference that LoadLibraryW took, after which the library may be unmapped and
  // pointers copied out of entry() must not be called. A Runtime keeps a reference to its module
  // and still calls EndFrame and EndApp while it is being destroyed, so the Runtime has to go
  // first.
  ~ExtensionModule();
  // Two objects with the same handle would each call FreeLibrary for a single LoadLibraryW.
  // Declaring this also removes the implicit move, so ownership is passed on by moving the
  // unique_ptr that Load returns.
  ExtensionModule(const ExtensionModule&) = delete;
  // Assignment would have the same double release, and would also lose the handle that the left
  // side held before.
  ExtensionModule& operator=(const ExtensionModule&) = delete;

  // Lent, not given: the destructor still frees it, so a caller must not pass it to FreeLibrary.
  // Runtime uses it to install its message box catcher in the extension.
  HMODULE handle() const { return module_; }
  // For code that wants the whole set of pointers at once. The reference points into this object
  // and ends with it.
  const EntryPoints& entry() const { return entry_; }
  // Lets a call read like a method of the extension, as in extension->StartApp(services,
  // application). What is const is the table of pointers, not the effect of the call: the
  // extension may change its own state and the records passed to it.
  const EntryPoints* operator->() const { return &entry_; }

 private:
  // Takes over the reference that the handle stands for. Load calls it after its null check, so
  // the destructor has a real handle to free. Explicit keeps a bare HMODULE from turning into an
  // owning object by accident.
  explicit ExtensionModule(HMODULE module) : module_(module) {}
  // Set once in the constructor and released once in the destructor; no method replaces it.
  HMODULE module_;
  // Starts with null pointers from the field initializers and is filled by Load straight after
  // construction. A module with a slot still null is destroyed inside Load and never reaches a
  // caller. Afterwards the accessors give out const views only, so the pointers stay as they were
  // resolved.
  EntryPoints entry_;
};

// UTF-8 form of a wide text, for messages.
std::string Utf8(const std::wstring& text);

}  // namespace simhost
