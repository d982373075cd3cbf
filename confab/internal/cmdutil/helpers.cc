/*
 * Checks and reshapes command-line input before it goes into a request, and reads notices of
 * locked settings out of an answer. Both kinds of user list go through DistinctIds first and then
 * give each remaining id its record. The paging helpers return a text with a 1 or a 0 that tells
 * whether the text is a token or a number. Bad input comes back as a copy of ErrInvalidArgs, while
 * an answer that can't be read simply yields no hints.
 */
#include <algorithm>
#include <set>

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/output/output.h"
#include "confab/internal/utils/enumerate/enumerate.h"
#include "confab/internal/utils/utils.h"
#include "platform/text/white_space.h"

namespace confab::internal::cmdutil {
namespace {

using exception::ErrInvalidArgs;

constexpr std::size_t kMaxInvitees = 100;
constexpr std::size_t kMaxControlUsers = 20;

// The distinct ids, refusing an empty one or more than `maximum`.
tl::expected<std::set<std::string>, exception::ConfabError> DistinctIds(
    const std::string& flag, const std::vector<std::string>& ids, std::size_t maximum,
    std::string_view too_long) {
  // A set sorts as it drops repeats, so the ids leave here in ascending byte order, not in the
  // order they were typed.
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i].empty()) {
      return tl::unexpected(ErrInvalidArgs.With("flag: %s[%d].open_id not be empty", flag, i));
    }
    distinct.insert(ids[i]);
  }
  // The limit applies to what is left after repeats are dropped: 25 ids of which 10 are repeats
  // leave 15, which passes a maximum of 20.
  if (distinct.size() > maximum) return tl::unexpected(ErrInvalidArgs.With(too_long, maximum));
  return distinct;
}

tl::expected<std::vector<ApiMeetingControlUser>, exception::ConfabError> ControlUsers(
    const std::string& flag, const std::vector<std::string>& ids, std::int64_t id_type,
    std::int64_t instance_id) {
  auto distinct =
      DistinctIds(flag, ids, kMaxControlUsers, "meeting control users list is too long, max is %d");
  if (!distinct) return tl::unexpected(distinct.error());
  std::vector<ApiMeetingControlUser> users;
  for (const std::string& id : *distinct) users.push_back({id, id_type, instance_id});
  return users;
}

}  // namespace

tl::expected<std::int64_t, exception::ConfabError> ClampingPageSize(
    const platform::cli::Command& cmd, std::int64_t page_size, std::int64_t maximum) {
  // With a maximum of 50, a size of 0 is refused, 50 passes unchanged, and 80 becomes 50 with a
  // notice but no error.
  if (page_size <= 0) {
    return tl::unexpected(ErrInvalidArgs.With(
        "illegal page size, must larger equal than 1 and less equal than %d", maximum));
  }
  if (page_size <= maximum) return page_size;
  output::PrintErrorf(&cmd, "page-size clamped to %d (valid range: 1~%d)", maximum, maximum);
  return maximum;
}

std::pair<std::string, int> ChoosePageOrToken(std::int64_t page, const std::string& token) {
  // The second member is 1 for a token and 0 for a number. Page 3 without a token gives {"3", 0},
  // and page 0 gives {"", 1}, an empty token.
  if (!token.empty()) return {token, 1};
  if (page <= 0) return {"", 1};
  return {std::to_string(page), 0};
}

std::pair<std::string, int> ChoosePosOrToken(std::int64_t position, const std::string& token) {
  if (!token.empty()) return {token, 1};
  // Position 0 is a real position here, unlike page 0 in ChoosePageOrToken: it gives {"0", 0}, and
  // only a negative one falls back to the empty token.
  if (position < 0) return {"", 1};
  return {std::to_string(position), 0};
}

tl::expected<std::vector<ApiInviteesUser>, exception::ConfabError> PackageApiInviteesUsers(
    const std::string& flag, const std::vector<std::string>& open_ids) {
  auto distinct = DistinctIds(flag, open_ids, kMaxInvitees, "invitees list is too long, max is %d");
  if (!distinct) return tl::unexpected(distinct.error());
  std::vector<ApiInviteesUser> users;
  for (const std::string& id : *distinct) users.push_back({id});
  return users;
}

tl::expected<std::vector<ApiMeetingControlUser>, exception::ConfabError> PackageMeetingControlUsers(
    const std::string& flag, const std::vector<std::string>& open_ids) {
  return ControlUsers(flag, open_ids, 2, 0);
}

tl::expected<std::vector<ApiMeetingControlUser>, exception::ConfabError>
PackageMeetingControlSpecialUsers(const std::string& flag, const std::vector<std::string>& ids,
                                  std::int64_t instance_id) {
  return ControlUsers(flag, ids, 4, instance_id);
}

std::string FormatMeetingCode(std::string_view text) {
  text = platform::text::TrimWhiteSpace(text);
  // The two prefixes differ only in the colon, full-width or ASCII. They match only at the very
  // start, which is why the text is trimmed first.
  for (std::string_view prefix :
       {std::string_view("#Velora会议："), std::string_view("#Velora会议:")}) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  }
  std::string code;
  // Separators go wherever they stand, so "123-456 789" becomes "123456789". Other characters are
  // kept, letters included: the result is not checked to be a number.
  for (const char c : text) {
    if (c != '-' && c != ' ' && c != '\t' && c != '\'') code += c;
  }
  // The first trim ran before the prefix and the quotes were taken off, so a line break that stood
  // just inside them is removed only here.
  return std::string(platform::text::TrimWhiteSpace(code));
}

std::vector<std::string> GenerateMeetingSettingsHints(const std::string& answer) {
  std::vector<std::string> hints;
  if (answer.empty()) return hints;
  auto value = platform::json::Parse(answer);
  if (!value || value->if_object() == nullptr) return hints;

  // These pointers lead into `value`, which has to stay alive and unchanged until the loop below
  // is done. The top-level settings go in first, so their hints come before those of the listed
  // meetings.
  std::vector<const platform::json::Value*> settings;
  if (const auto* top = value->Find("settings"); top != nullptr && top->if_object() != nullptr) {
    settings.push_back(top);
  }
  if (const auto* list = value->Find("meeting_info_list"); list != nullptr && list->if_array()) {
    for (const auto& meeting : *list->if_array()) {
      const auto* inner = meeting.Find("settings");
      if (inner != nullptr && inner->if_object() != nullptr) settings.push_back(inner);
    }
  }
  for (const platform::json::Value* setting : settings) {
    const platform::json::Value* mask = setting->Find("corp_lock_mask");
    if (mask == nullptr || !mask->number()) continue;
    // Going through unsigned types makes the cut to the low 32 bits well defined for a negative
    // number too: -1 becomes 0xFFFFFFFF. A number that IntegerOf can't give counts as 0.
    const auto bits = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(utils::IntegerOf(*mask).value_or(0)) & 0xFFFFFFFFu);
    for (const std::string& label : utils::enumerate::CorpLockMaskNames(bits)) {
      std::string hint = exception::Format("Enterprise has locked the [%s] setting", label);
      // Several meetings can lock the same setting; the hint is kept once, at the place where it
      // was first met.
      if (std::find(hints.begin(), hints.end(), hint) == hints.end()) hints.push_back(hint);
    }
  }
  return hints;
}

}  // namespace confab::internal::cmdutil
