// What the command kit keeps on a command: its context, its annotations ("apiCmd",
// "skipPreCheck", "skipPreCheckFlag"), the resolvers of its API command name, and the compact
// schema of an API command, fetched from the service and kept in the schema cache.
//
// Threading: a command tree belongs to the main flow. GetAPISchema may be called from several
// flows: fetches of one API command wait for the first and then find its result in the cache;
// different names do not block each other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"
#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace confab::internal::cmdutil {

// The context of a command: the one set on it or on the nearest command above it, else a
// background context.
context::Context CommandContext(const platform::cli::Command& cmd);
void SetCommandContext(platform::cli::Command& cmd, context::Context ctx);

void InjectApiCmdAnnotation(platform::cli::Command& cmd, const std::string& name);
// Empty when the command has no "apiCmd" annotation.
std::string GetApiCmdAnnotation(const platform::cli::Command& cmd);
void InjectSkipPreCheckAnnotation(platform::cli::Command& cmd);
void InjectSkipPreCheckFlagAnnotation(platform::cli::Command& cmd, const std::string& flag);

// Gives the API command name of a command; empty for none.
class ApiCmdResolver {
 public:
  virtual ~ApiCmdResolver() = default;
  virtual std::string Resolve(const platform::cli::Command& cmd) const = 0;
};

using Condition = std::function<bool(const platform::cli::Command&)>;

struct FlagCase {
  Condition When;
  std::string ApiCmd;
};

// Always `name`.
std::shared_ptr<const ApiCmdResolver> StaticApiCmd(std::string name);
// The ApiCmd of the first case whose condition is set and holds, else `fallback`.
std::shared_ptr<const ApiCmdResolver> FlagSwitch(std::string fallback, std::vector<FlagCase> cases);
// Holds when the command's own text flag `flag` has a non-empty value.
Condition WhenStringFlagSet(std::string flag);

struct APICompactSchema {
  std::string FieldName;     // "field_name"
  std::string FieldType;     // "field_type"
  std::string FieldDesc;     // "field_desc"
  bool IsRequired = false;   // "is_required"
  std::string DefaultValue;  // "default_value"
};

struct APISchemaCacheConfig {
  std::int32_t TTL = 0;  // "ttl", seconds
  bool Switch = false;   // "switch"
};

// The service's description of one API command's output; every key left out when empty.
struct APISchema {
  std::vector<std::string> CompactFields;           // "compact_fields"
  std::vector<APICompactSchema> CompactSchema;      // "compact_schema"
  std::optional<APISchemaCacheConfig> CacheConfig;  // "cache_config"
};

void WriteJson(platform::json::Writer& writer, const APICompactSchema& schema);
void ReadJson(platform::json::Decoder& decoder, APICompactSchema& schema);
void WriteJson(platform::json::Writer& writer, const APISchemaCacheConfig& config);
void ReadJson(platform::json::Decoder& decoder, APISchemaCacheConfig& config);
void WriteJson(platform::json::Writer& writer, const APISchema& schema);
void ReadJson(platform::json::Decoder& decoder, APISchema& schema);

// The schema of `api_cmd`: from the schema cache ("cache/schema" in the configuration folder)
// when it holds a fresh one, else from the service, then kept for as long as its cache settings
// allow.
tl::expected<APISchema, exception::Error> GetAPISchema(const context::Context& ctx,
                                                       const std::string& api_cmd, Confab& app);

}  // namespace confab::internal::cmdutil
