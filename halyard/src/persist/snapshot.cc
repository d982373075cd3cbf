#include "halyard/src/persist/snapshot.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "halyard/src/persist/decoder.h"
#include "halyard/src/persist/encoder.h"

namespace halyard::persist {
namespace {

using store::Bytes;
using store::Entry;
using store::ValueData;

PersistableId to_record(store::StreamId id) { return {id.ms, id.seq}; }
store::StreamId to_live(PersistableId id) { return {id.ms, id.seq}; }

// A hash's fields, or a stream entry's.
template <typename Fields>
FieldPairs copy_fields(const Fields& fields) {
  FieldPairs out;
  out.reserve(fields.size());
  for (const auto& [field, value] : fields) out.emplace_back(field.view(), value.view());
  return out;
}

PersistableStream copy_stream(const store::StreamValue& stream) {
  PersistableStream out;
  for (const auto& [id, fields] : stream.entries) {
    out.entries.emplace_back(to_record(id), copy_fields(fields));
  }
  out.last_id = to_record(stream.last_id);
  for (const auto& [name, group] : stream.groups) {
    PersistableConsumerGroup copy{to_record(group.last_delivered_id), {}};
    for (const auto& [consumer_name, consumer] : group.consumers) {
      PersistableConsumer pending;
      for (const auto& [id, entry] : consumer.pending) {
        pending.pending.emplace_back(to_record(id), entry.delivery_count);
      }
      copy.consumers.emplace_back(consumer_name.view(), std::move(pending));
    }
    out.groups.emplace_back(name.view(), std::move(copy));
  }
  return out;
}

PersistableValueData copy_value(const ValueData& value) {
  switch (value.kind()) {
    case store::ValueKind::String:
      return PersistableString{ByteString(value.string_view())};
    case store::ValueKind::Hash:
      return PersistableHash{copy_fields(*value.as_hash())};
    case store::ValueKind::Set: {
      PersistableSet out;
      for (const auto& member : *value.as_set()) out.members.emplace_back(member.view());
      return out;
    }
    case store::ValueKind::SortedSet: {
      PersistableSortedSet out;
      for (const auto& scored : value.as_sorted_set()->index()) {
        out.members.emplace_back(scored.score, scored.member.view());
      }
      return out;
    }
    case store::ValueKind::Stream:
      return copy_stream(*value.as_stream());
    case store::ValueKind::List:
      break;
  }
  PersistableList out;
  for (const auto& element : *value.as_list()) out.elements.emplace_back(element.view());
  return out;
}

// The fields into `out`, their strings made in `slabs` (null: on the heap).
void fill_fields(store::HashValue& out, store::ElementSlabs* slabs, const FieldPairs& pairs) {
  out.reserve(pairs.size());
  for (const auto& [field, value] : pairs) {
    out.insert_or_assign(store::element_bytes(slabs, field), store::element_bytes(slabs, value));
  }
}

// An empty value of a kind that may keep slabs, given them when `elements` call for them, sized
// for the strings that `heap_bytes` counts.
template <typename HeapBytes>
ValueData empty_value(ValueData value, std::size_t elements, HeapBytes&& heap_bytes) {
  value.give_slabs_when_large(0, elements, heap_bytes);
  return value;
}

// The same for the strings of `items` (element_slabs.h's total_heap_bytes).
template <typename Items>
ValueData empty_value(ValueData value, const Items& items) {
  return empty_value(std::move(value), items.size(),
                     [&] { return store::total_heap_bytes(items); });
}

// The stream into `value`, an empty Stream, its entries' tables and strings made in the value's
// slabs when it has them.
void fill_stream(ValueData& value, const PersistableStream& stream, store::Instant loaded_at) {
  store::StreamValue& out = *value.as_stream();
  store::ElementSlabs* slabs = value.slabs();
  for (const auto& [id, fields] : stream.entries) {
    out.entries.insert_or_assign(to_live(id), store::EntryFields::from_texts(fields, slabs));
  }
  out.last_id = to_live(stream.last_id);
  for (const auto& [name, group] : stream.groups) {
    store::ConsumerGroup live;
    live.last_delivered_id = to_live(group.last_delivered_id);
    for (const auto& [consumer_name, consumer] : group.consumers) {
      store::Consumer pending;
      for (const auto& [id, count] : consumer.pending) {
        pending.pending.insert_or_assign(to_live(id), store::PendingEntry{count, loaded_at});
      }
      live.consumers.insert_or_assign(Bytes(consumer_name), std::move(pending));
    }
    out.groups.insert_or_assign(Bytes(name), std::move(live));
  }
}

// A String is made in `strings`, the slabs of the key map to be (KeySpace::string_for_entry).
ValueData live_value(const PersistableValueData& data, store::Instant loaded_at,
                     store::ElementSlabs& strings) {
  switch (data.index()) {
    case 0:
      return ValueData::from_string(strings.make(std::get<PersistableString>(data).bytes));
    case 1: {
      const FieldPairs& fields = std::get<PersistableHash>(data).fields;
      ValueData value = empty_value(ValueData::from_hash(store::new_hash_value()), fields);
      fill_fields(*value.as_hash(), value.slabs(), fields);
      return value;
    }
    case 2: {
      const auto& members = std::get<PersistableSet>(data).members;
      ValueData value = empty_value(ValueData::from_set(store::new_set_value()), members);
      store::SetValue& out = *value.as_set();
      store::ElementSlabs* slabs = value.slabs();
      out.reserve(members.size());
      for (const auto& member : members) out.insert(store::element_bytes(slabs, member));
      return value;
    }
    case 3: {
      const auto& members = std::get<PersistableSortedSet>(data).members;
      ValueData value = empty_value(ValueData::from_sorted_set(store::SortedSetValue()), members);
      store::SortedSetValue& out = *value.as_sorted_set();
      store::ElementSlabs* slabs = value.slabs();
      // The member is made in the slabs here once; the insert keeps that string.
      for (const auto& [score, member] : members)
        out.insert(store::element_bytes(slabs, member), score);
      return value;
    }
    case 4: {
      const auto& stream = std::get<PersistableStream>(data);
      ValueData value =
          empty_value(ValueData::from_stream(store::StreamValue{}), stream.entries.size(), [&] {
            std::size_t bytes = 0;
            for (const auto& [id, fields] : stream.entries)
              bytes += store::EntryFields::heap_bytes(fields);
            return bytes;
          });
      fill_stream(value, stream, loaded_at);
      return value;
    }
    default:
      break;
  }
  const auto& elements = std::get<PersistableList>(data).elements;
  ValueData value = empty_value(ValueData::from_list(store::ListValue()), elements);
  store::ListValue& out = *value.as_list();
  store::ElementSlabs* slabs = value.slabs();
  for (const auto& element : elements) out.push_back(store::element_bytes(slabs, element));
  return value;
}

store::Deadline live_deadline(std::optional<std::uint64_t> ttl_ms, store::Instant loaded_at) {
  if (!ttl_ms || *ttl_ms == 0) return store::Deadline::none();
  return store::Deadline::at(
      store::saturating_deadline(loaded_at, store::TimeToLive::milliseconds(*ttl_ms)));
}

// Builds the live key map from the entries as they are read, in a map reserved once for as
// many entries as the list claims and the rest of the file can hold. Times to live and delivery
// instants count from the load instant, read once the whole file is decoded (settle): until
// then an entry with a time to live holds its deadline counted from a stand-in instant, which
// settle moves on by the time the decoding took. A later entry of a key replaces the earlier
// one. The deadline index's items are noted as the entries come, naming the map's own key
// (an earlier entry's item is then surplus, which the index allows).
class LiveSink : public EntrySink {
 public:
  explicit LiveSink(store::Instant provisional) : provisional_(provisional) {}

