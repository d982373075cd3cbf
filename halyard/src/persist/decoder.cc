// Record layout of a data file, outermost first (every record an array of its fields, or a
// map from field name or position to value):
//
//   PersistableStore         [entries: [[key, PersistableEntry]...], scripts: [[name, source]...]]
//   PersistableEntry         [data: {variant: payload}, ttl_remaining_ms: uint | nil]
//   variant payloads         String: bytes; Hash: [[field, value]...]; Set, List: [bytes...];
//                            SortedSet: [members: [[score, member]...]];
//                            Stream: [entries: [[id, [[field, value]...]]...], last_id: id,
//                                     groups: [[name, PersistableConsumerGroup]...]]
//   PersistableConsumerGroup [last_delivered_id: id, consumers: [[name, PersistableConsumer]...]]
//   PersistableConsumer      [pending: [[id, delivery_count]...]]
//   id                       [ms: uint, seq: uint]
//   bytes                    [uint 0..255 ...] or bin
#include "halyard/src/persist/decoder.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <span>
#include <utility>

#include "halyard/src/persist/msgpack_reader.h"
#include "halyard/src/store/utf8.h"
#include "platform/text/utf8.h"

namespace halyard::persist {
namespace {

using Type = MsgpackHeader::Type;

// Describes a record for Decoder::record, which reads both of its encodings from this one
// description. The index of a name in `fields` is the field's position in the array form, its
// integer key in the map form and the number passed to the callback that reads it. A shape may
// have at most four fields, the size of the bitset in which record() marks those it has seen.
struct RecordShape {
  const char* name;
  const char* length_text;  // "struct X with n elements"
  std::span<const char* const> fields;
  // The default -1 equals no field index, so all fields are then required. The array form ignores
  // this and needs every field.
  int optional_field = -1;  // may be left out of the map form
};

// The order of names in these arrays is part of the file format. The callbacks in Decoder select
// by the same index, so reordering an array means changing its callback as well, and files written
// with positions would then be read differently.
constexpr std::array<const char*, 2> kStoreFields = {"entries", "scripts"};
constexpr std::array<const char*, 2> kEntryFields = {"data", "ttl_remaining_ms"};
constexpr std::array<const char*, 3> kStreamFields = {"entries", "last_id", "groups"};
constexpr std::array<const char*, 2> kGroupFields = {"last_delivered_id", "consumers"};
constexpr std::array<const char*, 1> kConsumerFields = {"pending"};
constexpr std::array<const char*, 1> kSortedSetFields = {"members"};

constexpr RecordShape kStoreShape{"PersistableStore", "struct PersistableStore with 2 elements",
                                  kStoreFields};
// The final 1 is the index of ttl_remaining_ms: a map holding only "data" is accepted, and the
// entry then has no time to live.
constexpr RecordShape kEntryShape{"PersistableEntry", "struct PersistableEntry with 2 elements",
                                  kEntryFields, 1};
constexpr RecordShape kStreamShape{"PersistableStream", "struct PersistableStream with 3 elements",
                                   kStreamFields};
constexpr RecordShape kGroupShape{"PersistableConsumerGroup",
                                  "struct PersistableConsumerGroup with 2 elements", kGroupFields};
constexpr RecordShape kConsumerShape{"PersistableConsumer",
                                     "struct PersistableConsumer with 1 element", kConsumerFields};
constexpr RecordShape kSortedSetShape{
    "PersistableSortedSet", "struct PersistableSortedSet with 1 element", kSortedSetFields};

// A claimed count is only a claim: what is reserved for it is bounded by the elements the
// rest of the file can hold at their smallest encoding, and by a cap, so that a corrupt count
// cannot ask for more memory than the file could ever fill. Lists grow past the cap as
// elements are read.
constexpr std::uint64_t kReserveCap = 16384;

// The fewest bytes one element can take in the file. Dividing the remaining bytes by it gives an
// upper bound on how many elements can still follow. A value that is too small only loosens that
// bound.
template <typename T>
struct SmallestEncoding {
  static constexpr std::uint64_t bytes = 1;  // a byte string's empty array, a byte's integer
};
template <typename A, typename B>
struct SmallestEncoding<std::pair<A, B>> {
  static constexpr std::uint64_t bytes = 3;  // an array header and two one-byte values
};

// With 90 bytes left and 1000 pairs claimed, the result is min(1000, 90 / 3, 16384) = 30. With
// 10,000,000 bytes left and 1,000,000 pairs claimed, the cap decides and gives 16384. The result
// is only a capacity; the callers still read as many elements as were claimed.
template <typename T>
std::size_t reservation(std::uint64_t claimed, std::size_t remaining) {
  return static_cast<std::size_t>(
      std::min({claimed, std::uint64_t{remaining} / SmallestEncoding<T>::bytes, kReserveCap}));
}

// Where the first invalid sequence stops being valid UTF-8, worded as the fault: its start,
// and how many of its bytes fit before the one that does not (or that the text ended).
std::optional<std::string> utf8_fault(std::string_view text) {
  // Steps from one decoded unit to the next, so `at` is the start of a character whenever a fault
  // is reported. For "a" followed by a two-byte character, it goes 0, 1, 3 and the text is
  // accepted.
  for (std::size_t at = 0; at < text.size();) {
    const platform::text::Utf8Unit unit = platform::text::DecodeUtf8(text, at);
    // Tested before `valid`, so that a sequence cut off by the end of the text gets its own
    // wording and is not reported as an invalid one.
    if (unit.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    if (!unit.valid) {
      return "invalid utf-8 sequence of " + std::to_string(unit.length) + " bytes from index " +
             std::to_string(at);
    }
    at += unit.length;
  }
  return std::nullopt;
}

// A recursive descent over the file, with one method per kind of value. Each reading method
// returns false at the first fault, whose text the reader keeps, and callers pass the false
// straight up. Outputs may be partly filled by then and are to be discarded. A successful path
// matches each enter() with a leave(); a failed one does not, so a Decoder is finished after a
// failure.
class Decoder {
 public:
  explicit Decoder(std::string_view input) : r_(input) {}

  // Entries are handed to the sink one at a time, so a whole store need not be held in memory
  // here. The sink sees expect() once per entries array, then next() and take() for each entry. In
  // the map form, the scripts may be read before the entries.
  bool store(EntrySink& sink, std::vector<std::pair<std::string, std::string>>& scripts) {
    return record(kStoreShape, [&](std::size_t field) {
      if (field == 0) {
        return each([&](std::uint64_t claimed) { sink.expect(claimed, r_.remaining()); },
                    [&] {
                      // The sink owns this slot, and it must stay valid until take(). take() is
                      // called only for a fully read entry, so on a fault the last slot given out
                      // is left untaken. The local name hides the method entry(), hence the
                      // explicit this-> below.
                      auto& entry = sink.next();
                      if (!pair([&] { return bytes(entry.first); },
                                [&] { return this->entry(entry.second); })) {
                        return false;
                      }
                      sink.take();
                      return true;
                    });
      }
      return list(scripts, [&](auto& script) {
        return pair([&] { return text(script.first); }, [&] { return text(script.second); });
      });
    });
  }

  const std::string& error() const { return r_.error(); }

 private:
  bool next(MsgpackHeader& h) { return r_.header(h); }
  bool invalid_type(const MsgpackHeader& h, const std::string& expected) {
    return r_.fail("invalid type: " + describe_found(h) + ", expected " + expected);
  }
  // Expects a header of type UInt or NegInt, since the number is read from `uint` or `sint`
  // accordingly. An element 300 where a byte belongs gives "invalid value: integer `300`, expected
  // u8".
  bool invalid_integer(const MsgpackHeader& h, const char* expected) {
    const std::string number =
        h.type == Type::UInt ? std::to_string(h.uint) : std::to_string(h.sint);
    return r_.fail("invalid value: integer `" + number + "`, expected " + expected);
  }

  // Works on a header that has already been read, so that optional_u64 can look for nil first and
  // still share these rules. A negative integer is reported as a bad value, and any other kind as
  // a bad type.
  bool u64_from(const MsgpackHeader& h, std::uint64_t& out) {
    if (h.type == Type::UInt) {
      out = h.uint;
      return true;
    }
    if (h.type == Type::NegInt) return invalid_integer(h, "u64");
    return invalid_type(h, "u64");
  }
  bool u64(std::uint64_t& out) {
    MsgpackHeader h;
    return next(h) && u64_from(h, out);
  }
  bool optional_u64(std::optional<std::uint64_t>& out) {
    MsgpackHeader h;
    if (!next(h)) return false;
    if (h.type == Type::Nil) {
      out.reset();
      return true;
    }
    std::uint64_t value = 0;
    if (!u64_from(h, value)) return false;
    out = value;
    return true;
  }
  // Accepts integers as well, because an encoder may write a whole-number score as one. Conversion
  // rounds magnitudes above 2^53 that a double cannot hold: 9007199254740993 becomes
  // 9007199254740992.
  bool score(double& out) {
    MsgpackHeader h;
    if (!next(h)) return false;
    switch (h.type) {
      case Type::Float:
        out = h.real;
        return true;
      case Type::UInt:
        out = static_cast<double>(h.uint);
        return true;
      case Type::NegInt:
        out = static_cast<double>(h.sint);
        return true;
      default:
        return invalid_type(h, "f64");
    }
  }
  bool text(std::string& out) {
    MsgpackHeader h;
    if (!next(h)) return false;
    if (h.type != Type::Str) return invalid_type(h, "a string");
    std::string_view raw;
    if (!r_.take(h.uint, raw)) return false;
    // Checked before the assignment, so `out` keeps its old value when the text is refused.
    if (auto fault = utf8_fault(raw)) return r_.fail("string found to be invalid utf8: " + *fault);
    out.assign(raw);
    return true;
  }
  // Takes a bin value in one piece, or an array with one integer per byte. A str is refused here,
  // just as text() refuses bin.
  bool bytes(ByteString& out) {
    MsgpackHeader h;
    if (!next(h)) return false;
    if (h.type == Type::Bin) {
      std::string_view raw;
      if (!r_.take(h.uint, raw)) return false;
      out.assign(raw);
      return true;
    }
    if (h.type != Type::Array) return invalid_type(h, "a sequence");
    if (!r_.enter()) return false;
    out.clear();
    out.reserve(reservation<char>(h.uint, r_.remaining()));
    // take_plain_bytes appends a leading run to `out` and returns how many elements it covered;
    // the loop reads the rest header by header. If it covers two elements of [104, 105, 200], the
    // loop starts at i = 2 and reads only the 200.
    for (std::uint64_t i = r_.take_plain_bytes(h.uint, out); i < h.uint; ++i) {
      MsgpackHeader element;
      if (!next(element)) return false;
      if (element.type == Type::UInt && element.uint <= 255) {
        out.push_back(static_cast<char>(element.uint));
      } else if (element.type == Type::UInt || element.type == Type::NegInt) {
        return invalid_integer(element, "u8");
      } else {
        return invalid_type(element, "u8");
      }
    }
    r_.leave();
    return true;
  }
  bool id(PersistableId& out) {
    return pair([&] { return u64(out.ms); }, [&] { return u64(out.seq); });
  }
  bool field_pairs(FieldPairs& out) {
    return list(out, [&](auto& p) {
      return pair([&] { return bytes(p.first); }, [&] { return bytes(p.second); });
    });
  }

  // An array: its claimed count goes to `expect` before any element is read.
  template <typename Expect, typename ReadElement>
  bool each(Expect&& expect, ReadElement&& read_element) {
    // The claimed count is not checked against the file here. A count that is too large ends when
    // a read fails, so `expect` must treat it as a hint. An empty array still calls `expect`, with
    // 0, but reads no element.
    MsgpackHeader h;
    if (!next(h)) return false;
    if (h.type != Type::Array) return invalid_type(h, "a sequence");
    if (!r_.enter()) return false;
    expect(h.uint);
    for (std::uint64_t i = 0; i < h.uint; ++i) {
      if (!read_element()) return false;
    }
    r_.leave();
    return true;
  }

  template <typename T, typename ReadElement>
  bool list(std::vector<T>& out, ReadElement&& read_element) {
    // Elements are read in place. The reference from emplace_back is used only until that element
    // is complete, so the vector may move its contents when the next one is added.
    return each(
        [&](std::uint64_t claimed) {
          out.clear();
          out.reserve(reservation<T>(claimed, r_.remaining()));
        },
        [&] { return read_element(out.emplace_back()); });
  }

  template <typename ReadFirst, typename ReadSecond>
  bool pair(ReadFirst&& first, ReadSecond&& second) {
    MsgpackHeader h;
    if (!next(h)) return false;
    if (h.type != Type::Array) return invalid_type(h, "a tuple of size 2");
    if (h.uint < 2) {
      return r_.fail("invalid length " + std::to_string(h.uint) + ", expected a tuple of size 2");
    }
    // The short-circuit keeps the order: `second` runs only after `first` succeeded. A third
    // element is refused only after both are read, so a fault inside them is reported before the
    // wrong length. A count of 1 was already refused above, before anything was read.
    if (!r_.enter() || !first() || !second()) return false;
    if (h.uint > 2) return r_.fail("array had incorrect length, expected 2");
    r_.leave();
    return true;
  }

  // A field named by a str or bin key, or by position; none for a key that names no field,
  // whatever its kind.
  bool field_key(const RecordShape& shape, std::optional<std::size_t>& out) {
    MsgpackHeader h;
    if (!next(h)) return false;
    out.reset();
    if (h.type == Type::UInt) {
      // A number past the last field leaves `out` empty, which is not a fault. For an entry, key 1
      // means ttl_remaining_ms, while key 7 is passed over along with its value.
      if (h.uint < shape.fields.size()) out = h.uint;
      return true;
    }
    // A key of any other kind names no field either; it is passed over with its value.
    if (h.type != Type::Str && h.type != Type::Bin) return r_.skip(h);
    std::string_view name;
    if (!r_.take(h.uint, name)) return false;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (name == shape.fields[i]) out = i;
    }
    return true;
  }

  template <typename ReadField>
  bool record(const RecordShape& shape, ReadField&& read_field) {
    // The array form needs exactly `count` elements in the order of the shape: too few are refused
    // before any is read, too many after the known ones. The map form takes its fields in any
    // order and ignores unknown ones.
    const std::size_t count = shape.fields.size();
    MsgpackHeader h;
    if (!next(h)) return false;
    if (h.type == Type::Array) {
      if (h.uint < count) {
        return r_.fail("invalid length " + std::to_string(h.uint) + ", expected " +
                       shape.length_text);
      }
      if (!r_.enter()) return false;
      for (std::size_t i = 0; i < count; ++i) {
        if (!read_field(i)) return false;
      }
      if (h.uint > count) {
        return r_.fail("array had incorrect length, expected " + std::to_string(count));
      }
      r_.leave();
      return true;
    }
    if (h.type != Type::Map) return invalid_type(h, std::string("struct ") + shape.name);
    if (!r_.enter()) return false;
    std::bitset<4> seen;
    for (std::uint64_t i = 0; i < h.uint; ++i) {
      std::optional<std::size_t> field;
      if (!field_key(shape, field)) return false;
      if (!field) {
        // The value of an unknown key has to be consumed completely, nested content included;
        // otherwise the next header read as a key would come from inside it.
        MsgpackHeader ignored;
        if (!next(ignored) || !r_.skip(ignored)) return false;
        continue;
      }
      // Compares indexes, not spellings, so the key 0 followed by the key "data" in one entry also
      // counts as a duplicate.
      if (seen[*field]) {
        return r_.fail(std::string("duplicate field `") + shape.fields[*field] + "`");
      }
      seen[*field] = true;
      if (!read_field(*field)) return false;
    }
    // An entry map holding only ttl_remaining_ms fails here with "missing field `data`".
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && static_cast<int>(i) != shape.optional_field) {
        return r_.fail(std::string("missing field `") + shape.fields[i] + "`");
      }
    }
    r_.leave();
    return true;
  }

