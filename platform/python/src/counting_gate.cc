#include "counting_gate.h"

#include <new>

namespace platform::python::detail {

bool CountingGate::try_enter() {
  std::scoped_lock lock(mutex_);
  if (closed_) return false;
  ++inside_;
  return true;
}

void CountingGate::enter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !closed_; });
  ++inside_;
}

void CountingGate::leave() {
  std::scoped_lock lock(mutex_);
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
  inside_ = 0;
  new (&changed_) std::condition_variable();  // the old one may count the parent's waiters
  new (&mutex_) std::mutex();                 // held by this thread's parent self
}

}  // namespace platform::python::detail
