/*
 * Carries out the pipeline's commands on whole keys: storing a string with or without a lifetime,
 * deleting, listing by pattern and setting an expiry. Those that index the entry directly first
 * call require with the number of items they need, since entry[n] is read without a further check
 * here. Arguments are converted before the store is touched, and the first failure becomes the
 * command's result. The order of the reads therefore decides which error a caller sees when
 * several arguments are bad.
 */
#include <optional>
#include <string_view>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/key_methods.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/pipeline/commands.h"

namespace halyard::pipeline {

namespace py = platform::python;

namespace {

// set's options, read in this order: ex and px (optional values, converted later), nx and xx.
struct SetOptions {
  // Null when the option was not given, which set_command tests before it converts a lifetime.
  Ref ex;
  Ref px;
  bool nx = false;
  bool xx = false;
};

// Stops at the first option that fails, so a bad ex is reported ahead of a bad nx. The lifetimes
// stay Python objects here: set_command converts them after the key and value, and so an unusable
// key is reported before an unusable ex.
Result<SetOptions> set_options(const EntryArguments& entry) {
  Result<Ref> ex = optional_value(entry, Option::kEx);
  if (!ex) return py::fail(std::move(ex.error()));
  Result<Ref> px = optional_value(entry, Option::kPx);
  if (!px) return py::fail(std::move(px.error()));
  Result<bool> nx = flag_option(entry, Option::kNx);
  if (!nx) return py::fail(std::move(nx.error()));
  Result<bool> xx = flag_option(entry, Option::kXx);
  if (!xx) return py::fail(std::move(xx.error()));
  return SetOptions{std::move(*ex), std::move(*px), *nx, *xx};
}

}  // namespace

Result<Ref> set_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(2); !held) return py::fail(std::move(held.error()));
  // Most sets have no options: the four readers would only find each one absent.
  SetOptions options;
  if (entry.has_options()) {
    Result<SetOptions> read = set_options(entry);
    if (!read) return py::fail(std::move(read.error()));
    options = std::move(*read);
  }
  Result<lib::ArgumentBytes> name = lib::extract_bytes_view(entry[0]);
  if (!name) return py::fail(std::move(name.error()));
  Result<lib::ArgumentBytes> value = lib::extract_bytes_view(entry[1]);
  if (!value) return py::fail(std::move(value.error()));
  std::optional<store::TimeToLive> ttl;
  // With neither option ttl stays empty and the key is stored without a lifetime. When both are
  // present both are passed on, leaving set_time_to_live to rule on the pair.
  if (options.ex || options.px) {
    Result<std::optional<store::TimeToLive>> given =
        lib::set_time_to_live(options.ex.get(), options.px.get());
    if (!given) return py::fail(std::move(given.error()));
    ttl = *given;
  }
  // The value is moved out, so it must not be read after this call.
  return lib::set_reply(
      lib::store_string(store, *name, std::move(*value), ttl, options.nx, options.xx));
}

Result<Ref> setex_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(3); !held) return py::fail(std::move(held.error()));
  Result<lib::ArgumentBytes> name = lib::extract_bytes_view(entry[0]);
  if (!name) return py::fail(std::move(name.error()));
  Result<lib::ArgumentBytes> value = lib::extract_bytes_view(entry[2]);
  if (!value) return py::fail(std::move(value.error()));
  // The lifetime is item 1 but is converted after the value at item 2, so a bad value is reported
  // first.
  Result<store::TimeToLive> ttl = lib::extract_expiration(entry[1], lib::ExpirationUnit::kSeconds);
  if (!ttl) return py::fail(std::move(ttl.error()));
  // No nx or xx is passed and the result is dropped: once the arguments convert, the reply is
  // True.
  lib::store_string(store, *name, std::move(*value), *ttl);
  return lib::bool_object(true);
}

Result<Ref> delete_command(store::Store& store, const EntryArguments& entry) {
  // The entire item list is handed over as keys, with no count check at this level.
  return lib::delete_reply(store, entry.items_from(0));
}

Result<Ref> keys_pattern_command(store::Store& store, const EntryArguments& entry) {
  Result<std::string_view> pattern = str_item(entry, 0);
  if (!pattern) return py::fail(std::move(pattern.error()));
  return lib::bytes_list(store.keys(*pattern));
}

Result<Ref> expire_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(2); !held) return py::fail(std::move(held.error()));
  Result<lib::ArgumentBytes> name = lib::extract_bytes_view(entry[0]);
  if (!name) return py::fail(std::move(name.error()));
  Result<std::uint64_t> seconds = lib::expire_seconds(entry[1]);
  if (!seconds) return py::fail(std::move(seconds.error()));
  return lib::bool_object(store.expire(*name, *seconds));
}

}  // namespace halyard::pipeline