  bool entry(PersistableEntry& out) {
    // Needed because the map form may omit the field, in which case nothing else would clear a
    // value left in a reused slot.
    out.ttl_remaining_ms.reset();
    return record(kEntryShape, [&](std::size_t field) {
      return field == 0 ? value(out.data) : optional_u64(out.ttl_remaining_ms);
    });
  }

  // Gives an index from 0 to 5, by number or by name. kVariantNames must list the names in the
  // order of the cases in payload(), or a name would select the wrong type.
  bool variant_index(std::size_t& out) {
    MsgpackHeader h;
    if (!next(h)) return false;
    if (h.type == Type::UInt) {
      if (h.uint > 5) return invalid_integer(h, "variant index 0 <= i < 6");
      out = h.uint;
      return true;
    }
    if (h.type != Type::Str && h.type != Type::Bin) return invalid_type(h, "variant identifier");
    std::string_view name;
    if (!r_.take(h.uint, name)) return false;
    for (std::size_t i = 0; i < std::size(kVariantNames); ++i) {
      if (name == kVariantNames[i]) {
        out = i;
        return true;
      }
    }
    // The name may come from a bin key and hold arbitrary bytes, so it is decoded leniently before
    // it goes into the message.
    return r_.fail("unknown variant `" + store::decode_utf8_lossy(name) +
                   "`, expected one of `String`, `Hash`, `Set`, `SortedSet`, `Stream`, `List`");
  }

