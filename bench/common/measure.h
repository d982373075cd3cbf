// Measuring helpers shared by the benchmarks: the process's resident memory and the best rate
// of several timed passes.
//
// Threading: plain functions; call them from the benchmark's main thread.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>

namespace bench {

inline std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Operations per second of the best of `passes` runs of pass(round), each doing `operations`
// operations: other work on the machine only ever slows a pass down, so the best pass is the
// closest to the code's own cost.
template <typename Body>
double best_rate(std::size_t operations, int passes, Body&& pass) {
  double best = 0;
  for (int round = 1; round <= passes; ++round) {
    const auto start = std::chrono::steady_clock::now();
    pass(round);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(operations) / elapsed.count());
  }
  return best;
}

}  // namespace bench
