/*
 * Shapes a command's result through a chain of options and prints it as one JSON envelope.
 * FormatPrint copies its inputs into a single optionsMsg and runs the options on it in order, so
 * each sees the data as the earlier ones left it, and hints are computed from the data at their
 * turn. Between options the data stays JSON text, which those that look inside decode afresh.
 * FormatPrint reports no failed write; a caller that needs to know asks CheckPrinted afterwards.
 */
#include "confab/internal/output/output.h"

#include "platform/json/decoder.h"
#include "platform/json/writer.h"
#include "platform/os/standard_streams.h"
#include "platform/text/white_space.h"

namespace confab::internal::output {
namespace {

using platform::json::Value;

constexpr int kDepth = 10;

// Arrays, single values and text that does not parse all give nothing, on which the options below
// leave the data as it is.
std::optional<Value> DecodeObject(const std::string& data) {
  auto value = platform::json::Parse(data);
  if (!value || value->if_object() == nullptr) return std::nullopt;
  return std::move(*value);
}

// A missing flag, or one that cannot be read as a switch, counts as off.
bool RootSwitch(const platform::cli::Command& cmd, std::string_view name) {
  const platform::cli::Flag* flag = cmd.root().persistent_flags().Lookup(name);
  return flag != nullptr && flag->AsSwitch().value_or(false);
}

// The data member of the envelope.
Value EnvelopeData(const std::string& data) {
  auto value = platform::json::Parse(data);
  // An array is not decoded: the text [1,2] goes out as the JSON string "[1,2]".
  if (value && (value->if_object() != nullptr || value->is_null())) return std::move(*value);
  return Value(data);
}

}  // namespace

Option WithCompact(std::vector<std::string> fields) {
  return [fields = std::move(fields)](optionsMsg& msg) {
    if (msg.cmd == nullptr || !RootSwitch(*msg.cmd, "compact")) return;
    msg.traceId.clear();
    msg.message.clear();
    msg.data = utils::KeepFields(msg.data, kDepth, fields);
  };
}

Option WithConvert(std::map<std::string, utils::FieldConverter> converters) {
  return [converters = std::move(converters)](optionsMsg& msg) {
    msg.data = utils::ConvertFields(msg.data, kDepth, converters);
  };
}

Option WithHints(std::function<std::vector<std::string>(const std::string&)> hints) {
  return [hints = std::move(hints)](optionsMsg& msg) {
    // Without a function `hints` stays unset, and FormatPrint then writes no such member.
    if (hints) msg.hints = hints(msg.data);
  };
}

Option WithMetaFieldFilter(std::string field) {
  return [field = std::move(field)](optionsMsg& msg) {
    if (field.empty()) return;
    auto object = DecodeObject(msg.data);
    if (!object) return;
    const Value* member = object->Find(field);
    if (member == nullptr) return;
    // The field itself heads the list, so it is deleted even when its text names nothing else.
    std::vector<std::string> names{field};
    const std::string* text = member->if_string();
    // The text "a, b,,c" adds a, b and c: parts are trimmed and empty ones skipped. A value that
    // is not text adds no names.
    if (field == "filter_field" && text != nullptr) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = text->find(',', start);
        std::string part(platform::text::TrimWhiteSpace(std::string_view(*text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (!part.empty()) names.push_back(std::move(part));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    msg.data = utils::DeleteFields(msg.data, kDepth, names);
  };
}

Option WithTotalCountLogic() {
  return [](optionsMsg& msg) {
    auto object = DecodeObject(msg.data);
    if (!object) return;
    const Value* total = object->Find("total_count");
    if (total == nullptr || total->number() != 0.0) return;
    msg.data = utils::DeleteFields(msg.data, kDepth, {"total_count"});
  };
}

Option WithContactSearchLogic() {
  return [](optionsMsg& msg) {
    auto object = DecodeObject(msg.data);
    if (!object) return;
    const Value* users = object->Find("users");
    // No users, or two and more, leave the data whole.
    if (users == nullptr || users->if_array() == nullptr || users->if_array()->size() != 1) return;
    msg.data = utils::KeepFields(msg.data, kDepth, {"open_id"});
  };
}

std::string GetFormat(const platform::cli::Command& cmd) {
  const platform::cli::Flag* flag = cmd.root().persistent_flags().Lookup("format");
  std::string format = flag != nullptr ? flag->AsText().value_or("") : "";
  return format.empty() ? "json" : format;
}

void FormatPrint(const platform::cli::Command& cmd, const std::string& trace_id,
                 const std::string& message, const std::string& data,
                 const std::vector<Option>& options) {
  // The values follow the member order of optionsMsg, data before trace id and message, unlike the
  // parameters; all three are strings, so a mix-up would still compile.
  optionsMsg msg{&cmd, data, trace_id, message, std::nullopt};
  for (const Option& option : options) option(msg);

  // Every format other than "json-pretty", unknown ones included, prints the compact layout.
  const bool pretty = GetFormat(cmd) == "json-pretty";
  platform::json::Writer writer(
      {pretty ? platform::json::Layout::kIndented : platform::json::Layout::kCompact, false});
  writer.BeginObject()
      .MemberUnlessEmpty("trace_id", msg.traceId)
      .MemberUnlessEmpty("message", msg.message)
      .Member("data", EnvelopeData(msg.data));
  if (msg.hints) writer.MemberUnlessEmpty("hints", *msg.hints);
  writer.EndObject();
  auto text = std::move(writer).Finish();
  // Line feeds at the end of the text are cut, so that exactly one follows it.
  std::string line = text ? std::move(*text) : "";
  while (!line.empty() && line.back() == '\n') line.pop_back();
  cmd.out() << line << "\n";
}

tl::expected<void, exception::Error> CheckPrinted(const platform::cli::Command* cmd) {
  (cmd != nullptr ? cmd->out() : std::cout).flush();
  // Comes after the flush of the stream itself, so that text still in its buffer has been handed
  // on before the standard streams are checked.
  if (auto printed = platform::os::FlushStandardStreams(); !printed) {
    return tl::unexpected(exception::Error::New(printed.error().message));
  }
  return {};
}

}  // namespace confab::internal::output
