// The effect editor as its page meets it: lumenfall-editor.exe started as a user
// starts it, its address read from the first line it prints, and its HTTP calls
// made with cpp-httplib's client, on the loopback address only.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "text_files.h"

namespace editor_test {

using json = nlohmann::json;

using test_files::ReadText;
using test_files::WriteText;

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  return std::string(buffer, n);
}

// The Unix path of a Windows path under wine; "" elsewhere.
inline std::string UnixPath(const std::string& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static UnixName unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return "";
  wchar_t wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, FullPath(path).c_str(), -1, wide, MAX_PATH)) return "";
  char* name = unixName(wide);
  if (!name) return "";
  std::string unix = name;
  HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

// A symbolic link at `link` to `target`: under wine a Unix one made by ln (wine 8's
// CreateSymbolicLink answers TRUE and makes nothing; wine starts a Unix program
// named by its path, without a handle to wait on), else Windows' own.
inline bool MakeLink(const std::string& target, const std::string& link, bool folder) {
  if (UnixPath(link).empty())
    return CreateSymbolicLinkA(link.c_str(), target.c_str(), folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) != 0;
  std::string line = "/bin/ln -s \"" + UnixPath(target) + "\" \"" + UnixPath(link) + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  for (int waited = 0; waited < 30000; waited += 20) {
    if (Exists(link)) return true;
    Sleep(20);
  }
  return false;
}

// A square of one colour at the middle, living longer than any test looks.
inline std::string Square(const char* colour) {
  return std::string(R"({
  // a hand-written comment
  "nodes": [{"render": "sprite", "blend": "add", "spawn": {"count": 1}, "life": 400, "scale": 6, "color": )") +
         colour + "}]\n}\n";
}

// The test process's own folder (ctest runs several processes at once).
inline const std::string& Scratch() {
  static const std::string folder = [] {
    // Wine gives a process id again in a later run: a folder left by an earlier
    // run is not this one's, so the first name not taken.
    const std::string base = FullPath("examples\\editor-tests-" + std::to_string(GetCurrentProcessId()));
    std::string path = base;
    for (int n = 1; !CreateDirectoryA(path.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS; ++n)
      path = base + "-" + std::to_string(n);
    return path;
  }();
  return folder;
}

inline void RemoveTree(const std::string& folder);

// A folder in it, made anew (wine gives out process ids again, so a folder of an
// earlier run may be there).
inline std::string NewFolder(const std::string& name) {
  std::string path = Scratch() + "\\" + name;
  RemoveTree(path);
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// Removes a folder and what it holds; links are removed, not followed.
inline void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A link goes with DeleteFile or RemoveDirectory, before its target is walked.
      if (DeleteFileA(path.c_str()) || RemoveDirectoryA(path.c_str())) continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// The editor, running; ended when it is still running at the end.
class Editor {
 public:
  // `args` as on the command line (--no-browser is added unless `browser`).
  explicit Editor(const std::string& args, const std::string& logName = "editor",
                  const std::string& program = "lumenfall-editor.exe", const std::string& logFolder = Scratch(),
                  bool browser = false)
      : out_(FullPath(logFolder + "\\" + logName + "-" + std::to_string(GetCurrentProcessId()) + ".out")),
        err_(out_.substr(0, out_.size() - 4) + ".err"),
        child_(program + (browser ? " " : " --no-browser ") + args, "", out_, err_) {}

  // Waits for the address line; false when the editor ended or said nothing.
  bool Ready() {
    for (int tries = 0; tries < 1200; ++tries) {
      std::string out = ReadText(out_);
      std::size_t end = out.find('\n');
      if (end != std::string::npos) {
        address = out.substr(0, end);
        if (!address.empty() && address.back() == '\r') address.pop_back();
        std::size_t colon = address.find(':', 7), slash = address.find('/', colon);
        if (address.compare(0, 17, "http://127.0.0.1:") != 0 || slash == std::string::npos) return false;
        port = std::stoi(address.substr(colon + 1, slash - colon - 1));
        token = address.substr(slash + 1, address.size() - slash - 2);
        return true;
      }
      if (child_.Wait(0) != STILL_ACTIVE) return false;
      Sleep(50);
    }
    return false;
  }

  DWORD Exit(DWORD milliseconds = 60000) { return child_.Wait(milliseconds); }
  std::string errors() const { return ReadText(err_); }
  std::string output() const { return ReadText(out_); }

  // A client of the editor's own address; headers as the page's browser sends them.
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(60, 0);
    client->set_connection_timeout(10, 0);
    return client;
  }
  std::string Path(const std::string& rest) const { return "/" + token + "/" + rest; }

  httplib::Result Get(const std::string& rest) const { return Client()->Get(Path(rest).c_str()); }
  httplib::Result Post(const std::string& rest, const json& body) const {
    return Client()->Post(Path(rest).c_str(), body.dump(), "application/json");
  }

  std::string address, token;
  int port = 0;

 private:
  std::string out_, err_;
  harness::Child child_;
};

// The editor's event stream, read on a thread of its own.
class Stream {
 public:
  explicit Stream(const Editor& editor) : client_(editor.Client()) {
    thread_ = std::thread([this, path = editor.Path("api/stream")] {
      client_->Get(path.c_str(), [this](const char* data, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer_.append(data, size);
        for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
          std::string message = buffer_.substr(0, end);
          buffer_.erase(0, end + 2);
          std::string event, data;
          std::istringstream lines(message);
          for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 7, "event: ") == 0) event = line.substr(7);
            if (line.compare(0, 6, "data: ") == 0) data = line.substr(6);
          }
          if (!event.empty()) events_.emplace_back(event, data);
        }
        changed_.notify_all();
        return !stop_;
      });
    });
  }
  ~Stream() { Close(); }
  void Close() {
    stop_ = true;
    client_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // Waits (a minute at most) for the first event after `from` of that name that
  // `match` takes; its data, or null.
  template <class Match>
  json WaitFor(const std::string& name, Match match, std::size_t* from = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t at = from ? *from : 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (; at < events_.size(); ++at)
        if (events_[at].first == name) {
          json data = json::parse(events_[at].second, nullptr, false);
          if (match(data)) {
            if (from) *from = at + 1;
            return data;
          }
        }
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return nullptr;
    }
  }
  json WaitFor(const std::string& name) {
    return WaitFor(name, [](const json&) { return true; });
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  std::unique_ptr<httplib::Client> client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffer_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::atomic<bool> stop_{false};
};

}  // namespace editor_test