  bool value(PersistableValueData& out) {
    MsgpackHeader h;
    if (!next(h)) return false;
    // A bare name would be a variant without content, but all six variants carry a payload, as in
    // {"Hash": [[field, value]]}.
    if (h.type == Type::Str || h.type == Type::Bin) {
      return r_.fail("invalid type: unit variant, expected newtype variant");
    }
    if (h.type != Type::Map) return invalid_type(h, "enum PersistableValueData");
    if (h.uint != 1) {
      return r_.fail("array had incorrect length, expected " + std::to_string(h.uint));
    }
    std::size_t index = 0;
    // The key has to be read before the payload, because it decides how the following bytes are
    // interpreted.
    if (!r_.enter() || !variant_index(index) || !payload(index, out)) return false;
    r_.leave();
    return true;
  }

  // emplace replaces whatever `out` held with an empty value of the chosen type and returns a
  // reference, which is then filled in place. variant_index lets through nothing above 5, so
  // `default` stands for 5, the list.
  bool payload(std::size_t index, PersistableValueData& out) {
    switch (index) {
      case 0:
        return bytes(out.emplace<PersistableString>().bytes);
      case 1:
        return field_pairs(out.emplace<PersistableHash>().fields);
      case 2:
        return list(out.emplace<PersistableSet>().members, [&](auto& m) { return bytes(m); });
      case 3: {
        auto& sorted_set = out.emplace<PersistableSortedSet>();
        // The shape has one field, so the index carries no information and is ignored. Unlike a
        // set or list, whose payload is the bare array, a sorted set wraps its members in a
        // record, and the score precedes the member.
        return record(kSortedSetShape, [&](std::size_t) {
          return list(sorted_set.members, [&](auto& p) {
            return pair([&] { return score(p.first); }, [&] { return bytes(p.second); });
          });
        });
      }
      case 4:
        return stream(out.emplace<PersistableStream>());
      default:
        return list(out.emplace<PersistableList>().elements, [&](auto& e) { return bytes(e); });
    }
  }

