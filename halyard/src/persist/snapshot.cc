#include "halyard/src/persist/snapshot.h"

#include <chrono>

#include "halyard/src/persist/decoder.h"
#include "halyard/src/persist/encoder.h"

namespace halyard::persist {
namespace {

using store::Bytes;
using store::Entry;
using store::ValueData;

PersistableId to_record(store::StreamId id) { return {id.ms, id.seq}; }
store::StreamId to_live(PersistableId id) { return {id.ms, id.seq}; }

FieldPairs copy_fields(const store::HashValue& fields) {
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

store::HashValue live_fields(const FieldPairs& pairs) {
  store::HashValue out = store::new_hash_value();
  for (const auto& [field, value] : pairs) out.insert_or_assign(Bytes(field), Bytes(value));
  return out;
}

store::StreamValue live_stream(const PersistableStream& stream, store::Instant loaded_at) {
  store::StreamValue out;
  for (const auto& [id, fields] : stream.entries) {
    out.entries.insert_or_assign(to_live(id), live_fields(fields));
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
  return out;
}

ValueData live_value(const PersistableValueData& data, store::Instant loaded_at) {
  switch (data.index()) {
    case 0:
      return ValueData::from_string(Bytes(std::get<PersistableString>(data).bytes));
    case 1:
      return ValueData::from_hash(live_fields(std::get<PersistableHash>(data).fields));
    case 2: {
      store::SetValue out = store::new_set_value();
      for (const auto& member : std::get<PersistableSet>(data).members) out.emplace(member);
      return ValueData::from_set(std::move(out));
    }
    case 3: {
      store::SortedSetValue out;
      for (const auto& [score, member] : std::get<PersistableSortedSet>(data).members) {
        out.insert(Bytes(member), score);
      }
      return ValueData::from_sorted_set(std::move(out));
    }
    case 4:
      return ValueData::from_stream(live_stream(std::get<PersistableStream>(data), loaded_at));
    default:
      break;
  }
  store::ListValue out;
  for (const auto& element : std::get<PersistableList>(data).elements) out.emplace_back(element);
  return ValueData::from_list(std::move(out));
}

store::Deadline live_deadline(std::optional<std::uint64_t> ttl_ms, store::Instant loaded_at) {
  if (!ttl_ms || *ttl_ms == 0) return store::Deadline::none();
  return store::Deadline::at(
      store::saturating_deadline(loaded_at, store::TimeToLive::milliseconds(*ttl_ms)));
}

}  // namespace

PersistableStore take_snapshot(const store::Store& store) {
  PersistableStore out;
  store.with_key_space_shared([&](const store::KeySpace& keys) {
    store.with_scripts_shared([&](const store::ScriptCache& scripts) {
      const store::Instant taken_at = keys.now();
      out.entries.reserve(keys.size());
      for (const auto& [key, entry] : keys.map()) {
        if (keys.is_expired(entry)) continue;
        std::optional<std::uint64_t> ttl_ms;
        if (entry.expires_at.is_set()) {
          ttl_ms = static_cast<std::uint64_t>(
              std::chrono::floor<std::chrono::milliseconds>(entry.expires_at.instant() - taken_at)
                  .count());
        }
        out.entries.emplace_back(key.view(), PersistableEntry{copy_value(entry.value), ttl_ms});
      }
      for (const auto& [name, source] : scripts) out.scripts.emplace_back(name, source);
    });
  });
  return out;
}

tl::expected<void, PersistError> save_to_file(const store::Store& store, const std::string& path,
                                              const platform::fs::ReplaceFault& fault) {
  auto bytes = encode_store(take_snapshot(store));
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return replace_file(path, *bytes, fault);
}

tl::expected<std::optional<PersistableStore>, PersistError> load_from_file(
    const std::string& path) {
  auto contents = read_file_if_present(path);
  if (!contents) return tl::unexpected(std::move(contents.error()));
  if (!*contents) return std::nullopt;
  auto decoded = decode_store(**contents);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  return std::move(*decoded);
}

tl::expected<void, PersistError> restore_snapshot(store::Store& store, const std::string& path) {
  auto loaded = load_from_file(path);
  if (!loaded) return tl::unexpected(std::move(loaded.error()));
  if (!*loaded) return {};
  const PersistableStore& snapshot = **loaded;
  const store::Instant loaded_at =
      store.with_key_space_shared([](const store::KeySpace& keys) { return keys.now(); });

  store::KeySpace::Map entries(0, store::BytesHash::fresh());
  for (const auto& [key, entry] : snapshot.entries) {
    entries.insert_or_assign(Bytes(key), Entry{live_value(entry.data, loaded_at),
                                               live_deadline(entry.ttl_remaining_ms, loaded_at)});
  }
  store::ScriptCache scripts(0, store::BytesHash::fresh());
  for (const auto& [name, source] : snapshot.scripts) scripts.insert_or_assign(name, source);

  store.with_key_space([&](store::KeySpace& keys) { keys.map().swap(entries); });
  store.with_scripts([&](store::ScriptCache& cache) { cache.swap(scripts); });
  return {};
}

}  // namespace halyard::persist
