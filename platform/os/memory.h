// Memory straight from the operating system: huge-page hints, and mapped blocks for buffers that
// grow big (tens of megabytes), grown by remapping instead of copying.
//
// Threading: may be called from any thread, on memory the caller owns.
#pragma once

#include <cstddef>

namespace platform::os {

// The huge page of the systems served: blocks asked for in whole multiples of it, and placed on
// its boundaries, can be backed by huge pages, so that touching them costs few TLB entries.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` rounded up to a whole number of huge pages. REQUIRES: bytes <= SIZE_MAX - kHugePage.
constexpr std::size_t RoundUpToHugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// Asks that the block be backed by huge pages. Only a hint: where the system offers none, or
// refuses, the memory works the same and nothing is reported.
void AdviseHugePages(void* block, std::size_t bytes) noexcept;

// Makes every page of the block now, so that the first writes to it later take no page faults
// (which, for huge pages, zero 2 MiB each). The content becomes unspecified.
// REQUIRES: the caller owns the block and its content may be overwritten.
void PopulateBlock(void* block, std::size_t bytes) noexcept;
// How many of the pages that the block touches are in memory now; 0 when the system cannot
// tell. For checks of PopulateBlock's effect.
std::size_t ResidentPages(const void* block, std::size_t bytes) noexcept;

// A new private block of `bytes`, readable and writable, asked for in huge pages. Its pages are
// made on first touch, so memory never written costs nothing. nullptr when the system refuses.
void* MapBlock(std::size_t bytes) noexcept;
// Grows a block of MapBlock from `old_bytes` to `bytes` (more), keeping its content; it may move,
// but its pages are moved, not copied. nullptr when the system refuses: the block stays as it was.
void* GrowBlock(void* block, std::size_t old_bytes, std::size_t bytes) noexcept;
// Gives back a block of MapBlock or GrowBlock, with its current size.
void UnmapBlock(void* block, std::size_t bytes) noexcept;

}  // namespace platform::os
