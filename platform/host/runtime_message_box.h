// Catches a loaded module's message boxes: its import of user32's MessageBoxW is
// patched to a routine that records the call and answers IDOK at once, so that no
// dialog ever waits for a user.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace simhost {

struct MessageBoxRecord {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT flags;
};

class MessageBoxCatcher {
 public:
  MessageBoxCatcher() = default;
  ~MessageBoxCatcher();  // puts the module's import back
  MessageBoxCatcher(const MessageBoxCatcher&) = delete;
  MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

  // Patches `module`'s import address table. False (and why) when the module does
  // not import MessageBoxW from user32 or the table cannot be written.
  bool Install(HMODULE module, std::string* error);
  bool installed() const { return slot_ != nullptr; }

  // Every message box caught since the catcher was made (or cleared), in order.
  const std::vector<MessageBoxRecord>& records() const { return records_; }
  void Clear() { records_.clear(); }

 private:
  static int WINAPI Caught(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
  void** slot_ = nullptr;
  void* original_ = nullptr;
  std::vector<MessageBoxRecord> records_;
};

}  // namespace simhost
