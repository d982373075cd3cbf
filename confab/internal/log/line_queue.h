// The bounded queue between the logging callers and the writer. Internal to the logger.
//
// Threading: any number of threads may TrySend; one thread Receives. TrySend never waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace confab::internal::log {

class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity) : capacity_(capacity) {}

  // Queues the line, or drops it when the queue is full or ended; true when queued.
  bool TrySend(std::string line) {
    {
      std::scoped_lock lock(mutex_);
      if (ended_ || lines_.size() >= capacity_) return false;
      lines_.push_back(std::move(line));
    }
    changed_.notify_one();
    return true;
  }

  // The next line in order; nothing once the queue is ended and empty.
  std::optional<std::string> Receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || !lines_.empty(); });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

  void End() {
    {
      std::scoped_lock lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

}  // namespace confab::internal::log
