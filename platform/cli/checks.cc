/*
 * Judges the flags of one command by whether they were given, and returns success or the text of
 * an error. The required check gathers its missing names into one message, while the group check
 * stops at the first group that breaks its rule. Groups exist only as names stored on the flags,
 * so CollectGroups rebuilds their members by looking each name up from the command.
 */
#include "platform/cli/checks.h"

#include <map>

namespace platform::cli {
namespace {

// Group name to (member name to whether it was given), both in ascending order.
using GroupStatus = std::map<std::string, std::map<std::string, bool>>;

// Undoes the joining done by GroupName in command.cc: "a b" gives {"a", "b"}. A flag name must
// therefore hold no blank itself.
std::vector<std::string> SplitGroupName(const std::string& group) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= group.size()) {
    const std::size_t blank = group.find(' ', start);
    const std::size_t end = blank == std::string::npos ? group.size() : blank;
    names.push_back(group.substr(start, end - start));
    // After the last name end is group.size(), so start passes it and the loop ends.
    start = end + 1;
  }
  return names;
}

GroupStatus CollectGroups(const Command& command,
                          const std::vector<std::string>& (Flag::*groups)() const) {
  GroupStatus status;
  for (const Flag* flag : command.VisibleFlags()) {
    for (const std::string& group : (flag->*groups)()) {
      std::map<std::string, bool> members;
      bool complete = true;
      for (const std::string& name : SplitGroupName(group)) {
        const Flag* member = command.LookupFlag(name);
        // A persistent flag can carry a group whose other members are local to one command; where
        // such a member cannot be looked up, the group is dropped.
        if (member == nullptr) {
          complete = false;
          break;
        }
        members[name] = member->changed();
      }
      // Each member carries the group's name, so a group is met once per member; emplace keeps the
      // first of these equal entries.
      if (complete) status.emplace(group, std::move(members));
    }
  }
  return status;
}

std::string BracketList(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ' ';
    text += names[i];
  }
  return text + "]";
}

std::vector<std::string> MembersGiven(const std::map<std::string, bool>& members, bool given) {
  std::vector<std::string> names;
  for (const auto& [name, changed] : members) {
    if (changed == given) names.push_back(name);
  }
  return names;
}

}  // namespace

tl::expected<void, std::string> CheckRequiredFlags(const Command& command) {
  std::string missing;
  for (const Flag* flag : command.VisibleFlags()) {
    if (!flag->required() || flag->changed()) continue;
    if (!missing.empty()) missing += ", ";
    missing += "\"" + flag->name() + "\"";
  }
  if (missing.empty()) return {};
  return tl::unexpected("required flag(s) " + missing + " not set");
}

tl::expected<void, std::string> CheckFlagGroups(const Command& command) {
  for (const auto& [group, members] : CollectGroups(command, &Flag::together_groups)) {
    const auto missing = MembersGiven(members, false);
    // With only a given from [a b c], 2 of 3 are missing and the check fails; 0 or 3 missing
    // passes.
    if (!missing.empty() && missing.size() != members.size()) {
      return tl::unexpected("if any flags in the group [" + group +
                            "] are set they must all be set; missing " + BracketList(missing));
    }
  }
  for (const auto& [group, members] : CollectGroups(command, &Flag::one_required_groups)) {
    if (MembersGiven(members, true).empty()) {
      return tl::unexpected("at least one of the flags in the group [" + group + "] is required");
    }
  }
  for (const auto& [group, members] : CollectGroups(command, &Flag::exclusive_groups)) {
    const auto given = MembersGiven(members, true);
    if (given.size() > 1) {
      return tl::unexpected("if any flags in the group [" + group +
                            "] are set none of the others can be; " + BracketList(given) +
                            " were all set");
    }
  }
  return {};
}

}  // namespace platform::cli
