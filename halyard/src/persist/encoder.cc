#include "halyard/src/persist/encoder.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

namespace halyard::persist {
namespace {

class Writer {
 public:
  void array(std::size_t n) {
    check_length(n);
    if (n <= 15) {
      byte(0x90 + n);
    } else if (n <= 0xffff) {
      byte(0xdc);
      big_endian(n, 2);
    } else {
      byte(0xdd);
      big_endian(n, 4);
    }
  }
  void variant_map() { byte(0x81); }
  void nil() { byte(0xc0); }
  void uint(std::uint64_t v) {
    if (v <= 127) {
      byte(v);
    } else if (v <= 0xff) {
      byte(0xcc);
      big_endian(v, 1);
    } else if (v <= 0xffff) {
      byte(0xcd);
      big_endian(v, 2);
    } else if (v <= 0xffffffffu) {
      byte(0xce);
      big_endian(v, 4);
    } else {
      byte(0xcf);
      big_endian(v, 8);
    }
  }
  void float64(double v) {
    byte(0xcb);
    big_endian(std::bit_cast<std::uint64_t>(v), 8);
  }
  void str(std::string_view text) {
    const std::size_t n = text.size();
    check_length(n);
    if (n <= 31) {
      byte(0xa0 + n);
    } else if (n <= 0xff) {
      byte(0xd9);
      big_endian(n, 1);
    } else if (n <= 0xffff) {
      byte(0xda);
      big_endian(n, 2);
    } else {
      byte(0xdb);
      big_endian(n, 4);
    }
    out_.append(text);
  }
  void bytes(std::string_view data) {
    array(data.size());
    for (const char c : data) uint(static_cast<unsigned char>(c));
  }
  void id(const PersistableId& id) {
    array(2);
    uint(id.ms);
    uint(id.seq);
  }
  void field_pairs(const FieldPairs& pairs) {
    array(pairs.size());
    for (const auto& [field, value] : pairs) {
      array(2);
      bytes(field);
      bytes(value);
    }
  }

  bool too_long() const { return too_long_; }
  std::string take() { return std::move(out_); }

 private:
  void byte(std::uint64_t b) { out_.push_back(static_cast<char>(b)); }
  void big_endian(std::uint64_t v, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) byte((v >> shift) & 0xff);
  }
  void check_length(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) too_long_ = true;
  }

  std::string out_;
  bool too_long_ = false;
};

void write_value(Writer& w, const PersistableString& v) { w.bytes(v.bytes); }
void write_value(Writer& w, const PersistableHash& v) { w.field_pairs(v.fields); }
void write_value(Writer& w, const PersistableSet& v) {
  w.array(v.members.size());
  for (const auto& member : v.members) w.bytes(member);
}
void write_value(Writer& w, const PersistableList& v) {
  w.array(v.elements.size());
  for (const auto& element : v.elements) w.bytes(element);
}
void write_value(Writer& w, const PersistableSortedSet& v) {
  w.array(1);
  w.array(v.members.size());
  for (const auto& [score, member] : v.members) {
    w.array(2);
    w.float64(score);
    w.bytes(member);
  }
}
void write_group(Writer& w, const PersistableConsumerGroup& group) {
  w.array(2);
  w.id(group.last_delivered_id);
  w.array(group.consumers.size());
  for (const auto& [name, consumer] : group.consumers) {
    w.array(2);
    w.bytes(name);
    w.array(1);
    w.array(consumer.pending.size());
    for (const auto& [id, count] : consumer.pending) {
      w.array(2);
      w.id(id);
      w.uint(count);
    }
  }
}
void write_value(Writer& w, const PersistableStream& v) {
  w.array(3);
  w.array(v.entries.size());
  for (const auto& [id, fields] : v.entries) {
    w.array(2);
    w.id(id);
    w.field_pairs(fields);
  }
  w.id(v.last_id);
  w.array(v.groups.size());
  for (const auto& [name, group] : v.groups) {
    w.array(2);
    w.bytes(name);
    write_group(w, group);
  }
}

}  // namespace

tl::expected<std::string, PersistError> encode_store(const PersistableStore& store) {
  Writer w;
  w.array(2);
  w.array(store.entries.size());
  for (const auto& [key, entry] : store.entries) {
    w.array(2);
    w.bytes(key);
    w.array(2);
    w.variant_map();
    w.str(kVariantNames[entry.data.index()]);
    std::visit([&w](const auto& value) { write_value(w, value); }, entry.data);
    if (entry.ttl_remaining_ms) {
      w.uint(*entry.ttl_remaining_ms);
    } else {
      w.nil();
    }
  }
  w.array(store.scripts.size());
  for (const auto& [name, source] : store.scripts) {
    w.array(2);
    w.str(name);
    w.str(source);
  }
  if (w.too_long()) {
    return tl::unexpected(PersistError::serialization(
        "invalid value write: a list, byte string or text is longer than 4294967295"));
  }
  return w.take();
}

}  // namespace halyard::persist
