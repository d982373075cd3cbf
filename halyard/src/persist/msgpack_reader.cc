/*
 * Reads MessagePack from a byte view one header at a time, moving a single position forward. A
 * header gives the type with its value or length; the caller then takes the payload, reads the
 * elements or calls skip(). The first failure is kept and is final: later reads return false, or 0
 * for take_plain_bytes(), so callers can chain calls and look at the error once.
 */
#include "halyard/src/persist/msgpack_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace halyard::persist {
namespace {

constexpr const char* kEndOfInput = "failed to fill whole buffer";

}  // namespace

// Keeps the text of the first failure only, and returns false so that a caller can fail and return
// in one statement.
bool MsgpackReader::fail(std::string text) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(text);
  }
  return false;
}

bool MsgpackReader::take(std::uint64_t n, std::string_view& out) {
  if (failed_) return false;
  // Comparing with what remains, instead of adding n to the position, cannot overflow however
  // large a length the file claims. On failure the position stays where it was.
  if (n > remaining()) {
    return fail(std::string("IO error while reading data: ") + kEndOfInput);
  }
  out = input_.substr(position_, n);
  position_ += n;
  return true;
}

// A fast path for byte strings stored as arrays of integers. It reads up to n elements and stops,
// without failing, at the first that is neither a byte below 0x80 nor 0xcc with its value. For n =
// 3 over 0x05 0xcc 0xc8 0xcd 0x00 0x07 it appends 0x05 and 0xc8, returns 2 and leaves the position
// at 0xcd, so the caller can read the rest by header().
std::uint64_t MsgpackReader::take_plain_bytes(std::uint64_t n, std::string& out) {
  if (failed_) return 0;
  const auto* const start = reinterpret_cast<const unsigned char*>(input_.data());
  const auto* at = start + position_;
  const auto* const end = start + input_.size();
  std::uint64_t read = 0;
  while (read < n && at < end) {
    // A run of bytes below 0x80 is copied as it stands.
    const auto* run = at;
    const std::uint64_t most = std::min<std::uint64_t>(n - read, end - at);
    while (static_cast<std::uint64_t>(run - at) < most && *run <= 0x7f) ++run;
    out.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(run - at));
    read += static_cast<std::uint64_t>(run - at);
    at = run;
    if (read == n || at == end || *at != 0xcc || end - at < 2) break;
    out.push_back(static_cast<char>(at[1]));
    at += 2;
    ++read;
  }
  position_ = static_cast<std::size_t>(at - start);
  return read;
}

bool MsgpackReader::read_big_endian(int width, std::uint64_t& out) {
  std::string_view bytes;
  if (!take(width, bytes)) return false;
  out = 0;
  for (const char c : bytes) out = (out << 8) | static_cast<unsigned char>(c);
  return true;
}

