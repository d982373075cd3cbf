// A bounded pull reader of MessagePack values over bytes held in memory.
//
// The caller asks for one header at a time and decides what it means; the reader only checks
// that each length fits in what is left before anything is taken, and counts nesting. The
// first failure is kept as the error text and every later call fails at once.
//
// Threading: one reader per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halyard::persist {

// One MessagePack value's head: its type and the number or length that follows the marker.
// Signed integers of zero or more come out as UInt.
struct MsgpackHeader {
  enum class Type { Nil, Bool, UInt, NegInt, Float, Str, Bin, Array, Map, Ext };
  Type type = Type::Nil;
  std::uint64_t uint = 0;  // UInt; also Str, Bin, Array, Map and Ext lengths
  std::int64_t sint = 0;   // NegInt
  double real = 0.0;       // Float
  bool boolean = false;    // Bool
};

class MsgpackReader {
 public:
  // Arrays and maps nested inside one another beyond this many fail.
  static constexpr int kDepthLimit = 1023;

  explicit MsgpackReader(std::string_view input) : input_(input) {}

  // Reads a marker and the length or number behind it; the bytes of a Str, Bin or Ext stay
  // for take(). 0xc1 fails with "wrong msgpack marker Reserved".
  bool header(MsgpackHeader& out);
  // The next n bytes, failing when fewer remain.
  bool take(std::uint64_t n, std::string_view& out);
  // Reads up to n elements of an array of byte values for as long as each is in one of the
  // two forms a writer gives a byte (a positive fixint, or 0xcc and the byte), appending the
  // bytes to `out`; gives how many it read. The rest, in any other form, is left for header().
  std::uint64_t take_plain_bytes(std::uint64_t n, std::string& out);
  // Skips the value whose header was just read, with everything nested in it.
  bool skip(const MsgpackHeader& header);
  // Around the elements of an array or map: enter() fails past kDepthLimit.
  bool enter();
  void leave() { --depth_; }

  // Keeps the text as the error (only the first one counts); always false.
  bool fail(std::string text);
  const std::string& error() const { return error_; }
  std::size_t remaining() const { return input_.size() - position_; }

 private:
  bool read_big_endian(int width, std::uint64_t& out);

  std::string_view input_;
  std::size_t position_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  std::string error_;
};

// What was found, for "invalid type: <found>, expected ..." texts.
std::string describe_found(const MsgpackHeader& header);

}  // namespace halyard::persist
