#include "platform/python/taken.h"

#include <Python.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "counting_gate.h"
#include "platform/python/interpreter_lock.h"
#include "platform/runtime/fork.h"
#include "platform/runtime/made_once.h"

namespace platform::python {

namespace detail {

struct TakenRecord {
  enum class State { kHeld, kClaimed, kGivenBack };
  std::function<void()> give_back;
  const void* owner = nullptr;
  std::any what;
  State state = State::kHeld;  // guarded by the ledger's lock
  // The process it was made in; in a child made by fork() it is the parent's delivery.
  std::uint64_t generation = runtime::fork_generation();

  bool inherited() const { return generation != runtime::fork_generation(); }
};

}  // namespace detail

namespace {

using Record = detail::TakenRecord;
using State = Record::State;

void run(const std::function<void()>& action) noexcept {
  if (!action) return;
  try {
    action();
  } catch (...) {
    // Nowhere is left to report to; what could not be given back is lost.
  }
}

// The held Takens, and the gate that the take windows and the give-backs pass: a save closes it
// and waits until it is empty, so that nothing is between its owner and the ledger while the
// save reads both. A give-back that comes while a save runs is not held up: what it would give
// back is kept aside, visited as held, and given back once the save is over.
class Ledger {
 public:
  void hold(Record* record) {
    std::scoped_lock lock(mutex_);
    held_.insert(record);
  }
  bool claim(Record* record) {
    std::scoped_lock lock(mutex_);
    if (record->state == State::kGivenBack) return false;
    if (record->inherited()) return true;
    record->state = State::kClaimed;
    held_.erase(record);
    return true;
  }
  void withdraw_claim(Record* record) {
    std::scoped_lock lock(mutex_);
    if (record->state != State::kClaimed || record->inherited()) return;
    record->state = State::kHeld;
    held_.insert(record);
  }
  void give_back(Record* record) noexcept {
    while (!gate_.try_enter()) {
      std::unique_lock lock(mutex_);
      // The gate closes only while a save runs, which takes what is kept aside once it is over;
      // when it is over already, the gate is open again.
      if (!saving_) continue;
      std::function<void()> action = take_for_giving_back(record, lock);
      if (!action) return;
      record->give_back = std::move(action);  // kept aside with the record
      try {
        kept_aside_.push_back(std::move(*record));
        return;
      } catch (...) {
        // No room to keep it aside: it goes back now, after the save's snapshot if that is
        // under way, so the store keeps it though the file may not.
      }
      lock.unlock();
      run(std::exchange(record->give_back, nullptr));
      return;
    }
    std::unique_lock lock(mutex_);
    std::function<void()> action = take_for_giving_back(record, lock);
    lock.unlock();
    run(action);
    gate_.leave();
  }
  void open_window() { gate_.enter(); }
  void close_window() { gate_.leave(); }

  // `later` receives the give-backs kept aside meanwhile, for the caller to carry out, also when
  // `visit` or `snapshot` throws. `without_the_lock` runs its argument with the interpreter lock
  // given up: the turn among saves is waited for there as well as the empty gate, since the save
  // whose turn it is takes the interpreter lock back while it holds the turn.
  void save(const void* owner, const std::function<void(const std::any&)>& visit,
            const std::function<void()>& snapshot, std::vector<Record>& later,
            const std::function<void(const std::function<void()>&)>& without_the_lock) {
    std::unique_lock one_save_at_a_time(save_mutex_, std::defer_lock);
    // Reopened and the flag cleared on every way out once the gate is shut, a throw from `visit`
    // or `snapshot` included, before the next save gets its turn.
    struct Reopen {
      Ledger& ledger;
      std::vector<Record>& later;
      bool shut = false;
      ~Reopen() {
        if (!shut) return;
        ledger.gate_.reopen();
        later = ledger.set_saving(false);
      }
    } reopen{*this, later};
    without_the_lock([&] {
      one_save_at_a_time.lock();
      set_saving(true);
      gate_.close();
      reopen.shut = true;
      gate_.wait_until_empty();
    });
    {
      std::scoped_lock lock(mutex_);
      for (const Record* record : held_) {
        if (record->owner == owner) visit(record->what);
      }
      for (const Record& record : kept_aside_) {
        if (record.owner == owner) visit(record.what);
      }
    }
    snapshot();
  }

