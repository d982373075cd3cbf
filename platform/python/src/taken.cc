#include "platform/python/taken.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/runtime/fork.h"

namespace platform::python {

namespace detail {

struct TakenRecord {
  enum class State { kHeld, kClaimed, kGivenBack };
  std::function<void()> give_back;
  State state = State::kHeld;  // guarded by the ledger's lock
};

}  // namespace detail

namespace {

using Record = detail::TakenRecord;
using State = Record::State;

class Ledger {
 public:
  void hold(Record* record) {
    std::scoped_lock lock(mutex_);
    held_.insert(record);
  }
  bool claim(Record* record) {
    std::scoped_lock lock(mutex_);
    if (record->state == State::kGivenBack) return false;
    record->state = State::kClaimed;
    held_.erase(record);
    return true;
  }
  // The give-back to run now, if any.
  std::function<void()> withdraw_claim(Record* record) {
    std::scoped_lock lock(mutex_);
    if (record->state != State::kClaimed) return nullptr;
    if (closed_) return take_for_giving_back(record);
    record->state = State::kHeld;
    held_.insert(record);
    return nullptr;
  }
  std::function<void()> give_back(Record* record) {
    std::scoped_lock lock(mutex_);
    if (record->state != State::kHeld) return nullptr;
    held_.erase(record);
    return take_for_giving_back(record);
  }
  bool open_window() {
    std::scoped_lock lock(mutex_);
    if (closed_) return false;
    ++open_windows_;
    return true;
  }
  void close_window() {
    std::scoped_lock lock(mutex_);
    if (--open_windows_ == 0) windows_closed_.notify_all();
  }
  // The give-backs of everything held, once no window is open; closes the ledger for good.
  std::vector<std::function<void()>> close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // The windows take only store locks, never the interpreter lock, so this wait ends.
    windows_closed_.wait(lock, [&] { return open_windows_ == 0; });
    std::vector<std::function<void()>> actions;
    for (Record* record : held_) actions.push_back(take_for_giving_back(record));
    held_.clear();
    return actions;
  }

 private:
  friend class runtime::ForkParticipant;
  static std::function<void()> take_for_giving_back(Record* record) {
    record->state = State::kGivenBack;
    return std::exchange(record->give_back, nullptr);
  }
  void hold_for_fork() { mutex_.lock(); }
  void release_in_parent() { mutex_.unlock(); }
  // The windows counted open are the parent's threads', which do not exist here; what they
  // would have held is lost to this process's copy of the store either way.
  void release_in_child() {
    open_windows_ = 0;
    new (&windows_closed_) std::condition_variable();
    new (&mutex_) std::mutex();
  }

  std::mutex mutex_;
  std::condition_variable windows_closed_;
  std::unordered_set<Record*> held_;
  bool closed_ = false;
  int open_windows_ = 0;
  runtime::ForkParticipant participant_{runtime::ForkParticipant::Rank::kInner, this};
};

Ledger& ledger() {
  static auto* made = new Ledger();  // outlives every task thread
  return *made;
}

void run(const std::function<void()>& action) noexcept {
  if (!action) return;
  try {
    action();
  } catch (...) {
    // Nowhere is left to report to; what could not be given back is lost.
  }
}

}  // namespace

Taken::Taken(std::function<void()> give_back)
    : record_(std::make_unique<Record>(Record{std::move(give_back)})) {
  ledger().hold(record_.get());
}

Taken::Taken() noexcept = default;

Taken::Taken(Taken&& other) noexcept = default;

Taken::~Taken() { give_back(); }

Taken& Taken::operator=(Taken&& other) noexcept {
  if (this != &other) {
    give_back();
    record_ = std::move(other.record_);
  }
  return *this;
}

bool Taken::claim() { return record_ && ledger().claim(record_.get()); }

void Taken::withdraw_claim() {
  if (record_) run(ledger().withdraw_claim(record_.get()));
}

void Taken::give_back() noexcept {
  if (!record_) return;
  run(ledger().give_back(record_.get()));
}

TakeWindow::TakeWindow() : open_(ledger().open_window()) {}

TakeWindow::~TakeWindow() {
  if (open_) ledger().close_window();
}

void give_back_all_taken() {
  for (const std::function<void()>& action : ledger().close()) run(action);
}

}  // namespace platform::python