// Consumes the marker and its length or number, but not the payload of a string, bin or extension,
// nor the elements of an array or map. For those `uint` holds the length or count as claimed, not
// yet checked against the input.
bool MsgpackReader::header(MsgpackHeader& out) {
  using Type = MsgpackHeader::Type;
  if (failed_) return false;
  if (remaining() == 0) {
    return fail(std::string("IO error while reading marker: ") + kEndOfInput);
  }
  const auto marker = static_cast<unsigned char>(input_[position_++]);
  out = MsgpackHeader{};
  const auto with_length = [&](Type type, int width) {
    out.type = type;
    return read_big_endian(width, out.uint);
  };
  const auto signed_int = [&](int width) {
    std::uint64_t raw = 0;
    if (!read_big_endian(width, raw)) return false;
    // Shifting up and back down extends the sign: 0xff of width 1 becomes -1. A value of zero or
    // more is reported as UInt, so 5 looks the same whether it was stored signed or unsigned.
    const int unused = 64 - width * 8;
    const auto value = static_cast<std::int64_t>(raw << unused) >> unused;
    if (value >= 0) {
      out.type = Type::UInt;
      out.uint = static_cast<std::uint64_t>(value);
    } else {
      out.type = Type::NegInt;
      out.sint = value;
    }
    return true;
  };
  // The type byte is consumed here and not counted in the length, so skip() has only the data left
  // to take.
  const auto ext = [&](std::uint64_t length) {
    out.type = Type::Ext;
    out.uint = length;
    std::string_view type_byte;
    return take(1, type_byte);
  };
  if (marker <= 0x7f) {
    out.type = Type::UInt;
    out.uint = marker;
    return true;
  }
  if (marker <= 0x8f) {
    out.type = Type::Map;
    out.uint = marker & 0x0f;
    return true;
  }
  if (marker <= 0x9f) {
    out.type = Type::Array;
    out.uint = marker & 0x0f;
    return true;
  }
  if (marker <= 0xbf) {
    out.type = Type::Str;
    out.uint = marker & 0x1f;
    return true;
  }
  if (marker >= 0xe0) {
    out.type = Type::NegInt;
    // Markers 0xe0 to 0xff are the negative integers -32 to -1, read directly as a signed byte.
    out.sint = static_cast<std::int8_t>(marker);
    return true;
  }
  switch (marker) {
    case 0xc0:
      out.type = Type::Nil;
      return true;
    case 0xc1:
      return fail("wrong msgpack marker Reserved");
    case 0xc2:
    case 0xc3:
      out.type = Type::Bool;
      out.boolean = marker == 0xc3;
      return true;
    case 0xc4:
      return with_length(Type::Bin, 1);
    case 0xc5:
      return with_length(Type::Bin, 2);
    case 0xc6:
      return with_length(Type::Bin, 4);
    case 0xc7:
    case 0xc8:
    case 0xc9: {
      std::uint64_t length = 0;
      // The three markers have lengths of 1, 2 and 4 bytes, which the shift yields from 0, 1 and
      // 2.
      return read_big_endian(1 << (marker - 0xc7), length) && ext(length);
    }
    case 0xca: {
      std::uint64_t raw = 0;
      if (!read_big_endian(4, raw)) return false;
      out.type = Type::Float;
      out.real = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
      return true;
    }
    case 0xcb: {
      std::uint64_t raw = 0;
      if (!read_big_endian(8, raw)) return false;
      out.type = Type::Float;
      out.real = std::bit_cast<double>(raw);
      return true;
    }
    case 0xcc:
    case 0xcd:
    case 0xce:
    case 0xcf:
      return with_length(Type::UInt, 1 << (marker - 0xcc));
    case 0xd0:
    case 0xd1:
    case 0xd2:
    case 0xd3:
      return signed_int(1 << (marker - 0xd0));
    case 0xd4:
    case 0xd5:
    case 0xd6:
    case 0xd7:
    case 0xd8:
      return ext(std::uint64_t{1} << (marker - 0xd4));
    case 0xd9:
      return with_length(Type::Str, 1);
    case 0xda:
      return with_length(Type::Str, 2);
    case 0xdb:
      return with_length(Type::Str, 4);
    case 0xdc:
      return with_length(Type::Array, 2);
    case 0xdd:
      return with_length(Type::Array, 4);
    case 0xde:
      return with_length(Type::Map, 2);
    // Only 0xdf is left at this point.
    default:
      return with_length(Type::Map, 4);
  }
}

// Each success must be matched by a leave(). A refused level is taken off again, so the depth
// counts only levels that were entered.
bool MsgpackReader::enter() {
  if (failed_) return false;
  if (++depth_ > kDepthLimit) {
    --depth_;
    return fail("depth limit exceeded");
  }
  return true;
}

// Passes over the rest of a value whose header has already been read, recursing into arrays and
// maps. enter() bounds that recursion.
bool MsgpackReader::skip(const MsgpackHeader& header) {
  using Type = MsgpackHeader::Type;
  std::string_view ignored;
  switch (header.type) {
    case Type::Str:
    case Type::Bin:
    case Type::Ext:
      return take(header.uint, ignored);
    case Type::Array:
    case Type::Map: {
      if (!enter()) return false;
      // A map has a key and a value per entry, so a count of 3 means 6 values. Counts come from at
      // most 32 bits, so doubling cannot overflow.
      const std::uint64_t values = header.type == Type::Map ? header.uint * 2 : header.uint;
      for (std::uint64_t i = 0; i < values; ++i) {
        MsgpackHeader inner;
        if (!this->header(inner) || !skip(inner)) return false;
      }
      leave();
      return true;
    }
    default:
      return !failed_;
  }
}

std::string describe_found(const MsgpackHeader& header) {
  using Type = MsgpackHeader::Type;
  switch (header.type) {
    case Type::Nil:
      return "unit value";
    case Type::Bool:
      return header.boolean ? "boolean `true`" : "boolean `false`";
    case Type::UInt:
      return "integer `" + std::to_string(header.uint) + "`";
    case Type::NegInt:
      return "integer `" + std::to_string(header.sint) + "`";
    case Type::Float:
      // std::to_string prints six decimals, so 1.5 appears as 1.500000.
      return "floating point `" + std::to_string(header.real) + "`";
    case Type::Str:
      return "string";
    case Type::Bin:
      return "byte array";
    case Type::Array:
      return "sequence";
    case Type::Map:
      return "map";
    case Type::Ext:
      break;
  }
  return "extension value";
}

}  // namespace halyard::persist
