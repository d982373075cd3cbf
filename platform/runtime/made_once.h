// An object made on first use and kept for the process, whose making a fork() on another thread
// cannot leave half done in the child.
//
// A function-local static is made under a guard that the making thread holds until it is done.
// A fork that lands meanwhile leaves the guard held in the child, where that thread does not
// exist, so the child's first use waits forever; a thread of the runtime making a static on its
// first use is just such a thread. A MadeOnce notes instead which process is making it
// (fork_generation): in a child, a making that one of the parent's threads had under way at the
// fork counts as never begun, and the child's first use makes the object anew. What the parent's
// thread had made of it so far stays behind, unused; a fork participant it had registered stays
// registered, whole, since a participant registers only once its owner is whole (fork.h).
//
// Threading: get() from any thread; a thread that finds another thread of its process making the
// object waits for it. The making must not use the same MadeOnce. Declared `static constinit`,
// it is ready before any code runs and needs no guard of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/runtime/fork.h"

namespace platform::runtime {

template <typename T>
class MadeOnce {
 public:
  constexpr MadeOnce() = default;
  MadeOnce(const MadeOnce&) = delete;
  MadeOnce& operator=(const MadeOnce&) = delete;

  // The object that `make()` gave (a T* that is not null, kept for the process), made on the
  // first call. When `make` throws, the object stays unmade and the next call tries again.
  template <typename Make>
  T& get(Make make) {
    if (T* made = made_.load(std::memory_order_acquire)) return *made;
    return make_or_wait(make);
  }

 private:
  static constexpr std::uint32_t kNobody = 0;
  static constexpr std::uint32_t kMade = ~std::uint32_t{0};

  // The mark of this process's makers, neither kNobody nor kMade. Processes whose marks collide
  // lie 2^32 - 2 forks apart.
  static std::uint32_t this_process() {
    return static_cast<std::uint32_t>(fork_generation() % (kMade - 1)) + 1;
  }

  template <typename Make>
  T& make_or_wait(Make& make) {
    const std::uint32_t mine = this_process();
    for (;;) {
      if (T* made = made_.load(std::memory_order_acquire)) return *made;
      std::uint32_t maker = maker_.load(std::memory_order_acquire);
      if (maker == mine) {
        maker_.wait(mine, std::memory_order_acquire);
        continue;
      }
      // Nobody makes it, or a thread of an earlier process did as the fork came: this one does.
      if (maker == kMade) continue;  // made since the first look
      if (!maker_.compare_exchange_strong(maker, mine, std::memory_order_acq_rel)) continue;
      T* made = nullptr;
      try {
        made = make();
      } catch (...) {
        maker_.store(kNobody, std::memory_order_release);
        maker_.notify_all();
        throw;
      }
      made_.store(made, std::memory_order_release);
      maker_.store(kMade, std::memory_order_release);
      maker_.notify_all();
      return *made;
    }
  }

  std::atomic<T*> made_{nullptr};
  // kNobody, kMade, or the mark of the process whose thread is making it now (this_process).
  std::atomic<std::uint32_t> maker_{kNobody};
};

}  // namespace platform::runtime
