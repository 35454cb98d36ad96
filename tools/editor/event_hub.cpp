/*
 * Hands events from publishers to the threads that stream them to browser pages. Publish stores
 * the text under one mutex and wakes the waiters; each client holds a Cursor, set by Join, and
 * calls Next repeatedly to collect what is newer than it. Frames are kept one per page, the newest
 * replacing the last, while other events wait in a bounded queue. Every successful Join needs one
 * Leave, since the counts decide when the hub is abandoned.
 */
#include "event_hub.h"

#include <algorithm>

namespace editor {

namespace {
constexpr std::size_t kQueueKept = 256;  // events other than frames a slow client may still get
}

std::string EventText(const std::string& event, const std::string& data) {
  std::string text = "event: " + event + "\ndata: ";
  // JSON data is on one line already; a line break in it would end the field.
  for (char c : data) text += c == '\n' ? ' ' : c;
  return text + "\n\n";
}

void EventHub::Publish(const std::string& event, const std::string& data, const std::string& page) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == "frame") {
      frames_[page] = {++frameNumber_, EventText(event, data)};
    } else {
      queue_.push_back({++queued_, page, EventText(event, data)});
      while (queue_.size() > kQueueKept) queue_.pop_front();
    }
  }
  changed_.notify_all();
}

bool EventHub::Join(Cursor* cursor, int most, const std::string& page) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (clients_ >= most) return false;
  ++clients_;
  ++pages_[page];
  everJoined_ = true;
  cursor->page = page;
  // Events queued before the join are not replayed.
  cursor->queued = queued_;
  auto frame = frames_.find(page);
  cursor->frame = frame == frames_.end() ? 0 : frame->second.first - 1;  // the newest frame is new to it
  return true;
}

void EventHub::Leave(const Cursor& cursor) {
  std::lock_guard<std::mutex> lock(mutex_);
  --clients_;
  // Erasing at zero keeps pages_.size() equal to the number of open pages, however many clients
  // each has.
  if (--pages_[cursor.page] <= 0) pages_.erase(cursor.page);
  lastLeft_ = std::chrono::steady_clock::now();
}

int EventHub::OtherPages(const std::string& page) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(pages_.size()) - (pages_.count(page) ? 1 : 0);
}

int EventHub::Pages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(pages_.size());
}

bool EventHub::Open(const std::string& page) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_.count(page) > 0;
}

// Returns "" both on timeout and after Close, so a caller tells them apart with closed().
std::string EventHub::Next(Cursor* cursor, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto frameOf = [&]() -> const std::pair<std::uint64_t, std::string>* {
    auto found = frames_.find(cursor->page);
    return found == frames_.end() || found->second.first <= cursor->frame ? nullptr : &found->second;
  };
  auto mine = [&](const Queued& q) { return q.number > cursor->queued && (q.page.empty() || q.page == cursor->page); };
  changed_.wait_for(lock, wait, [&] {
    return closed_ || frameOf() || (queued_ > cursor->queued && std::any_of(queue_.begin(), queue_.end(), mine));
  });
  if (closed_) return "";
  std::string text;
  for (const Queued& q : queue_)
    if (mine(q)) text += q.text;
  // Skips other pages' events too, so they are not looked at again.
  cursor->queued = queued_;
  if (const auto* frame = frameOf()) {
    text += frame->second;
    cursor->frame = frame->first;
  }
  return text;
}

void EventHub::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that a waiter cannot miss it between its check and its sleep.
    closed_ = true;
  }
  changed_.notify_all();
}

bool EventHub::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

int EventHub::clients() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clients_;
}

bool EventHub::everJoined() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return everJoined_;
}

bool EventHub::AbandonedFor(std::chrono::milliseconds quiet) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Before the first Join this stays false, however long that takes.
  return everJoined_ && clients_ == 0 && std::chrono::steady_clock::now() - lastLeft_ >= quiet;
}

}  // namespace editor
