/*
 * Keeps per-command state on the command object itself: a context under one value key and text
 * marks in the annotations map, which other code reads back from the same command. The resolvers
 * built here turn a command into an API command name, either fixed or picked by testing the
 * command's flags. ToResult carries a failure over into the command tree's own error type.
 */
#include "confab/internal/cmdutil/cmdutil.h"

namespace confab::internal::cmdutil {
namespace {

constexpr std::string_view kContextValue = "context";
constexpr const char* kApiCmdAnnotation = "apiCmd";
constexpr const char* kClearsSessionAnnotation = "clearsSession";

class staticResolver : public ApiCmdResolver {
 public:
  explicit staticResolver(std::string name) : name_(std::move(name)) {}
  std::string Resolve(const platform::cli::Command&) const override { return name_; }

 private:
  std::string name_;
};

class flagSwitchResolver : public ApiCmdResolver {
 public:
  flagSwitchResolver(std::vector<FlagCase> cases, std::string fallback)
      : cases_(std::move(cases)), fallback_(std::move(fallback)) {}
  std::string Resolve(const platform::cli::Command& cmd) const override {
    // The first case that holds wins, so the order of the cases is their priority: when the
    // conditions of cases 0 and 1 are both true, case 0 gives the name. A case with an empty
    // condition is passed over, not called.
    for (const FlagCase& flag_case : cases_) {
      if (flag_case.When && flag_case.When(cmd)) return flag_case.ApiCmd;
    }
    return fallback_;
  }

 private:
  std::vector<FlagCase> cases_;
  std::string fallback_;
};

}  // namespace

context::Context CommandContext(const platform::cli::Command& cmd) {
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a missing
  // value and one of another type both end in the background context. The context is returned by
  // value, so one derived from it reaches the command only through SetCommandContext.
  if (const std::any* value = cmd.FindValue(kContextValue)) {
    if (const auto* ctx = std::any_cast<context::Context>(value)) return *ctx;
  }
  return context::Context::Background();
}

void SetCommandContext(platform::cli::Command& cmd, context::Context ctx) {
  cmd.SetValue(std::string(kContextValue), std::move(ctx));
}

platform::cli::Result ToResult(const tl::expected<void, exception::Error>& outcome) {
  if (outcome) return {};
  // The command tree prints the message in its shown form (controls escaped).
  return tl::unexpected(platform::cli::Error(outcome.error().Message(), outcome.error()));
}

void InjectApiCmdAnnotation(platform::cli::Command& cmd, const std::string& name) {
  cmd.annotations()[kApiCmdAnnotation] = name;
}

std::string GetApiCmdAnnotation(const platform::cli::Command& cmd) {
  // A missing annotation and one stored as empty text give the same answer, so callers take empty
  // text to mean that there is no name.
  auto found = cmd.annotations().find(kApiCmdAnnotation);
  return found == cmd.annotations().end() ? "" : found->second;
}

void InjectSkipPreCheckAnnotation(platform::cli::Command& cmd) {
  cmd.annotations()["skipPreCheck"] = "true";
}

void InjectSkipPreCheckFlagAnnotation(platform::cli::Command& cmd, const std::string& flag) {
  cmd.annotations()["skipPreCheckFlag"] = flag;
}

void InjectClearsSessionAnnotation(platform::cli::Command& cmd) {
  cmd.annotations()[kClearsSessionAnnotation] = "true";
}

bool HasClearsSessionAnnotation(const platform::cli::Command& cmd) {
  auto found = cmd.annotations().find(kClearsSessionAnnotation);
  return found != cmd.annotations().end() && found->second == "true";
}

std::shared_ptr<const ApiCmdResolver> StaticApiCmd(std::string name) {
  return std::make_shared<staticResolver>(std::move(name));
}

std::shared_ptr<const ApiCmdResolver> FlagSwitch(std::string fallback,
                                                 std::vector<FlagCase> cases) {
  return std::make_shared<flagSwitchResolver>(std::move(cases), std::move(fallback));
}

Condition WhenStringFlagSet(std::string flag) {
  // The flag is looked up when the condition runs, not when it is built, so a condition can be
  // made before the command has its flags. An unknown flag, one without a text value and one
  // holding empty text all count as not set.
  return [flag = std::move(flag)](const platform::cli::Command& cmd) {
    const platform::cli::Flag* found = cmd.flags().Lookup(flag);
    if (found == nullptr) return false;
    std::optional<std::string> value = found->AsText();
    return value.has_value() && !value->empty();
  };
}

}  // namespace confab::internal::cmdutil
