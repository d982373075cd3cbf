// The one reading of OpenSSL's queued errors that both the crypto layer and the HTTP client's TLS
// need: which of them says that an allocation of OpenSSL's own failed.
//
// Threading: pure function.
#pragma once

namespace platform::crypto {

// True for an error that OpenSSL queued (ERR_get_error) when one of its own allocations failed;
// a system call's error, whose reason is an error number, is never one.
bool IsAllocationFailure(unsigned long queued);

}  // namespace platform::crypto
