// Memory hints to the operating system.
//
// Threading: may be called from any thread, on memory the caller owns.
#pragma once

#include <cstddef>

namespace platform::os {

// Asks that the block be backed by huge pages. Only a hint: where the system offers none, or
// refuses, the memory works the same and nothing is reported.
void AdviseHugePages(void* block, std::size_t bytes) noexcept;

}  // namespace platform::os
