#include "event_hub.h"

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

void EventHub::Publish(const std::string& event, const std::string& data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == "frame") {
      frame_ = EventText(event, data);
      ++frameNumber_;
    } else {
      queue_.emplace_back(++queued_, EventText(event, data));
      while (queue_.size() > kQueueKept) queue_.pop_front();
    }
  }
  changed_.notify_all();
}

bool EventHub::Join(Cursor* cursor, int most) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (clients_ >= most) return false;
  ++clients_;
  everJoined_ = true;
  cursor->queued = queued_;
  cursor->frame = frameNumber_ > 0 ? frameNumber_ - 1 : 0;  // the newest frame is new to it
  return true;
}

void EventHub::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  --clients_;
  lastLeft_ = std::chrono::steady_clock::now();
}

std::string EventHub::Next(Cursor* cursor, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return closed_ || queued_ > cursor->queued || frameNumber_ > cursor->frame; });
  if (closed_) return "";
  std::string text;
  for (const auto& [number, event] : queue_)
    if (number > cursor->queued) text += event;
  cursor->queued = queued_;
  if (frameNumber_ > cursor->frame) {
    text += frame_;
    cursor->frame = frameNumber_;
  }
  return text;
}

void EventHub::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
  return everJoined_ && clients_ == 0 && std::chrono::steady_clock::now() - lastLeft_ >= quiet;
}

}  // namespace editor
