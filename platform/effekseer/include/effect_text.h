// UTF-8 / UTF-16 conversions for paths: effect files store UTF-8, the API speaks UTF-16.
#pragma once

#include <string>

namespace Effekseer {
namespace internal {

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string FolderOf(const char16_t* path);  // up to and including the last / or \, or empty
bool IsAbsolutePath(const std::u16string& path);

}  // namespace internal
}  // namespace Effekseer
