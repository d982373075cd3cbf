/*
 * Links commands into a tree and answers questions by climbing it. A parent owns its children, and
 * each child points back through parent_; flags, streams and attached values are searched from a
 * command towards the root, so the nearest holder wins. Finalizers are gathered on the root, and
 * flag groups are written onto the flags themselves, where checks.cc reads them back.
 */
#include "platform/cli/command.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <stdexcept>

namespace platform::cli {

Command::Command(std::string use) : use_(std::move(use)) {}

Command::~Command() = default;

// The child must not be null. The returned reference stays valid as children_ grows, because the
// vector moves the owning pointers and not the commands.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // A command that is its own parent would keep the climb in root() from ever ending.
  if (child.get() == this) throw std::logic_error("a command cannot be its own child");
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::string Command::name() const { return use_.substr(0, use_.find(' ')); }

Command& Command::root() {
  Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return *top;
}

const Command& Command::root() const { return const_cast<Command*>(this)->root(); }

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return name();
  return parent_->CommandPath() + " " + name();
}

std::vector<Command*> Command::commands() const {
  std::vector<Command*> sorted;
  sorted.reserve(children_.size());
  for (const auto& child : children_) sorted.push_back(child.get());
  // The sort is stable, so children of equal name stay in the order they were added.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return sorted;
}

// Names are tried on all children before any alias. If "list" has the alias "get" and a later
// child is named "get", the word "get" finds the later child.
Command* Command::FindSubcommand(std::string_view word) const {
  for (const auto& child : children_) {
    if (child->name() == word) return child.get();
  }
  for (const auto& child : children_) {
    const auto& aliases = child->aliases_;
    if (std::find(aliases.begin(), aliases.end(), word) != aliases.end()) return child.get();
  }
  return nullptr;
}

// The command's own flags_ come first, then persistent_flags_ from here up to the root. The plain
// flags_ of a parent are not searched, which keeps them private to it.
Flag* Command::LookupFlag(std::string_view name) {
  if (Flag* own = flags_.Lookup(name)) return own;
  for (Command* at = this; at != nullptr; at = at->parent_) {
    if (Flag* inherited = at->persistent_flags_.Lookup(name)) return inherited;
  }
  return nullptr;
}

const Flag* Command::LookupFlag(std::string_view name) const {
  return const_cast<Command*>(this)->LookupFlag(name);
}

bool Command::FlagChanged(std::string_view name) const {
  const Flag* flag = LookupFlag(name);
  return flag != nullptr && flag->changed();
}

namespace {

std::vector<Flag*> SortedByName(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return flags;
}

}  // namespace

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> local = flags_.Sorted();
  for (Flag* flag : persistent_flags_.Sorted()) {
    // A persistent flag hidden by a local one of the same name is left out, in step with
    // LookupFlag.
    if (flags_.Lookup(flag->name()) == nullptr) local.push_back(flag);
  }
  return SortedByName(std::move(local));
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::set<std::string, std::less<>> taken;
  for (const Flag* flag : LocalFlags()) taken.insert(flag->name());
  std::vector<Flag*> inherited;
  for (const Command* at = parent_; at != nullptr; at = at->parent_) {
    for (Flag* flag : at->persistent_flags_.Sorted()) {
      // taken starts with the local names and grows on the way up, so insert fails for a name that
      // a nearer command already supplied.
      if (taken.insert(flag->name()).second) inherited.push_back(flag);
    }
  }
  return SortedByName(std::move(inherited));
}

std::vector<Flag*> Command::VisibleFlags() const {
  std::vector<Flag*> all = LocalFlags();
  for (Flag* flag : InheritedFlags()) all.push_back(flag);
  return SortedByName(std::move(all));
}

std::ostream& Command::out() const {
  for (const Command* at = this; at != nullptr; at = at->parent_) {
    if (at->out_ != nullptr) return *at->out_;
  }
  return std::cout;
}

std::ostream& Command::err() const {
  for (const Command* at = this; at != nullptr; at = at->parent_) {
    if (at->err_ != nullptr) return *at->err_;
  }
  return std::cerr;
}

void Command::SetValue(std::string key, std::any value) {
  values_.insert_or_assign(std::move(key), std::move(value));
}

// The pointer leads into the holder's map, so a later SetValue with the same key on that command
// changes the value it points to.
const std::any* Command::FindValue(std::string_view key) const {
  for (const Command* at = this; at != nullptr; at = at->parent_) {
    if (auto found = at->values_.find(key); found != at->values_.end()) return &found->second;
  }
  return nullptr;
}

void Command::OnFinalize(std::function<void()> finalizer) {
  root().finalizers_.push_back(std::move(finalizer));
}

namespace {

// The order of the names is kept, so "a b" and "b a" count as two groups.
std::string GroupName(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ' ';
    joined += name;
  }
  return joined;
}

}  // namespace

// The flags must be defined before they are grouped, since an unknown name throws. The whole group
// name goes onto every member, including inherited flags, which other commands see as well.
void Command::AddFlagGroup(const std::vector<std::string>& names,
                           std::vector<std::string> Flag::*groups) {
  const std::string group = GroupName(names);
  for (const auto& name : names) {
    Flag* flag = LookupFlag(name);
    if (flag == nullptr) {
      throw std::logic_error("no flag \"" + name + "\" to put in the group [" + group + "]");
    }
    (flag->*groups).push_back(group);
  }
}

void Command::MarkFlagsRequiredTogether(const std::vector<std::string>& names) {
  AddFlagGroup(names, &Flag::together_groups_);
}

void Command::MarkFlagsOneRequired(const std::vector<std::string>& names) {
  AddFlagGroup(names, &Flag::one_required_groups_);
}

void Command::MarkFlagsMutuallyExclusive(const std::vector<std::string>& names) {
  AddFlagGroup(names, &Flag::exclusive_groups_);
}

// Starts at 1 to leave out the program name; an argc of 0 or 1 gives an empty list.
Args ArgsFromMain(int argc, const char* const* argv) {
  Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace platform::cli
