// A program a test starts, as a user's script would, with its standard output and
// error going to files (wine's output goes to files, never through pipes). The
// files can be read while it runs.
#pragma once

#include <windows.h>

#include <string>

namespace harness {

class Child {
 public:
  // Starts `command` in `folder` ("" for the current one), writing its standard
  // output to `outLog` and its standard error to `errLog` (one file when they are
  // the same path).
  Child(std::string command, const std::string& folder, const std::string& outLog, const std::string& errLog) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    auto open = [&inherit](const std::string& path) {
      return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    out_ = open(outLog);
    err_ = errLog == outLog ? out_ : open(errLog);
    if (out_ == INVALID_HANDLE_VALUE || err_ == INVALID_HANDLE_VALUE) return;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_;
    startup.hStdError = err_;
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              folder.empty() ? nullptr : folder.c_str(), &startup, &process_) != 0;
  }
  // Ends it when it still runs.
  ~Child() {
    if (started_) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    if (err_ != out_ && err_ != INVALID_HANDLE_VALUE) CloseHandle(err_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return process_.dwProcessId; }

  // Waits up to `milliseconds` for its end: its exit code, STILL_ACTIVE (259) when
  // it runs on, 0xFFFFFFFF when it never started.
  DWORD Wait(DWORD milliseconds) {
    if (!started_) return 0xFFFFFFFF;
    WaitForSingleObject(process_.hProcess, milliseconds);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HANDLE out_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
};

// Runs `command` to its end (ended after `milliseconds`): as Child::Wait.
inline DWORD RunChild(const std::string& command, const std::string& folder, const std::string& outLog,
                      const std::string& errLog, DWORD milliseconds) {
  Child child(command, folder, outLog, errLog);
  return child.Wait(milliseconds);
}

}  // namespace harness
