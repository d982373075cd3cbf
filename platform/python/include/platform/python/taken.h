// What a background task took for a Python caller (an element popped from a list), held from
// the take on until it reaches the caller or goes back where it came from.
//
// A Taken is held until claimed: a claim says that what was taken has reached its caller; a
// claim may be withdrawn (the reader it was made for turned out not to keep it), and what is
// held again goes back when the Taken is dropped or given back. Every held Taken of the process
// is listed in one ledger, so that at the interpreter's exit, before the store is saved, all that
// no code received can go back at once (give_back_all_taken); from then on the ledger stays
// closed: no take window opens any more, and a claim of what went back fails.
//
// Threading: any thread; the give-back runs on the thread that drops or gives back, outside the
// ledger's lock, with or without the interpreter lock.
#pragma once

#include <functional>
#include <memory>

namespace platform::python {

namespace detail {
struct TakenRecord;
}

class Taken {
 public:
  Taken() noexcept;
  // Held from now on; `give_back` runs at most once.
  explicit Taken(std::function<void()> give_back);
  Taken(Taken&& other) noexcept;
  Taken& operator=(Taken&& other) noexcept;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  ~Taken();

  explicit operator bool() const { return static_cast<bool>(record_); }
  // What was taken has reached its caller; false when it went back already.
  bool claim();
  // The claim did not reach anyone after all: held again (given back at once when the ledger is
  // closed, since no later exit step would give it back).
  void withdraw_claim();
  // Gives back now what is held; what was claimed stays with its caller.
  void give_back() noexcept;

 private:
  std::unique_ptr<detail::TakenRecord> record_;
};

// The span of one attempt to take: opened unless the interpreter's exit has closed the ledger.
// The exit waits for the open windows to close, so a Taken made inside one is always in the
// ledger by the time the exit gives back.
class TakeWindow {
 public:
  TakeWindow();
  ~TakeWindow();
  TakeWindow(const TakeWindow&) = delete;
  TakeWindow& operator=(const TakeWindow&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

// Closes the ledger, waits for the open take windows, and gives back every held Taken. Called
// by an exit save before it takes its snapshot; later calls give back nothing more.
void give_back_all_taken();

}  // namespace platform::python