  void expect(std::uint64_t claimed, std::size_t remaining) override {
    map_.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(claimed, remaining / kSmallestEntryBytes)));
  }
  std::pair<ByteString, PersistableEntry>& next() override { return scratch_; }
  void take() override {
    const auto& [key, entry] = scratch_;
    Bytes name = strings_->make(key);
    const store::Deadline deadline = live_deadline(entry.ttl_remaining_ms, provisional_);
    const auto* stream = std::get_if<PersistableStream>(&entry.data);
    if (stream != nullptr && !stream->groups.empty()) with_groups_.push_back(name);
    const auto [slot, added] = map_.insert_or_assign(
        std::move(name), Entry{live_value(entry.data, provisional_, *strings_), deadline});
    if (deadline.is_set())
      items_.push_back(
          store::DeadlineIndex::Item{store::DeadlineIndex::ticks_of(deadline), slot->first});
  }

  void settle(store::Instant loaded_at) {
    // A walk of the slots in order instead of a lookup per key; the shift saturates as the
    // deadline itself does, so the result is that of counting from loaded_at.
    const auto by = store::TimeToLive::from_parts(
        0, static_cast<std::uint64_t>((loaded_at - provisional_).count()));
    const auto shifted = [&](store::Instant at) {
      return store::Deadline::at(store::saturating_deadline(at, by));
    };
    for (auto& [key, entry] : map_) {
      if (entry.expires_at.is_set()) entry.expires_at = shifted(entry.expires_at.instant());
    }
    for (auto& item : items_) {
      item.ticks = store::DeadlineIndex::ticks_of(
          shifted(store::Instant(store::Instant::duration(item.ticks))));
    }
    for (const Bytes& key : with_groups_) {
      auto found = map_.find(key);
      store::StreamValue* stream = found == map_.end() ? nullptr : found->second.value.as_stream();
      if (stream == nullptr) continue;
      for (auto& [name, group] : stream->groups) {
        for (auto& [consumer_name, consumer] : group.consumers) {
          for (auto& [id, pending] : consumer.pending) pending.delivered_at = loaded_at;
        }
      }
    }
  }
  store::KeySpace::Map take_map() { return std::move(map_); }
  std::vector<store::DeadlineIndex::Item> take_items() { return std::move(items_); }
  store::HeldSlabs take_strings() { return std::move(strings_); }