  bool stream(PersistableStream& out) {
    return record(kStreamShape, [&](std::size_t field) {
      switch (field) {
        case 0:
          return list(out.entries, [&](auto& e) {
            return pair([&] { return id(e.first); }, [&] { return field_pairs(e.second); });
          });
        case 1:
          return id(out.last_id);
        default:
          return list(out.groups, [&](auto& g) {
            return pair([&] { return bytes(g.first); }, [&] { return group(g.second); });
          });
      }
    });
  }

  bool group(PersistableConsumerGroup& out) {
    return record(kGroupShape, [&](std::size_t field) {
      if (field == 0) return id(out.last_delivered_id);
      return list(out.consumers, [&](auto& c) {
        return pair([&] { return bytes(c.first); }, [&] { return consumer(c.second); });
      });
    });
  }

  bool consumer(PersistableConsumer& out) {
    return record(kConsumerShape, [&](std::size_t) {
      return list(out.pending, [&](auto& p) {
        return pair([&] { return id(p.first); }, [&] { return u64(p.second); });
      });
    });
  }

  // Shared by all methods: it holds the position in the file and the text of the fault, so the
  // order of calls on it is the order of the bytes.
  MsgpackReader r_;
};

// Keeps every entry as a record.
class RecordSink : public EntrySink {
 public:
  // Fills the caller's store directly, so that store has to outlive the sink.
  explicit RecordSink(PersistableStore& out) : out_(out) {}
  void expect(std::uint64_t claimed, std::size_t remaining) override {
    out_.entries.reserve(reservation<std::pair<ByteString, PersistableEntry>>(claimed, remaining));
  }
  // The reference holds until the next call, when the vector may grow. The entry is already in its
  // final place, which leaves take() nothing to do.
  std::pair<ByteString, PersistableEntry>& next() override { return out_.entries.emplace_back(); }
  void take() override {}

 private:
  PersistableStore& out_;
};

}  // namespace

// Entries reach the sink before the rest of the file has been checked. If the third entry is
// faulty, the sink has already taken two when the error is returned, so the caller has to discard
// them.
tl::expected<std::vector<std::pair<std::string, std::string>>, PersistError> decode_entries(
    std::string_view file, EntrySink& sink) {
  std::vector<std::pair<std::string, std::string>> scripts;
  Decoder decoder(file);
  if (!decoder.store(sink, scripts)) {
    return tl::unexpected(PersistError::deserialization(decoder.error()));
  }
  return scripts;
}

tl::expected<PersistableStore, PersistError> decode_store(std::string_view file) {
  PersistableStore store;
  RecordSink sink(store);
  auto scripts = decode_entries(file, sink);
  // Drops the partly filled store together with the sink, so the caller gets either a complete
  // store or just the error.
  if (!scripts) return tl::unexpected(std::move(scripts.error()));
  store.scripts = std::move(*scripts);
  return store;
}

}  // namespace halyard::persist
