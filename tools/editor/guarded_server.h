// cpp-httplib's server with limits that keep the page served whatever other
// connections do: a worker for every connection (up to kMaxWorkers, instead of a
// pool the size of the machine's cores that a dozen held connections fill), a
// request's head that must arrive whole within kHeadSeconds of its first byte
// and its body within kBodySeconds, and a body of more than the limit cut off as
// it arrives (chunked ones too). docs/editor-server.md ("Connections").
#pragma once

#include <httplib.h>

#include <cstddef>

namespace editor {

constexpr int kHeadSeconds = 5;
constexpr int kBodySeconds = 30;
constexpr std::size_t kMaxWorkers = 64;

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(std::size_t maxBody);

  // On the thread that serves a request: true when its body was cut off for being
  // longer than the limit (the library then answers 400; the editor says 413).
  static bool BodyTooLarge();

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::size_t maxBody_;
};

}  // namespace editor
