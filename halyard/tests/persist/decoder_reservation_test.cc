// A corrupt count claims far more elements than the file holds: decoding must fail with the
// format's own text without asking for memory the file could never fill. The largest single
// allocation made while decoding is watched through this program's own operator new.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "gtest/gtest.h"
#include "halyard/src/persist/decoder.h"

namespace {

// Limits the record to the decode call, because the test framework and the test's own strings
// allocate through the same operators.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

// Reports failure as null and must not throw, because the nothrow operators hand its result
// straight back.
void* allocate(std::size_t size) noexcept {
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange loads the current value into seen, so the loop ends once this size is
    // stored or a size at least as large is there. With 50 seen and a size of 100, another thread
    // storing 200 first ends it.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which allocate_or_throw would take for exhausted memory.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// These forms are replaced together because the blocks come from malloc: each must go back through
// free, whichever form of delete the program picks.
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace halyard::persist {
namespace {

// Steps three characters at a time, so it needs exactly one space between pairs of digits.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// One key "k" whose entry starts with the given bytes.
std::string entry_with(std::string_view hex) { return "92 91 92 91 6b " + std::string(hex); }

// 8 MiB, or 8388608 bytes: big enough that one reserved slot per remaining byte would break the
// bound below wherever an element takes more than a byte in memory.
constexpr std::size_t kFiller = 8 << 20;

TEST(DecoderReservationTest, AHugeClaimedCountReservesNoMoreThanTheFileCanHold) {
  struct Case {
    const char* name;
    std::string head;  // ends with a count of 2^32 - 1
    char filler;       // what follows it, kFiller times
    std::string text;
  };
  // The filler has the wrong type or length for an element, so decoding fails at the first one,
  // after any reservation made for the count.
  const Case cases[] = {
      {"keys", "92 dd ff ff ff ff", '\xc0', "invalid type: unit value, expected a tuple of size 2"},
      {"scripts", "92 90 dd ff ff ff ff", '\xc0',
       "invalid type: unit value, expected a tuple of size 2"},
      {"set members", entry_with("92 81 02 dd ff ff ff ff"), '\xc0',
       "invalid type: unit value, expected a sequence"},
      {"list elements", entry_with("92 81 05 dd ff ff ff ff"), '\xc0',
       "invalid type: unit value, expected a sequence"},
      {"hash fields", entry_with("92 81 01 dd ff ff ff ff"), '\x90',
       "invalid length 0, expected a tuple of size 2"},
      {"sorted set members", entry_with("92 81 03 91 dd ff ff ff ff"), '\x90',
       "invalid length 0, expected a tuple of size 2"},
      {"stream entries", entry_with("92 81 04 93 dd ff ff ff ff"), '\x90',
       "invalid length 0, expected a tuple of size 2"},
      {"bytes of a key", "92 91 92 dd ff ff ff ff", '\xc0',
       "invalid type: unit value, expected u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = from_hex(c.head) + std::string(kFiller, c.filler);
    largest = 0;
    // Set only now, since building the file allocates a block as large as the bound itself.
    watching = true;
    auto decoded = decode_store(file);
    watching = false;
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message(), "Deserialization error: " + c.text);
    // For the keys case the file has 6 + 8388608 bytes, while the count claims 4294967295
    // elements.
    EXPECT_LT(largest.load(), file.size()) << "the largest allocation while decoding";
  }
}

}  // namespace
}  // namespace halyard::persist
