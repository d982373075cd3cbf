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
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"
#include "platform/json/fields.h"

namespace confab::internal::cmdutil {

// The context of a command: the one set on it or on the nearest command above it, else a
// background context.
context::Context CommandContext(const platform::cli::Command& cmd);
void SetCommandContext(platform::cli::Command& cmd, context::Context ctx);

// A run operation's outcome as the command tree takes it: the error's message, which the tree
// prints in its shown form (terminal controls escaped, as it may quote a service), with the
// error itself handed on as the cause.
platform::cli::Result ToResult(const tl::expected<void, exception::Error>& outcome);

struct CommandHelp {
  std::string name;
  std::string short_help;
  std::string long_help{};
};

template <class O>
using RecordRun = std::function<tl::expected<void, exception::Error>(O&, platform::cli::Command&,
                                                                     const platform::cli::Args&)>;

// The command of options record `O` (whose first member is `Confab* confab`): the record is made
// for the command, holds `confab` and lives as long as the command; `bind` binds its fields to
// the command's flags; the run operation is `run` on the record, wrapped by `wrap` when given.
template <class O>
std::unique_ptr<platform::cli::Command> NewOptionsCmd(
    Confab& confab, const CommandHelp& help, RecordRun<O> run,
    void (*bind)(platform::cli::Command&, O&) = nullptr,
    const std::function<platform::cli::RunFunc(platform::cli::RunFunc)>& wrap = nullptr) {
  auto options = std::make_shared<O>();
  options->confab = &confab;
  auto cmd = std::make_unique<platform::cli::Command>(help.name);
  cmd->set_short(help.short_help);
  if (!help.long_help.empty()) cmd->set_long(help.long_help);
  if (bind != nullptr) bind(*cmd, *options);
  platform::cli::RunFunc operation = [options, run = std::move(run)](
                                         platform::cli::Command& self,
                                         const platform::cli::Args& args) {
    return ToResult(run(*options, self, args));
  };
  cmd->set_run(wrap ? wrap(std::move(operation)) : std::move(operation));
  return cmd;
}

void InjectApiCmdAnnotation(platform::cli::Command& cmd, const std::string& name);
// Empty when the command has no "apiCmd" annotation.
std::string GetApiCmdAnnotation(const platform::cli::Command& cmd);
void InjectSkipPreCheckAnnotation(platform::cli::Command& cmd);
void InjectSkipPreCheckFlagAnnotation(platform::cli::Command& cmd, const std::string& flag);
// Marks a command that clears the stored session: it runs even when that session cannot be
// read, since clearing it is the way out.
void InjectClearsSessionAnnotation(platform::cli::Command& cmd);
bool HasClearsSessionAnnotation(const platform::cli::Command& cmd);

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
  std::string FieldName;
  std::string FieldType;
  std::string FieldDesc;
  bool IsRequired = false;
  std::string DefaultValue;
};

struct APISchemaCacheConfig {
  std::int32_t TTL = 0;  // seconds
  bool Switch = false;
};

// The service's description of one API command's output; every key left out when empty.
struct APISchema {
  std::vector<std::string> CompactFields;
  std::vector<APICompactSchema> CompactSchema;
  std::optional<APISchemaCacheConfig> CacheConfig;
};

template <class Visitor>
void Fields(APICompactSchema& schema, Visitor& field) {
  using enum platform::json::Omit;
  field("field_name", schema.FieldName, kWhenEmpty);
  field("field_type", schema.FieldType, kWhenEmpty);
  field("field_desc", schema.FieldDesc, kWhenEmpty);
  field("is_required", schema.IsRequired, kWhenEmpty);
  field("default_value", schema.DefaultValue, kWhenEmpty);
}

template <class Visitor>
void Fields(APISchemaCacheConfig& config, Visitor& field) {
  using enum platform::json::Omit;
  field("ttl", config.TTL, kWhenEmpty);
  field("switch", config.Switch, kWhenEmpty);
}

template <class Visitor>
void Fields(APISchema& schema, Visitor& field) {
  using enum platform::json::Omit;
  field("compact_fields", schema.CompactFields, kWhenEmpty);
  field("compact_schema", schema.CompactSchema, kWhenEmpty);
  field("cache_config", schema.CacheConfig, kWhenEmpty);
}

// The schema of `api_cmd`: from the schema cache ("cache/schema" in the configuration folder)
// when it holds a fresh one, else from the service, then kept for as long as its cache settings
// allow.
tl::expected<APISchema, exception::Error> GetAPISchema(const context::Context& ctx,
                                                       const std::string& api_cmd, Confab& app);

// One invitee of a meeting request.
struct ApiInviteesUser {
  std::string Userid;
};

// One user of an in-meeting control request; every key always written.
struct ApiMeetingControlUser {
  std::string ToOperatorId;
  std::int64_t ToOperatorIdType = 0;
  std::int64_t InstanceId = 0;
};

template <class Visitor>
void Fields(ApiInviteesUser& user, Visitor& field) {
  field("userid", user.Userid);
}

template <class Visitor>
void Fields(ApiMeetingControlUser& user, Visitor& field) {
  field("to_operator_id", user.ToOperatorId);
  field("to_operator_id_type", user.ToOperatorIdType);
  field("instanceid", user.InstanceId);
}

// The page size to use: refused (code 1000) below 1; above `maximum` the command is told on its
// error stream and `maximum` is used.
tl::expected<std::int64_t, exception::ConfabError> ClampingPageSize(
    const platform::cli::Command& cmd, std::int64_t page_size, std::int64_t maximum);

// A text for the query and the page type: 1 asks for token paging (a given token, or no page),
// 0 for page or position paging. Page 0 means no page; position 0 is a real position.
std::pair<std::string, int> ChoosePageOrToken(std::int64_t page, const std::string& token);
std::pair<std::string, int> ChoosePosOrToken(std::int64_t position, const std::string& token);

// One user per distinct open id, in no particular order; an empty id or too many distinct ones
// (100 invitees, 20 control users) are refused with code 1000.
tl::expected<std::vector<ApiInviteesUser>, exception::ConfabError> PackageApiInviteesUsers(
    const std::string& flag, const std::vector<std::string>& open_ids);
tl::expected<std::vector<ApiMeetingControlUser>, exception::ConfabError> PackageMeetingControlUsers(
    const std::string& flag, const std::vector<std::string>& open_ids);
tl::expected<std::vector<ApiMeetingControlUser>, exception::ConfabError>
PackageMeetingControlSpecialUsers(const std::string& flag, const std::vector<std::string>& ids,
                                  std::int64_t instance_id);

// A meeting code pasted from a share text: the share prefix, dashes, blanks, tabs and
// apostrophes removed.
std::string FormatMeetingCode(std::string_view text);

// "Enterprise has locked the [<setting>] setting" once for each setting locked in the
// "corp_lock_mask" of the answer's settings (top-level, then of each meeting of
// "meeting_info_list").
std::vector<std::string> GenerateMeetingSettingsHints(const std::string& answer);

}  // namespace confab::internal::cmdutil
