/*
 * Builds argument rules for commands; each is a function that returns an empty result to accept
 * the arguments or an error to refuse them.
 */
#include "platform/cli/command.h"
#include "platform/text/quote.h"

namespace platform::cli {
namespace {

Result Refuse(std::string message) { return tl::unexpected(Error{std::move(message), {}}); }

}  // namespace

ArgsRule NoArgs() {
  return [](const Command& command, const Args& args) -> Result {
    if (args.empty()) return {};
    return Refuse("unknown command " + platform::text::QuoteText(args.front()) + " for " +
                  platform::text::QuoteText(command.CommandPath()));
  };
}

ArgsRule MaximumArgs(std::size_t count) {
  // Captured by value, since the rule is called after MaximumArgs has returned.
  return [count](const Command&, const Args& args) -> Result {
    if (args.size() <= count) return {};
    return Refuse("accepts at most " + std::to_string(count) + " arg(s), received " +
                  std::to_string(args.size()));
  };
}

}  // namespace platform::cli
