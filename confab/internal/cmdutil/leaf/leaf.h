// The shape every leaf command that calls the REST API follows, so that a leaf reads like a
// table: an options record, a constructor that binds the flags and wraps the run operation in
// the middleware, and a Run that checks the flags, builds one Call and sends it.
//
//   struct GetOptions {
//     Confab* confab = nullptr;     // the shared application context, always first
//     std::string MeetingID;        // one field per flag
//     leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
//   };
//   auto cmd = leaf::New<GetOptions>(confab, {.name = "get", .short_help = "...",
//                                             .api = StaticApiCmd("meeting_get")},
//                                    [](platform::cli::Command& cmd, GetOptions& o) {
//                                      cmd.flags().AddText(&o.MeetingID, "meeting-id", "", "...");
//                                    });
//
// Run then checks the flags in order (each refusal a copy of code 1000, made with Invalid or a
// shared check), fills a Call (path placeholders from flags, query keys, body members, the
// operator identity) and ends with Call::Send, which refuses a placeholder value "." or "..",
// sends the request through the REST request proxy and prints the answer as one envelope with
// the leaf's output options.
//
// Threading: a leaf runs on the main flow.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/confab.h"
#include "confab/internal/core/thttp/thttp.h"
#include "confab/internal/exception/exception.h"
#include "confab/internal/output/output.h"
#include "platform/cli/command.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace confab::internal::cmdutil::leaf {

using Status = tl::expected<void, exception::Error>;

// How a leaf is named and wired; leaves give it with designated initializers.
struct Wiring {
  std::string name;
  std::string short_help;
  // Gives the API command name, sent with the request and naming the compact field list.
  std::shared_ptr<const ApiCmdResolver> api;
  // With the root's "compact" switch on, the compact field list is fetched before Run.
  bool compact = false;
  std::string long_help{};
};

// The middleware of a leaf named by `wiring`: the API command name first, then the compact field
// list when `wiring.compact`.
std::function<platform::cli::RunFunc(platform::cli::RunFunc)> Middleware(Confab& confab,
                                                                         const Wiring& wiring);

// The leaf of options record `O`, whose Run runs behind the middleware; `bind` binds the
// record's fields to the flags.
template <class O>
std::unique_ptr<platform::cli::Command> New(Confab& confab, const Wiring& wiring,
                                            void (*bind)(platform::cli::Command&, O&)) {
  return NewOptionsCmd<O>(confab, {wiring.name, wiring.short_help, wiring.long_help}, &O::Run, bind,
                          Middleware(confab, wiring));
}

// A refusal of the leaf's own checks: a copy of code 1000 with the formatted message.
template <class... Args>
tl::unexpected<exception::Error> Invalid(std::string_view format, const Args&... args) {
  return tl::unexpected<exception::Error>(exception::ErrInvalidArgs.With(format, args...));
}

// The unix seconds of a time flag's ISO 8601 text; refused with "<label> format error: <why>".
tl::expected<std::int64_t, exception::ConfabError> ParseTimeFlag(std::string_view label,
                                                                 std::string_view text);

// ParseTimeFlag for a flag that may be left empty: 0 for an empty text.
tl::expected<std::int64_t, exception::ConfabError> OptionalTimeFlag(std::string_view label,
                                                                    std::string_view text);

// The output option that keeps the compact field list the middleware fetched (all of the data
// when there is none).
output::Option Compact(const platform::cli::Command& cmd);

// One request of a leaf to the REST API and the printing of its answer.
class Call {
 public:
  // `path` is a template such as "/v1/meetings/{meetingId}".
  Call(Confab& confab, std::string method, std::string path);

  // Fills placeholder `name` with the value of flag `flag`, escaped as one path segment. A value
  // that is "." or ".." once trimmed of white space would name another path: Send then refuses
  // the call with "flag:--<flag>, invalid value: <value quoted>".
  Call& Path(const std::string& name, const std::string& flag, const std::string& value);
  // Fills placeholder `name` with a value of the program's own (such as the open id).
  Call& Path(const std::string& name, const std::string& value);
  // Sets a query key (replacing its value).
  Call& Query(const std::string& key, std::string value);
  Call& Query(const std::string& key, std::int64_t value);
  // Sets a body member; a call with members sends them as one JSON object, its members (and
  // those of every object value) in ascending byte order of their keys.
  Call& Member(const std::string& key, platform::json::Value value);
  // Sets a body member to a list of records, each written with its members in declared order.
  template <class T>
  Call& Records(const std::string& key, std::vector<T> records) {
    return MemberWriter(key, [records = std::move(records)](platform::json::Writer& writer) {
      writer.Write(records);
    });
  }

  // The operator identity in its two forms: operator_id = the session's open id with
  // operator_id_type = 2, or userid = the open id with instanceid = 1; as texts in a query, as a
  // text and a number in a body.
  Call& QueryOperator();
  Call& QueryUserid();
  Call& BodyOperator();
  Call& BodyUserid();

  // The signed-in user's open id.
  const std::string& OpenId() const;

  // Sends the request and prints the answer's envelope with `print` applied in order. A refused
  // placeholder fails before anything is sent; the proxy's errors pass unchanged.
  Status Send(platform::cli::Command& cmd, const std::vector<output::Option>& print = {});

 private:
  using WriteMember = std::function<void(platform::json::Writer&)>;
  Call& MemberWriter(const std::string& key, WriteMember write);

  Confab& confab_;
  std::string method_;
  core::thttp::Request request_;
  // The body's members by key, in byte order; none: the call has no body.
  std::optional<std::map<std::string, WriteMember>> body_;
  std::optional<exception::ConfabError> refusal_;
};

}  // namespace confab::internal::cmdutil::leaf
