#include "platform/runtime/fork.h"

#include <pthread.h>

#include <atomic>
#include <new>

namespace platform::runtime {

namespace detail {
// Defined by the scheduler: forgets the parent's workers in a child, and lets the workers end
// once the child's other threads have (see scheduler.cc).
void forget_scheduler_in_child();
void first_thread_ended();
}  // namespace detail

namespace {

// Marks the thread that made a child, the only one the child starts with: the thread ends by
// returning from its function (a process exit runs no key destructor), and the destructor tells
// the scheduler. Made before the first fork, with the registry; a key that cannot be made marks
// nothing, and the workers then keep such a child alive.
pthread_key_t first_thread_key;
bool first_thread_key_made = false;
char first_thread_mark;

void make_first_thread_key() {
  first_thread_key_made =
      pthread_key_create(&first_thread_key, [](void*) { detail::first_thread_ended(); }) == 0;
}

}  // namespace

// The participants of each rank in creation order, each list under its own mutex. Leaked on
// purpose: participants with static storage unregister during exit.
struct ForkRegistry {
  std::mutex lists[2];
  ForkParticipant* first[2] = {nullptr, nullptr};
  ForkParticipant* last[2] = {nullptr, nullptr};
  std::atomic<std::uint64_t> generation{0};

  static ForkRegistry& get() {
    static ForkRegistry* const made = [] {
      auto* registry = new ForkRegistry();
      make_first_thread_key();
      pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);
      return registry;
    }();
    return *made;
  }

  void add(ForkParticipant* p) {
    const int r = static_cast<int>(p->rank_);
    std::scoped_lock lock(lists[r]);
    p->prev_ = last[r];
    p->next_ = nullptr;
    (last[r] != nullptr ? last[r]->next_ : first[r]) = p;
    last[r] = p;
  }

  void remove(ForkParticipant* p) {
    const int r = static_cast<int>(p->rank_);
    std::scoped_lock lock(lists[r]);
    (p->prev_ != nullptr ? p->prev_->next_ : first[r]) = p->next_;
    (p->next_ != nullptr ? p->next_->prev_ : last[r]) = p->prev_;
  }

  // Outer rank first: a thread holding an outer lock may still take an inner one, which must
  // therefore stay free until every outer lock is held.
  static void before_fork() {
    ForkRegistry& self = get();
    for (int r = 0; r < 2; ++r) {
      self.lists[r].lock();
      for (ForkParticipant* p = self.first[r]; p != nullptr; p = p->next_) p->hold_(p->owner_);
    }
  }

  static void after_fork_in_parent() {
    ForkRegistry& self = get();
    for (int r = 1; r >= 0; --r) {
      for (ForkParticipant* p = self.first[r]; p != nullptr; p = p->next_)
        p->release_parent_(p->owner_);
      self.lists[r].unlock();
    }
  }

  static void after_fork_in_child() {
    ForkRegistry& self = get();
    self.generation.fetch_add(1, std::memory_order_relaxed);
    detail::forget_scheduler_in_child();
    if (first_thread_key_made) pthread_setspecific(first_thread_key, &first_thread_mark);
    for (int r = 1; r >= 0; --r) {
      for (ForkParticipant* p = self.first[r]; p != nullptr; p = p->next_)
        p->release_child_(p->owner_);
      new (&self.lists[r]) std::mutex();  // made anew, as ForkSafe says why
    }
  }
};

// Made while the library loads, before any thread of it runs: a fork that landed while another
// thread made it would leave its guard held in the child (made_once.h), and its handlers unset.
namespace {
[[maybe_unused]] const ForkRegistry& made_at_load = ForkRegistry::get();
}  // namespace

void ForkParticipant::enroll() { ForkRegistry::get().add(this); }

ForkParticipant::~ForkParticipant() { ForkRegistry::get().remove(this); }

std::uint64_t fork_generation() {
  return ForkRegistry::get().generation.load(std::memory_order_relaxed);
}

}  // namespace platform::runtime
