// Measuring helpers shared by the benchmarks: the process's resident memory, the best rate of
// several timed passes, and the sizes a run is given on its command line.
//
// Threading: plain functions; call them from the benchmark's main thread.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Argument `index` of the command line as a count, or `fallback` when the line stops before it.
// Anything but a decimal number from 1 to `limit` ends the run with a message, so a mistyped
// size never measures something else.
inline std::size_t count_argument(int argc, char** argv, int index, std::size_t fallback,
                                  std::size_t limit) {
  if (index >= argc) return fallback;
  const char* text = argv[index];
  const char* end = text + std::strlen(text);
  std::size_t count = 0;
  const auto [stop, error] = std::from_chars(text, end, count);
  if (error != std::errc() || stop != end || count == 0 || count > limit) {
    std::fprintf(stderr, "%s: argument %d must be a count from 1 to %zu, not \"%s\"\n", argv[0],
                 index, limit, text);
    std::exit(2);
  }
  return count;
}

}  // namespace bench
