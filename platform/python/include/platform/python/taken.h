// What a background task took for a Python caller (an element popped from a list), held from
// the take on until it reaches the caller or goes back where it came from.
//
// A Taken is held until claimed: a claim says that what was taken has reached its caller; a
// claim may be withdrawn (the reader it was made for turned out not to keep it), and what is
// held again goes back when the Taken is dropped or given back. Every held Taken of the process
// is listed in one ledger with the owner it was taken from and a description of what it holds,
// so that a save of that owner can write what no code has received yet as if it were back
// (save_with_takes), while the Taken itself and the owner stay as they are: a reader that
// still comes then has it as well as the saved file.
//
// In a child made by fork() nothing is held: what the parent's threads were delivering at the
// fork stays theirs. A Taken made before the fork still reads as claimable there (the child's
// copy of its reader may read its copy of the result), but it never goes back and no save of
// the child sees it.
//
// Threading: any thread. The give-back runs outside the ledger's lock, with or without the
// interpreter lock: on the thread that drops or gives back, except while a save runs, when it is
// carried out on the saving thread once the save is over (save_with_takes).
#pragma once

#include <any>
#include <functional>
#include <memory>

namespace platform::python {

namespace detail {
struct TakenRecord;
}

class Taken {
 public:
  Taken() noexcept;
  // Held from now on; `give_back` runs at most once. `owner` is what it was taken from, and
  // `what` what the owner's saves read of it (save_with_takes).
  explicit Taken(std::function<void()> give_back, const void* owner = nullptr, std::any what = {});
  Taken(Taken&& other) noexcept;
  Taken& operator=(Taken&& other) noexcept;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  ~Taken();

  explicit operator bool() const { return static_cast<bool>(record_); }
  // What was taken has reached its caller; false when it went back already.
  bool claim();
  // The claim did not reach anyone after all: held again.
  void withdraw_claim();
  // Gives back now what is held; what was claimed stays with its caller.
  void give_back() noexcept;

 private:
  std::unique_ptr<detail::TakenRecord> record_;
};

// The span of one attempt to take: a save waits for the open windows to close before it reads
// the ledger, and a window opened meanwhile waits for the save, so a Taken made inside one is
// in the ledger, or what it would hold is still in its owner, whenever a save looks. Nothing
// inside a window may need the interpreter lock.
class TakeWindow {
 public:
  TakeWindow();
  ~TakeWindow();
  TakeWindow(const TakeWindow&) = delete;
  TakeWindow& operator=(const TakeWindow&) = delete;
};

// Runs `save` at a moment when no take and no give-back is under way. First `visit` sees what
// each Taken held for `owner` then holds (the `what` it was made with), under the ledger's lock:
// it copies what it needs and calls nothing of this header. Call with the interpreter lock held;
// it is given up while the save waits for its turn (saves from several threads run one at a
// time) and for the give-backs under way, and held again for `visit` and `save`. Give-backs
// that come meanwhile are seen by `visit` as still held, and are carried out on this thread once
// `save` has returned.
void save_with_takes(const void* owner, const std::function<void(const std::any&)>& visit,
                     const std::function<void()>& save);

}  // namespace platform::python
