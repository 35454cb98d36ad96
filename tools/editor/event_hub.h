// The page's event stream: what the editor publishes (frames, disk changes,
// warnings), handed to every stream client. A client that falls behind gets the
// newest frame and skips the ones it missed; other events are kept for it in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace editor {

class EventHub {
 public:
  // Publishes one event to every page, or to one page's streams (its preview's
  // frames and warnings); a page's "frame" events replace each other, the others queue.
  void Publish(const std::string& event, const std::string& data, const std::string& page = {});

  // A client's place in the stream.
  struct Cursor {
    std::string page;  // the page it belongs to
    std::uint64_t queued = 0;
    std::uint64_t frame = 0;
  };
  // A new client of a page, unless `most` are there already: it gets its page's
  // newest frame at once, and the events from now on.
  bool Join(Cursor* cursor, int most, const std::string& page);
  // Waits up to `wait` for what the client has not had yet and returns it as
  // event-stream text; "" when nothing came (or the hub closed).
  std::string Next(Cursor* cursor, std::chrono::milliseconds wait);
  void Leave(const Cursor& cursor);
  // The pages with a stream open, but `page`; all of them with Pages().
  int OtherPages(const std::string& page) const;
  int Pages() const;
  bool Open(const std::string& page) const;  // a stream of the page is open

  // Ends every stream (the editor is ending).
  void Close();
  bool closed() const;

  int clients() const;
  // True once a client came and every client has been gone for at least `quiet`.
  bool AbandonedFor(std::chrono::milliseconds quiet) const;
  // True once a client came.
  bool everJoined() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  struct Queued {
    std::uint64_t number;
    std::string page;  // "" for every page
    std::string text;
  };
  std::deque<Queued> queue_;
  std::uint64_t queued_ = 0;
  std::map<std::string, std::pair<std::uint64_t, std::string>> frames_;  // by page: (number, text)
  std::map<std::string, int> pages_;                                     // streams open, by page
  std::uint64_t frameNumber_ = 0;
  bool closed_ = false;
  int clients_ = 0;
  bool everJoined_ = false;
  std::chrono::steady_clock::time_point lastLeft_;
};

// The text of one event-stream message: "event: NAME\ndata: DATA\n\n" (data on one line).
std::string EventText(const std::string& event, const std::string& data);

}  // namespace editor
