#include "guarded_server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace editor {
namespace {

using Clock = std::chrono::steady_clock;

thread_local bool t_bodyTooLarge = false;

// A thread for each connection that is being served, made when every thread is
// busy: a held connection (an event stream, a slow client) holds its own thread,
// never one another request waits for. Past kMaxWorkers, connections wait their turn.
class Workers : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> job) override {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_.size() < kMaxWorkers)
      threads_.emplace_back([this] { Work(); });
    else
      wake_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The socket as cpp-httplib's SocketStream reads it, with a deadline for the whole
// head (a client that sends one byte every few seconds is cut off all the same)
// and then for the body, and a count of the body's bytes.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, time_t writeSeconds, std::size_t maxBody)
      : sock_(sock),
        writeSeconds_(writeSeconds),
        maxBody_(maxBody),
        deadline_(Clock::now() + std::chrono::seconds(kHeadSeconds)) {}

  bool is_readable() const override { return Wait(); }

  bool is_writable() const override {
    return httplib::detail::select_write(sock_, writeSeconds_, 0) > 0 && httplib::detail::is_socket_alive(sock_);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (at_ == held_) {
      if (!Wait()) return -1;
      ssize_t n = httplib::detail::read_socket(sock_, buffer_, sizeof buffer_, CPPHTTPLIB_RECV_FLAGS);
      if (n <= 0) return n;
      at_ = 0;
      held_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, held_ - at_);
    std::memcpy(ptr, buffer_ + at_, n);
    at_ += n;
    if (!Count(ptr, n)) return -1;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    size = std::min(size, static_cast<size_t>(1) << 30);
    return httplib::detail::send_socket(sock_, ptr, size, CPPHTTPLIB_SEND_FLAGS);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_remote_ip_and_port(sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_local_ip_and_port(sock_, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Until the deadline: true once the socket has bytes (or has closed).
  bool Wait() const {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) return false;
    return httplib::detail::select_read(sock_, static_cast<time_t>(left / 1000000),
                                        static_cast<time_t>(left % 1000000)) > 0;
  }

  // The head ends at its empty line; the body's deadline starts there. A head
  // larger than any browser sends is cut off too.
  bool Count(const char* bytes, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && !inBody_; ++i) {
      char c = bytes[i];
      if (c == '\n' && (last_ == '\n' || (last_ == '\r' && beforeLast_ == '\n'))) {
        inBody_ = true;
        deadline_ = Clock::now() + std::chrono::seconds(kBodySeconds);
      }
      beforeLast_ = last_;
      last_ = c;
    }
    if (!inBody_) return (head_ += n) <= kMaxHead;
    body_ += n - i;
    // Chunked framing aside, a body over the limit is cut off here.
    if (body_ <= maxBody_ + 64 * 1024) return true;
    t_bodyTooLarge = true;
    return false;
  }

  static constexpr std::size_t kMaxHead = 64 * 1024;

  socket_t sock_;
  time_t writeSeconds_;
  std::size_t maxBody_;
  Clock::time_point deadline_;
  char buffer_[4096];
  std::size_t at_ = 0, held_ = 0;
  bool inBody_ = false;
  char last_ = 0, beforeLast_ = 0;
  std::size_t head_ = 0, body_ = 0;
};

}  // namespace

GuardedServer::GuardedServer(std::size_t maxBody) : maxBody_(maxBody) {
  new_task_queue = [] { return new Workers; };
  set_payload_max_length(maxBody);
}

bool GuardedServer::BodyTooLarge() { return t_bodyTooLarge; }

bool GuardedServer::process_and_close_socket(socket_t sock) {
  bool ok = httplib::detail::process_server_socket_core(svr_sock_, sock, keep_alive_max_count_, keep_alive_timeout_sec_,
                                                        [&](bool closeConnection, bool& connectionClosed) {
                                                          t_bodyTooLarge = false;
                                                          DeadlineStream stream(sock, write_timeout_sec_, maxBody_);
                                                          return process_request(stream, closeConnection,
                                                                                 connectionClosed, nullptr);
                                                        });
  if (t_bodyTooLarge) {
    // The client is still sending the rest: read it away for a moment before the
    // close, which would otherwise reset the connection under the refusal unread.
    shutdown(sock, SD_SEND);
    char sink[65536];
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until && httplib::detail::select_read(sock, 0, 100000) > 0 &&
           httplib::detail::read_socket(sock, sink, sizeof sink, 0) > 0) {
    }
  }
  httplib::detail::shutdown_socket(sock);
  httplib::detail::close_socket(sock);
  return ok;
}

}  // namespace editor