 private:
  store::Instant provisional_;
  // The key names and short String values, made where the key map keeps its own.
  store::HeldSlabs strings_;
  store::KeySpace::Map map_{0, store::BytesHash::fresh()};
  std::pair<ByteString, PersistableEntry> scratch_;
  std::vector<store::DeadlineIndex::Item> items_;
  std::vector<Bytes> with_groups_;
};

}  // namespace

PersistableStore take_snapshot(const store::Store& store) {
  PersistableStore out;
  store.with_key_space_shared([&](const store::KeySpace& keys) {
    store.with_scripts_shared([&](const store::ScriptCache& scripts) {
      const store::Instant taken_at = keys.now();
      out.entries.reserve(keys.size());
      for (const auto& [key, entry] : keys.map()) {
        const KeptEntry kept = kept_in_snapshot(keys, entry, taken_at);
        if (!kept.live) continue;
        out.entries.emplace_back(key.view(),
                                 PersistableEntry{copy_value(entry.value), kept.ttl_remaining_ms});
      }
      for (const auto& [name, source] : scripts) out.scripts.emplace_back(name, source);
    });
  });
  return out;
}

tl::expected<FileBuffer, PersistError> encode_snapshot(const store::Store& store,
                                                       std::span<const OwedElement> owed) {
  return store.with_key_space_shared([&](const store::KeySpace& keys) {
    return store.with_scripts_shared(
        [&](const store::ScriptCache& scripts) { return encode_live_store(keys, scripts, owed); });
  });
}

tl::expected<void, PersistError> save_to_file(const store::Store& store, const std::string& path,
                                              const platform::fs::ReplaceFault& fault) {
  auto bytes = encode_snapshot(store);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return replace_file(path, bytes->view(), fault);
}

tl::expected<std::optional<PersistableStore>, PersistError> load_from_file(
    const std::string& path) {
  auto contents = read_file_if_present(path);
  if (!contents) return tl::unexpected(std::move(contents.error()));
  if (!*contents) return std::nullopt;
  auto decoded = decode_store((*contents)->view());
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  return std::move(*decoded);
}

tl::expected<void, PersistError> restore_snapshot(store::Store& store, const std::string& path) {
  auto contents = read_file_if_present(path);
  if (!contents) return tl::unexpected(std::move(contents.error()));
  if (!*contents) return {};
  const auto now = [&] {
    return store.with_key_space_shared([](const store::KeySpace& keys) { return keys.now(); });
  };
  LiveSink sink(now());
  auto scripts_read = decode_entries((*contents)->view(), sink);
  if (!scripts_read) return tl::unexpected(std::move(scripts_read.error()));
  sink.settle(now());
  store::KeySpace::Map entries = sink.take_map();
  std::vector<store::DeadlineIndex::Item> items = sink.take_items();
  store::HeldSlabs strings = sink.take_strings();
  store::ScriptCache scripts(0, store::BytesHash::fresh());
  for (auto& [name, source] : *scripts_read) scripts.insert_or_assign(name, std::move(source));

  store.with_key_space([&](store::KeySpace& keys) {
    keys.replace_all(std::move(entries), std::move(items), std::move(strings));
  });
  store.with_scripts([&](store::ScriptCache& cache) { cache.swap(scripts); });
  return {};
}

}  // namespace halyard::persist
