// The text of a stack taken as return addresses, shared by the three places that take one.
// Internal to the crash package.
//
// Threading: any thread; not for a signal handler (it allocates).
#pragma once

#include <string>

namespace confab::internal::crash {

// The most frames a crash stack keeps.
inline constexpr int kMaxFrames = 64;

// One frame a line: module, function name (demangled, where an exported symbol covers the
// address) with offset or else the offset in the module, and address.
// Every frame is taken to be a return address, except `faulting`: the address of the
// instruction a signal interrupted, which is named as it stands.
std::string StackText(void* const* frames, int count, const void* faulting = nullptr);

}  // namespace confab::internal::crash
