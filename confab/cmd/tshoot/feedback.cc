/*
 * Builds the feedback command and turns its flags into one POST to the service. newFeedbackCmd
 * binds each flag to a field of FeedbackOptions, so the fields hold what was typed by the time Run
 * is called. Run measures the free texts first, then fills the body member by member and leaves
 * the exchange and its outcome to the leaf helper.
 */
#include "confab/cmd/tshoot/feedback.h"

#include "confab/internal/utils/utils.h"

namespace confab::cmd::tshoot {
namespace {

namespace leaf = internal::cmdutil::leaf;

constexpr char kCategoryHelp[] =
    "feedback category (required), options:\n"
    "\t\ttool_not_found: want to do something but cannot find a matching tool;\n"
    "\t\ttool_error: called a tool but it returned an error;\n"
    "\t\ttool_inadequate: tool exists but its capability/parameters are insufficient;\n"
    "\t\tunexpected_result: call succeeded but the result did not meet expectations;\n"
    "\t\tsuggestion: general suggestion or improvement idea";

}  // namespace

leaf::Status FeedbackOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // Each row ties a flag's name to a pointer to its field, so a refusal can name the flag, and the
  // first text over its limit ends the run. The limits 200 and 500 are repeated in the flags' help
  // texts below; change both together.
  for (const auto& [flag, text, limit] :
       {std::tuple{"--intent", &Intent, 200}, std::tuple{"--actions-tried", &ActionsTried, 500},
        std::tuple{"--result", &Result, 500}}) {
    if (auto within = internal::utils::CharacterLimit(flag, *text, limit); !within) {
      return tl::unexpected<internal::exception::Error>(within.error());
    }
  }
  leaf::Call call(*confab, "POST", "/v1/api/feedback");
  // Unlike the other bodies, this one carries the operator id type as the text "2".
  call.Member("operator_id", call.OpenId())
      .Member("operator_id_type", "2")
      .Member("category", Category)
      .Member("intent", Intent)
      .Member("actions_tried", ActionsTried)
      .Member("result", Result)
      .Member("tool_name", ToolName)
      .Member("error_code", ErrorCode)
      .Member("from_source", "CLI");
  return call.Send(cmd);
}

std::unique_ptr<platform::cli::Command> newFeedbackCmd(internal::Confab& confab) {
  return leaf::New<FeedbackOptions>(
      confab,
      {.name = "feedback",
       .short_help = "report troubleshooting feedback to the server",
       .api = internal::cmdutil::StaticApiCmd("tshoot_feedback")},
      [](platform::cli::Command& cmd, FeedbackOptions& o) {
        // Category and intent must be given; the other flags may be left out and then keep their
        // default "".
        cmd.flags().AddText(&o.Category, "category", "", kCategoryHelp).MarkRequired();
        cmd.flags()
            .AddText(&o.Intent, "intent", "",
                     "original intent of the agent (required), max 200 characters")
            .MarkRequired();
        cmd.flags().AddText(&o.ActionsTried, "actions-tried", "",
                            "actions the agent has tried, max 500 characters");
        cmd.flags().AddText(&o.Result, "result", "",
                            "result or blocker of the tried actions, max 500 characters");
        cmd.flags().AddText(&o.ToolName, "tool-name", "", "tool/command name used");
        cmd.flags().AddText(&o.ErrorCode, "error-code", "", "error code returned by the tool");
      });
}

}  // namespace confab::cmd::tshoot
