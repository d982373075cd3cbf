#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "confab/internal/log/log.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/random.h"

namespace confab::internal::log {
namespace {

constexpr std::size_t kRandomBytes = 10;

// Stands in for the random bytes when the random source fails: the nanoseconds of the unix
// time, least significant byte first, then zero bytes.
std::string BytesFromClock() {
  auto nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  std::string bytes(kRandomBytes, '\0');
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((nanos >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

std::string GenerateTraceID() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  char head[32];
  std::snprintf(head, sizeof head, "%08llx%04x", static_cast<unsigned long long>(seconds),
                static_cast<unsigned>(::getpid()) % 65536);
  auto random = platform::crypto::RandomBytes(kRandomBytes);
  return head + platform::crypto::EncodeHex(random ? *random : BytesFromClock());
}

}  // namespace confab::internal::log
