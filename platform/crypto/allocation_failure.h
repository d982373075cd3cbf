// The crypto layer's rule for memory (internal to platform_crypto): an exhausted heap ends a call
// with std::bad_alloc, as it does everywhere else, rather than as an error of the call. OpenSSL
// reports it only in the errors it queues on the thread, so a call clears them before its
// OpenSSL calls and, when one failed, asks them.
//
// Threading: works on the calling thread's error queue only.
#pragma once

namespace platform::crypto::internal {

// Throws std::bad_alloc when an allocation failure is among the errors OpenSSL queued on this
// thread; takes every queued error either way.
void ThrowIfAllocationFailed();

}  // namespace platform::crypto::internal
