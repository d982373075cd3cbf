#include "confab/cmd/root.h"

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/log/log.h"

namespace confab::cmd {
namespace {

using internal::exception::Error;

// Stands in for the values of the password flags in the log.
constexpr std::string_view kMask = "******";

struct RootFlags {
  bool version = false;
  std::string format = "json";
  bool compact = false;
};

void commandOperationLog(const platform::cli::Command& cmd, const platform::cli::Args& args) {
  internal::log::Infof(internal::cmdutil::CommandContext(cmd), "command: %s",
                       CommandLineText(cmd, args));
}

platform::cli::Result persistentPreRun(internal::Confab& confab, platform::cli::Command& cmd,
                                       const platform::cli::Args& args) {
  cmd.OnFinalize([&cmd, args] { commandOperationLog(cmd, args); });
  confab.CmdPath = cmd.CommandPath();
  return internal::cmdutil::ToResult(preCheck(cmd, args));
}

// The parser's own help and completion commands, and a command that clears the stored session,
// run while the stored session cannot be read: they do not use it.
bool ReadsNoSession(const platform::cli::Command& cmd) {
  if (internal::cmdutil::HasClearsSessionAnnotation(cmd)) return true;
  const platform::cli::Command* top = &cmd;
  while (top->parent() != nullptr && top->parent()->parent() != nullptr) top = top->parent();
  return top->parent() != nullptr && (top->name() == "help" || top->name() == "completion");
}

}  // namespace

tl::expected<void, Error> preCheck(const platform::cli::Command& cmd, const platform::cli::Args&) {
  const auto& annotations = cmd.annotations();
  if (auto skip = annotations.find("skipPreCheck");
      skip != annotations.end() && skip->second == "true") {
    return {};
  }
  if (auto flag_name = annotations.find("skipPreCheckFlag");
      flag_name != annotations.end() && !flag_name->second.empty()) {
    const platform::cli::Flag* flag = cmd.LookupFlag(flag_name->second);
    if (flag == nullptr || flag->kind() != platform::cli::FlagKind::kSwitch ||
        !flag->AsSwitch().value_or(false)) {
      return {};
    }
  }
  auto user = internal::config::GetUserConfig();
  if (!user) {
    if (ReadsNoSession(cmd)) return {};
    return tl::unexpected(user.error());
  }
  if (!*user) {
    // A sign-out removes what a kill left without a session to name it (session files,
    // temporaries) and an unusable master key item, which a sign-in cannot get past; with
    // nothing to remove it fails as other commands do.
    if (internal::cmdutil::HasClearsSessionAnnotation(cmd)) return {};
    return tl::unexpected(internal::exception::ErrUserConfigEmpty);
  }
  return {};
}

std::string CommandLineText(const platform::cli::Command& cmd, const platform::cli::Args& args) {
  std::string text = cmd.CommandPath() + " ";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i > 0 ? " " : "") + args[i];
  for (const platform::cli::Flag* flag : cmd.VisibleFlags()) {
    if (!flag->changed()) continue;
    const bool secret = flag->name() == "password" || flag->name() == "pwd";
    text += " --" + flag->name() + " " + (secret ? std::string(kMask) : flag->ValueText());
  }
  return text;
}

std::unique_ptr<platform::cli::Command> NewRootCmd(internal::Confab& confab) {
  auto root = std::make_unique<platform::cli::Command>("confab");
  auto flags = std::make_shared<RootFlags>();
  root->set_short("confab CLI");
  root->set_long("confab CLI — OAuth authorization, API calls");
  root->set_version(std::string(kCLIVersion));
  root->set_silence_usage(true);
  internal::cmdutil::SetCommandContext(*root, confab.TCtx);
  root->set_persistent_pre_run(
      [&confab, flags](platform::cli::Command& cmd, const platform::cli::Args& args) {
        return persistentPreRun(confab, cmd, args);
      });
  root->flags().AddSwitch(&flags->version, "version", 'V', false, "version for confab");
  root->persistent_flags().AddText(&flags->format, "format", "json",
                                   "output format: json(compact)|json-pretty(indented)");
  root->persistent_flags().AddSwitch(
      &flags->compact, "compact", false,
      "compact output: the response packet results print only a few necessary fields");
  // The flag targets live as long as the tree: the hook holds them.
  return root;
}

}  // namespace confab::cmd
