/*
 * Wraps a run function in layers that prepare the command's context before the function itself is
 * called. One layer resolves the API command name and stores it; the other reads that name back,
 * gets its schema and stores the compact fields, so the name layer has to be the outer one. Both
 * go on to the next step whatever came of their own.
 */
#include "confab/internal/cmdutil/middleware/middleware.h"

#include "confab/internal/cmdutil/apicmdctx/apicmdctx.h"
#include "confab/internal/log/log.h"

namespace confab::internal::cmdutil::middleware {
namespace {

// Its address is the key of the field list in a context.
struct compactCtxKey {};
constexpr compactCtxKey kCompactKey;

bool RootCompact(const platform::cli::Command& cmd) {
  // The switch is looked up on the root, so it counts for a command at any depth. A root without
  // the flag reads as off.
  const platform::cli::Flag* flag = cmd.root().persistent_flags().Lookup("compact");
  return flag != nullptr && flag->AsSwitch().value_or(false);
}

tl::expected<std::optional<std::vector<std::string>>, exception::Error> fetchCompactFields(
    const platform::cli::Command& cmd, Confab& app) {
  const context::Context ctx = CommandContext(cmd);
  const std::string api_cmd = GetApiCmdAnnotation(cmd);
  if (api_cmd.empty()) {
    log::Warnf(ctx, "no api cmd annotation found, compact skipped");
    return std::nullopt;
  }
  auto schema = GetAPISchema(ctx, api_cmd, app);
  if (!schema) return tl::unexpected(schema.error());
  return std::move(schema->CompactFields);
}

}  // namespace

RunEFunc Chain(RunEFunc run, const std::vector<Middleware>& middlewares) {
  // Wrapping starts from the last entry, so {A, B} becomes A(B(run)) and A's code runs first. An
  // empty list returns `run` as it came.
  for (auto middleware = middlewares.rbegin(); middleware != middlewares.rend(); ++middleware) {
    run = (*middleware)(std::move(run));
  }
  return run;
}

Middleware WithApiCmd(std::shared_ptr<const ApiCmdResolver> resolver) {
  return [resolver = std::move(resolver)](RunEFunc next) -> RunEFunc {
    return [resolver, next = std::move(next)](platform::cli::Command& cmd,
                                              const platform::cli::Args& args) {
      if (resolver) {
        // An empty name leaves the annotation and the context as they were, and WithCompact then
        // finds no name to fetch a schema for.
        if (std::string name = resolver->Resolve(cmd); !name.empty()) {
          InjectApiCmdAnnotation(cmd, name);
          SetCommandContext(cmd, apicmdctx::Inject(CommandContext(cmd), name));
        }
      }
      return next(cmd, args);
    };
  };
}

Middleware WithCompact(Confab& app) {
  return [&app](RunEFunc next) -> RunEFunc {
    return [&app, next = std::move(next)](platform::cli::Command& cmd,
                                          const platform::cli::Args& args) {
      if (RootCompact(cmd)) {
        auto fields = fetchCompactFields(cmd, app);
        // The first test is for a failed fetch, the second for a missing list. In both cases
        // nothing is stored, and GetCompactFields later returns nullopt.
        if (fields && *fields) {
          SetCommandContext(cmd, CommandContext(cmd).WithValue(&kCompactKey, std::any(**fields)));
        }
      }
      return next(cmd, args);
    };
  };
}

std::optional<std::vector<std::string>> GetCompactFields(const platform::cli::Command& cmd) {
  const auto* fields = CommandContext(cmd).Value<std::vector<std::string>>(&kCompactKey);
  if (fields == nullptr) return std::nullopt;
  return *fields;
}

}  // namespace confab::internal::cmdutil::middleware