 private:
  friend class runtime::ForkParticipant;
  // Under the ledger's lock.
  std::function<void()> take_for_giving_back(Record* record, const std::unique_lock<std::mutex>&) {
    if (record->state != State::kHeld || record->inherited()) return nullptr;
    held_.erase(record);
    record->state = State::kGivenBack;
    return std::exchange(record->give_back, nullptr);
  }
  // What was kept aside meanwhile, when the save ends.
  std::vector<Record> set_saving(bool saving) {
    std::scoped_lock lock(mutex_);
    saving_ = saving;
    return saving ? std::vector<Record>() : std::exchange(kept_aside_, {});
  }
  void hold_for_fork() { mutex_.lock(); }
  void release_in_parent() { mutex_.unlock(); }
  // What the parent's threads held, and a save under way on one of them, stay the parent's; the
  // records themselves belong to their Takens, which find them inherited from now on.
  void release_in_child() {
    new (&held_) std::unordered_set<Record*>();
    new (&kept_aside_) std::vector<Record>();  // left to the process's end, never given back
    saving_ = false;
    new (&save_mutex_) std::mutex();
    new (&mutex_) std::mutex();
    gate_.reopen();
  }

  detail::CountingGate gate_;  // declared first: its own after-fork step runs before this one's
  std::mutex save_mutex_;      // held by a save for its whole run, so never across a fork; waited
                               // for only without the interpreter lock
  std::mutex mutex_;
  std::unordered_set<Record*> held_;
  std::vector<Record> kept_aside_;
  bool saving_ = false;
  runtime::ForkParticipant participant_{runtime::ForkParticipant::Rank::kInner, this};
};

// Outlives every task thread. First used on a worker, which a fork may catch making it.
Ledger& ledger() {
  static constinit runtime::MadeOnce<Ledger> made;
  return made.get([] { return new Ledger(); });
}

}  // namespace

Taken::Taken(std::function<void()> give_back, const void* owner, std::any what)
    : record_(std::make_unique<Record>(Record{std::move(give_back), owner, std::move(what)})) {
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
  if (record_) ledger().withdraw_claim(record_.get());
}

void Taken::give_back() noexcept {
  if (record_) ledger().give_back(record_.get());
}

TakeWindow::TakeWindow() { ledger().open_window(); }

TakeWindow::~TakeWindow() { ledger().close_window(); }

void save_with_takes(const void* owner, const std::function<void(const std::any&)>& visit,
                     const std::function<void()>& save) {
  struct RunLater {
    std::vector<Record> records;
    ~RunLater() {
      for (Record& record : records) run(record.give_back);
    }
  } later;
  // The give-backs under way may need the interpreter lock before they leave the gate, so it is
  // given up while the save waits for them (this thread counting as not holding it meanwhile).
  // It is held again for the visit: a task's wake-up claims a result and withdraws the claim
  // when its cancellation is thrown in, in one run of Python code that a visit without the lock
  // could fall between. It is taken back outside any destructor: on a thread that the ending
  // interpreter stops there, the stop unwinds the stack, which a destructor may not let pass.
  const auto without_the_lock = [](const std::function<void()>& wait) {
    const int depth = std::exchange(detail::lock_depth, 0);
    PyThreadState* saved = PyEval_SaveThread();
    const auto take_it_back = [&] {
      PyEval_RestoreThread(saved);
      detail::lock_depth = depth;
    };
    try {
      wait();
    } catch (...) {
      take_it_back();
      throw;
    }
    take_it_back();
  };
  ledger().save(owner, visit, save, later.records, without_the_lock);
}

}  // namespace platform::python
