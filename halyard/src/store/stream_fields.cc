/*
 * Builds, copies, measures and frees the single block in which a stream entry keeps its
 * field-value pairs. Both constructors and from_texts() go through build(), which picks slab or
 * heap, writes the header and fills the pairs; the header's slot word later tells free_block()
 * where the memory returns. An entry without fields has no block at all, so the destructor and the
 * size functions treat null as empty.
 */
#include "halyard/src/store/stream_fields.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "absl/container/flat_hash_set.h"
#include "absl/container/inlined_vector.h"

namespace halyard::store {

namespace {

// Up to this many pairs, a field given twice is found by comparing with the pairs kept so far;
// past it, by a set of the fields seen.
constexpr std::size_t kFewPairs = 16;

// The indexes of the pairs to keep, each field's last.
absl::InlinedVector<std::size_t, 8> last_of_each_field(
    std::span<const EntryFields::TextPair> pairs) {
  absl::InlinedVector<std::size_t, 8> kept;
  absl::flat_hash_set<std::string_view> seen;
  const bool few = pairs.size() <= kFewPairs;
  // Walking from the back makes the first sighting of a field its last value. For a=1, b=2, a=3
  // the result is the indexes 2, 1, so the entry holds a=3, b=2.
  for (std::size_t i = pairs.size(); i-- > 0;) {
    const std::string_view field = pairs[i].first;
    const bool repeated = few ? std::any_of(kept.begin(), kept.end(),
                                            [&](std::size_t k) { return pairs[k].first == field; })
                              : !seen.insert(field).second;
    if (!repeated) kept.push_back(i);
  }
  return kept;
}

}  // namespace

// Calls make(i) once for each index in ascending order, which the map constructor's running
// iterator relies on.
template <typename MakePair>
EntryFields EntryFields::build(std::size_t pairs, ElementSlabs* slabs, MakePair make) {
  EntryFields made;
  if (pairs == 0) return made;
  // The header keeps the count in 32 bits, so a larger one is refused before the cast could cut it
  // short.
  if (pairs > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("too many fields for one entry");
  }
  const ElementSlabs::Record record =
      slabs != nullptr && pairs <= kMostPairsInSlab
          ? slabs->make_record(block_bytes(pairs))
          : ElementSlabs::Record{::operator new(block_bytes(pairs)), 0};
  auto* block = new (record.at) Block{static_cast<std::uint32_t>(pairs), record.slot_word};
  // Counts only finished pairs: if make() throws at index 2, pairs 1 and 0 are destroyed, the
  // block is given back and the exception goes on.
  std::size_t done = 0;
  try {
    for (; done < pairs; ++done) new (block->first() + done) Pair(make(done));
  } catch (...) {
    while (done > 0) block->first()[--done].~Pair();
    free_block(block);
    throw;
  }
  // Ownership passes to the entry only once every pair exists, so its destructor never meets a
  // half-filled block.
  made.block_ = block;
  return made;
}

EntryFields::EntryFields(const StreamFields& fields, ElementSlabs* slabs) {
  auto it = fields.begin();
  *this = build(fields.size(), slabs, [&](std::size_t) {
    const auto& [field, value] = *it++;
    return Pair(element_bytes(slabs, field), element_bytes(slabs, value));
  });
}

EntryFields::EntryFields(const EntryFields& other, ElementSlabs* slabs) {
  *this = build(other.size(), slabs, [&](std::size_t i) {
    const auto& [field, value] = other.begin()[i];
    return Pair(element_bytes(slabs, field), element_bytes(slabs, value));
  });
}

EntryFields EntryFields::from_texts(std::span<const TextPair> pairs, ElementSlabs* slabs) {
  const absl::InlinedVector<std::size_t, 8> kept = last_of_each_field(pairs);
  return build(kept.size(), slabs, [&](std::size_t i) {
    const auto& [field, value] = pairs[kept[i]];
    return Pair(element_bytes(slabs, std::string_view(field)),
                element_bytes(slabs, std::string_view(value)));
  });
}

// Runs no pair destructors; callers destroy the pairs first.
void EntryFields::free_block(Block* block) noexcept {
  if (block->in_slab()) {
    ElementSlabs::give_back_record(block);
  } else {
    ::operator delete(block);
  }
}

EntryFields::~EntryFields() {
  if (block_ == nullptr) return;
  for (std::size_t i = 0; i < block_->pairs(); ++i) block_->first()[i].~Pair();
  free_block(block_);
}

std::size_t EntryFields::heap_bytes() const noexcept {
  std::size_t bytes = table_heap_bytes(size());
  for (const auto& [field, value] : *this) {
    bytes += ElementSlabs::heap_bytes(field.size()) + ElementSlabs::heap_bytes(value.size());
  }
  return bytes;
}

std::size_t EntryFields::heap_bytes(std::span<const TextPair> pairs) noexcept {
  // A field given twice counts twice: the table is sized before the repeats are found.
  return table_heap_bytes(pairs.size()) + total_heap_bytes(pairs);
}

StreamFields EntryFields::to_fields() const {
  StreamFields fields(size(), BytesHash::fresh());
  // Fields are unique within an entry, so no emplace is turned away and the map has size()
  // elements.
  for (const auto& [field, value] : *this) fields.emplace(field, value);
  return fields;
}

}  // namespace halyard::store
