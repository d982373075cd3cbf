// A count of the threads inside a span of work, behind a door that can be shut: while it is
// shut no thread gets in (try_enter refuses, enter waits for it to open again), and whoever shut
// it can wait until every thread inside has left. The bridge's attach gate and the take ledger's
// windows are both one.
//
// In a child made by fork() only the thread that forked is inside, as often as it was in the
// parent (it may fork from inside, and leaves later): the parent's other threads are not there
// to leave. Each thread therefore counts its own entries too. The door stays as it was; an owner
// whose closer was one of the parent's threads opens it again in its own after-fork step.
//
// Threading: any thread. Nothing else is locked under the gate's own lock. A thread inside must
// not wait for what the thread that waits until the gate is empty holds meanwhile.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/runtime/fork.h"

namespace platform::python::detail {

class CountingGate {
 public:
  // Whether the caller got in; a true answer must be followed by leave().
  bool try_enter();
  // Gets in, waiting while the door is shut; must be followed by leave().
  void enter();
  void leave();
  // Later try_enter calls refuse and later enter calls wait, until reopen.
  void close();
  void reopen();
  // Returns once no thread is inside; call after close, else new threads may keep it busy.
  void wait_until_empty();

 private:
  friend class runtime::ForkParticipant;
  void hold_for_fork() { mutex_.lock(); }
  void release_in_parent() { mutex_.unlock(); }
  void release_in_child();

  std::mutex mutex_;
  std::condition_variable changed_;  // the count reached 0, or the door opened
  bool closed_ = false;
  int inside_ = 0;
  runtime::ForkParticipant participant_{runtime::ForkParticipant::Rank::kInner, this};
};

}  // namespace platform::python::detail
