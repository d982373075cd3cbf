#include "counting_gate.h"

#include <array>
#include <new>

namespace platform::python::detail {

namespace {

// The gates the calling thread is inside, each with its number of entries; a slot is free again
// when the thread leaves its gate for the last time. The process has two gates, so a few slots
// are plenty; past them a thread's entries go uncounted (a child forked then counts none there).
struct Entries {
  const CountingGate* gate = nullptr;
  int count = 0;
};
thread_local constinit std::array<Entries, 8> entries_of_this_thread{};

Entries* entries_here(const CountingGate* gate) {
  for (Entries& entries : entries_of_this_thread) {
    if (entries.gate == gate) return &entries;
  }
  return nullptr;
}

// One pass over the slots, since every blocking call's completion enters a gate: the gate's own
// slot, else the first free one.
void entered_here(const CountingGate* gate) {
  std::array<Entries, 8>& all = entries_of_this_thread;  // one look-up of the thread's slots
  Entries* entries = nullptr;
  for (Entries& slot : all) {
    if (slot.gate == gate) {
      entries = &slot;
      break;
    }
    if (entries == nullptr && slot.gate == nullptr) entries = &slot;
  }
  if (entries == nullptr) return;
  entries->gate = gate;
  ++entries->count;
}

void left_here(const CountingGate* gate) {
  Entries* entries = entries_here(gate);
  if (entries != nullptr && --entries->count == 0) entries->gate = nullptr;
}

}  // namespace

bool CountingGate::try_enter() {
  std::scoped_lock lock(mutex_);
  if (closed_) return false;
  entered_here(this);
  ++inside_;
  return true;
}

void CountingGate::enter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !closed_; });
  entered_here(this);
  ++inside_;
}

void CountingGate::leave() {
  std::scoped_lock lock(mutex_);
  left_here(this);
  if (--inside_ == 0) changed_.notify_all();
}

void CountingGate::close() {
  std::scoped_lock lock(mutex_);
  closed_ = true;
}

void CountingGate::reopen() {
  std::scoped_lock lock(mutex_);
  closed_ = false;
  changed_.notify_all();
}

void CountingGate::wait_until_empty() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return inside_ == 0; });
}

void CountingGate::release_in_child() {
  const Entries* own = entries_here(this);
  inside_ = own != nullptr ? own->count : 0;
  new (&changed_) std::condition_variable();  // the old one may count the parent's waiters
  new (&mutex_) std::mutex();                 // held by this thread's parent self
}

}  // namespace platform::python::detail
