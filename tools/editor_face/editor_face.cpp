// Prints the editor face of an extension: what the host's editor shows of it.
//
//   editor_face EXTENSION.mfx [OUTPUT.txt]
//
// Loads the library, asks it as the editor does (a compatible host, a new object)
// and prints its name and texts, the action and expression menus as trees, each
// action's display text with its parameters, the expressions, and the properties
// with their values for a new object. Output is UTF-8, to OUTPUT.txt or stdout.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor_host.h"
#include "editor_menus.h"
#include "editor_prop_values.h"
#include "extension_module.h"
#include "runtime_records.h"

namespace {

using simhost::Utf8;

constexpr std::int16_t kParamInteger = simhost::layout::infoentry::kParamInteger;
constexpr std::int16_t kParamString = simhost::layout::infoentry::kParamString;
constexpr std::int32_t kServicePropertyTable = 1;
constexpr std::uint32_t kIntPropertyType = 1006;

// Run-info fields read here (byte offsets of the host's record).
constexpr std::size_t kRunInfoSize = simhost::layout::runinfo::kSize;
constexpr std::size_t kActionCountOffset = simhost::layout::runinfo::kActionCount;
constexpr std::size_t kExpressionCountOffset = simhost::layout::runinfo::kExpressionCount;

// A code other than the two named kinds comes back as its number, so a parameter of another kind
// still gets a line in the listing.
std::string ParamKind(std::int16_t type) {
  switch (type) {
    case kParamInteger: return "integer";
    case kParamString: return "string";
  }
  return "type " + std::to_string(type);
}

std::string Text(const wchar_t* buffer) { return Utf8(std::wstring(buffer)); }

// The buffer starts as an empty string, so an id without a string resource gives "" and not stray
// memory. LoadStringW cuts a longer text to 511 characters plus the terminator.
std::string LoadModuleText(HMODULE module, UINT id) {
  wchar_t buffer[512] = L"";
  LoadStringW(module, id, buffer, 512);
  return Text(buffer);
}

// Takes over the menu: it is read completely into text and then destroyed, so the caller must not
// use the handle afterwards. A null menu gives the "(none)" line.
std::string MenuSection(const char* title, HMENU menu) {
  std::string out = std::string(title) + "\n";
  if (!menu) return out + "  (none)\n";
  out += simhost::FormatMenu(simhost::ReadMenu(menu), 1);
  DestroyMenu(menu);
  return out;
}

// One host and one edit-data block serve the whole run: GetObjInfos gets the block first, then the
// menus, the new object and its properties use the same one. A failure is reported through *error
// with an empty text, so the caller has to test the error.
std::string Describe(const simhost::ExtensionModule& ext, std::string* error) {
  simhost::EditorHost host;
  void* services = host.services();
  std::string out;

  // Each buffer starts empty, so a text the extension leaves alone prints as a blank field.
  wchar_t name[255] = L"", author[255] = L"", copyright[255] = L"", comment[1024] = L"", web[255] = L"";
  simhost::EditDataBlock editData;
  ext->GetObjInfos(services, editData.data(), name, author, copyright, comment, web);
  out += "Object\n";
  out += "  name:      " + Text(name) + "\n";
  out += "  author:    " + Text(author) + "\n";
  out += "  copyright: " + Text(copyright) + "\n";
  out += "  comment:   " + Text(comment) + "\n";
  out += "  web:       " + Text(web) + "\n\n";

  // Zeroed first, so counts the extension does not fill in read as 0 and their lists stay empty.
  std::uint8_t runInfo[kRunInfoSize] = {};
  ext->GetRunObjectInfos(services, runInfo);
  std::int16_t actions, expressions;
  // The record is a plain byte array; copying the two bytes avoids reading it through a pointer of
  // another type or alignment.
  std::memcpy(&actions, runInfo + kActionCountOffset, sizeof actions);
  std::memcpy(&expressions, runInfo + kExpressionCountOffset, sizeof expressions);

  out += MenuSection("Action menu", ext->GetActionMenu(services, nullptr, editData.data()));
  out += "\n";
  out += MenuSection("Expression menu", ext->GetExpressionMenu(services, nullptr, editData.data()));
  out += "\n";

  out += "Actions (" + std::to_string(actions) + ")\n";
  for (std::int16_t code = 0; code < actions; ++code) {
    wchar_t text[256] = L"";
    ext->GetActionString(services, code, text, 256);
    out += "  " + std::to_string(code) + "  " + Text(text) + "\n";
    const std::int16_t* info = ext->GetActionInfos(services, code);
    if (!info) {
      out += "       (no info entry)\n";
      continue;
    }
    // An info entry is a run of 16-bit values: the parameter count at kParamCount, and the type of
    // parameter p at kTypes + p.
    const int count = info[simhost::layout::infoentry::kParamCount];
    for (int p = 0; p < count; ++p) {
      wchar_t title[256] = L"";
      ext->GetActionTitle(services, code, static_cast<std::int16_t>(p), title, 256);
      out += "       %" + std::to_string(p) + " " + ParamKind(info[simhost::layout::infoentry::kTypes + p]) + "  \"" +
             Text(title) + "\"\n";
    }
  }
  out += "\n";

  out += "Expressions (" + std::to_string(expressions) + ")\n";
  for (std::int16_t code = 0; code < expressions; ++code) {
    wchar_t text[256] = L"";
    ext->GetExpressionString(services, code, text, 256);
    const std::int16_t* info = ext->GetExpressionInfos(services, code);
    out += "  " + std::to_string(code) + "  " + Text(text);
    // Unlike an action, an expression without an info entry keeps its line and merely lacks the
    // parameter count.
    if (info) out += "  (" + std::to_string(info[simhost::layout::infoentry::kParamCount]) + " parameters)";
    out += "\n";
  }
  out += "\n";

  // A new object, then its property sheet.
  if (ext->CreateObject(services, nullptr, editData.data()) != 0) {
    *error = "the extension refused to create an object for a compatible host";
    return {};
  }
  // Drops what the host recorded during the earlier calls, so the search below sees just the calls
  // made from GetProperties on.
  host.ClearRecords();
  ext->GetProperties(services, editData.data(), 1);
  const simhost::ServiceCall* handed = nullptr;
  // There is no break, so the last matching call wins if a table was handed over more than once.
  for (const auto& call : host.serviceCalls())
    if (call.code == kServicePropertyTable) handed = &call;
  out += "Properties (new object)\n";
  if (!handed || !handed->a) {
    out += "  (none handed to the host)\n";
    return out;
  }
  // The table is read in place as rows of six 32-bit values and ends at a row of six zeros; a row
  // with id 0 and another value set does not end it. Printed are column 0 (the id), 1 (the string
  // resource of the title) and 3 (the type).
  const auto* table = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(handed->a));
  for (; table[0] || table[1] || table[2] || table[3] || table[4] || table[5]; table += 6) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%X", static_cast<unsigned>(table[0]));
    out += "  " + std::string(id) + "  \"" + LoadModuleText(ext.handle(), table[1]) + "\" (type " +
           std::to_string(table[3]) + "): ";
    void* value = ext->GetPropValue(services, editData.data(), table[0]);
    if (!value) {
      out += "no value\n";
      continue;
    }
    // The declared type and the value's own tag must both say integer before its content is read
    // as one.
    if (table[3] == kIntPropertyType && simhost::TypeTagOf(value) == simhost::kIntValueTag)
      out += std::to_string(simhost::IntValueOf(value)) + "\n";
    else
      out += "value of another kind\n";
    // The loop owns the value it got and destroys it once printed; the null case has already gone
    // on to the next row.
    simhost::DestroyValue(value);
  }
  return out;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "editor_face: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
  int argc = 0;
  // The arguments are taken from the wide command line, so paths outside the current code page
  // arrive intact. Exit codes: 2 for wrong usage, 1 through Fail, 0 when the text was put out.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: editor_face EXTENSION.mfx [OUTPUT.txt]\n");
    return 2;
  }
  const std::wstring path = argv[1];
  std::string error;
  auto ext = simhost::ExtensionModule::Load(path, &error);
  if (!ext) return Fail(error);
  std::string face = Describe(*ext, &error);
  if (!error.empty()) return Fail(error);
  face = "Editor face of " + Utf8(path) + "\n\n" + face;

  if (argc == 3) {
    // Binary mode keeps the UTF-8 bytes and the bare line feeds as they are.
    std::FILE* file = _wfopen(argv[2], L"wb");
    if (!file) return Fail("cannot create \"" + Utf8(argv[2]) + "\"");
    const bool written = std::fwrite(face.data(), 1, face.size(), file) == face.size();
    // fclose stands first in the condition so that the file is closed even after a short write;
    // its own result counts too, since buffered bytes may fail only at that point.
    if (std::fclose(file) != 0 || !written) return Fail("cannot write \"" + Utf8(argv[2]) + "\"");
  } else {
    std::fwrite(face.data(), 1, face.size(), stdout);
    std::fflush(stdout);
  }
  // CommandLineToArgvW returns the array and its strings as one block, so this single call frees
  // both and must come after the last use of argv.
  LocalFree(argv);
  return 0;
}
